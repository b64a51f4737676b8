#!/usr/bin/env bash
# Signs Windows files with Authenticode (Debian's osslsigncode), in place:
#   scripts/sign.sh FILE...
# with the company's code-signing certificate and its key from the
# environment:
#   TARVENA_SIGN_PFX             the PKCS#12 file (.pfx, .p12)
#   TARVENA_SIGN_PASSWORD        its password, or
#   TARVENA_SIGN_PASSWORD_FILE   a file holding it (its first line), readable
#                                by its owner alone
#   TARVENA_SIGN_TIMESTAMP       optional: an RFC 3161 time-stamp server's
#                                address, so that the signature outlives the
#                                certificate
# The password reaches osslsigncode on its standard input or as a file name,
# never on a command line that other users may read (ps), and nothing here
# prints it. `scripts/sign.sh --configured` only tells by its exit code
# whether the environment asks for signing.
set -euo pipefail
umask 077

die() {
  echo "sign: $*" >&2
  exit 1
}

configured() {
  [ -n "${TARVENA_SIGN_PFX:-}" ]
}
if [ "${1:-}" = --configured ]; then
  configured
  exit
fi
[ $# -ge 1 ] || die "usage: $0 FILE..."
configured || die "TARVENA_SIGN_PFX names no certificate"
[ -f "$TARVENA_SIGN_PFX" ] && [ -r "$TARVENA_SIGN_PFX" ] || die "cannot read the certificate $TARVENA_SIGN_PFX"
command -v osslsigncode >/dev/null || die "osslsigncode is missing: bash scripts/deps.sh package-windows"

if [ -n "${TARVENA_SIGN_PASSWORD_FILE:-}" ]; then
  [ -z "${TARVENA_SIGN_PASSWORD+set}" ] || die "set TARVENA_SIGN_PASSWORD or TARVENA_SIGN_PASSWORD_FILE, not both"
  [ -f "$TARVENA_SIGN_PASSWORD_FILE" ] && [ -r "$TARVENA_SIGN_PASSWORD_FILE" ] ||
    die "cannot read the password file $TARVENA_SIGN_PASSWORD_FILE"
  # A password others may read is no secret: refuse it rather than use it.
  mode=$(stat -L -c %a "$TARVENA_SIGN_PASSWORD_FILE")
  [ $((8#$mode & 8#077)) -eq 0 ] ||
    die "the password file $TARVENA_SIGN_PASSWORD_FILE is open to others (mode $mode): chmod 600 it"
  password_from=$TARVENA_SIGN_PASSWORD_FILE
elif [ -n "${TARVENA_SIGN_PASSWORD+set}" ]; then
  password_from=-
else
  die "no password: set TARVENA_SIGN_PASSWORD or TARVENA_SIGN_PASSWORD_FILE"
fi

timestamp=()
[ -z "${TARVENA_SIGN_TIMESTAMP:-}" ] || timestamp=(-ts "$TARVENA_SIGN_TIMESTAMP")

# sign IN OUT, with the password as password_from says
sign() {
  osslsigncode sign -pkcs12 "$TARVENA_SIGN_PFX" -readpass "$password_from" -h sha256 \
    -n "Тарвена: Админка" "${timestamp[@]}" -in "$1" -out "$2" >/dev/null
}

for file in "$@"; do
  [ -f "$file" ] || die "no file $file"
  # osslsigncode writes only a file that is not there yet.
  scratch=$(mktemp -d "$(dirname "$file")/.signing.XXXXXX")
  signed=$scratch/$(basename "$file")
  ok=yes
  # A password from the environment goes through a pipe from the shell's
  # own printf: a builtin, so the password is no process's argument.
  if [ "$password_from" = - ]; then
    printf '%s' "$TARVENA_SIGN_PASSWORD" | sign "$file" "$signed" || ok=no
  else
    sign "$file" "$signed" </dev/null || ok=no
  fi
  if [ "$ok" = no ]; then
    rm -rf "$scratch"
    die "osslsigncode could not sign $file (its messages above say why: a wrong password, a certificate without its key, no answer from the time-stamp server)"
  fi
  chmod --reference="$file" "$signed"
  mv -f "$signed" "$file"
  rmdir "$scratch"
  echo "signed $file"
done
