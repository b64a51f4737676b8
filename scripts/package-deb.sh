#!/usr/bin/env bash
# Builds the Debian package of the Linux program from a built tree:
#   package-deb.sh BUILD_DIR  ->  BUILD_DIR/tarvena-admin_<version>_amd64.deb
# The version is the project's (the top CMakeLists.txt), and the package's
# changelog (packaging/linux/changelog) must have an entry for it: the
# release date in the metainfo, the manual page and every file's time come
# from that entry, so the same sources give the same archive. The files are
# staged in BUILD_DIR/deb/debian/tarvena-admin, where dpkg's helpers expect
# a package's files. Tools: scripts/deps.sh package-linux.
set -euo pipefail
umask 022
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
src=$root/packaging/linux
pkg=tarvena-admin
id=ru.tarvena.Admin
exe=$build/cmd/admin/tarvena-admin

die() {
  echo "package-deb: $*" >&2
  exit 1
}

for tool in strip rsvg-convert dpkg-shlibdeps dpkg-gencontrol dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || die "$tool is missing: bash scripts/deps.sh package-linux"
done
[ -x "$exe" ] || die "$exe is not built (cmake --build --preset linux --target tarvena-admin)"

version=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || die "no version in the project() line of CMakeLists.txt"
logged=$(dpkg-parsechangelog -l "$src/changelog" -S Version)
[ "$logged" = "$version" ] ||
  die "packaging/linux/changelog has no entry for $version (its latest is $logged): add one"
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/changelog" -S Timestamp)
day=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)

work=$build/deb
stage=$work/debian/$pkg
rm -rf "$work"
mkdir -p "$work/debian" "$stage/DEBIAN"
cp "$src/control" "$src/changelog" "$work/debian/"

# put MODE SOURCE PATH-IN-PACKAGE
put() {
  install -D -m "$1" "$2" "$stage$3"
}

# The program without its debug information. The dynamic symbol table stays:
# the crash log names the program's functions from it.
install -d "$stage/usr/bin"
strip --remove-section=.comment --remove-section=.note -o "$stage/usr/bin/$pkg" "$exe"
chmod 755 "$stage/usr/bin/$pkg"

put 644 "$src/$id.desktop" "/usr/share/applications/$id.desktop"

# The icon under the name the window asks the theme for; the mark itself as
# the scalable one, and pixel sizes drawn from it for desktops that want them.
put 644 "$root/cmd/admin/mark.svg" "/usr/share/icons/hicolor/scalable/apps/$pkg.svg"
for size in 16 22 24 32 48 64 128 256; do
  dir=$stage/usr/share/icons/hicolor/${size}x${size}/apps
  install -d "$dir"
  rsvg-convert -w "$size" -h "$size" -o "$dir/$pkg.png" "$root/cmd/admin/mark.svg"
  chmod 644 "$dir/$pkg.png"
done

# The metainfo lists every release of the changelog, newest first.
releases=$(dpkg-parsechangelog -l "$src/changelog" --all --format rfc822 |
  awk '/^Version:/ { v = $2 } /^Timestamp:/ { printf "%s %s\n", v, $2 }' |
  while read -r v t; do
    printf '    <release version="%s" date="%s"/>\n' "$v" "$(date -u -d "@$t" +%Y-%m-%d)"
  done)
install -d "$stage/usr/share/metainfo"
awk -v r="$releases" '$0 == "@RELEASES@" { print r; next } { print }' \
  "$src/$id.metainfo.xml.in" >"$stage/usr/share/metainfo/$id.metainfo.xml"

install -d "$stage/usr/share/man/man1"
sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$day/g" "$src/$pkg.1.in" |
  gzip -9n >"$stage/usr/share/man/man1/$pkg.1.gz"

doc=$stage/usr/share/doc/$pkg
put 644 "$src/copyright" "/usr/share/doc/$pkg/copyright"
gzip -9nc "$src/changelog" >"$doc/changelog.gz"
# An example of the administrator's policy file (/etc/tarvena-admin/policy.json).
put 644 "$src/policy.json" "/usr/share/doc/$pkg/examples/policy.json"

# Modes and times as dpkg would give them whatever the checkout's were.
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f ! -path "$stage/usr/bin/*" -exec chmod 644 {} +

cd "$work"
dpkg-shlibdeps -T"debian/$pkg.substvars" "debian/$pkg/usr/bin/$pkg"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum) >"$work/md5sums"
dpkg-gencontrol -p"$pkg" -v"$version" -T"debian/$pkg.substvars" -P"debian/$pkg" -f"debian/files"
install -m 644 "$work/md5sums" "$stage/DEBIAN/md5sums"
chmod 755 "$stage/DEBIAN"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

arch=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")
deb=$build/${pkg}_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "built $deb"
