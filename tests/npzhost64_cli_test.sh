#!/usr/bin/env bash
# The 64-bit npzhost end to end with the 64-bit plug-in and control, as a
# 64-bit browser meets them: discovery in the 64-bit view of
# HKEY_LOCAL_MACHINE, and an allow-list walk whose four places are four keys,
# each named with its view in --trace.
#   tests/npzhost64_cli_test.sh X64_BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: npzhost64_cli_test.sh X64_BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
bin=$build/bin
work=$build/npzhost64-cli-test
failures=0

# shellcheck source=support/wine_script.sh
source "$root/tests/support/wine_script.sh"
npzhost() { run "$bin/npzhost.exe" "$@"; }
expect_no_match() {  # expect_no_match TEXT: no line of stdout holds TEXT
  ! grep -qF -- "$1" <<<"$out" || fail "$what: [$1] in:"$'\n'"$out"
}

root_path='Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains'
wow_path="Software\\Wow6432Node\\${root_path#Software\\}"
key64='HKLM\Software\MozillaPlugins\@zomtri.example/npzhost64-cli'
key32='HKLM\Software\MozillaPlugins\@zomtri.example/npzhost64-cli-32-bit-view'
entries=("HKLM\\$root_path\\npzhost64-cli.test" "HKLM\\$root_path\\npzhost64-machine.test")
cleanup() {
  run_wine reg delete "$key64" /reg:64 /f >/dev/null 2>&1
  run_wine reg delete "$key32" /reg:32 /f >/dev/null 2>&1
  run_wine reg delete "${entries[0]}" /reg:64 /f >/dev/null 2>&1
  run_wine reg delete "${entries[1]}" /reg:32 /f >/dev/null 2>&1
  run_wine regsvr32 /u /s "$(winpath "$bin/zomtridemo.dll")" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/folder" "$work/empty"
cp "$bin/npzomtri.dll" "$work/folder/"
w_work=$(winpath "$work")
w_plugin=$(winpath "$bin/npzomtri.dll")

what="folder discovery names the 64-bit plug-in's architecture"
npzhost --plugins-dir "$w_work\\folder" --trace --hostname x call
expect_status 0
expect_line "plug-in $w_work\\folder\\npzomtri.dll [x64]: serves application/zomtri (found in folder $w_work\\folder\\)"
expect_line 'call: "kbt_default_invoked"'

what="registry discovery reads the 64-bit view of HKEY_LOCAL_MACHINE, as a 64-bit browser"
run_wine reg add "$key64" /v Path /t REG_SZ /d "$w_plugin" /reg:64 /f >/dev/null
run_wine reg add "$key32" /v Path /t REG_SZ /d "$w_plugin" /reg:32 /f >/dev/null
npzhost --plugins-dir "$w_work\\empty" --trace --hostname x call
expect_status 0
expect_line "plug-in $w_plugin [x64]: serves application/zomtri (found in registry HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins\\@zomtri.example/npzhost64-cli)"
grep -qE '^looked in registry HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins \[64-bit view\]: [0-9]+ plug-in keys?$' <<<"$out" ||
  fail "$what: no 64-bit view line for HKEY_LOCAL_MACHINE in"$'\n'"$out"
expect_no_match "npzhost64-cli-32-bit-view"

what="refused page: the four places are four keys, each in its view"
run_wine regsvr32 /s "$(winpath "$bin/zomtridemo.dll")"
npzhost --plugin "$w_plugin" --trace --hostname evil.example getHardVersion
expect_status 0
expect_line 'getHardVersion: refused: the site is not on the allow list'
expect_line "  registry HKEY_CURRENT_USER\\$root_path\\evil.example: absent [shared view]"
expect_line "  registry HKEY_LOCAL_MACHINE\\$root_path\\evil.example: absent [64-bit view]"
expect_line "  registry HKEY_CURRENT_USER\\$wow_path\\evil.example: absent [shared view]"
expect_line "  registry HKEY_LOCAL_MACHINE\\$wow_path\\evil.example: absent [32-bit view]"

what="an entry in the 64-bit view allows at the second place"
run_wine reg add "${entries[0]}" /reg:64 /f >/dev/null
npzhost --plugin "$w_plugin" --trace --hostname www.npzhost64-cli.test getHardVersion
expect_status 0
expect_line 'getHardVersion: "1.0.0.1"'
expect_line "  registry HKEY_LOCAL_MACHINE\\$root_path\\npzhost64-cli.test: found [64-bit view]"

what="an entry in the 32-bit view (what sites add --machine writes) allows at the fourth"
run_wine reg add "${entries[1]}" /reg:32 /f >/dev/null
npzhost --plugin "$w_plugin" --trace --json --hostname www.npzhost64-machine.test ciraw
expect_status 0
grep -qF '"result":"string"' <<<"$out" || fail "$what: not allowed: $out"
grep -qF "{\"hive\":\"HKEY_LOCAL_MACHINE\",\"path\":\"${wow_path//\\/\\\\}\\\\npzhost64-machine.test\",\"found\":true,\"error\":0,\"view\":\"32-bit\"" <<<"$out" ||
  fail "$what: not found at the Wow6432Node root in the 32-bit view: $out"

echo "$failures failed"
[ "$failures" -eq 0 ]
