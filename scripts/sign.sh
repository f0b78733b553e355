#!/usr/bin/env bash
# Signs release files with the client's code-signing certificate
# (Authenticode, SHA-256), in place. The build calls it for the DLL and the
# doctor before they are packed, then for the MSI that holds them, then for
# the MSIX, so every signature covers signed contents.
#
#   LUMBO_SIGN_CERT      the certificate, PEM (with its chain, if any)
#   LUMBO_SIGN_KEY       its private key, PEM, not encrypted
#   LUMBO_TIMESTAMP_URL  optional: an RFC 3161 timestamp server; the
#                        signature then holds the server's time, and the
#                        packages are no longer the same on every build
#   SOURCE_DATE_EPOCH    the signing time written into each signature
#                        (default 1980-01-01, the release's fixed moment):
#                        the same key and time give the same bytes
#
# usage: sign.sh FILE...                    signs each (.dll .exe .msi .msix)
#        sign.sh --status                   says whether files will be signed
#        sign.sh --check-publisher SUBJECT  fails unless the certificate's
#                                           subject is SUBJECT (the MSIX's
#                                           publisher must be exactly that)
# Without LUMBO_SIGN_CERT it signs nothing, says so and succeeds.
set -euo pipefail

cert="${LUMBO_SIGN_CERT:-}"
key="${LUMBO_SIGN_KEY:-}"
epoch="${SOURCE_DATE_EPOCH:-315532800}"

# A subject as Windows writes a publisher: "CN=a, O=b, C=c" (RFC 2253 order,
# blanks after the commas left out for the comparison).
normalised() { sed -E 's/ *, */,/g; s/^ +//; s/ +$//' <<<"$1"; }
subject() { openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 | sed 's/^subject=//'; }
# osslsigncode reads MSIX packages from 2.7 on.
reads_msix() {
  local v
  v="$(osslsigncode --version 2>/dev/null | sed -n '1s/^osslsigncode \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')"
  [ -n "$v" ] && { read -r major minor <<<"$v"; [ "$major" -gt 2 ] || { [ "$major" -eq 2 ] && [ "$minor" -ge 7 ]; }; }
}

if [ -z "$cert" ]; then
  [ "${1:-}" != --status ] || echo "sign: NOT SIGNED: no certificate given (LUMBO_SIGN_CERT, LUMBO_SIGN_KEY)"
  exit 0
fi
for file in "$cert" "$key"; do
  [ -n "$file" ] && [ -f "$file" ] || { echo "sign: LUMBO_SIGN_CERT and LUMBO_SIGN_KEY must name PEM files" >&2; exit 1; }
done
command -v osslsigncode >/dev/null || { echo "sign: osslsigncode is missing" >&2; exit 1; }

case "${1:-}" in
  --status)
    echo "sign: signing with \"$(subject)\", SHA-256, at $(date -u -d "@$epoch" +%FT%TZ)${LUMBO_TIMESTAMP_URL:+, timestamped by $LUMBO_TIMESTAMP_URL}"
    exit 0 ;;
  --check-publisher)
    if [ "$(normalised "$(subject)")" != "$(normalised "$2")" ]; then
      echo "sign: the certificate's subject \"$(subject)\" is not the package's publisher \"$2\":" \
           "configure with -DLUMBO_PACKAGE_PUBLISHER=\"$(subject | sed 's/,/, /g')\" or give the client's certificate" >&2
      exit 1
    fi
    exit 0 ;;
esac

for file in "$@"; do
  case "$file" in
    *.msix)
      if ! reads_msix; then
        echo "sign: $(basename "$file"): MSIX signing NOT RUN (osslsigncode $(osslsigncode --version | sed -n '1s/^osslsigncode \([^,]*\).*/\1/p') cannot read MSIX; 2.7 or later can)" >&2
        continue
      fi ;;
  esac
  options=(-certs "$cert" -key "$key" -h sha256 -time "$epoch")
  [ -z "${LUMBO_TIMESTAMP_URL:-}" ] || options+=(-ts "$LUMBO_TIMESTAMP_URL")
  rm -f "$file.signing"
  if ! osslsigncode sign "${options[@]}" -in "$file" -out "$file.signing" >/dev/null; then
    rm -f "$file.signing"
    echo "sign: could not sign $file" >&2
    exit 1
  fi
  mv "$file.signing" "$file"
  case "$file" in
    # osslsigncode dates the signature's entry with the wall clock.
    *.msix) python3 "$(dirname "$0")/../resources/package/pack_msix.py" stamp "$epoch" "$file" ;;
  esac
done
