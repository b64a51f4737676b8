#!/usr/bin/env bash
# Prints one line per figure: the program's value, its reference measured in
# the same run, and the ratio. Several rounds each; medians, with the spread.
#   bash bench/run.sh <linux-build-dir> <windows-build-dir>
# BENCH_ROUNDS sets the rounds of the start, memory and closing figures (9),
# small and heavy panel alike;
# BENCH_WINE_ROUNDS those of the Windows figures under Wine (30).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=${1:?usage: run.sh <linux-build-dir> <windows-build-dir>}
windows=${2:?usage: run.sh <linux-build-dir> <windows-build-dir>}

# Message throughput: 5 repetitions, medians and the spread.
"$linux/bench/messages_bench" --benchmark_repetitions=5 --benchmark_format=json \
  --benchmark_min_time=0.2 2>/dev/null >"$linux/bench/messages.json"
python3 - "$linux/bench/messages.json" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def rates(name):
    return [r["items_per_second"] for r in runs
            if r.get("run_type") == "iteration" and r["name"].startswith(name)]
prog, floor = rates("programOnMessage"), rates("floorParse")
mp, mf = statistics.median(prog), statistics.median(floor)
print(f"messages judged per second: {mp:,.0f} (spread {min(prog):,.0f}-{max(prog):,.0f}); "
      f"reading the JSON alone {mf:,.0f}; ratio {mp / mf:.2f}")
PY

# Size of the Windows program, symbols for the crash log included.
exe="$windows/TarvenaAdmin.exe"
if [ -f "$exe" ]; then
  size=$(stat -c %s "$exe")
  python3 -c "import sys; s=int(sys.argv[1]); print(f'TarvenaAdmin.exe: {s:,} bytes; target 1,048,576; ratio {s/1048576:.2f}')" "$size"
fi

# Start to first page, memory with the panel open and closing of the Linux
# program, against Chromium in app mode and the bare WebKitGTK window, on a
# private virtual display so that no desktop of the user's takes part; the
# same, and memory after ten section changes, on the heavy panel
# (tests/demo/heavy.py) in the same rounds.
bash "$here/../scripts/with-display.sh" python3 "$here/ui.py" "$linux" "${BENCH_ROUNDS:-9}"

# CPU time of the heavy panel's process tree over a minute, the window shown
# and then minimised (BENCH_MINIMISED_SECONDS sets the span).
bash "$here/../scripts/with-display.sh" python3 "$here/minimised.py" "$linux" \
  "${BENCH_MINIMISED_SECONDS:-60}"

# Start-up work and closing of the Windows program under Wine, with the
# runtime's test double, against a minimal Win32 window program. Wine gets a
# prefix of its own there, stopped with the display.
TARVENA_WINEPREFIX="$(cd "$windows" && pwd)/bench/wineprefix" bash "$here/../scripts/with-display.sh" \
  python3 "$here/wine.py" "$windows" "${BENCH_WINE_ROUNDS:-30}"
