#!/usr/bin/env bash
# The Windows installer as an administrator uses it, under Wine's msiexec in
# a fresh private prefix (run under scripts/with-display.sh, which gives a
# display):
#   bash tests/package/msi.sh BUILD_DIR
# takes BUILD_DIR/TarvenaAdmin-<version>.msi (scripts/package-msi.sh) and
# builds a second one of the next version from the same source for the
# upgrade. Per-machine: a silent install with SERVER lays the program, its
# policy templates, the preset, the shortcut and the uninstall entry, and
# the program starts with the preset; the upgrade keeps one entry and the
# preset; an older package is refused; the uninstall removes what was
# installed and leaves the user's settings and log; an address that is no
# server address fails the install and leaves nothing. Per-user: the same in
# the user's own folders. And a per-machine folder of the administrator's
# choosing, kept by the upgrade and found by the uninstall. Signing: with a
# throw-away certificate and a loopback time-stamp server the program and
# the package verify, fail to once a byte changes, and the signed package
# installs as the unsigned one; the password shows on no command line and in
# no output.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)

bash "$root/scripts/deps.sh" package-windows || exit 1
[ -n "${DISPLAY:-}" ] || { echo "msi test: no DISPLAY; run under scripts/with-display.sh" >&2; exit 1; }

version=$(sed -nE 's/^project\([A-Za-z]+ VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$root/CMakeLists.txt")
next=${version%.*}.$((${version##*.} + 1))
msi=$build/TarvenaAdmin-$version.msi
[ -f "$msi" ] || { echo "msi test: $msi is missing; run scripts/package-msi.sh $1 first" >&2; exit 1; }

work=$(mktemp -d /tmp/tarvena-msi.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# Wine makes Unix file names in the locale's code page: in the POSIX locale
# msiexec cannot name the menu shortcut in Russian, and goes on without it
# while it reports success. One locale whatever the user's.
export LC_ALL=C.UTF-8
unset LANGUAGE
# The packages here are signed only by the test's own throw-away
# certificate, never by one the user's environment names.
unset TARVENA_SIGN_PFX TARVENA_SIGN_PASSWORD TARVENA_SIGN_PASSWORD_FILE TARVENA_SIGN_TIMESTAMP
# No Mono or Gecko prompts, no desktop integration.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
app=""
tsa=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$tsa" ] && kill "$tsa" 2>/dev/null
  WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 </dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
fail() {
  echo "msi test: FAILED: $*" >&2
  # The scratch folder goes with the run: the end of the msiexec log that a
  # failure names stays in the output.
  if [ -n "${last_log:-}" ] && [ -f "$last_log" ] && [[ "$*" == *"$last_log"* ]]; then
    echo "msi test: the end of $last_log:" >&2
    tr -d '\r' <"$last_log" | tail -n 40 >&2
  fi
  echo "$passed passed, 1 failed"
  exit 1
}
ok() {
  passed=$((passed + 1))
  echo "ok - $*"
}

echo "msi test: building the upgrade package $next"
bash "$root/scripts/package-msi.sh" "$build" "$next" "$work/TarvenaAdmin-$next.msi" >/dev/null ||
  fail "scripts/package-msi.sh could not build version $next"
upgrade=$work/TarvenaAdmin-$next.msi
# The program a package installs: the build's, or the signed one.
program=$build/TarvenaAdmin.exe

# --- signing -------------------------------------------------------------------
# A throw-away code-signing certificate, its key in a PKCS#12 file whose
# password has blanks and shell characters. scripts/package-msi.sh signs the
# program and then the package with it; osslsigncode's command lines are
# recorded by a stand-in that runs the real one, to show that the password
# is on none of them, nor in the build's output.
sign=$work/sign
mkdir -p "$sign/bin"
chmod 700 "$sign"
password="Пароль \"\$HOME\" & 'x' $$"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tarvena Test Signing/O=Tarvena" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -addext "basicConstraints=critical,CA:FALSE" -keyout "$sign/key.pem" -out "$sign/cert.pem" >/dev/null 2>&1 ||
  fail "openssl could not make a code-signing certificate"
printf '%s' "$password" >"$sign/password"
chmod 600 "$sign/password"
openssl pkcs12 -export -inkey "$sign/key.pem" -in "$sign/cert.pem" -out "$sign/company.pfx" \
  -passout "file:$sign/password" || fail "openssl could not write the PKCS#12 file"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/command-lines"\nexec "%s" "$@"\n' \
  "$sign" "$(command -v osslsigncode)" >"$sign/bin/osslsigncode"
chmod 755 "$sign/bin/osslsigncode"
# A time-stamp server on loopback: openssl's own time-stamp authority with a
# throw-away certificate of its own, behind a small HTTP server.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tarvena Test Time Stamps" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,timeStamping" \
  -keyout "$sign/tsa.key" -out "$sign/tsa.pem" >/dev/null 2>&1 ||
  fail "openssl could not make a time-stamping certificate"
echo 01 >"$sign/tsa.serial"
printf '%s\n' "[ tsa ]" "default_tsa = here" "[ here ]" "serial = $sign/tsa.serial" \
  "signer_cert = $sign/tsa.pem" "signer_key = $sign/tsa.key" "signer_digest = sha256" \
  "default_policy = 1.2.3.4.1" "digests = sha256, sha384, sha512" "ess_cert_id_alg = sha256" >"$sign/tsa.cnf"
/usr/bin/python3 -c '
import http.server, os, subprocess, sys
folder = sys.argv[1]
class Stamp(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", folder + "/tsa.cnf", "-queryfile",
                                "/dev/stdin", "-out", "/dev/stdout"], input=query, capture_output=True).stdout
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Stamp)
with open(folder + "/tsa.port.new", "w") as f:
    f.write(str(server.server_port))
os.rename(folder + "/tsa.port.new", folder + "/tsa.port")
server.serve_forever()
' "$sign" 2>"$sign/tsa.log" &
tsa=$!
for _ in $(seq 1 100); do
  [ -s "$sign/tsa.port" ] && break
  sleep 0.1
done
[ -s "$sign/tsa.port" ] || fail "the time-stamp server did not start: $(cat "$sign/tsa.log")"

signed=$sign/TarvenaAdmin-$version.msi
PATH=$sign/bin:$PATH TARVENA_SIGN_PFX=$sign/company.pfx TARVENA_SIGN_PASSWORD=$password \
  TARVENA_SIGN_TIMESTAMP=http://127.0.0.1:$(cat "$sign/tsa.port") \
  bash "$root/scripts/package-msi.sh" "$build" "$version" "$signed" >"$sign/build.log" 2>&1 ||
  fail "the signed package was not built: $(cat "$sign/build.log")"
[ "$(grep -c '^sign ' "$sign/command-lines")" = 2 ] ||
  fail "osslsigncode did not sign twice: $(cat "$sign/command-lines")"
! grep -qF "$password" "$sign/command-lines" "$sign/build.log" ||
  fail "the password is on a command line or in the build's output"
ok "the package build signs the program and the package; the password is on no command line and in no output"

# Both verify against the certificate, and a changed byte breaks them.
mkdir "$sign/files"
msiextract -C "$sign/files" "$signed" >/dev/null || fail "msiextract could not read the signed package"
signed_program="$sign/files/Tarvena Admin/TarvenaAdmin.exe"
for f in "$signed_program" "$signed"; do
  osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$sign/tsa.pem" -in "$f" >"$sign/verify.log" 2>&1 ||
    fail "$(basename "$f") does not verify: $(cat "$sign/verify.log")"
  grep -q "Subject: /CN=Tarvena Test Signing" "$sign/verify.log" || fail "$(basename "$f") is signed by another"
  grep -q "Timestamp Server Signature verification: ok" "$sign/verify.log" ||
    fail "$(basename "$f") has no time stamp: $(cat "$sign/verify.log")"
  cp "$f" "$sign/changed"
  /usr/bin/python3 -c '
import os, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(os.path.getsize(sys.argv[1]) // 2)
    b = f.read(1)
    f.seek(-1, 1)
    f.write(bytes([b[0] ^ 0xFF]))
' "$sign/changed"
  if osslsigncode verify -CAfile "$sign/cert.pem" -in "$sign/changed" >"$sign/verify.log" 2>&1; then
    fail "$(basename "$f") with a changed byte still verifies"
  fi
  rm -f "$sign/changed"
  ok "$(basename "$f"): signed and time-stamped, verified against the certificates, refused once a byte changes"
done
kill "$tsa" 2>/dev/null
wait "$tsa" 2>/dev/null
tsa=""
if osslsigncode verify -in "$msi" >/dev/null 2>&1; then
  fail "the package built without a certificate is signed"
fi
ok "the package built without a certificate is not signed"

# What a signing run refuses, each leaving no package, not even the one an
# earlier run left there: a wrong password, a password file that others may
# read.
chmod 644 "$sign/password"
while IFS='|' read -r what setting; do
  cp "$msi" "$sign/refused.msi"
  if env "$setting" TARVENA_SIGN_PFX="$sign/company.pfx" \
    bash "$root/scripts/package-msi.sh" "$build" "$version" "$sign/refused.msi" >"$sign/build.log" 2>&1; then
    fail "signing with $what succeeded"
  fi
  [ ! -e "$sign/refused.msi" ] || fail "signing with $what left a package"
  ok "signing with $what fails the build: $(grep '^sign:' "$sign/build.log" | head -n 1)"
done <<CASES
a wrong password|TARVENA_SIGN_PASSWORD=wrong
a password file open to others|TARVENA_SIGN_PASSWORD_FILE=$sign/password
CASES
chmod 600 "$sign/password"

# The package holds the program and its Group Policy templates, and nothing
# else of the build tree.
files=$(msiinfo export "$msi" File | tail -n +4 | cut -f3 | LC_ALL=C sort | tr '\n' ' ')
[ "$files" = "TarvenaAdmin.adml TarvenaAdmin.adml TarvenaAdmin.admx TarvenaAdmin.exe " ] ||
  fail "the package holds other files: $files"
ok "the package holds TarvenaAdmin.exe and the policy templates alone"

# No custom action runs a file of the install folder with system rights
# (deferred, not impersonated): a user who may write to the folder (one the
# administrator chose outside Program Files) could replace it first. Wine
# enforces no folder permissions, so the tables are read instead: the File,
# Directory and CustomAction tables as msiinfo exports them.
actions=$(msiinfo export "$msi" CustomAction | tail -n +4)
folders=$(msiinfo export "$msi" Directory | tail -n +4)
system_runs=$(/usr/bin/python3 - "$actions" "$folders" <<'PY'
import sys
actions, folders = sys.argv[1], sys.argv[2]
# The install folder and every folder under it.
parent = {}
for row in folders.splitlines():
    d = row.split("\t")
    parent[d[0]] = d[1] if len(d) > 1 else ""
def inside(d):
    while d:
        if d == "INSTALLDIR":
            return True
        d = parent.get(d, "")
    return False
IN_SCRIPT, NO_IMPERSONATE = 0x400, 0x800
for row in actions.splitlines():
    name, kind, source, target = (row.split("\t") + ["", "", ""])[:4]
    kind = int(kind)
    if kind & (IN_SCRIPT | NO_IMPERSONATE) != IN_SCRIPT | NO_IMPERSONATE:
        continue
    code, origin = kind & 0x7, kind & 0x30
    if code not in (1, 2, 5, 6):  # a DLL, a program or a script runs
        continue
    # 0x00: the Binary table, unpacked where only the installer writes.
    # 0x10: an installed file; 0x20: a program in a folder; 0x30: a path in a
    # property, which may name the folder as well.
    from_folder = (origin == 0x10 or (origin == 0x20 and inside(source)) or
                   (origin != 0x00 and any(m in target for m in ("[#", "[!", "[$", "[INSTALLDIR]"))))
    if from_folder:
        print(name)
PY
) || fail "the CustomAction table could not be read"
[ -z "$system_runs" ] || fail "run from the install folder with system rights: $system_runs"
msiinfo streams "$msi" | grep -qx Binary.PresetWriter ||
  fail "the package carries no preset writer of its own"
ok "no custom action runs a file of the install folder with system rights"

echo "msi test: making a Wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null
wine wineboot >/dev/null 2>&1 </dev/null

winenv() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unixpath() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
roaming=$(unixpath "$(winenv AppData)")
local_=$(unixpath "$(winenv LocalAppData)")
[ -d "$roaming" ] && [ -d "$local_" ] || fail "no user profile in the prefix"
machine_dir=$(unixpath 'C:\Program Files\Tarvena Admin')
user_dir=$local_/Programs/Tarvena\ Admin
settings=$roaming/Tarvena/Admin/config.json
log=$local_/Tarvena/Admin/admin.log
name="Тарвена: Админка"
uninstall='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# msiexec, silent, with a verbose log of its own; gives msiexec's exit code
# (cut to a byte by Wine, still 0 only on success).
n=0
msiexec() {
  n=$((n + 1))
  last_log=$work/msiexec-$n.log
  wine msiexec "$@" /qn /l*v "$(winpath "$last_log")" >/dev/null 2>&1 </dev/null
}
# A property as msiexec resolved it, from the last log.
resolved() { sed -n "s/^Property(S): $1 = //p" "$last_log" | tail -n 1 | tr -d '\r'; }

# The registry below a key as UTF-8 text (reg query prints in the console's
# code page, which loses the Russian names).
regtext() {
  local out=$work/export.reg
  rm -f "$out"
  wine regedit /E "$(winpath "$out")" "$1" >/dev/null 2>&1 </dev/null
  [ -f "$out" ] && iconv -f UTF-16LE -t UTF-8 "$out" | tr -d '\r'
}
# Our uninstall entries: "key<TAB>DisplayVersion<TAB>Publisher<TAB>InstallLocation" a line.
entries() {
  regtext "$uninstall" | /usr/bin/python3 -c '
import sys
name, key, vals, out = sys.argv[1], None, {}, []
def flush():
    if key and vals.get("DisplayName") == name:
        out.append("\t".join([key.rsplit("\\", 1)[1]] + [vals.get(v, "") for v in ("DisplayVersion", "Publisher", "InstallLocation")]))
for line in sys.stdin.read().splitlines():
    if line.startswith("["):
        flush(); key, vals = line.strip("[]"), {}
    elif line.startswith("\"") and "\"=\"" in line:
        k, v = line.split("\"=\"", 1)
        vals[k.strip("\"")] = v[:-1].replace("\\\\", "\\")
flush()
print("\n".join(out))
' "$name"
}

# A product code as Windows Installer writes it in its registry keys.
packed() {
  local g=${1//[\{\}-]/} out="" i
  # The first three groups reversed digit by digit, the rest pair by pair.
  for i in 7 6 5 4 3 2 1 0 11 10 9 8 15 14 13 12; do out+=${g:$i:1}; done
  for i in 16 18 20 22 24 26 28 30; do out+=${g:$((i + 1)):1}${g:$i:1}; done
  echo "$out"
}

# The address line of a preset file.
preset() { grep -v '^#' "$1" | grep -v '^[[:space:]]*$' | head -n 1; }

# What one installation lays, in either scope: the program alone beside its
# preset, the shortcut in the menu folder msiexec used, one uninstall entry
# of the version, the product's icon, and the installation's record. Sets
# `product` to the installed product code.
check_installed() {
  local scope=$1 dir=$2 want_version=$3 want_server=$4 regroot=$5 products=$6
  [ -f "$dir/TarvenaAdmin.exe" ] || fail "$scope: no $dir/TarvenaAdmin.exe"
  cmp -s "$dir/TarvenaAdmin.exe" "$program" || fail "$scope: the installed program is not $program"
  local laid
  laid=$(LC_ALL=C ls "$dir" | tr '\n' ' ')
  [ "$laid" = "TarvenaAdmin.exe policy server.txt " ] || fail "$scope: the program folder holds: $laid"
  # The templates beside the program, as written, for administrators to
  # copy; never into the system's own policy store.
  local t
  for t in TarvenaAdmin.admx ru-RU/TarvenaAdmin.adml en-US/TarvenaAdmin.adml; do
    cmp -s "$dir/policy/$t" "$root/packaging/windows/policy/$t" || fail "$scope: policy/$t is not the source's"
  done
  laid=$(cd "$dir/policy" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  [ "$laid" = "./TarvenaAdmin.admx ./en-US/TarvenaAdmin.adml ./ru-RU/TarvenaAdmin.adml " ] ||
    fail "$scope: the policy folder holds: $laid"
  [ -z "$(find "$(unixpath 'C:\windows')" -ipath '*PolicyDefinitions*' -iname 'TarvenaAdmin.adm?' 2>/dev/null)" ] ||
    fail "$scope: the installer wrote into PolicyDefinitions"
  ok "$scope $want_version: the policy templates in $dir/policy"
  [ "$(preset "$dir/server.txt")" = "$want_server" ] ||
    fail "$scope: server.txt says '$(preset "$dir/server.txt")', not '$want_server'"
  ok "$scope $want_version: program and preset $want_server in $dir"

  local menu lnk
  menu=$(unixpath "$(resolved ProgramMenuFolder)")
  lnk="$menu/Тарвена — Админка.lnk"
  [ -f "$lnk" ] || fail "$scope: no shortcut $lnk"
  local target
  target=$(strings -a "$lnk" | grep -F '\TarvenaAdmin.exe' | head -n 1)
  [ "$(unixpath "$target")" = "$dir/TarvenaAdmin.exe" ] || fail "$scope: the shortcut leads to '$target'"
  ok "$scope $want_version: shortcut in the start menu"

  local e
  e=$(entries)
  [ "$(echo "$e" | grep -c .)" = 1 ] || fail "$scope: uninstall entries: ${e:-none}"
  [ "$(echo "$e" | cut -f2-3)" = "$want_version	Тарвена" ] || fail "$scope: uninstall entry: $e"
  [ "$(unixpath "$(echo "$e" | cut -f4)")" = "$dir/" ] || fail "$scope: entry's folder: $(echo "$e" | cut -f4)"
  product=$(echo "$e" | cut -f1)
  local icon
  icon=$(regtext "$products\\$(packed "$product")" | sed -n 's/^"ProductIcon"="\(.*\)"$/\1/p' | sed 's/\\\\/\\/g')
  [ -n "$icon" ] && [ -s "$(unixpath "$icon")" ] || fail "$scope: no product icon (${icon:-none})"
  ok "$scope $want_version: one uninstall entry $product with version, publisher, folder and icon"

  local record
  record=$(regtext "$regroot\\Software\\Tarvena\\Admin\\Installer")
  grep -q "^\"Product\"=\"$product\"" <<<"$record" || fail "$scope: the installation's record is not in $regroot"
}

check_removed() {
  local scope=$1 dir=$2 regroot=$3 lnk=$4
  [ ! -e "$dir" ] || fail "$scope: left after uninstall: $(ls -A "$dir" | tr '\n' ' ')"
  [ ! -e "$lnk" ] || fail "$scope: the shortcut is left"
  [ -z "$(entries)" ] || fail "$scope: the uninstall entry is left"
  [ -z "$(regtext "$regroot\\Software\\Tarvena\\Admin\\Installer")" ] || fail "$scope: the installation's record is left"
  [ -f "$settings" ] && [ -f "$log" ] || fail "$scope: the uninstall took the user's settings or log"
  ok "$scope: uninstall removed program, preset, shortcut, entry and record; the user's settings and log are left"
}

# The program takes the preset. Without the WebView2 runtime it then asks
# with a message box, so it is ended once its start line is there.
start_program() {
  local scope=$1 dir=$2 server=$3
  wine "$(winpath "$dir/TarvenaAdmin.exe")" >/dev/null 2>&1 </dev/null &
  app=$!
  local want="запуск $version, сервер \"$server\", вид full"
  for _ in $(seq 1 300); do
    grep -qF "$want" "$log" 2>/dev/null && break
    sleep 0.2
  done
  grep -qF "$want" "$log" 2>/dev/null || fail "$scope: the program did not log '$want' (log: $(cat "$log" 2>/dev/null))"
  kill "$app" 2>/dev/null
  app=""
  # The server ends after -k returns; a msiexec started before it has ended
  # can reach the dying server. -w waits for the end.
  wineserver -k >/dev/null 2>&1 </dev/null
  wineserver -w >/dev/null 2>&1 </dev/null
  grep -qF "\"server\": \"$server\"" "$settings" || fail "$scope: the preset did not reach the settings"
  ok "$scope: the installed program started with the preset: $want"
}

# An older package after the upgrade is refused and changes nothing.
refuse_downgrade() {
  local scope=$1
  shift 3
  if msiexec /i "$(winpath "$msi")" "$@"; then
    fail "$scope: version $version installed over $next"
  fi
  [ "$(entries | cut -f2)" = "$next" ] || fail "$scope: the refused downgrade changed the entry: $(entries)"
  ok "$scope: an older package is refused"
}

# One installation's life: a silent install with SERVER, the upgrade to the
# next version without it, the uninstall (by package or by product code).
#   lifecycle SCOPE FOLDER SERVER-GIVEN SERVER-WANTED HIVE UNINSTALL-BY AFTER-INSTALL AFTER-UPGRADE [MSIEXEC ARGS]
lifecycle() {
  local scope=$1 dir=$2 given=$3 want=$4 hive=$5 by=$6 after_install=$7 after_upgrade=$8
  shift 8
  local products='HKEY_CURRENT_USER\Software\Microsoft\Installer\Products'
  [ "$hive" = HKEY_LOCAL_MACHINE ] && products='HKEY_LOCAL_MACHINE\Software\Classes\Installer\Products'

  msiexec /i "$(winpath "$msi")" "$@" "SERVER=$given" || fail "$scope: install failed (log: $last_log)"
  check_installed "$scope" "$dir" "$version" "$want" "$hive" "$products"
  local lnk
  lnk="$(unixpath "$(resolved ProgramMenuFolder)")/Тарвена — Админка.lnk"
  $after_install "$scope" "$dir" "$want" "$@"

  msiexec /i "$(winpath "$upgrade")" "$@" || fail "$scope: upgrade failed (log: $last_log)"
  check_installed "$scope" "$dir" "$next" "$want" "$hive" "$products"
  ok "$scope: the upgrade to $next without SERVER kept the folder, the preset and one entry"
  $after_upgrade "$scope" "$dir" "$want" "$@"

  if [ "$by" = package ]; then
    msiexec /x "$(winpath "$upgrade")" || fail "$scope: uninstall by package failed (log: $last_log)"
  else
    msiexec /x "$product" || fail "$scope: uninstall by product code failed (log: $last_log)"
  fi
  check_removed "$scope" "$dir" "$hive" "$lnk"
}

lifecycle per-machine "$machine_dir" "HTTPS://Panel.Company:443/admin/" https://panel.company \
  HKEY_LOCAL_MACHINE package start_program refuse_downgrade ALLUSERS=1

if msiexec /i "$(winpath "$msi")" ALLUSERS=1 "SERVER=ftp://panel.company"; then
  fail "an install with SERVER=ftp://panel.company succeeded"
fi
[ ! -e "$machine_dir" ] && [ -z "$(entries)" ] || fail "a failed install left files or an entry"
ok "per-machine: an address that is no server address fails the install and leaves nothing"

lifecycle per-user "$user_dir" user.panel:8443 https://user.panel:8443 \
  HKEY_CURRENT_USER product-code true true
[ ! -e "$machine_dir" ] || fail "per-user: installed into Program Files"

# A folder of the administrator's choosing, given once: the upgrade and the
# uninstall find it without being told.
lifecycle "per-machine in C:\\Tools" "$(unixpath 'C:\Tools\Tarvena')" panel.company https://panel.company \
  HKEY_LOCAL_MACHINE package true true ALLUSERS=1 'INSTALLDIR=C:\Tools\Tarvena'

# The signed package installs, per machine, as the unsigned one does, and
# lays the signed program.
program=$signed_program
msiexec /i "$(winpath "$signed")" ALLUSERS=1 SERVER=panel.company || fail "signed: install failed (log: $last_log)"
check_installed signed "$machine_dir" "$version" https://panel.company HKEY_LOCAL_MACHINE \
  'HKEY_LOCAL_MACHINE\Software\Classes\Installer\Products'
osslsigncode verify -CAfile "$sign/cert.pem" -in "$machine_dir/TarvenaAdmin.exe" >/dev/null 2>&1 ||
  fail "signed: the installed program does not verify"
lnk="$(unixpath "$(resolved ProgramMenuFolder)")/Тарвена — Админка.lnk"
msiexec /x "$(winpath "$signed")" || fail "signed: uninstall failed (log: $last_log)"
check_removed signed "$machine_dir" HKEY_LOCAL_MACHINE "$lnk"

echo "$passed passed, 0 failed"
