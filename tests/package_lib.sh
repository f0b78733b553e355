# Shared by the package tests (tests/package_test.sh, tests/msi_test.sh):
# counted checks, programs run in the prefix of the current architecture, and
# Explorer's and the support's view of an installed DLL. Callers set arch,
# build (tree of each architecture), work (their scratch folder), drive_c and
# source_root.

passed=0
failed=0
check() {  # check NAME COMMAND...: one line per check, counted
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok     $name"
  else
    failed=$((failed + 1))
    echo "FAILED $name"
    return 1
  fi
}

# Why this machine runs no 32-bit Wine, in the test command's words; exit 1
# (and no words) where it runs one. It needs a kernel that runs 32-bit
# programs, where scripts/setup.sh installs it.
why_no_32bit_wine() {
  if ! sh "$source_root/scripts/runs-32bit-programs.sh"; then echo "this kernel runs no 32-bit programs"
  elif [ ! -x /usr/lib/wine/wine ]; then echo "no 32-bit Wine: wine32:i386 is not installed"
  else return 1
  fi
}
has_32bit_wine() { ! why_no_32bit_wine >/dev/null; }
run() { "${build[$arch]}/wine-run" "$@" 2> >(grep -v -E 'nodrv_CreateWindow|^$' >&2); }
says() { grep -q -F -- "$2" <<<"$1" || { echo "  expected \"$2\" in:"; sed 's/^/  | /' <<<"$1"; return 1; }; }
badge_is() { grep -q -E "^ +$(sed 's/[.\\]/\\&/g' <<<"$1") +$2\$" <<<"$listing" || { echo "  $1: not $2"; return 1; }; }

# check_badges_and_doctor INSTALL_FOLDER: the shell host, as the class
# verifier, lists a simulated client's sample folder with its badges (the
# classes activate through COM from the registry as it is now), and the
# support tool of the installed package finds nothing failed.
check_badges_and_doctor() {
  local install="$1" simulator fifo="$work/$arch-simulator.in"
  cp "${build[$arch]}/bin/shell_host.exe" "$drive_c/windows/system32/verclsid.exe"
  rm -f "$fifo" && mkfifo "$fifo"
  run "${build[$arch]}/bin/client_simulator.exe" 'C:\lumbo' 'C:\lumbo-sync' --sample \
    <"$fifo" >"$work/$arch-simulator.out" &
  simulator=$!
  exec 3>"$fifo"
  for _ in $(seq 150); do grep -q '^ready' "$work/$arch-simulator.out" 2>/dev/null && break; sleep 0.2; done
  listing="$(run 'C:\windows\system32\verclsid.exe' tree 'C:\lumbo-sync' | tr -d '\r')"
  doctor="$(run "$install\\lumboDoctor.exe" | tr -d '\r')"
  doctor_code=$?
  echo quit >&3
  exec 3>&-
  wait "$simulator"
  check "$arch: the shell host lists the sample folder with its badges" eval '
    badge_is synchronised.txt synchronised && badge_is uploading.txt pending &&
    badge_is broken.pdf failed && badge_is "Work\\" pending && badge_is secret.txt none &&
    badge_is "new notes.txt" pending' || sed 's/^/  | /' <<<"$listing"
  check "$arch: the installed doctor finds nothing failed (exit 0)" eval '[ "$doctor_code" -eq 0 ] &&
    ! grep -q "^FAIL" <<<"$doctor" && grep -q "^ok   registration.dll: .* the doctor.s own version" <<<"$doctor"' ||
    sed 's/^/  | /' <<<"$doctor"
}
