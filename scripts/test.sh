#!/usr/bin/env bash
# Builds everything, then runs every test under Wine with one wineserver kept
# alive for the whole run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all
"$root/scripts/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1   # creates the prefix once
wineserver -w   # let the start-up server go, then keep one alive
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
cd "$root/build"
ctest --output-on-failure "$@"
