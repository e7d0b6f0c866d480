#!/usr/bin/env bash
# Builds everything into build/, then runs the benchmark under Wine with one
# wineserver kept alive for the run (so its start-up is not measured).
# Arguments go to npzbench: --repetitions N, --batch N, --calls N.
set -euo pipefail
usage='usage: scripts/bench.sh [--repetitions N] [--batch N] [--calls N]

Builds everything into build/, then runs under Wine the benchmark of one call
(npzbench; the options go to it) and then the script engine'"'"'s share of a call
made by page script (npzpagebench). What it measures: docs/benchmark.md.'
case ${1:-} in
  -h|--help) echo "$usage"; exit 0 ;;
esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
source "$root/scripts/wine-session.sh"
wine_session "$root/build"
"$root/scripts/wine-run.sh" "$root/build/bin/npzbench.exe" "$@"
# The script engine's share of a call made by page script (npzhost page).
"$root/scripts/wine-run.sh" "$root/build/bin/npzpagebench.exe"
