#!/usr/bin/env bash
# The end-to-end run of the Linux program: run.sh BUILD_DIR [CASE...], on a
# display (make test-e2e gives it a virtual one): every case, or the ones
# named (drive.py lists them when a name is wrong). Artifacts in
# BUILD_DIR/e2e, one folder a case. First the built-in pages in the real
# engine (pages_fit.py).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "e2e: no display" >&2; exit 1; }
# The built-in pages fit the real engine's view with nothing to scroll
# (a few seconds; with every case, not when cases are named).
if [ $# -eq 1 ]; then
  timeout 120 /usr/bin/python3 -B "$here/pages_fit.py" "$build"
fi
# Each case ends itself within its own limit; this one is for a run that hangs.
timeout 900 python3 -B "$here/drive.py" "$build" "${@:2}"
