#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, starting
# from its committed seed corpus. Any crash, hang, leak or sanitizer report
# fails the run; the finding is left in the build folder.
set -uo pipefail
build=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$build/fuzz/$name.corpus"
  mkdir -p "$work"
  seeds=()
  [ -d "$root/fuzz/seeds/$name" ] && seeds=("$root/fuzz/seeds/$name")
  # What earlier runs found, kept by name, starts every run too.
  [ -d "$root/fuzz/regressions/$name" ] && seeds+=("$root/fuzz/regressions/$name")
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/fuzz/$name-" -print_final_stats=0 \
      "$work" "${seeds[@]}" >"$build/fuzz/$name.log" 2>&1; then
    echo "!! $name found a failure:"
    tail -n 40 "$build/fuzz/$name.log"
    status=1
  else
    grep -E '^(#[0-9]+.*DONE|Done)' "$build/fuzz/$name.log" | tail -n 1
  fi
done
exit $status
