#!/usr/bin/env bash
# Builds the Windows installer from a Windows build tree:
#   scripts/package-msi.sh BUILD_DIR [VERSION [OUTPUT]]
# gives BUILD_DIR/TarvenaAdmin-<version>.msi, the version being the project's
# (the top CMakeLists.txt) unless named. It holds TarvenaAdmin.exe and
# nothing else of the build tree. The source is packaging/windows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [VERSION [OUTPUT]]" >&2; exit 2; }

bash "$here/deps.sh" package-windows

build=$(cd "$1" && pwd)
version=${2:-$(sed -nE 's/^project\([A-Za-z]+ VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$root/CMakeLists.txt")}
[ -n "$version" ] || { echo "package-msi: no version in CMakeLists.txt" >&2; exit 1; }
out=${3:-$build/TarvenaAdmin-$version.msi}
for f in "$build/TarvenaAdmin.exe" "$build/cmd/admin/res/TarvenaAdmin.ico"; do
  [ -f "$f" ] || { echo "package-msi: $f is missing; build the program first" >&2; exit 1; }
done

# In the build tree, where the source's file names lead. Debian's own Python:
# it has the libmsi bindings, whatever python3 comes first on the PATH.
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
cd "$build"
/usr/bin/python3 "$root/packaging/windows/build.py" \
  "$root/packaging/windows/TarvenaAdmin.wxs" "$root/packaging/windows/TarvenaAdmin.sql" "$out" \
  -D "Version=$version"
echo "built $out"
