#!/usr/bin/env bash
# Installs the Debian packages of the named groups (scripts/packages/<group>.txt)
# that are not installed yet. A fresh Debian 12 machine needs nothing else.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
for group in "$@"; do
  while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=$(echo "$pkg" | xargs)
    [ -n "$pkg" ] || continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$here/packages/$group.txt"
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
# One package-list refresh per machine is enough.
stamp=/var/tmp/tarvena-apt-updated
if [ ! -e "$stamp" ]; then
  $sudo apt-get update -qq
  $sudo touch "$stamp" || true
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
