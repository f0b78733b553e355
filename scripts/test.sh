#!/usr/bin/env bash
# Installs what is missing, builds the DLL, the tests and the tools for 64-bit,
# 32-bit and ARM64 Windows and runs each suite under Wine in a prefix of its
# own architecture: the 32-bit one where the kernel runs 32-bit programs, the
# ARM64 one under emulation (scripts/test-arm64.sh). Then makes the release
# (scripts/release.sh) from a copy of the sources elsewhere, installs each
# package into a fresh prefix (tests/package_test.sh) and checks that the
# clean release builds gave the same bytes as the test builds' packages. The
# MSIs are installed, upgraded and removed under Wine's msiexec
# (tests/msi_test.sh); the MSIX packages are checked against their block maps
# and copies of everything are signed and verified (tests/signing_test.sh).
# The fuzz harnesses run for a bounded time each (scripts/fuzz.sh) beside the
# ARM64 step, whose emulated suite leaves a core free.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build="${LUMBO_BUILD_DIR:-build}"
build32="$build/win32"
build_arm64="$build/arm64"
mkdir -p "$build"

# The arm64 root is minutes of downloads and emulated package scripts, made
# once per machine: made while the other two trees build and run.
bash scripts/arm64-root.sh >/dev/null 2>"$build/arm64-root.log" &
arm64_root_job=$!

cmake -S . -B "$build" -G Ninja
cmake --build "$build"
cmake -S . -B "$build32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake"
cmake --build "$build32"

status=0
echo "== the tests of $build (64-bit, in a 64-bit prefix)"
(cd "$build" && ctest --output-on-failure --timeout 300) || status=$?
suites="win64 ran"
# 32-bit Wine needs a kernel that runs 32-bit programs (scripts/setup.sh then
# installs it); without one the 32-bit build is compiled and packaged only.
if ! sh scripts/runs-32bit-programs.sh; then
  suites+=", win32 NOT RUN (this kernel runs no 32-bit programs)"
elif [ ! -x /usr/lib/wine/wine ]; then
  suites+=", win32 NOT RUN (no 32-bit Wine: wine32:i386 is not installed)"
else
  echo "== the tests of $build32 (32-bit, in a 32-bit prefix)"
  (cd "$build32" && ctest --output-on-failure --timeout 300) || status=$?
  suites+=", win32 ran"
fi

wait "$arm64_root_job" || true
sed 's/^/  /' "$build/arm64-root.log"
# The fuzz harnesses, natively with the sanitizers, about 30 s each from the
# committed seeds, one at a time while the ARM64 tree builds and runs
# ("fuzz NOT RUN (why)" without clang-16).
LUMBO_BUILD_DIR="$build" LUMBO_FUZZ_JOBS=1 bash scripts/fuzz.sh --ci 30 >"$build/fuzz-summary.txt" 2>&1 &
fuzz_job=$!
# ARM64: built everywhere, its suite run under emulated ARM64 Wine where it can.
bash scripts/test-arm64.sh "$build_arm64" || status=1
suites+=", $(cat "$build_arm64/suite-status")"
echo "== fuzz harnesses (native clang-16, libFuzzer, ASan, UBSan)"
wait "$fuzz_job" || status=1
cat "$build/fuzz-summary.txt"
fuzz_line=$(grep -E '^fuzz' "$build/fuzz-summary.txt" | tail -n 1 || true)

# The release is made from a copy of the sources in another folder, so the
# comparison below also shows that no folder of the sources reaches a package.
echo "== release (from a copy of the sources in $build/release-source)"
source_copy="$build/release-source"
rm -rf "$source_copy" && mkdir -p "$source_copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
  tar --null -T - -cf - | tar -xf - -C "$source_copy"
LUMBO_RELEASE_DIR="$(cd "$build" && pwd)" bash "$source_copy/scripts/release.sh" || status=1
bash tests/package_test.sh "$build/dist" "$build" "$build32" "$build_arm64" || status=1
bash tests/msi_test.sh "$build/dist" "$build" "$build32" || status=1
bash tests/signing_test.sh "$build/dist" "$build" || status=1

echo "== reproducible: the clean release builds equal the test builds' packages"
same=0
trees=("$build" "$build32" "$build_arm64")
for tree in "${trees[@]}"; do
  targets=(lumbo_package lumbo_msix)
  if grep -q '^build lumbo_msi:' "$tree/build.ninja"; then targets+=(lumbo_msi); fi
  cmake --build "$tree" --target "${targets[@]}" | tail -n 1
done
packages=("$build"/dist/lumboExt-*.zip "$build"/dist/lumboExt-*.msi "$build"/dist/lumboExt-*.msix)
for package in "${packages[@]}"; do
  name="$(basename "$package")"
  built=""
  for tree in "${trees[@]}"; do if [ -f "$tree/package/$name" ]; then built="$tree/package/$name"; fi; done
  if [ -n "$built" ] && cmp -s "$built" "$package"; then
    same=$((same + 1))
    echo "ok     $name $(sha256sum <"$package" | cut -c1-16)"
  else
    echo "FAILED $name: ${built:-no test build made it}${built:+ differs}"
  fi
done
[ "$same" -eq "${#packages[@]}" ] || status=1
echo "suites: $suites"
echo "${fuzz_line:-fuzz: no summary line (see $build/fuzz-summary.txt)}"
echo "reproducible: $same passed, $((${#packages[@]} - same)) failed"

# The prefixes' wineservers would otherwise linger for a minute.
for tree in "${trees[@]}"; do "$tree/wine-run" --stop 2>/dev/null || true; done
exit "$status"
