#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each. Each target
# fuzzes its working corpus, BUILD/corpus/<target>, which starts as a copy of
# the committed seeds and named regressions and then grows from run to run;
# the committed folders are read as well (libFuzzer writes only to the
# first), so inputs committed since still start every run. Any crash, hang,
# leak or sanitizer report fails the run; the finding is left in BUILD/fuzz.
# `make fuzz-keep` takes the new coverage back into fuzz/seeds.
set -uo pipefail
build=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$build/corpus/$name"
  committed=()
  for dir in "$root/fuzz/seeds/$name" "$root/fuzz/regressions/$name"; do
    [ -d "$dir" ] && committed+=("$dir")
  done
  if [ ! -d "$work" ]; then
    mkdir -p "$work"
    for dir in "${committed[@]}"; do cp -pr "$dir"/. "$work"/; done
  fi
  echo "== $name for ${seconds}s from $(ls "$work" | wc -l) inputs"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/fuzz/$name-" -print_final_stats=0 \
      "$work" "${committed[@]}" >"$build/fuzz/$name.log" 2>&1; then
    echo "!! $name found a failure:"
    tail -n 40 "$build/fuzz/$name.log"
    status=1
  else
    grep -E '^(#[0-9]+.*DONE|Done)' "$build/fuzz/$name.log" | tail -n 1
  fi
done
exit $status
