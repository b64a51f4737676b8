#!/usr/bin/env bash
# Keeps what a fuzz run found: the inputs of BUILD/fuzz/<target>.corpus that
# reach coverage the committed corpus in fuzz/seeds/<target> does not, added
# there (libFuzzer's merge), so that later runs start from them.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  found="$build/fuzz/$name.corpus"
  [ -d "$found" ] || continue
  seeds="$root/fuzz/seeds/$name"
  mkdir -p "$seeds"
  before=$(ls "$seeds" | wc -l)
  "$target" -merge=1 -rss_limit_mb=2048 "$seeds" "$found" >"$build/fuzz/$name.merge.log" 2>&1
  echo "$name: $before inputs kept before, $(ls "$seeds" | wc -l) now"
done
