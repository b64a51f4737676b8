#!/usr/bin/env bash
# Keeps only the function names in a Windows executable's symbol table: the
# crash log names the functions of a stack from it, and nothing else of the
# table is used at run time.
#   keep-function-symbols.sh <nm> <objcopy> <exe>
set -euo pipefail
nm=$1 objcopy=$2 exe=$3
list=$(mktemp)
trap 'rm -f "$list"' EXIT
"$nm" "$exe" | awk 'NF == 3 && $2 !~ /^[Tt]$/ {print $3}' | sort -u >"$list"
"$objcopy" --strip-debug --strip-symbols="$list" "$exe"
