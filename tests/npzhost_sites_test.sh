#!/usr/bin/env bash
# `npzhost sites` in a pristine 64-bit Wine prefix of its own, the nearest
# Wine comes to a fresh 64-bit Windows: the places the tool refuses and why,
# entries written by a 64-bit tool, export to a file that a 64-bit `reg
# import` puts where the plug-in looks, import, and the way back from a key
# HKCU\Software\Wow6432Node that makes Wine hide HKCU\Software.
#   tests/npzhost_sites_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: npzhost_sites_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$build/npzhost-sites-test-wineprefix WINEDEBUG=-all
work=$build/npzhost-sites-test
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run_wine() { "$root/scripts/wine-run.sh" "$@"; }
# A 64-bit program's view of the registry, as a 64-bit reg.exe or a
# group-policy client writes it.
reg64() { run_wine reg "$@" /reg:64 2>&1 | tr -d '\r'; }
reg32() { run_wine reg "$@" /reg:32 2>&1 | tr -d '\r'; }

# Runs npzhost; leaves its exit code, stdout and stderr in status, out, err.
npzhost() {
  out=$(run_wine "$work/npzhost.exe" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
}
expect_status() { [ "$status" = "$1" ] || fail "$what: exit $status, expected $1 (out: $out, err: $err)"; }
expect_in() {  # expect_in TEXT PATTERN
  grep -qF -- "$2" <<<"$1" || fail "$what: no [$2] in"$'\n'"$1"
}

allow_root='Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains'
plugin_key='HKCU\Software\MozillaPlugins\@zomtri.example/npzomtri'

# Only ever remove what is a Wine prefix.
if [ -e "$WINEPREFIX" ]; then
  [ -f "$WINEPREFIX/system.reg" ] || { echo "$WINEPREFIX is not a Wine prefix"; exit 1; }
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX"
fi
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work"
cp "$build/bin/npzhost.exe" "$work/"
run_wine cmd /c exit 0 </dev/null >/dev/null 2>&1

what="a fresh prefix"
grep -q '^#arch=win64' "$WINEPREFIX/system.reg" || fail "$what: not a 64-bit prefix"
reg64 query 'HKCU\Software\Wow6432Node' >/dev/null && fail "$what: HKCU\\Software\\Wow6432Node exists"
reg32 add "$plugin_key" /v Path /t REG_SZ /d 'C:\npzomtri.dll' /f >/dev/null

what="sites add --wow64 in HKEY_CURRENT_USER"
npzhost sites add --wow64 wow.example
expect_status 2
expect_in "$err" 'Wine redirect all of HKEY_CURRENT_USER\Software for 32-bit programs'
reg64 query 'HKCU\Software\Wow6432Node' >/dev/null && fail "$what: created HKCU\\Software\\Wow6432Node"

what="sites add --machine --wow64"
npzhost sites add --machine --wow64 wow.example
expect_status 2
expect_in "$err" 'names the same key as --machine'

what="sites add and check"
npzhost sites add user.example
expect_status 0
npzhost sites add --machine machine.example
expect_status 0
expect_in "$out" "added machine.example in HKEY_LOCAL_MACHINE\\$allow_root (32-bit view)"
npzhost sites check www.user.example
expect_status 0
expect_in "$out" "allowed: \"www.user.example\" by the entry \"user.example\" in HKEY_CURRENT_USER\\$allow_root (place 1 of 4; 5 registry opens)"
expect_in "$out" "x64: the same answer: allowed: \"www.user.example\" by the entry \"user.example\" in HKEY_CURRENT_USER\\$allow_root (place 1 of 4; 5 registry opens)"

what="a machine entry, for each plug-in"
# Written in the 32-bit view: the 32-bit plug-in's second place, the 64-bit one's fourth.
npzhost sites check www.machine.example
expect_status 0
expect_in "$out" "allowed: \"www.machine.example\" by the entry \"machine.example\" in HKEY_LOCAL_MACHINE\\$allow_root (32-bit view) (place 2 of 4; 6 registry opens)"
expect_in "$out" "x64: the same answer: allowed: \"www.machine.example\" by the entry \"machine.example\" in HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\${allow_root#Software\\} (32-bit view) (place 4 of 4; 8 registry opens)"
npzhost sites check --arch x86 www.machine.example
expect_status 0
grep -q '^x64:' <<<"$out" && fail "$what: --arch x86 answered for x64 too: $out"
npzhost sites check --arch x64 --json www.machine.example
expect_status 0
expect_in "$out" '"arch":"x64"'
expect_in "$out" '"entry":"machine.example","place":{"hive":"HKEY_LOCAL_MACHINE","root":"wow64","view":"32-bit"'

what="an entry written by a 64-bit tool"
reg64 add "HKLM\\$allow_root\\sixtyfour.example" /f >/dev/null
npzhost sites check www.sixtyfour.example
expect_status 1
expect_in "$out" 'not allowed: no allow-list entry for "www.sixtyfour.example"'
expect_in "$out" "warning: HKEY_LOCAL_MACHINE\\$allow_root\\sixtyfour.example exists in the 64-bit view, which the 32-bit plug-in never reads (the 64-bit one does)"
# The 64-bit plug-in reads that view: the answers differ.
expect_in "$out" "x64: a different answer: allowed: \"www.sixtyfour.example\" by the entry \"sixtyfour.example\" in HKEY_LOCAL_MACHINE\\$allow_root (64-bit view) (place 2 of 4; 6 registry opens)"
npzhost sites check --arch x64 www.sixtyfour.example
expect_status 0
expect_in "$out" "allowed: \"www.sixtyfour.example\" by the entry \"sixtyfour.example\" in HKEY_LOCAL_MACHINE\\$allow_root (64-bit view) (place 2 of 4; 6 registry opens)"
grep -q 'warning: ' <<<"$out" && fail "$what: --arch x64 warned about the view it reads: $out"
npzhost sites check --json www.sixtyfour.example
expect_in "$out" '"x64":{"allowed":true,"opens":6,"same_answer":false,"entry":"sixtyfour.example"'
# The place's key named in the view the 64-bit plug-in reached, as its text line does.
json_allow_root=${allow_root//\\/\\\\}
expect_in "$out" '"place":{"hive":"HKEY_LOCAL_MACHINE","root":"first","view":"64-bit","key":"HKEY_LOCAL_MACHINE\\'"$json_allow_root"' (64-bit view)"}}'
# The text's warning is a JSON line too.
expect_in "$out" '{"verb":"check","warning":"HKEY_LOCAL_MACHINE\\'"$json_allow_root"'\\sixtyfour.example exists in the 64-bit view, which the 32-bit plug-in never reads'
npzhost sites check --arch x64 --json www.sixtyfour.example
expect_in "$out" '"place":{"hive":"HKEY_LOCAL_MACHINE","root":"first","view":"64-bit","key":"HKEY_LOCAL_MACHINE\\'"$json_allow_root"' (64-bit view)"}'
npzhost sites list --all
expect_status 0
expect_in "$out" "HKEY_LOCAL_MACHINE\\$allow_root (64-bit view): never read by the 32-bit plug-in"
expect_in "$out" "warning: the 32-bit plug-in never opens HKEY_LOCAL_MACHINE\\$allow_root (64-bit view): its 1 entry allows only the 64-bit plug-in"
# The 32-bit view of HKLM\Software is one key under two paths: shown once.
expect_in "$out" "HKEY_LOCAL_MACHINE\\$allow_root (32-bit view) = HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\${allow_root#Software\\} (32-bit view)"
expect_in "$out" "HKEY_CURRENT_USER\\$allow_root (32-bit view) = HKEY_CURRENT_USER\\$allow_root (64-bit view): place 1 of the plug-in"
npzhost sites list --all --json
# Members in the documented order; the real key named as the trace names it.
line=$(grep -F '"plugin_place":0,"entries":["sixtyfour.example"]}' <<<"$out")
expect_in "$line" '{"paths":["HKEY_LOCAL_MACHINE\\'
expect_in "$line" '"real_key":"HKEY_LOCAL_MACHINE\\'
expect_in "$out" '{"verb":"list","warning":"the 32-bit plug-in never opens HKEY_LOCAL_MACHINE\\'"$json_allow_root"' (64-bit view): its 1 entry allows only the 64-bit plug-in'
reg64 delete "HKLM\\$allow_root" /f >/dev/null

what="export, then a 64-bit reg import of the file"
npzhost sites export --all 'C:\allow.reg'
expect_status 0
expect_in "$out" 'exported 2 entries to C:\allow.reg'
exported=$(iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/allow.reg" | tr -d '\r')
expect_in "$exported" 'Windows Registry Editor Version 5.00'
expect_in "$exported" "[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\${allow_root#Software\\}\\machine.example]"
npzhost sites remove user.example
npzhost sites remove --machine machine.example
/usr/lib/wine/wine64 reg import 'C:\allow.reg' >/dev/null 2>&1 || fail "$what: 64-bit reg import failed"
for host in user.example machine.example; do
  npzhost sites check "$host"
  expect_status 0
done

what="import"
npzhost sites remove user.example machine.example --machine
npzhost sites remove user.example
npzhost sites import 'C:\allow.reg'
expect_status 0
expect_in "$out" 'added user.example in HKEY_CURRENT_USER'
expect_in "$out" 'added machine.example in HKEY_LOCAL_MACHINE'
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\%s\\imported.example]\r\n[HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@evil/x]\r\n' \
  "$allow_root" >"$WINEPREFIX/drive_c/outside.reg"
npzhost sites import 'C:\outside.reg'
expect_status 2
expect_in "$err" 'line 4: [HKEY_CURRENT_USER\Software\MozillaPlugins\@evil/x] is not an entry of an allow list'
npzhost sites check imported.example
expect_status 1

what="import checks the whole file first: a refused name or a [-ROOT] line writes nothing"
long_name=$(printf 'a%.0s' {1..256})
reg_file() {  # reg_file NAME LINES...: a REGEDIT4 file in the prefix's C:\
  local name=$1; shift
  { printf 'REGEDIT4\r\n\r\n'; printf '%s\r\n' "$@"; } >"$WINEPREFIX/drive_c/$name"
}
while IFS='|' read -r file second_line expected; do
  reg_file "$file" "[HKEY_CURRENT_USER\\$allow_root\\first.example]" "$second_line" '"x"="y"'
  npzhost sites import "C:\\$file"
  expect_status 2
  expect_in "$err" "npzhost sites import: refused C:\\$file line 4: $expected"
  npzhost sites check first.example
  expect_status 1
done <<EOF_FILES
long.reg|[HKEY_CURRENT_USER\\$allow_root\\$long_name]|"$long_name": longer than 255 characters
dots.reg|[HKEY_CURRENT_USER\\$allow_root\\..]|"..": not a host name: it has an empty label
url.reg|[HKEY_CURRENT_USER\\$allow_root\\https://shop.example/]|"https://shop.example/": a URL is not a host name; the page's host name is what is matched: the key name would be shop.example
wipe.reg|[-HKEY_CURRENT_USER\\$allow_root]|[-HKEY_CURRENT_USER\\$allow_root] would delete the whole allow list
EOF_FILES
npzhost sites check user.example
expect_status 0

what="import names every refused line of a file in one pass, and writes nothing"
reg_file several.reg "[HKEY_CURRENT_USER\\$allow_root\\first.example]" \
  '[HKEY_CURRENT_USER\Software\x]' "[HKEY_CURRENT_USER\\$allow_root\\..]" 'del x.example' \
  "[-HKEY_CURRENT_USER\\$allow_root]"
npzhost sites import 'C:\several.reg'
expect_status 2
for expected in 'line 4: [HKEY_CURRENT_USER\Software\x] is not an entry' \
    'line 5: "..": not a host name' 'line 6: neither a key' 'line 7: [-HKEY_CURRENT_USER\'; do
  expect_in "$err" "npzhost sites import: refused C:\several.reg $expected"
done
npzhost sites check first.example
expect_status 1

what="import --json: refusals and notes are JSON lines, naming the file and line"
npzhost sites import --json 'C:\long.reg'
expect_status 2
expect_in "$out" '{"verb":"import","file":"C:\\long.reg","line":4,"name":"'"$long_name"'","result":"refused","why":"longer than 255 characters'
[ -z "$err" ] || fail "$what: stderr: $err"
npzhost sites import --json 'C:\wipe.reg'
expect_status 2
expect_in "$out" '{"verb":"import","file":"C:\\wipe.reg","line":4,"result":"refused","why":"[-HKEY_CURRENT_USER\\'
reg_file values.reg "[HKEY_CURRENT_USER\\$allow_root\\values.example]" '"x"="y"'
npzhost sites import --json 'C:\values.reg'
expect_status 0
expect_in "$out" '{"verb":"import","note":"1 value line(s) ignored: the plug-in reads no value of an entry"}'
expect_in "$out" '{"verb":"add","name":"values.example","entry":"values.example","result":"added"'
npzhost sites remove values.example

what="words starting with / are paths, not Windows-style options"
npzhost sites export --all "$work/slash.reg"
expect_status 0
expect_in "$out" "exported 2 entries to $work/slash.reg"
npzhost sites import "$work/slash.reg"
expect_status 0
expect_in "$out" 'already listed: user.example'

what="export says why it cannot write"
npzhost sites export 'C:\no-such-folder\x.reg'
expect_status 1
expect_in "$err" 'npzhost sites export: cannot write C:\no-such-folder\x.reg: error 3: '
npzhost sites export --json 'C:\no-such-folder\x.reg'
expect_status 1
expect_in "$out" '{"verb":"export","result":"failed","error":"cannot write C:\\no-such-folder\\x.reg: error 3: '

what="check: a URL is refused with the host to check; the entry is named as stored"
npzhost sites check https://www.user.example/
expect_status 2
expect_in "$err" 'npzhost sites check: refused "https://www.user.example/": a URL is not a host name; the page'"'"'s host name is what is matched: npzhost sites check www.user.example'
npzhost sites check WWW.USER.EXAMPLE
expect_status 0
expect_in "$out" 'allowed: "WWW.USER.EXAMPLE" by the entry "user.example" in HKEY_CURRENT_USER'
npzhost sites check --json WWW.USER.EXAMPLE
expect_in "$out" '"entry":"user.example"'
npzhost sites add USER.Example
expect_status 0
expect_in "$out" 'already listed: user.example in HKEY_CURRENT_USER'

what="remove: the hint keeps the verb and the place; an entry elsewhere is named with its command"
npzhost sites remove https://machine.example/ --machine
expect_status 2
expect_in "$err" ': npzhost sites remove machine.example --machine'
npzhost sites remove machine.example
expect_status 1
expect_in "$err" "machine.example is not listed in HKEY_CURRENT_USER\\$allow_root; it is listed in HKEY_LOCAL_MACHINE\\$allow_root (32-bit view), removed by: npzhost sites remove machine.example --machine"
npzhost sites remove --json machine.example
expect_status 1
expect_in "$out" '"listed_in":[{"place":{"hive":"HKEY_LOCAL_MACHINE","root":"first","view":"32-bit"'
expect_in "$out" '"command":"npzhost sites remove machine.example --machine"}]}'

what="the way back from HKCU\\Software\\Wow6432Node"
# What a 64-bit tool, or an earlier npzhost, could have left behind.
reg64 add "HKCU\\Software\\Wow6432Node\\${allow_root#Software\\}\\old.example" /f >/dev/null
npzhost sites check www.user.example
expect_status 1
expect_in "$err" 'warning: HKEY_CURRENT_USER\Software\Wow6432Node exists'
reg32 query "$plugin_key" >/dev/null && fail "$what: Wine still shows $plugin_key (no longer a Wine that redirects?)"
npzhost sites remove --wow64 old.example
expect_status 0
expect_in "$out" 'removed old.example'
if reg64 query 'HKCU\Software\Wow6432Node' >/dev/null; then
  # Wine's own 32-bit settings landed there meanwhile; the tool says how to finish.
  expect_in "$out" 'reg delete HKCU\Software\Wow6432Node /reg:64 /f'
  reg64 delete 'HKCU\Software\Wow6432Node' /f >/dev/null
else
  expect_in "$out" 'Wine no longer redirects HKEY_CURRENT_USER\Software'
fi
npzhost sites check www.user.example
expect_status 0
reg32 query "$plugin_key" >/dev/null || fail "$what: $plugin_key still hidden"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "npzhost sites in a pristine prefix: all checks passed"
