#!/usr/bin/env bash
# The end-to-end run of the Linux program: run.sh BUILD_DIR, on a display
# (make test-e2e gives it a virtual one). Artifacts in BUILD_DIR/e2e.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "e2e: no display" >&2; exit 1; }
timeout 240 python3 "$here/drive.py" "$build"
