#!/usr/bin/env bash
# Keeps what fuzz runs found: the inputs of the working corpus
# BUILD/corpus/<target> that reach coverage which the committed seeds and
# regressions together do not, added to fuzz/seeds/<target>. libFuzzer's
# merge runs into a scratch copy of the committed inputs, so that only new
# coverage is taken and the committed set stays as small as the merge makes
# it; a named regression is never copied in under a hash.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  found="$build/corpus/$name"
  [ -d "$found" ] || continue
  seeds="$root/fuzz/seeds/$name"
  scratch="$build/keep/$name"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  for dir in "$seeds" "$root/fuzz/regressions/$name"; do
    if [ -d "$dir" ]; then cp -pr "$dir"/. "$scratch"/; fi
  done
  ls "$scratch" | sort >"$scratch.before"
  "$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$scratch" "$found" \
    >"$build/fuzz/$name.merge.log" 2>&1
  added=0
  while read -r file; do
    mkdir -p "$seeds"
    cp -p "$scratch/$file" "$seeds/$file"
    added=$((added + 1))
  done < <(ls "$scratch" | sort | comm -13 "$scratch.before" -)
  rm -rf "$scratch" "$scratch.before"
  echo "$name: $added new inputs kept, $(ls "$seeds" 2>/dev/null | wc -l) in fuzz/seeds/$name"
done
