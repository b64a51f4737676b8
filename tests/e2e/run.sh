#!/usr/bin/env bash
# The end-to-end run of the Linux program: run.sh BUILD_DIR [CASE...], on a
# display (make test-e2e gives it a virtual one): every case, or the ones
# named (drive.py lists them when a name is wrong). Artifacts in
# BUILD_DIR/e2e, one folder a case.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "e2e: no display" >&2; exit 1; }
# Each case ends itself within its own limit; this one is for a run that hangs.
timeout 900 python3 -B "$here/drive.py" "$build" "${@:2}"
