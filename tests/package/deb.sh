#!/usr/bin/env bash
# Checks the Debian package of the Linux program, on a display
# (scripts/with-display.sh gives it a virtual one): deb.sh BUILD_DIR, after
# scripts/package-deb.sh BUILD_DIR.
#   - its control fields, and exactly the files it should hold, among them
#     the example policy file;
#   - the program stripped but with the dynamic symbols the crash log names
#     functions by; the icons at the sizes their folders say;
#   - the desktop entry and the metainfo pass their validators and agree
#     with each other and with the files (program, icon, window class);
#   - lintian reports no error;
#   - unpacked into a scratch root, the program starts from there against
#     the demo panel with private XDG folders and shows the panel.
# Works as root or not. Artifacts in BUILD_DIR/package-test.
set -uo pipefail
# The validators and lintian speak, sort and read texts by the locale: one
# locale whatever the user's.
export LC_ALL=C.UTF-8
unset LANGUAGE
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "package test: no display" >&2; exit 1; }

pkg=tarvena-admin
id=ru.tarvena.Admin
version=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb=$build/${pkg}_${version}_amd64.deb
work=$build/package-test
tree=$work/root
rm -rf "$work"
mkdir -p "$tree"

failures=0
check() { # check WHAT COMMAND...: runs the command, its output kept for a failure
  local what=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "ok   $what"
  else
    echo "FAIL $what"
    [ -z "$out" ] || sed 's/^/     /' <<<"$out"
    failures=$((failures + 1))
  fi
}

[ -f "$deb" ] || { echo "FAIL no package $deb (bash scripts/package-deb.sh $build)"; exit 1; }
dpkg-deb -x "$deb" "$tree"
desktop=$tree/usr/share/applications/$id.desktop
metainfo=$tree/usr/share/metainfo/$id.metainfo.xml
exe=$tree/usr/bin/$pkg

# --- control fields ----------------------------------------------------------

field() { dpkg-deb -f "$deb" "$1"; }
while read -r name pattern; do
  check "control $name matches $pattern" grep -Eq "$pattern" <<<"$(field "$name" | head -1)"
done <<EOF
Package ^$pkg\$
Version ^${version//./\\.}\$
Architecture ^amd64\$
Section ^[a-z]+\$
Priority ^optional\$
Maintainer ^.+<[^@ ]+@[^@ ]+>\$
Installed-Size ^[1-9][0-9]*\$
Depends (^|, )libgtk-3-0( |,|\$)
Depends (^|, )libwebkit2gtk-4\.1-0( |,|\$)
Description ^[a-z].{9,79}\$
EOF
check "no substitution left unfilled in the control file" \
  bash -c '! dpkg-deb -I "$1" control | grep -F "\${"' - "$deb"

# --- the files -----------------------------------------------------------------

expected=$work/expected.txt
{
  echo "usr/bin/$pkg"
  echo "usr/share/applications/$id.desktop"
  echo "usr/share/metainfo/$id.metainfo.xml"
  echo "usr/share/icons/hicolor/scalable/apps/$pkg.svg"
  for size in 16 22 24 32 48 64 128 256; do
    echo "usr/share/icons/hicolor/${size}x${size}/apps/$pkg.png"
  done
  echo "usr/share/man/man1/$pkg.1.gz"
  echo "usr/share/doc/$pkg/copyright"
  echo "usr/share/doc/$pkg/changelog.gz"
  echo "usr/share/doc/$pkg/examples/policy.json"
} | sort >"$expected"
(cd "$tree" && find . -type f -printf '%P\n' | sort) >"$work/files.txt"
check "the package holds exactly the expected files" diff -u "$expected" "$work/files.txt"
check "the program is executable" test -x "$exe"
check "the program is stripped of debug information and its symbol table" \
  bash -c '! readelf -S --wide "$1" | grep -E "\.(symtab|debug_[a-z]+) "' - "$exe"
check "the program keeps the dynamic symbols the crash log names functions by" \
  bash -c 'nm -D --defined-only "$1" | grep -q " T .*runProgram"' - "$exe"
check "the example policy file is one JSON object that fixes the server" python3 -c '
import json, sys
policy = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(not (isinstance(policy, dict) and str(policy.get("Server", "")).startswith("https://")))
' "$tree/usr/share/doc/$pkg/examples/policy.json"
check "the scalable icon is the program's mark" cmp "$root/cmd/admin/mark.svg" \
  "$tree/usr/share/icons/hicolor/scalable/apps/$pkg.svg"
check "every icon is a PNG of its folder's size" python3 - "$tree/usr/share/icons/hicolor" "$pkg" <<'PY'
import glob, os, struct, sys
base, name = sys.argv[1:]
bad = []
for path in glob.glob(os.path.join(base, "*x*", "apps", name + ".png")):
    want = os.path.basename(os.path.dirname(os.path.dirname(path)))
    with open(path, "rb") as f:
        head = f.read(24)
    w, h = struct.unpack(">II", head[16:24]) if head[:8] == b"\x89PNG\r\n\x1a\n" else (0, 0)
    if "%dx%d" % (w, h) != want:
        bad.append("%s: %dx%d" % (path, w, h))
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY

# --- desktop entry and metainfo ------------------------------------------------

check "desktop-file-validate passes" desktop-file-validate "$desktop"
entry() { sed -n "s/^$1=//p" "$desktop" | head -1; }
while IFS='|' read -r key want; do
  check "desktop entry $key=$want" test "$(entry "$key")" = "$want"
done <<EOF
Name|Тарвена: Админка
Exec|$pkg
Icon|$pkg
StartupWMClass|TarvenaAdminWindow
Type|Application
EOF
check "desktop entry has a Russian and an English comment" \
  bash -c 'grep -q "^Comment=." "$1" && grep -q "^Comment\[ru\]=." "$1"' - "$desktop"
check "desktop entry has categories" grep -Eq '^Categories=.+;$' "$desktop"
check "the desktop entry's program is the packaged one" test -x "$tree/usr/bin/$(entry Exec | cut -d' ' -f1)"

check "appstreamcli validate passes" appstreamcli validate --no-net "$metainfo"
check "appstreamcli validate-tree passes on the installed tree" appstreamcli validate-tree --no-net "$tree"
check "the metainfo's id is its file's name" grep -q "<id>$id</id>" "$metainfo"
check "the metainfo launches the packaged desktop entry" \
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
check "the metainfo records a release of $version" grep -q "<release version=\"$version\" date=\"" "$metainfo"

# --- lintian --------------------------------------------------------------------

# Every tag is shown, down to the informational ones; only errors fail.
lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1
rc=$?
grep -v 'running with root privileges' "$work/lintian.txt" | sed 's/^/     lintian: /' || true
check "lintian reports no error" test "$rc" -eq 0

# --- the unpacked program against the demo panel --------------------------------

timeout 120 python3 - "$root" "$tree" "$work" "$version" <<'PY' || failures=$((failures + 1))
import os
import re
import signal
import subprocess
import sys

root, tree, work, version = sys.argv[1:]
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import desk  # noqa: E402

exe = os.path.join(tree, "usr", "bin", "tarvena-admin")
entry = os.path.join(tree, "usr", "share", "applications", "ru.tarvena.Admin.desktop")
wm_class = [l.split("=", 1)[1].strip() for l in open(entry, encoding="utf-8")
            if l.startswith("StartupWMClass=")][0]
env = desk.desktop(os.path.join(work, "home"))
# The packaged files come first, as they would once installed.
env["XDG_DATA_DIRS"] = os.path.join(tree, "usr", "share") + ":" + env.get(
    "XDG_DATA_DIRS", "/usr/local/share:/usr/share")

port_file = os.path.join(work, "port")
demo = subprocess.Popen([sys.executable, os.path.join(root, "tests", "demo", "server.py"),
                         "--port-file", port_file], stderr=open(os.path.join(work, "demo.log"), "w"))
prog = None


def ours():
    """The program and its engine's processes, known by our private folders."""
    return desk.processes_of(env)


try:
    if not desk.wait(lambda: os.path.exists(port_file), 10):
        sys.exit("the demo panel did not start")
    server = "http://127.0.0.1:%s" % open(port_file).read()
    prog = subprocess.Popen([exe, "--server=" + server], env=env, start_new_session=True,
                            stdout=open(os.path.join(work, "program.out"), "w"),
                            stderr=subprocess.STDOUT)

    def panel_window():
        # The whole class, not a part of it: the entry must name the window's.
        return [w for w in desk.windows("^%s$" % re.escape(wm_class))
                if desk.title(w).startswith("Панель — ")]

    wid = desk.wait(panel_window, 60, step=0.2)
    desk.check(bool(wid), "a window of class %s shows the panel's title" % wm_class)
    desk.check("запуск %s, сервер \"%s\"" % (version, server) in desk.read_log(env),
               "the log has the start of version %s against the demo panel" % version)
    desk.check(prog.poll() is None, "the program is still running")
finally:
    if prog and prog.poll() is None:
        prog.terminate()
        try:
            prog.wait(10)
        except subprocess.TimeoutExpired:
            prog.kill()
            prog.wait(5)
    # The engine's helpers end with the program; any that linger are ended.
    if not desk.wait(lambda: not ours(), 10):
        for pid in ours():
            os.kill(pid, signal.SIGKILL)
    demo.terminate()
    demo.wait(5)
desk.check(not ours(), "no process of the program is left")
desk.finish("the unpacked program ran")
PY

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed (artifacts in $work)"
  exit 1
fi
echo "all package checks passed"
