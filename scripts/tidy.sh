#!/usr/bin/env bash
# Runs clang-tidy with the checked-in .clang-tidy over the tree's .cpp files
# that a Linux build compiles, with that build's compile_commands.json.
#   bash scripts/tidy.sh <linux-build-dir> [jobs, the machine's cores unless given]
# Files of the Windows build alone (_windows, _webview2, the runtime double)
# are not in a Linux build and are not checked. Each finding is printed once
# (a header's is reported by every file that includes it), then the count
# per file; the run fails when there is any. Each file's whole report, with
# the code it points at, stays in <build>/tidy/.
set -euo pipefail
build=${1:?usage: tidy.sh <linux-build-dir> [jobs]}
jobs=${2:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "tidy.sh: $db is missing; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 2
fi

# The sources of the tree in the build, not the ones it generates.
mapfile -t files < <(python3 - "$db" "$root" "$build" <<'EOF'
import json, os, sys
db, root, build = sys.argv[1:]
seen = set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.endswith(".cpp") and path.startswith(root + "/") \
            and not path.startswith(build + "/") and "/build/" not in path[len(root):]:
        seen.add(path)
print("\n".join(sorted(seen)))
EOF
)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy.sh: no sources of the tree in $db" >&2
  exit 2
fi

out="$build/tidy"
rm -rf "$out"
mkdir -p "$out"
echo "clang-tidy over ${#files[@]} files, $jobs at a time"
# The build's own warning flags are the compiler's business: a warning that
# clang has and GCC has not must not stop the parse (-Wno-error), nor a GCC
# option that clang does not know.
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c '
  f=$1; out=$2; build=$3
  log="$out/$(echo "${f#"$4"/}" | tr / _).log"
  clang-tidy -p "$build" --quiet --extra-arg=-Wno-error \
    --extra-arg=-Wno-unknown-warning-option "$f" >"$log" 2>&1 || true
' _ {} "$out" "$build" "$root"

# One line per finding, paths relative to the tree, each finding once.
cat "$out"/*.log | grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error):' |
  sed "s|^$root/||" | sort -u | sort -t: -k1,1 -k2,2n -k3,3n >"$out/findings.txt" || true
count=$(wc -l <"$out/findings.txt")
if [ "$count" -eq 0 ]; then
  echo "no findings"
  exit 0
fi
cat "$out/findings.txt"
echo
echo "$count findings; by file:"
cut -d: -f1 "$out/findings.txt" | sort | uniq -c | sort -rn
exit 1
