#!/usr/bin/env bash
# Runs a Windows test binary under Wine: ctest's cross-compiling emulator.
# The Wine prefix is private to the build tree that holds the binary, made on
# first use, and quiet.
set -uo pipefail
exe=$1
shift

build=$(cd "$(dirname "$exe")" && pwd)
# The build tree's top: the nearest folder up with a CMakeCache.txt.
while [ "$build" != "/" ] && [ ! -e "$build/CMakeCache.txt" ]; do
  build=$(dirname "$build")
done
[ "$build" != "/" ] || build=$(cd "$(dirname "$exe")" && pwd)

export WINEPREFIX="${TARVENA_WINEPREFIX:-$build/wineprefix}"
# Wine takes the code page of Unix file names from the locale: in the POSIX
# locale, names with Cyrillic letters cannot be made at all. The tests run in
# one locale whatever the user's is, and the Windows language it gives
# (English) is the one the tests expect.
export LC_ALL=C.UTF-8
unset LANGUAGE
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko prompts, no desktop integration.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
if [ -z "${DISPLAY:-}" ]; then
  echo "wine-run: no DISPLAY; run under scripts/with-display.sh" >&2
fi

# Wine's server and its service processes outlive the test; started by the
# test itself they would inherit ctest's output pipes and keep ctest waiting.
# So start them first, with no pipes of ours; with-display.sh stops them.
# The first call also creates the prefix.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot >/dev/null 2>&1 </dev/null

exec wine "$exe" "$@"
