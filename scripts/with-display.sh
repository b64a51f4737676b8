#!/usr/bin/env bash
# Runs a command with a private virtual X display (Xvfb) and stops the
# display afterwards, whatever the command's outcome. Wine prefixes used by
# the command are shut down too, so nothing is left running.
set -uo pipefail

# A number no other display uses. Two runs started at the same moment may
# both find one free: the one whose server does not come up moves on.
display=""
xvfb=""
for n in $(seq 90 140); do
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
    continue
  fi
  # Xvfb inherits no pipes of ours: a server holding ctest's output open
  # would keep the caller waiting. Without -noreset it starts afresh each
  # time its last client leaves, and a program connecting in that moment
  # (just after a check that the display is up) finds no display.
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 </dev/null &
  xvfb=$!
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  # Still running with its socket there: the display is ours.
  if kill -0 "$xvfb" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
done
[ -n "$display" ] || { echo "with-display: no free display" >&2; exit 1; }

export DISPLAY="$display"
"$@"
rc=$?

# Stop every Wine server that the command started under our prefixes.
if [ -n "${TARVENA_WINEPREFIX:-}" ] && [ -d "$TARVENA_WINEPREFIX" ]; then
  WINEPREFIX="$TARVENA_WINEPREFIX" wineserver -k >/dev/null 2>&1 </dev/null || true
fi
# Only under the build tree the caller names: another build's Wine, tested
# at the same time, must live on.
if [ -n "${TARVENA_PREFIX_ROOT:-}" ]; then
  for prefix in $(find "$TARVENA_PREFIX_ROOT" -maxdepth 3 -name '.update-timestamp' -path '*wineprefix*' -printf '%h\n' 2>/dev/null); do
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 </dev/null || true
  done
fi
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
