#!/usr/bin/env bash
# Builds everything, then runs every test under Wine, first the 32-bit build's
# (build/) and then the 64-bit build's (build-x64/), each in its own Wine
# prefix with one wineserver kept alive for its whole run. Arguments go to
# both ctest runs (e.g. -R allowed_site). Fails when either run fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
status=0
for tree in build build-x64; do
  echo "== tests of $tree/"
  # A subshell each: its own prefix and wineserver, ended with it.
  ( source "$root/scripts/wine-session.sh"
    wine_session "$root/$tree"
    cd "$root/$tree"
    ctest --output-on-failure --timeout 600 "$@" ) || status=1
done
exit $status
