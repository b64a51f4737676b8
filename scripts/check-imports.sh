#!/usr/bin/env bash
# Every Windows binary of the build must be a PE file that imports only DLLs
# that come with Windows itself, so that it runs from a bare copy.
set -uo pipefail
build=$1
objdump=x86_64-w64-mingw32-objdump
allowed='^(kernel32|user32|gdi32|shell32|shlwapi|advapi32|ole32|oleaut32|dwmapi|bcrypt|comctl32|comdlg32|dbghelp|version|uxtheme|msvcrt|ntdll|ws2_32|shcore|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
count=0
while IFS= read -r -d '' exe; do
  count=$((count + 1))
  if ! file -b "$exe" | grep -q '^PE32+ executable'; then
    echo "not a 64-bit PE file: $exe"
    status=1
    continue
  fi
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "$exe imports $dll, which is not a system DLL"
      status=1
    fi
  done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$build" -name '*.exe' -not -path '*/wineprefix/*' -not -path '*.tmp/*' -print0)
[ "$count" -gt 0 ] || { echo "no Windows binaries under $build"; exit 1; }
echo "$count Windows binaries import only system DLLs"
exit $status
