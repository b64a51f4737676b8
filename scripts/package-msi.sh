#!/usr/bin/env bash
# Builds the Windows installer from a Windows build tree:
#   scripts/package-msi.sh BUILD_DIR [VERSION [OUTPUT]]
# gives BUILD_DIR/TarvenaAdmin-<version>.msi, the version being the project's
# (the top CMakeLists.txt) unless named. It holds TarvenaAdmin.exe and
# nothing else of the build tree, and the Group Policy templates
# (packaging/windows/policy) in a folder "policy" beside it. The source is
# packaging/windows. With a code-signing certificate in the environment
# (scripts/sign.sh names the variables) the program and the package are
# signed; without one they are not, and a line says so.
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

# The files go in from a staging folder that holds them as the source names
# them (wixl finds files only under the folder it runs in): the program, its
# icon and the policy templates. The program is signed there, not in the
# build tree, so the build's own file stays as the compiler left it.
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
# A package of an earlier run goes first: a build that fails (a signing
# refused) must not leave one that looks like its result.
rm -f "$out"
stage=$(mktemp -d "$(dirname "$out")/msi-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/cmd/admin/res"
cp "$build/TarvenaAdmin.exe" "$stage/"
cp "$build/cmd/admin/res/TarvenaAdmin.ico" "$stage/cmd/admin/res/"
cp -R "$root/packaging/windows/policy" "$stage/policy"

# Signed when the environment names the company's certificate
# (scripts/sign.sh): the program before it goes in, then the package.
if bash "$here/sign.sh" --configured; then
  signing=yes
  bash "$here/sign.sh" "$stage/TarvenaAdmin.exe"
else
  signing=no
  echo "package-msi: not signed (TARVENA_SIGN_PFX names no certificate)"
fi

# Debian's own Python: it has the libmsi bindings, whatever python3 comes
# first on the PATH.
cd "$stage"
/usr/bin/python3 "$root/packaging/windows/build.py" \
  "$root/packaging/windows/TarvenaAdmin.wxs" "$root/packaging/windows/TarvenaAdmin.sql" "$stage/package.msi" \
  -D "Version=$version"
[ "$signing" = no ] || bash "$here/sign.sh" "$stage/package.msi"
mv -f "$stage/package.msi" "$out"
echo "built $out"
