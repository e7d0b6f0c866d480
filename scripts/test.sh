#!/usr/bin/env bash
# Builds everything, then runs every test under Wine, as many at a time as
# the machine has processors, with one wineserver kept alive for the build's
# prefix for the whole run. Arguments go to ctest (e.g. -R allowed_site).
set -euo pipefail
usage='usage: scripts/test.sh [CTEST_OPTION...]

Builds everything into build/, then runs the tests under Wine with ctest in
build/, as many at a time as the machine has processors (tests that share a
Wine prefix still run one at a time). Options go to ctest, for example
  scripts/test.sh -R allowed_site       only the tests whose name matches
  scripts/test.sh -j1                   one test at a time
  scripts/test.sh -N                    list the tests without running them
A selection that matches no test fails. One test case of a program:
  WINEPREFIX=$PWD/build/wineprefix scripts/wine-run.sh build/bin/PROGRAM.exe --gtest_filter=SUITE.CASE
(CONTRIBUTING.md)'
case ${1:-} in
  -h|--help) echo "$usage"; exit 0 ;;
esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
source "$root/scripts/wine-session.sh"
wine_session "$root/build"
cd "$root/build"
# A -j given on the command line comes later and wins.
ctest --output-on-failure --timeout 600 --no-tests=error -j"$(nproc)" "$@"
