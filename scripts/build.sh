#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything twice: for
# 32-bit Windows into build/ and for 64-bit Windows into build-x64/. The x86
# tree is told where the x64 one is, for its tests of both.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-x64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-x64" -j"$(nproc)"
cmake -S "$root" -B "$root/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNPZ_X64_BUILD="$root/build-x64" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
