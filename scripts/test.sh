#!/usr/bin/env bash
# Builds everything, then runs every test under Wine: first the 32-bit
# build's (build/), then the 64-bit build's (build-x64/), each in its own Wine
# prefix with one wineserver kept alive for its whole run, as many tests at a
# time as the machine has processors or --jobs says. Other arguments go to
# both ctest runs.
set -euo pipefail
usage='usage: scripts/test.sh [--jobs N] [CTEST_OPTION...]

Builds everything into build/ (32-bit) and build-x64/ (64-bit), then runs the
tests of each tree under Wine with ctest, as many at a time as the machine has
processors (tests that share a Wine prefix still run one at a time).
  --jobs N   build with N jobs and run N tests at a time (default: NPZ_JOBS,
             or else the number of processors); a -j given to ctest wins for
             the tests
Other options go to both ctest runs, for example
  scripts/test.sh -R allowed_site       only the tests whose name matches
  scripts/test.sh -j1                   one test at a time
  scripts/test.sh -N                    list the tests without running them
A selection that matches no test in either tree fails; a tree where it
matches none is skipped. One test case of a program:
  WINEPREFIX=$PWD/build/wineprefix scripts/wine-run.sh build/bin/PROGRAM.exe --gtest_filter=SUITE.CASE
(CONTRIBUTING.md)'
case ${1:-} in
  -h|--help) echo "$usage"; exit 0 ;;
esac
# --jobs is this script's; everything else is ctest's, in its order.
source "$(dirname "${BASH_SOURCE[0]}")/jobs.sh"
take_jobs_option test.sh "$@"
set -- ${other_words[@]+"${other_words[@]}"}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NPZ_JOBS=$jobs NPZ_RERUN=scripts/test.sh "$root/scripts/build.sh"
status=0
ran=0
for tree in build build-x64; do
  [ -f "$root/$tree/CTestTestfile.cmake" ] || continue
  # A selection may name tests of one tree only (the 32-bit npzhost's
  # end-to-end scripts); the other tree then has nothing to run.
  if ! (cd "$root/$tree" && ctest -N "$@" 2>/dev/null | grep -q '^Total Tests: [1-9]'); then
    continue
  fi
  ran=1
  echo "== tests of $tree/"
  # A subshell each: its own prefix and wineserver, ended with it. A -j
  # given on the command line comes later and wins.
  ( source "$root/scripts/wine-session.sh"
    wine_session "$root/$tree"
    cd "$root/$tree"
    ctest --output-on-failure --timeout 600 --no-tests=error -j"$jobs" "$@" ) || status=1
done
if [ "$ran" = 0 ]; then
  echo "No tests were found in build/ or build-x64/ for: $*" >&2
  exit 1
fi
exit $status
