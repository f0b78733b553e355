#!/usr/bin/env bash
# The release's MSIs under Wine's own msiexec, each in a fresh prefix of its
# architecture, against the DLL's own registration by regsvr32 in the same
# prefix: what the table shows (no self-registration, the search of the
# client's folder before the folders are set), the registry key by key in
# both views, the classes through the shell host, the installed doctor, an
# upgrade from an older package, the uninstall, an install over a regsvr32
# registration, an uninstall after the files went by hand, and the client's
# install folder (used when it is sound, else the package's own folder).
#
# usage: tests/msi_test.sh DIST_FOLDER BUILD64 BUILD32
#   The prefixes run in the Chinese code page (the type library's help text,
#   which regsvr32 decodes in the system's code page, is Chinese text there).
#   wixl crashes on that text: fix_msi.py writes it into the MSI's table
#   instead (docs/building.md), and the registry comparison covers it.
#   Where the kernel runs no 32-bit programs the x86 MSI is checked as a file
#   and refused in the 64-bit prefix only.
set -uo pipefail

dist="$(cd "$1" && pwd)"
declare -A build=([win64]="$(cd "$2" && pwd)" [win32]="$(cd "$3" && pwd)")
work="${build[win64]}/msi-test"
source_root="$(cd "$(dirname "$0")/.." && pwd)"
source "$source_root/tests/package_lib.sh"
registry() { python3 "$source_root/tests/msi_registry.py" "$@"; }
mkdir -p "$work"

msi_of() { ls "$dist"/lumboExt-*-"$1".msi 2>/dev/null | head -n 1; }
# The installer's code reaches the shell modulo 256 under Wine (1603: 67).
msiexec() { run msiexec "$@" /qn >/dev/null 2>&1; }
# The machine hive as the Wine server wrote it, once it has ended.
snapshot() { run --stop >/dev/null 2>&1; WINEPREFIX="$prefix" wineserver -w 2>/dev/null; cp "$prefix/system.reg" "$work/$arch-$1.reg"; }
changes() { registry diff "$work/$arch-$1.reg" "$work/$arch-$2.reg"; }
same_changes() {  # BEFORE AFTER: the same registry changes as regsvr32's registration
  diff <(changes "$1" "$2") "$work/$arch-regsvr32.diff" >"$work/$arch-$2.cmp" ||
    { echo "  differences (< msiexec, > regsvr32):"; sed 's/^/  | /' "$work/$arch-$2.cmp" | head -20; return 1; }
}
nothing_of_ours() {  # BEFORE AFTER: the registry as before, the package's folders without our files
  local left
  left="$(changes "$1" "$2")"
  [ -z "$left" ] || { echo "  left behind:"; sed 's/^/  | /' <<<"$left" | head -20; return 1; }
  left="$(find "$drive_c" -path "$drive_c/windows" -prune -o \( -iname lumboExt.dll -o -iname lumboDoctor.exe \) -print)"
  [ -z "$left" ] || { echo "  files left: $left"; return 1; }
}
products_named_lumboExt() {
  run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:"${bits[$arch]}" 2>/dev/null |
    tr -d '\r' | grep -c -E '^ +DisplayName +REG_SZ +lumboExt$'
}
declare -A bits=([win64]=64 [win32]=32)
reg_add() { run reg add "$@" /f /reg:"${bits[$arch]}" >/dev/null 2>&1; }
reg_delete() { run reg delete "$@" /f /reg:"${bits[$arch]}" >/dev/null 2>&1; }

# What the tables say, for each package.
for arch in win64 win32; do
  msi="$(msi_of "$arch")"
  if [ -z "$msi" ] && [ "$arch" = win32 ] && ! has_32bit_wine; then
    echo "== win32 MSI NOT MADE here (no 32-bit Wine to read its registration): not checked"
    continue
  fi
  echo "== $(basename "${msi:-lumboExt-?-$arch.msi}")"
  check "$arch: the MSI exists" test -f "$msi" || continue
  tables="$(msiinfo tables "$msi")"
  rows="$(msiinfo export "$msi" Registry)"
  check "$arch: it has no SelfReg table (the registry rows are its own)" \
    eval '! grep -q -x SelfReg <<<"$tables" && grep -q InprocServer32 <<<"$rows"'
  sequence="$(msiinfo export "$msi" InstallExecuteSequence | tail -n +4 | sort -t$'\t' -k3 -n | cut -f1 | tr '\n' ' ')"
  check "$arch: it searches the client's folder, then uses it, before the folders are set" \
    eval 'grep -q -E "(^| )AppSearch InstallIntoClientFolder( [A-Za-z]+)* CostFinalize " <<<"$sequence"' ||
    echo "  sequence: $sequence"
  files="$work/$arch-zip"
  rm -rf "$files" && mkdir -p "$files" && python3 -m zipfile -e "$dist/$(basename "$msi" .msi).zip" "$files"
  check "$arch: the zip's lumboExt.wxs has the MSI's components and registry rows" \
    registry fragment "$files"/*/lumboExt.wxs "$msi"
done

prefix_archs=(win64)
if has_32bit_wine; then
  prefix_archs+=(win32)
else
  echo "== win32 MSI installs NOT RUN ($(why_no_32bit_wine))"
fi
for arch in "${prefix_archs[@]}"; do
  msi="$(msi_of "$arch")"
  [ -f "$msi" ] || continue
  echo "== $(basename "$msi") in a fresh $arch prefix"
  prefix="$work/$arch-prefix"
  export LUMBO_WINEPREFIX="$prefix" LUMBO_NO_PREFIX_SETUP=1 LUMBO_WINE_LOCALE=zh_CN.UTF-8 DISPLAY=
  [ -d "$prefix" ] && run --stop 2>/dev/null
  rm -rf "$prefix"
  run cmd /c exit
  drive_c="$prefix/drive_c"
  cp "$msi" "$drive_c/lumboExt.msi"
  # The package's own folder (Program Files of the prefix's own architecture).
  own="$drive_c/Program Files/lumboExt"
  own_windows='C:\Program Files\lumboExt'

  # Other products' entries beside ours, as on any Windows: the shared keys
  # are not empty (Wine's msi also deletes empty keys it did not create).
  for parent in '*' lnkfile Directory; do
    reg_add "HKCR\\$parent\\ShellEx\\ContextMenuHandlers\\OtherProduct" /ve /d '{00000000-0000-0000-0000-0000000000A1}'
  done
  reg_add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\ShellIconOverlayIdentifiers\ OtherOverlay' \
    /ve /d '{00000000-0000-0000-0000-0000000000A2}'
  snapshot clean

  # The reference: regsvr32 in the folder the MSI installs to by default.
  mkdir -p "$own"
  cp "$work/$arch-zip"/*/lumboExt.dll "$work/$arch-zip"/*/lumboDoctor.exe "$own/"
  run 'C:\windows\system32\regsvr32.exe' /s "$own_windows\\lumboExt.dll"
  snapshot regsvr32
  changes clean regsvr32 >"$work/$arch-regsvr32.diff"
  run 'C:\windows\system32\regsvr32.exe' /s /u "$own_windows\\lumboExt.dll"
  rm -rf "$own"
  snapshot unregistered
  check "$arch: regsvr32 /u leaves the registry as it was" nothing_of_ours clean unregistered

  # An older package of the same content, then this one: a major upgrade.
  cp "$msi" "$work/$arch-older.msi"
  msibuild "$work/$arch-older.msi" \
    -q "UPDATE Property SET Value='0.9.0' WHERE Property='ProductVersion'" \
    -q "UPDATE Property SET Value='{6A3E0C42-51D7-4B98-8F26-0D9C4B7A1E35}' WHERE Property='ProductCode'" \
    -s lumboExt Orvek "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" '{1F0C7A54-8B2E-4D63-9A15-7E3B6C0D2F48}'
  cp "$work/$arch-older.msi" "$drive_c/older.msi"
  msiexec /i 'C:\older.msi'
  check "$arch: the older package installs (exit 0)" test $? -eq 0
  msiexec /i 'C:\lumboExt.msi'
  check "$arch: this package upgrades it (exit 0)" test $? -eq 0
  snapshot installed
  check "$arch: one lumboExt product is installed" test "$(products_named_lumboExt)" -eq 1
  check "$arch: the registry holds exactly what regsvr32 writes ($(registry count "$work/$arch-regsvr32.diff" | paste -sd ';' | sed 's/;/; /g'))" \
    same_changes clean installed
  check "$arch: the files are in the package's own folder (no client folder)" \
    test -f "$own/lumboExt.dll" -a -f "$own/lumboDoctor.exe"
  check_badges_and_doctor "$own_windows"
  # What the simulated client wrote is not the package's.
  reg_delete 'HKLM\Software\Orvek'
  reg_delete 'HKLM\Software\classes\clsid\{6E3C1B52-7A0D-4F4B-9C2E-1D5A8B7F0C31}'
  msiexec /x 'C:\lumboExt.msi'
  check "$arch: msiexec /x exits 0" test $? -eq 0
  snapshot removed
  check "$arch: no key, value or file of ours is left" nothing_of_ours clean removed

  # Over a registration regsvr32 made from another folder; then the files go
  # by hand before the uninstall.
  mkdir -p "$drive_c/elsewhere"
  cp "$work/$arch-zip"/*/lumboExt.dll "$drive_c/elsewhere/"
  run 'C:\windows\system32\regsvr32.exe' /s 'C:\elsewhere\lumboExt.dll'
  msiexec /i 'C:\lumboExt.msi'
  code=$?
  snapshot over-regsvr32
  check "$arch: over a regsvr32 registration: exit 0 and exactly the package's rows" \
    eval '[ "$code" -eq 0 ] && same_changes clean over-regsvr32'
  rm -rf "$own" "$drive_c/elsewhere"
  msiexec /x 'C:\lumboExt.msi'
  code=$?
  snapshot removed-by-hand
  check "$arch: uninstall after the files were removed by hand: exit 0, nothing of ours left" \
    eval '[ "$code" -eq 0 ] && nothing_of_ours clean removed-by-hand'

  # The client's install folder: used when it is an existing absolute folder
  # outside the synchronised one, else the package's own folder (the installs
  # above had no value at all).
  client='HKLM\Software\Orvek\lumbo\lumboInstallPath\lumbopath'
  sync='HKLM\Software\classes\clsid\{6E3C1B52-7A0D-4F4B-9C2E-1D5A8B7F0C31}\Instance\InitPropertyBag'
  mkdir -p "$drive_c/lumbo-client" "$drive_c/lumbo-sync"
  long="C:\\$(printf 'a%.0s' $(seq 600))"
  while IFS='|' read -r case value target expected; do
    reg_delete "$client"
    reg_add "$client" /ve /d "$value"
    reg_add "$sync" /v Target /d "$target"
    msiexec /i 'C:\lumboExt.msi'
    code=$?
    if [ "$expected" = client ]; then where="$drive_c/lumbo-client"; else where="$own"; fi
    check "$arch: client folder $case: installs into the $expected folder" \
      eval '[ "$code" -eq 0 ] || echo "  msiexec: $code"; [ "$code" -eq 0 ] && [ -f "$where/lumboExt.dll" ] && ! ls "$drive_c"/lumbo-sync/lumboExt.dll 2>/dev/null &&
            { [ "$expected" = client ] || [ ! -f "$drive_c/lumbo-client/lumboExt.dll" ]; }'
    msiexec /x 'C:\lumboExt.msi'
  done <<EOF
an existing folder|C:\\lumbo-client|C:\\lumbo-sync|client
empty||C:\\lumbo-sync|own
relative|lumbo-client|C:\\lumbo-sync|own
over-long (600 units)|$long|C:\\lumbo-sync|own
the synchronised folder|C:\\lumbo-sync|C:\\lumbo-sync|own
EOF
  reg_delete "$client"
  reg_delete "$sync"

  # The other architecture's package refuses this Windows.
  if [ "$arch" = win64 ] && [ -f "$(msi_of win32)" ]; then
    cp "$(msi_of win32)" "$drive_c/win32.msi"
    msiexec /i 'C:\win32.msi'
    code=$?
    check "win64: the x86 MSI refuses 64-bit Windows (launch condition) and installs nothing" \
      eval '[ "$code" -ne 0 ] && [ "$(products_named_lumboExt)" -eq 0 ] && [ ! -d "$drive_c/Program Files (x86)/lumboExt" ]'
  fi
  run --stop 2>/dev/null
  unset LUMBO_WINEPREFIX LUMBO_NO_PREFIX_SETUP LUMBO_WINE_LOCALE
done

echo "msi: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
