#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything twice: for
# 32-bit Windows into build/ and for 64-bit Windows into build-x64/. The x86
# tree is told where the x64 one is, for its tests of both.
set -euo pipefail
usage='usage: scripts/build.sh [--jobs N]

Installs what is missing (scripts/install-deps.sh), then builds the 64-bit
tree build-x64/ and the 32-bit tree build/, tests and MSIs included.
  --jobs N   compile N files at a time (default: NPZ_JOBS, or else as many
             as the machine has processors); each of the 64-bit compilers
             takes about 550 MB, so a busy machine may need fewer'
# What a failed build tells to run again; scripts/test.sh names itself.
rerun=${NPZ_RERUN:-scripts/build.sh}
case ${1:-} in
  -h|--help) echo "$usage"; exit 0 ;;
esac
source "$(dirname "${BASH_SOURCE[0]}")/jobs.sh"
take_jobs_option build.sh "$@"
[ ${#other_words[@]} = 0 ] ||
  { echo "build.sh: unknown argument '${other_words[0]}' (build.sh --help)" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Builds one tree; a failure names the tree and how to build it with fewer
# jobs, since a compiler killed for lack of memory is the usual cause.
build_tree() {  # DIR WHAT
  cmake --build "$1" -j"$jobs" && return
  local fewer=$((jobs > 1 ? jobs / 2 : 1))
  echo "build.sh: the $2 build in $1 failed with -j$jobs (the compiler's messages are above;" \
       "a compiler killed for lack of memory shows none). Rerun with fewer jobs: $rerun --jobs $fewer" \
       "(or NPZ_JOBS=$fewer)" >&2
  exit 1
}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-x64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
build_tree "$root/build-x64" 64-bit
cmake -S "$root" -B "$root/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNPZ_X64_BUILD="$root/build-x64" >/dev/null
build_tree "$root/build" 32-bit
