#!/usr/bin/env bash
# Builds everything, then runs every test under Wine with one wineserver kept
# alive for the whole run. Arguments go to ctest (e.g. -R allowed_site).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
source "$root/scripts/wine-session.sh"
wine_session "$root/build"
cd "$root/build"
ctest --output-on-failure --timeout 600 "$@"
