#!/bin/bash
# Cross-builds Debian's GoogleTest sources (/usr/src/googletest, package
# googletest) for the target and installs them into the sysroot's /usr/local,
# where find_package(GTest) of the target build finds them.
#
#   scripts/build-target-gtest.sh [SYSROOT]    (after scripts/make-sysroot.sh)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
sysroot=${1:-${CORVANE_SYSROOT:-$repo/sysroot}}
src=/usr/src/googletest
build=$repo/build/gtest-mipsel
jobs=${CORVANE_JOBS:-8}

# Built again when the toolchain file, this script or the sources change.
stamp=$sysroot/usr/local/.corvane-gtest
key=$(cat "$repo/cmake/toolchain-mipsel-linux-gnu.cmake" "$0" |
  sha256sum | cut -d' ' -f1)-$(dpkg-query -W -f='${Version}' googletest)
if [[ -f $stamp && $(cat "$stamp") == "$key" && -z ${CORVANE_SYSROOT_FORCE:-} ]]; then
  echo "gtest: already in $sysroot/usr/local"
  exit 0
fi

rm -rf "$build"
# The toolchain file gives the target's code generation (release 1, no PIE).
CORVANE_SYSROOT=$sysroot cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mipsel-linux-gnu.cmake" \
  -DCORVANE_SYSROOT="$sysroot" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
  -DCMAKE_INSTALL_PREFIX="$sysroot/usr/local" \
  -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >"$build.log" 2>&1 ||
  { cat "$build.log"; exit 1; }
cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
cmake --install "$build" >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
echo "$key" >"$stamp"
echo "gtest: installed into $sysroot/usr/local"
