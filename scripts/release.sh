#!/usr/bin/env bash
# Makes the release packages from a clean build of this tree: a 64-bit, a
# 32-bit and an ARM64 build (optimised, debug symbols apart), each zipped with
# its install scripts and the installer's text, an MSI for x64 and x86 (wixl
# makes no ARM64 one), the Windows 11 sparse package as an MSIX for each, and
# SHA256SUMS for them all.
#
# Signing (scripts/sign.sh): with LUMBO_SIGN_CERT and LUMBO_SIGN_KEY (PEM
# files) every DLL and doctor is signed before it is packed, then each MSI,
# then each MSIX, at the release's fixed moment (optional
# LUMBO_TIMESTAMP_URL); without them nothing is signed. The MSIX's publisher
# (LUMBO_PACKAGE_PUBLISHER, passed to CMake) must be the certificate's
# subject: otherwise the release stops before building anything.
#
#   bash scripts/release.sh            writes build/dist/
#   LUMBO_RELEASE_DIR=FOLDER bash scripts/release.sh
#                                      builds and writes under FOLDER instead
#                                      (a second folder shows the packages are
#                                      reproducible: the checksums are equal)
set -euo pipefail
cd "$(dirname "$0")/.."
source_root="$(pwd)"

bash scripts/setup.sh >/dev/null
out="${LUMBO_RELEASE_DIR:-build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
  echo "release: note: the tree has uncommitted changes; the packages hold them"
fi

dist="$out/dist"
version="$(sed -n 's/^project(lumboExt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
rm -rf "$dist"
publisher=()
[ -z "${LUMBO_PACKAGE_PUBLISHER:-}" ] || publisher=(-DLUMBO_PACKAGE_PUBLISHER="$LUMBO_PACKAGE_PUBLISHER")
bash scripts/sign.sh --status
# Nothing half-made or half-signed stays in dist/ when a step fails.
trap 'status=$?; [ "$status" -eq 0 ] || { rm -rf "$dist"; echo "release: failed; $dist removed" >&2; }' EXIT
mkdir -p "$dist"
declare -A toolchain=([win64]=mingw-w64-x86_64 [win32]=mingw-w64-i686 [arm64]=zig-aarch64)
for arch in win64 win32 arm64; do
  tree="$out/release/$arch"
  rm -rf "$tree"  # a clean build: nothing of an earlier one may leak in
  cmake -S "$source_root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$source_root/cmake/${toolchain[$arch]}.cmake" "${publisher[@]}" >/dev/null
  bash scripts/sign.sh --check-publisher "$(sed -n 's/^LUMBO_PACKAGE_PUBLISHER:STRING=//p' "$tree/CMakeCache.txt")"
  targets=(lumbo_package lumbo_msix)
  # The MSI's registry rows come from regsvr32 under this machine's Wine of
  # the package's architecture (resources/package/CMakeLists.txt).
  if grep -q '^build lumbo_msi:' "$tree/build.ninja"; then
    targets+=(lumbo_msi)
  elif [ "$arch" = win32 ]; then
    echo "release: win32 MSI NOT MADE (no 32-bit Wine on this machine to read its registration)"
  fi
  cmake --build "$tree" --target "${targets[@]}" | tail -n 1
  cp "$tree"/package/lumboExt-*-"$arch".zip "$tree"/package/lumboExt-*-"$arch".msix "$dist/"
  if [ -f "$tree/package/lumboExt-$version-$arch.msi" ]; then cp "$tree/package/lumboExt-$version-$arch.msi" "$dist/"; fi
done
(cd "$dist" && sha256sum lumboExt-* >SHA256SUMS)
echo "release: $dist"
(cd "$dist" && ls -l lumboExt-* | awk '{print "  " $NF ": " $5 " bytes"}' && sed 's/^/  /' SHA256SUMS)
