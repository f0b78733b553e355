#!/usr/bin/env bash
# The release's MSIX packages against their block maps, and signing: copies of
# what the release built (the DLLs and doctors from the zips, the MSIs, the
# MSIX packages) signed by scripts/sign.sh with a certificate made for this
# run, each signature verified, a flipped byte caught, the same bytes from
# two signings, a certificate that is not the publisher refused, and the
# signed DLL still registered and loaded by regsvr32.
#
# usage: tests/signing_test.sh DIST_FOLDER BUILD64
set -uo pipefail

dist="$(cd "$1" && pwd)"
declare -A build=([win64]="$(cd "$2" && pwd)")
arch=win64
work="${build[win64]}/signing-test"
source_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$source_root/tests/package_lib.sh"
pack_msix() { python3 "$source_root/resources/package/pack_msix.py" "$@"; }
rm -rf "$work" && mkdir -p "$work"

flipped() {  # FILE COPY: COPY is FILE with one byte in its middle inverted
  cp "$1" "$2"
  local at=$(($(stat -c %s "$1") / 2)) byte
  byte=$(od -An -tu1 -j "$at" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((255 - byte)))" | dd of="$2" bs=1 seek="$at" conv=notrunc status=none
}

echo "== the MSIX packages"
msix_files=("$dist"/lumboExt-*.msix)
for msix in "${msix_files[@]}"; do
  name="$(basename "$msix")"
  check "$name: every block matches the block map" pack_msix check "$msix"
  flipped "$msix" "$work/flipped.msix"
  check "$name: a flipped byte fails the check" eval '! pack_msix check "$work/flipped.msix" >/dev/null'
done

echo "== signing with a certificate made for this run"
if ! command -v osslsigncode >/dev/null; then
  echo "signing NOT RUN (no osslsigncode)"
  echo "signing: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/C=CN/O=Orvek/CN=lumbo release test" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
export LUMBO_SIGN_CERT="$work/cert.pem" LUMBO_SIGN_KEY="$work/key.pem"
unset LUMBO_TIMESTAMP_URL
check "the certificate's subject is accepted as the publisher, another is refused with the reason" eval '
  bash "$source_root/scripts/sign.sh" --check-publisher "CN=lumbo release test, O=Orvek, C=CN" &&
  ! bash "$source_root/scripts/sign.sh" --check-publisher "CN=REPLACE_WITH_THE_CERTIFICATE_SUBJECT" 2>"$work/refusal" &&
  grep -q "is not the package.s publisher" "$work/refusal"'

# Copies in the order of a release: binaries, MSIs, MSIX packages.
signed=()
for zip in "$dist"/lumboExt-*-win64.zip "$dist"/lumboExt-*-win32.zip; do
  zip_arch="$(basename "$zip" .zip | sed 's/.*-//')"
  mkdir -p "$work/$zip_arch"
  python3 -m zipfile -e "$zip" "$work/$zip_arch/unpacked"
  cp "$work/$zip_arch"/unpacked/*/lumboExt.dll "$work/$zip_arch"/unpacked/*/lumboDoctor.exe "$work/$zip_arch/"
  signed+=("$work/$zip_arch/lumboExt.dll" "$work/$zip_arch/lumboDoctor.exe")
done
for package in "$dist"/lumboExt-*.msi "${msix_files[@]}"; do
  cp "$package" "$work/"
  signed+=("$work/$(basename "$package")")
done
cp "$work/win64/lumboExt.dll" "$work/second.dll"
bash "$source_root/scripts/sign.sh" "${signed[@]}" "$work/second.dll"
for file in "${signed[@]}"; do
  name="${file#"$work"/}"
  check "$name: signed, and osslsigncode verifies it" \
    eval 'osslsigncode verify -CAfile "$work/cert.pem" -in "$file" >"$work/verify.out" 2>&1 ||
          { tail -n 3 "$work/verify.out" | sed "s/^/  | /"; false; }'
  flipped "$file" "$work/flipped"
  check "$name: a flipped byte fails verification" \
    eval '! osslsigncode verify -CAfile "$work/cert.pem" -in "$work/flipped" >/dev/null 2>&1'
done
check "two signings at the fixed moment give the same bytes" cmp "$work/win64/lumboExt.dll" "$work/second.dll"
for msix in "${msix_files[@]}"; do
  check "$(basename "$msix") signed: its blocks still match the block map" pack_msix check "$work/$(basename "$msix")"
done

# The signed DLL under the system's regsvr32, in a fresh 64-bit prefix.
prefix="$work/prefix"
export LUMBO_WINEPREFIX="$prefix" LUMBO_NO_PREFIX_SETUP=1 DISPLAY=
run cmd /c exit
mkdir -p "$prefix/drive_c/signed"
cp "$work/win64/lumboExt.dll" "$prefix/drive_c/signed/"
run 'C:\windows\system32\regsvr32.exe' /s 'C:\signed\lumboExt.dll'
code=$?
check "the signed DLL loads and registers (regsvr32 exit 0)" eval '[ "$code" -eq 0 ] &&
  run reg query "HKCR\\CLSID\\{2B8987D5-ECE1-4918-8CCE-F694624DEF4A}\\InprocServer32" /ve /reg:64 2>/dev/null |
    tr -d "\r" | grep -q -F "C:\\signed\\lumboExt.dll"'
run 'C:\windows\system32\regsvr32.exe' /s /u 'C:\signed\lumboExt.dll'
run --stop 2>/dev/null

echo "signing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
