#!/bin/sh
# Cross-builds quillon.exe with mingw-w64 into the build folder given as the
# first argument (default build-win32, relative to the current folder).
# Further arguments go to the configure step, e.g. -DCMAKE_BUILD_TYPE=Debug
# or -DQUILLON_WERROR=ON; the default build type is Release.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-win32}
[ $# -gt 0 ] && shift

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" -j "$(nproc)"
echo "built $build/quillon.exe"
