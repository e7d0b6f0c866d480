#!/usr/bin/env bash
# Builds both trees, then runs the benchmark under Wine for the 32-bit build
# (build/) and the 64-bit build (build-x64/), each with one wineserver kept
# alive for its run (so its start-up is not measured).
# Arguments go to npzbench: --repetitions N, --batch N, --calls N.
set -euo pipefail
usage='usage: scripts/bench.sh [--repetitions N] [--batch N] [--calls N]

Builds everything into build/ (32-bit) and build-x64/ (64-bit), then runs
under Wine, for each, the benchmark of one call (npzbench; the options go to
it) and then the script engine'"'"'s share of a call made by page script
(npzpagebench). What it measures: docs/benchmark.md.'
case ${1:-} in
  -h|--help) echo "$usage"; exit 0 ;;
esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
for tree in build build-x64; do
  echo "== $tree/"
  ( source "$root/scripts/wine-session.sh"
    wine_session "$root/$tree"
    "$root/scripts/wine-run.sh" "$root/$tree/bin/npzbench.exe" "$@"
    # The script engine's share of a call made by page script (npzhost page).
    "$root/scripts/wine-run.sh" "$root/$tree/bin/npzpagebench.exe" )
done
