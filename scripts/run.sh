#!/usr/bin/env bash
# Starts the Linux program: run.sh BUILD_DIR [SERVER]. Without a server it
# starts the demo panel on a free loopback port and runs the program with a
# settings folder of its own (BUILD_DIR/../run), so the user's settings stay
# untouched; with one it runs against that server with the user's settings.
set -euo pipefail
build=$1
server=${2:-}
exe="$build/cmd/admin/tarvena-admin"

if [ -n "$server" ]; then
  exec "$exe" --server="$server"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
run="$root/build/run"
mkdir -p "$run"
rm -f "$run/port"
python3 "$root/tests/demo/server.py" --port-file "$run/port" 2>"$run/demo.log" &
demo=$!
trap 'kill $demo 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  [ -s "$run/port" ] && break
  sleep 0.1
done
port=$(cat "$run/port")
echo "demo panel: http://127.0.0.1:$port/ (settings and log in $run)"
XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" \
  "$exe" --server="http://127.0.0.1:$port"
