#!/bin/sh
# The registry rows of the DLL's own registration: the system's regsvr32 runs
# the DLL's DllRegisterServer, then its DllUnregisterServer, in a throwaway
# Wine prefix of the DLL's architecture, and registration_rows.py reads what
# each changed in the machine hive. The installer packages write these rows
# from their tables, so they never differ from what regsvr32 writes.
#
# usage: capture_registration.sh WINE_RUN PREFIX DLL OUT.json
#   The DLL is copied to C:\lumbo-capture\lumboExt.dll of PREFIX, a prefix
#   made anew on every run (nothing of an earlier registration may leak in).
#   LUMBO_KEEP_CAPTURE=1 keeps the prefix and the three hives (PREFIX.hives)
#   for a look.
set -eu
wine_run="$1"
prefix="$2"
dll="$3"
out="$4"
here="$(cd "$(dirname "$0")" && pwd)"

export LUMBO_WINEPREFIX="$prefix" LUMBO_NO_PREFIX_SETUP=1 DISPLAY=
[ -d "$prefix" ] && "$wine_run" --stop >/dev/null 2>&1 || true
[ -n "${LUMBO_KEEP_CAPTURE:-}" ] || rm -rf "$prefix" "$prefix.hives"
mkdir -p "$prefix.hives"
"$wine_run" cmd /c exit >/dev/null 2>&1
mkdir -p "$prefix/drive_c/lumbo-capture"
cp "$dll" "$prefix/drive_c/lumbo-capture/lumboExt.dll"

# The Wine server writes the hive when it ends.
snapshot() {
  "$wine_run" --stop >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
  cp "$prefix/system.reg" "$prefix.hives/$1.reg"
}
regsvr32() {
  if ! "$wine_run" 'C:\windows\system32\regsvr32.exe' /s "$@" 'C:\lumbo-capture\lumboExt.dll' >/dev/null 2>&1; then
    echo "capture_registration: regsvr32 $* failed" >&2
    exit 1
  fi
}
snapshot before
regsvr32
snapshot registered
regsvr32 /u
snapshot unregistered
python3 "$here/registration_rows.py" "$prefix.hives/before.reg" "$prefix.hives/registered.reg" \
  "$prefix.hives/unregistered.reg" "$out"
[ -n "${LUMBO_KEEP_CAPTURE:-}" ] || rm -rf "$prefix" "$prefix.hives"
