#!/usr/bin/env bash
# npzhost end to end under Wine: each bad input's one-line message and exit
# code, discovery through a folder and through the registry, and what page
# script sees on an allowed and a refused page, as text, JSON and trace.
#   tests/npzhost_cli_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: npzhost_cli_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
bin=$build/bin
work=$build/npzhost-cli-test
failures=0

run_wine() { "$root/scripts/wine-run.sh" "$@"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
winpath() { run_wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# Runs npzhost; leaves its exit code, stdout and stderr in status, out, err.
npzhost() {
  out=$(run_wine "$bin/npzhost.exe" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
}

expect() {  # expect STATUS "STDOUT" "STDERR" -- what the last npzhost run gave
  [ "$status" = "$1" ] || fail "$what: exit $status, expected $1 (stderr: $err)"
  [ "$out" = "$2" ] || fail "$what: stdout differs"$'\n'"--- got"$'\n'"$out"$'\n'"--- expected"$'\n'"$2"
  [ "$err" = "$3" ] || fail "$what: stderr differs"$'\n'"--- got"$'\n'"$err"$'\n'"--- expected"$'\n'"$3"
}

plugin_key='HKCU\Software\MozillaPlugins\@zomtri.example/npzomtri'
cleanup() {
  run_wine reg delete "$plugin_key" /f >/dev/null 2>&1
  run_wine "$bin/npzhost.exe" sites remove npzhost-cli.test >/dev/null 2>&1
  run_wine "$bin/npzhost.exe" sites remove --machine npzhost-cli-machine.test >/dev/null 2>&1
  run_wine regsvr32 /u /s "$(winpath "$bin/zomtridemo.dll")" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/empty" "$work/other" "$work/folder"

# Files that are not plug-ins this host can load.
printf 'just text, not a program\n' >"$work/npnotpe.dll"
/usr/bin/python3 - "$work/np64bit.dll" <<'PY'
import struct, sys
# DOS header pointing at NT headers: x64 machine, DLL, PE32+ optional header.
data = bytearray(0x400)
data[0:2] = b"MZ"
struct.pack_into("<I", data, 0x3C, 0x80)
data[0x80:0x84] = b"PE\0\0"
struct.pack_into("<HHIIIHH", data, 0x84, 0x8664, 0, 0, 0, 0, 0xF0, 0x2022)
struct.pack_into("<H", data, 0x98, 0x20B)
open(sys.argv[1], "wb").write(data)
PY
cp "$bin/fixtures/npothertype.dll" "$work/other/"
cp "$bin/fixtures/npothertype.dll" "$bin/npzomtri.dll" "$work/folder/"
# More than a 32-bit program can hold in one piece; sparse, so it costs no disk.
truncate -s 1100M "$work/huge.bin"

usage_hint=' (npzhost --help for usage)'
page_hint=' (npzhost page --help for usage)'
w_page=$(winpath "$root/tests/pages/guarded_call.html")
ops='operations are ciraw, ciraw2, getHardVersion, timestamp, timestamp=TEXT or call'
w_work=$(winpath "$work")
w_plugin=$(winpath "$bin/npzomtri.dll")

# --- bad input: one line on stderr naming the command (and verb), nothing on stdout, the exit code ---
while IFS='|' read -r code line args; do
  what="npzhost $args"
  eval "npzhost $args"
  expect "$code" "" "$line"
done <<EOF_CASES
2|npzhost: no operation given; $ops$usage_hint|--hostname x
2|npzhost: unknown operation 'frob'; $ops$usage_hint|--hostname x frob
2|npzhost: missing --hostname NAME (the host name of the page) or --hostname-file FILE$usage_hint|ciraw
2|npzhost: --plugins-dir: no such folder '$w_work\\absent'$usage_hint|--plugins-dir '$w_work\\absent' --hostname x call
2|npzhost page: --plugins-dir: no such folder '$w_work\\absent'$page_hint|page "$w_page" --plugins-dir '$w_work\\absent'
2|npzhost page: --map: no such folder: '$w_work\\absent'$page_hint|page "$w_page" --map 'https://cdn.test/=$w_work\\absent'
2|npzhost page: --map: the prefix is no absolute URL: 'vendor/'$page_hint|page "$w_page" --map 'vendor/=$w_work'
2|npzhost page: --viewport: expected WIDTHxHEIGHT in pixels, got '1024'$page_hint|page "$w_page" --viewport 1024
2|npzhost page: --encoding: not an encoding this runner decodes: 'latin-9'$page_hint|page "$w_page" --encoding latin-9
2|npzhost page: --profile: '$w_page' is a file, not a folder$page_hint|page "$w_page" --profile "$w_page"
2|npzhost page: --plugins-dir: '$w_page' is a file, not a folder$page_hint|page "$w_page" --plugins-dir "$w_page"
2|npzhost page: --arch: arm64 not in {x86,x64}$page_hint|page "$w_page" --arch arm64
2|npzhost page: --arch: X64 not in {x86,x64}$page_hint|page "$w_page" --arch X64
2|npzhost: --hostname-file: cannot open '$w_work\\absent.txt' (error 2)$usage_hint|--hostname-file '$w_work\\absent.txt' call
2|npzhost: Could not convert: --fail-on-refusal = x$usage_hint|--fail-on-refusal=x --hostname x call
2|npzhost: --hostname: 1 required TEXT missing$usage_hint|ciraw --hostname
2|npzhost: --plugin: 1 required TEXT missing$usage_hint|--hostname x call --plugin
2|npzhost: The following argument was not expected: --bogus$usage_hint|--bogus --hostname x call
3|npzhost: no plug-in found for application/zomtri (0 plug-in files looked at; see --trace, and --plugin PATH to load a file)|--plugins-dir '$w_work\\empty' --hostname x call
3|npzhost: no plug-in found for application/zomtri (1 plug-in files looked at; see --trace, and --plugin PATH to load a file)|--plugins-dir '$w_work\\other' --hostname x call
4|npzhost: $w_work\\npnotpe.dll: not a PE file (no MZ header)|--plugin '$w_work\\npnotpe.dll' --hostname x call
4|npzhost: $w_work\\np64bit.dll: a 64-bit x64 DLL (machine 0x8664, optional header 0x020B); a 32-bit host loads only 32-bit x86 plug-ins: npzhost64.exe hosts it|--plugin '$w_work\\np64bit.dll' --hostname x call
4|npzhost: $w_work\\npmissing.dll: no such file|--plugin '$w_work\\npmissing.dll' --hostname x call
4|npzhost: $(winpath "$bin/fixtures/npnoexports.dll"): not an NPAPI plug-in: missing export(s) NP_GetEntryPoints NP_Initialize NP_Shutdown|--plugin '$(winpath "$bin/fixtures/npnoexports.dll")' --hostname x call
5|npzhost: $(winpath "$bin/fixtures/nprefuseinit.dll"): NP_Initialize refused: NPERR_INCOMPATIBLE_VERSION_ERROR (8)|--plugin '$(winpath "$bin/fixtures/nprefuseinit.dll")' --hostname x call
5|npzhost: $(winpath "$bin/fixtures/nprefusenew.dll"): NPP_New refused: NPERR_OUT_OF_MEMORY_ERROR (5)|--plugin '$(winpath "$bin/fixtures/nprefusenew.dll")' --hostname x call
2|npzhost sites: a verb is needed: list, add, remove, check, export or import (npzhost sites --help for usage)|sites
2|npzhost sites: The following argument was not expected: frob (npzhost sites --help for usage)|sites frob
2|npzhost sites add: NAME is required (npzhost sites add --help for usage)|sites add --machine
2|npzhost sites check: HOST is required (npzhost sites check --help for usage)|sites check
2|npzhost sites list: The following argument was not expected: --bogus (npzhost sites list --help for usage)|sites list --bogus
2|npzhost doctor: The following argument was not expected: --bogus (npzhost doctor --help for usage)|doctor --bogus
2|npzhost: --hostname: a URL is not a host name; the page's host name is what is matched: --hostname www.shop.example (--hostname-file FILE takes any bytes as the host name)$usage_hint|--hostname https://www.shop.example/ ciraw
2|npzhost doctor: --json before doctor is an option of the operation mode, not of doctor; write it after the command: npzhost doctor --json (npzhost doctor --help for usage)|--json doctor
2|npzhost sites list: --trace before sites list is an option of the operation mode, not of sites list (npzhost sites list --help for usage)|--trace sites list
1|npzhost: out of memory; the command stopped here|--hostname-file '$work/huge.bin' call
EOF_CASES

what="sites add * expanded by a Unix shell: refused with the hint to quote it, nothing added"
cd "$work/folder" || exit 1
npzhost sites add *
cd - >/dev/null || exit 1
expect 2 "" "npzhost sites add: refused 2 names: they are the names of the files in the current folder (npothertype.dll npzomtri.dll), as a Unix shell expands an unquoted *; for every site quote it: npzhost sites add '*'"
npzhost sites check npzomtri.dll
[ "$status" = 1 ] || fail "$what: npzomtri.dll was added (check: exit $status)"

what="words starting with / are paths under Wine, not Windows-style options"
printf 'www.npzhost-cli.test' >"$work/hostname.txt"
npzhost --plugin "$bin/npzomtri.dll" --hostname-file "$work/hostname.txt" call
expect 0 'call: "kbt_default_invoked"' ""

# --- discovery ---
# What the prefix's own MozillaPlugins keys hold is not this test's business.
without_registry_places() { grep -v -e '^looked in registry ' -e '^{"looked_in":"registry '; }

what="folder discovery with --trace"
npzhost --plugins-dir "$w_work\\folder" --trace --hostname x call
out=$(without_registry_places <<<"$out")
expect 0 "looked in folder $w_work\\folder\\: 2 np*.dll files
skipped $w_work\\folder\\npothertype.dll [x86]: serves only application/x-npzhost-other|application/x-npzhost-second (found in folder $w_work\\folder\\)
plug-in $w_work\\folder\\npzomtri.dll [x86]: serves application/zomtri (found in folder $w_work\\folder\\)
call: \"kbt_default_invoked\"
  host NPN_MemAlloc(20)" ""

what="--trace when no plug-in is found names each place looked at"
npzhost --plugins-dir "$w_work\\empty" --trace --hostname x call
[ "$status" = 3 ] || fail "$what: exit $status"
grep -qxF "looked in folder $w_work\\empty\\: no np*.dll file" <<<"$out" || fail "$what: no folder line in"$'\n'"$out"
grep -qxF 'looked in registry HKEY_LOCAL_MACHINE\Software\MozillaPlugins [32-bit view: HKEY_LOCAL_MACHINE\Software\Wow6432Node\MozillaPlugins]: absent' <<<"$out" ||
  grep -qE '^looked in registry HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins \[32-bit view: HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\MozillaPlugins\]: [0-9]+ plug-in keys?$' <<<"$out" ||
  fail "$what: no 32-bit view line for HKEY_LOCAL_MACHINE in"$'\n'"$out"

what="registry discovery (HKEY_CURRENT_USER MozillaPlugins key)"
run_wine reg add "$plugin_key" /v Path /t REG_SZ /d "$w_plugin" /f >/dev/null
npzhost --plugins-dir "$w_work\\empty" --trace --json --hostname x call
out=$(without_registry_places <<<"$out")
expect 0 "{\"looked_in\":\"folder ${w_work//\\/\\\\}\\\\empty\\\\: no np*.dll file\"}
{\"candidate\":\"${w_plugin//\\/\\\\}\",\"arch\":\"x86\",\"found_in\":\"registry HKEY_CURRENT_USER\\\\Software\\\\MozillaPlugins\\\\@zomtri.example/npzomtri\",\"verdict\":\"serves application/zomtri\",\"chosen\":true}
{\"operation\":\"call\",\"hostname\":\"x\",\"result\":\"string\",\"value\":\"kbt_default_invoked\",\"bytes\":19,\"host_calls\":[\"NPN_MemAlloc(20)\"],\"skipped_levels\":[],\"registry\":[],\"why\":\"\"}" ""

what="two registrations serving the type: npzhost says which one wins"
npzhost --plugins-dir "$w_work\\folder" --hostname x call
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
expected_warning="npzhost: warning: 2 registrations serve application/zomtri: $w_work\\folder\\npzomtri.dll (found in folder $w_work\\folder\\), $w_plugin (found in registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.example/npzomtri); npzhost uses $w_work\\folder\\npzomtri.dll, the first in its search order (plug-in folders, then HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE); a browser may choose another"
[ "$err" = "$expected_warning" ] || fail "$what: stderr differs"$'\n'"--- got"$'\n'"$err"$'\n'"--- expected"$'\n'"$expected_warning"
run_wine reg delete "$plugin_key" /f >/dev/null

what="no companion control is not a refused site"
npzhost --plugin "$w_plugin" --hostname www.npzhost-cli.test ciraw
expect 0 'ciraw: refused: no companion control (class not registered, REGDB_E_CLASSNOTREG)' ""
npzhost --plugin "$w_plugin" --json --fail-on-refusal --hostname www.npzhost-cli.test ciraw
expect 6 '{"operation":"ciraw","hostname":"www.npzhost-cli.test","result":"refused","refusal":"no_companion_control","hresult":"0x80040154","hresult_name":"REGDB_E_CLASSNOTREG","why":"the object has no companion control: CoCreateInstance answered REGDB_E_CLASSNOTREG (0x80040154): class not registered"}' ""

what="doctor without the companion control or a registration: one verdict per fact, exit 1"
npzhost doctor
[ "$status" = 1 ] || fail "$what: exit $status"
grep -qxF 'problem: companion control class: {5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265} is not registered for 32-bit programs (install the real control or register it with the 32-bit regsvr32; the packages install the demo control only with their DemoControl feature, ADDLOCAL=ALL)' <<<"$out" ||
  fail "$what: no control class line in"$'\n'"$out"
grep -q '^problem: plug-in: no registered file serves application/zomtri' <<<"$out" ||
  fail "$what: no plug-in line in"$'\n'"$out"
# Neither an "ok" beside those problems nor the same problem again.
grep -e '^ok: companion control class: ' -e '^ok: companion control class (32-bit view)' \
  -e '^ok: registrations (HKEY_CURRENT_USER' \
  -e '^ok: registrations (32-bit view)' -e '^problem: companion control:' <<<"$out" &&
  fail "$what: a second verdict on the same fact in"$'\n'"$out"

# --- what page script sees, with the demo companion control ---
run_wine regsvr32 /s "$(winpath "$bin/zomtridemo.dll")" || fail "regsvr32 zomtridemo.dll"
what="sites add"
npzhost sites add npzhost-cli.test
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
what="sites list"
npzhost sites list
grep -qx 'npzhost-cli.test' <<<"$out" || fail "$what: npzhost-cli.test not listed: $out"

what="doctor with everything in place: one line per check, every one ok (no browser in the prefix)"
run_wine reg add "$plugin_key" /v Path /t REG_SZ /d "$w_plugin" /f >/dev/null
npzhost doctor
[ "$status" = 0 ] || fail "$what: exit $status"$'\n'"$out"
statuses=$(cut -d: -f1-2 <<<"$out")
expected_statuses='ok: plug-in
ok: plug-in file
ok: plug-in id
ok: duplicates
ok: companion control class
ok: registrations (HKEY_CURRENT_USER, both views)
ok: registrations (32-bit view)
ok: registrations (64-bit view)
ok: companion control class (64-bit view)
ok: companion control
ok: allow list
warning: browsers'
[ "$statuses" = "$expected_statuses" ] || fail "$what: statuses differ"$'\n'"$out"
npzhost doctor --json
grep -qxF '{"check":"plug-in id","status":"ok","detail":"HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.example/npzomtri"}' <<<"$out" ||
  fail "$what: no JSON id line in"$'\n'"$out"

what="doctor reads a browser's profile below the user's %APPDATA%"
appdata=$(run_wine winepath -u "$(run_wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
pale_moon="$appdata/Moonchild Productions/Pale Moon"
mkdir -p "$pale_moon/Profiles/t.default"
printf '[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/t.default\n' >"$pale_moon/profiles.ini"
printf 'user_pref("plugin.state.npzomtri", 0);\n' >"$pale_moon/Profiles/t.default/prefs.js"
npzhost doctor
[ "$status" = 1 ] || fail "$what: exit $status"$'\n'"$out"
grep -qF 'problem: Pale Moon, profile default: preferences: plugin.state.npzomtri 0 (set in '"$(winpath "$pale_moon/Profiles/t.default/prefs.js")"'): the plug-in is disabled' <<<"$out" ||
  fail "$what: no preferences line in"$'\n'"$out"
grep -qxF 'ok: Pale Moon: registration: '"$w_plugin"' (HKEY_CURRENT_USER\Software\MozillaPlugins\@zomtri.example/npzomtri [shared view])' <<<"$out" ||
  fail "$what: no registration line in"$'\n'"$out"
npzhost doctor --json
grep -qF '{"check":"preferences","browser":"Pale Moon","profile":"default","status":"problem",' <<<"$out" ||
  fail "$what: no JSON preferences line in"$'\n'"$out"
rm -rf "$pale_moon"
rmdir "$appdata/Moonchild Productions" 2>/dev/null

what="doctor counts a machine entry once, though both roots of HKEY_LOCAL_MACHINE reach it"
npzhost sites add --machine npzhost-cli-machine.test
npzhost doctor
allow_line=$(grep '^ok: allow list: ' <<<"$out")
[ "$(grep -o 'npzhost-cli-machine\.test' <<<"$allow_line" | wc -l)" = 1 ] ||
  fail "$what: not named once in [$allow_line]"
grep -qF '\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains is HKEY_LOCAL_MACHINE\Software\Microsoft\' <<<"$allow_line" &&
  grep -qF '(one key, counted once)' <<<"$allow_line" || fail "$what: no word of the one key in [$allow_line]"
npzhost sites remove --machine npzhost-cli-machine.test
run_wine reg delete "$plugin_key" /f >/dev/null

what="allowed page"
npzhost --plugin "$w_plugin" --hostname www.npzhost-cli.test getHardVersion ciraw \
  'timestamp=tab	quote" back\' timestamp call
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
mapfile -t lines <<<"$out"
[ "${#lines[@]}" = 5 ] || fail "$what: ${#lines[@]} lines: $out"
[ "${lines[0]}" = 'getHardVersion: "1.0.0.1"' ] || fail "$what: line 1: ${lines[0]}"
[[ "${lines[1]}" =~ ^ciraw:\ \"ciraw-1-[0-9a-f]+\"$ ]] || fail "$what: line 2: ${lines[1]}"
[ "${lines[2]}" = 'timestamp="tab\tquote\" back\\": accepted' ] || fail "$what: line 3: ${lines[2]}"
[ "${lines[3]}" = 'timestamp: "tab\tquote\" back\\"' ] || fail "$what: line 4: ${lines[3]}"
[ "${lines[4]}" = 'call: "kbt_default_invoked"' ] || fail "$what: line 5: ${lines[4]}"
[ -z "$err" ] || fail "$what: stderr: $err"

what="allowed page as JSON names the entry"
npzhost --plugin "$w_plugin" --json --hostname www.npzhost-cli.test getHardVersion 'timestamp=a	b'
json_root='Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats\\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\\iexplore\\AllowedDomains'
# Wine, unlike Windows, redirects all of HKEY_CURRENT_USER\Software for 32-bit
# programs once HKEY_CURRENT_USER\Software\Wow6432Node exists (other tests'
# writes may have made it): the key opened then says so.
opened_root="HKEY_CURRENT_USER\\\\$json_root"
if run_wine reg query 'HKCU\Software\Wow6432Node' /reg:64 >/dev/null 2>&1; then
  opened_root="HKEY_CURRENT_USER\\\\Software\\\\Wow6432Node\\\\${json_root#Software\\\\}"
fi
expect 0 '{"operation":"getHardVersion","hostname":"www.npzhost-cli.test","result":"string","value":"1.0.0.1","bytes":7,"entry":{"hive":"HKEY_CURRENT_USER","root":"'"$json_root"'","view":"shared","name":"npzhost-cli.test","reached":"HKEY_CURRENT_USER\\'"$json_root"'\\npzhost-cli.test","opened":"'"$opened_root"'\\npzhost-cli.test"},"why":"\"www.npzhost-cli.test\" allowed by HKEY_CURRENT_USER\\'"$json_root"'\\npzhost-cli.test"}
{"operation":"timestamp=","argument":"a\tb","hostname":"www.npzhost-cli.test","result":"accepted"}' ""

what="refused page"
npzhost --plugin "$w_plugin" --hostname evil.example ciraw ciraw2 getHardVersion
expect 0 'ciraw: refused: the site is not on the allow list
ciraw2: refused: the site is not on the allow list
getHardVersion: refused: the site is not on the allow list' ""

# Host names of many levels, refused after the whole walk: four places for
# each level of at most 32,640 bytes (a longer one would have a key path
# longer than the registry counts), then "*" once per level.
#  - 20,000 levels of "a." before "npzhost-long.test": the walk's record grows
#    with the opens, not their paths. Kept whole, its 80,000 paths took 1.6 GB:
#    out of memory, and the runtime's abort ended npzhost with 3, "no plug-in".
#  - 50,000 before "example", while the list has an entry: handed to the
#    registry, the level of 65,535 bytes had a path whose 16-bit count wrapped
#    round to the allow-list root itself, which exists: allowed.
for long_case in "20000 npzhost-long.test 20002 16313" "50000 example 50001 16317"; do
  read -r count tail levels opened <<<"$long_case"
  what="a host name of $count levels of \"a.\" before $tail: refused after the whole walk"
  python3 -c 'import sys; sys.stdout.write("a." * int(sys.argv[1]) + sys.argv[2])' "$count" "$tail" >"$work/long-hostname.txt"
  npzhost --plugin "$w_plugin" --json --hostname-file "$w_work\\long-hostname.txt" ciraw
  [ "$status" = 0 ] || fail "$what: exit $status ($err)"
  grep -qF '"result":"refused","refusal":"not_on_allow_list","why":"no allow-list entry for' <<<"$out" &&
    grep -qF "($((4 * opened + 4 * levels)) registry opens, none found)\"}" <<<"$out" ||
    fail "$what: not the whole walk refused: ${out:0:200}...${out: -200}"
done

# The page runner records its calls' walks as the operation mode does. Kept
# whole, the 120,016 paths of 15,002 levels (as many as a command line's
# --url holds) took 1.8 GB: out of memory, exit 1 before the page's refusal.
what="npzhost page at a --url of 15,000 levels: the call refused after the whole walk"
long_url="https://$(python3 -c 'import sys; sys.stdout.write("a." * 15000)')npzhost-long.test/"
# A bound far beyond the walk's time, which a loaded machine stretches.
npzhost page "$(winpath "$root/examples/minimal.html")" --plugin "$w_plugin" --json --url "$long_url" --timeout 600
[ "$status" = 7 ] || fail "$what: exit $status ($err)"
grep -qF '"refusal":"not_on_allow_list"' <<<"$out" &&
  grep -qF "(120016 registry opens, none found)\"" <<<"$out" ||
  fail "$what: not the whole walk refused: $(cut -c1-200 <<<"$out")"

what="the trace names a level too long for its key path and opens the next one"
python3 -c 'import sys; sys.stdout.write("b." + "x" * (32640 - 17) + ".npzhost-cli.test")' >"$work/long-hostname.txt"
npzhost --plugin "$w_plugin" --trace --hostname-file "$w_work\\long-hostname.txt" ciraw
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
grep -qxF "  skipped level \"b.$(printf 'x%.0s' {1..62})\" (the first 64 of its 32642 bytes): it would have a key path of 32769 bytes, more than the 32767 the registry can count (no key is that long)" <<<"$out" ||
  fail "$what: no skipped level in: $(grep -v '^  registry' <<<"$out" | cut -c1-300)"
[ "$(grep -c "^  registry " <<<"$out")" = 5 ] && grep -q '^  registry HKEY_CURRENT_USER.*\\npzhost-cli.test: found' <<<"$out" ||
  fail "$what: not the four places of the 32,640-byte level, then the entry: $(cut -c1-200 <<<"$out")"
npzhost --plugin "$w_plugin" --json --trace --hostname-file "$w_work\\long-hostname.txt" ciraw
grep -qF '"skipped_levels":[{"start":0,"bytes":32642,"key_path_too_long":true}]' <<<"$out" ||
  fail "$what: JSON skipped levels: $(grep -o '"skipped_levels":[^]]*]' <<<"$out")"

what="--fail-on-refusal: 6 when an operation is refused, 0 when none is"
npzhost --plugin "$w_plugin" --fail-on-refusal --hostname evil.example call ciraw
[ "$status" = 6 ] || fail "$what: exit $status on a refused page ($err)"
npzhost --plugin "$w_plugin" --fail-on-refusal --hostname www.npzhost-cli.test call ciraw
[ "$status" = 0 ] || fail "$what: exit $status on an allowed page ($err)"

what="refused page as plain JSON says why"
npzhost --plugin "$w_plugin" --json --hostname evil.example ciraw
expect 0 '{"operation":"ciraw","hostname":"evil.example","result":"refused","refusal":"not_on_allow_list","why":"no allow-list entry for \"evil.example\", its parent domains or \"*\" (16 registry opens, none found)"}' ""

what="--hostname-file carries a NUL, and the trace names the levels it skips"
printf 'bad\0x.npzhost-cli.test' >"$work/hostname.bin"
npzhost --plugin "$w_plugin" --trace --hostname-file "$w_work\\hostname.bin" ciraw
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
grep -qxF '  host name read: "bad\x00x.npzhost-cli.test" (22 bytes)' <<<"$out" || fail "$what: no host name line in"$'\n'"$out"
grep -qxF '  skipped level "bad\x00x.npzhost-cli.test": it holds a NUL, which no registry key name can carry' <<<"$out" ||
  fail "$what: no skipped level in"$'\n'"$out"
[[ "$(head -1 <<<"$out")" =~ ^ciraw:\ \"ciraw-[0-9]+-[0-9a-f]+\"$ ]] || fail "$what: not allowed through its parent: $(head -1 <<<"$out")"

what="refused page with --trace"
npzhost --plugin "$w_plugin" --trace --hostname evil.example ciraw
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
root_key='Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains'
expected_trace="ciraw: refused: the site is not on the allow list
  host NPN_GetValue(15)
  host NPN_GetStringIdentifier(location)
  host NPN_GetProperty(location)
  host NPN_GetStringIdentifier(hostname)
  host NPN_GetProperty(hostname)
  host NPN_ReleaseVariantValue
  host NPN_ReleaseVariantValue
  host NPN_ReleaseObject
  host name read: \"evil.example\" (12 bytes)"
wow64_key="Software\\Wow6432Node\\${root_key#Software\\}"
# The four places of each level, then of "*" once per level, folded into one line each.
for level in evil.example example '*'; do
  repeat=; [ "$level" = '*' ] && repeat='; 2 times, once per level'
  expected_trace+=$'\n'"  registry HKEY_CURRENT_USER\\$root_key\\$level: absent [shared view$repeat]"
  expected_trace+=$'\n'"  registry HKEY_LOCAL_MACHINE\\$root_key\\$level: absent [32-bit view: HKEY_LOCAL_MACHINE\\$wow64_key\\$level$repeat]"
  expected_trace+=$'\n'"  registry HKEY_CURRENT_USER\\$wow64_key\\$level: absent [shared view$repeat]"
  expected_trace+=$'\n'"  registry HKEY_LOCAL_MACHINE\\$wow64_key\\$level: absent [32-bit view$repeat]"
done
expected_trace+=$'\n''  why: no allow-list entry for "evil.example", its parent domains or "*" (16 registry opens, none found)'
[ "$out" = "$expected_trace" ] || fail "$what: trace differs"$'\n'"--- got"$'\n'"$out"$'\n'"--- expected"$'\n'"$expected_trace"

what="allowed page with --trace names the entry"
npzhost --plugin "$w_plugin" --trace --hostname www.npzhost-cli.test getHardVersion
found_line="  registry HKEY_CURRENT_USER\\$root_key\\npzhost-cli.test: found [shared view]"
[ "$opened_root" = "HKEY_CURRENT_USER\\\\$json_root" ] ||
  found_line="${found_line%]}; opened HKEY_CURRENT_USER\\Software\\Wow6432Node\\${root_key#Software\\}\\npzhost-cli.test]"
grep -qxF "$found_line" <<<"$out" ||
  fail "$what: no found line in"$'\n'"$out"
grep -qxF "  why: \"www.npzhost-cli.test\" allowed by HKEY_CURRENT_USER\\$root_key\\npzhost-cli.test" <<<"$out" ||
  fail "$what: no why line in"$'\n'"$out"

what="sites remove"
npzhost sites remove npzhost-cli.test
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
what="page refused again once the entry is gone"
npzhost --plugin "$w_plugin" --hostname www.npzhost-cli.test getHardVersion
expect 0 'getHardVersion: refused: the site is not on the allow list' ""

# --- npzhost page over several pages, as a CI step runs it, with its reports ---
pages=$work/pages
mkdir -p "$pages"
cp "$root/tests/pages/assertions.html" "$root/tests/pages/report_text.html" \
  "$root/tests/pages/guarded_call.html" "$pages/"
printf 'not a page\n' >"$pages/notes.txt"
w_pages=$(winpath "$pages")
w_keep_alive=$(winpath "$root/tests/pages/keep_alive.html")
check_tap() { NODE_PATH=/usr/share/nodejs node "$root/tests/support/check_tap.js" "$@"; }

what="page over a file and a folder, each page under its name, one summary line, every report"
npzhost page "$w_keep_alive" "$w_pages" --plugin "$w_plugin" --url https://evil.npzhost-cli.test/ \
  --run-for 75 --report junit="$w_work\\page.xml" --report tap="$w_work\\page.tap" \
  --report json="$w_work\\page.json"
[ "$status" = 7 ] || fail "$what: exit $status, expected 7 ($err)"
headers=$(grep '^page: \|^verdict: \|pages: ' <<<"$out")
expected_headers="page: $w_keep_alive
verdict: passed
page: $w_pages\\assertions.html
verdict: failed (assertion: Assertion failed: sum is 2 Object { expected: 3 }, assertions.html:4)
page: $w_pages\\guarded_call.html
verdict: passed
page: $w_pages\\report_text.html
verdict: failed (assertion: Assertion failed: line one\\nline two <&> \"\\x01\", report_text.html:6)
4 pages: 2 passed, 2 failed"
[ "$headers" = "$expected_headers" ] ||
  fail "$what: headers differ"$'\n'"--- got"$'\n'"$headers"$'\n'"--- expected"$'\n'"$expected_headers"
python3 "$root/tests/support/check_junit.py" "$work/page.xml" --tests 4 --case keep_alive.html=passed \
  --case assertions.html=assertion --case guarded_call.html=passed --case report_text.html=assertion ||
  fail "$what: the JUnit report"
# Every character of the page's line reaches the report, escaped only where XML 1.0 must.
python3 - "$work/page.xml" <<'PY' || fail "$what: report_text.html's lines in the JUnit report"
import sys
import xml.etree.ElementTree as ElementTree
case = [c for c in ElementTree.parse(sys.argv[1]).getroot() if c.get("name").endswith("report_text.html")][0]
out = case.find("system-out").text
expected = ("console.log: markup <b class=\"x\">&amp;</b> 'quoted' tab\\there bell\\x07 nul\\x00 \\uFFFE "
            "\U0001F600 end\n")
assert out.startswith(expected), repr(out)
failure = case.find("failure")
assert failure.get("message") == 'Assertion failed: line one\nline two <&> "\\x01"', repr(failure.get("message"))
PY
check_tap "$work/page.tap" 4 2 || fail "$what: the TAP report"
python3 - "$work/page.json" <<'PY' || fail "$what: the JSON report"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert all("page" in e for e in events if e["event"] != "summary"), "an event without its page"
assert [e["passed"] for e in events if e["event"] == "verdict"] == [True, False, True, False]
assert events[-1] == {"event": "summary", "pages": 4, "passed": 2, "failed": 2, "status": 7}, events[-1]
PY

what="page over two pages: one plug-in process for the run, one for each page with --fresh-plugin-process"
shared=$work/shared-process
mkdir -p "$shared"
cp "$root/tests/pages/guarded_call.html" "$shared/a.html"
cp "$root/tests/pages/guarded_call.html" "$shared/b.html"
for fresh in "" --fresh-plugin-process; do
  npzhost page "$(winpath "$shared")" --plugin "$w_plugin" --url https://evil.npzhost-cli.test/ \
    --trace $fresh
  [ "$status" = 0 ] || fail "$what ($fresh): exit $status ($err)"
  processes=$(grep '^plug-in: \(kept \)\?loaded .* (process [0-9]*)$' <<<"$out" |
    grep -o '(process [0-9]*)$')
  expected=1
  [ -n "$fresh" ] && expected=2
  [ "$(wc -l <<<"$processes")" = 2 ] && [ "$(sort -u <<<"$processes" | wc -l)" = "$expected" ] ||
    fail "$what ($fresh): the pages' processes: $processes"
done

what="page --in-process: a plug-in call that never returns is bounded by --timeout"
hung=$work/hung-pages
mkdir -p "$hung"
printf '<script>console.log("passes")</script>\n' >"$hung/1_first.html"
cp "$root/tests/pages/never_returns.html" "$hung/2_hang.html"
cp "$hung/1_first.html" "$hung/3_after.html"
npzhost page "$(winpath "$hung")" --in-process --plugin "$(winpath "$bin/fixtures/npreentrant.dll")" \
  --timeout 2 --report junit="$w_work\\hung.xml" --report tap="$w_work\\hung.tap" \
  --report json="$w_work\\hung.json"
[ "$status" = 8 ] || fail "$what: exit $status, expected 8 ($err)"
grep -q '^verdict: failed (timeout: page still running after 2 s (--timeout): a call into the plug-in' \
  <<<"$out" || fail "$what: no timeout verdict in"$'\n'"$out"
grep -q '3_after' <<<"$out" && fail "$what: the run went on past the hung page"
python3 "$root/tests/support/check_junit.py" "$work/hung.xml" --tests 2 --case 1_first.html=passed \
  --case 2_hang.html=timeout || fail "$what: the JUnit report"
check_tap "$work/hung.tap" 2 1 || fail "$what: the TAP report"
python3 - "$work/hung.json" <<'PY' || fail "$what: the JSON report"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert events[-1] == {"event": "summary", "pages": 2, "passed": 1, "failed": 1, "status": 8}, events[-1]
PY

what="page: the runner's own memory running out ends that page only, the reports written"
short=$work/short-pages
mkdir -p "$short"
cp "$root/tests/pages/runner_out_of_memory.html" "$short/1_big.html"
printf '<script>console.log("passes")</script>\n' >"$short/2_after.html"
npzhost page "$(winpath "$short")" --trace --in-process \
  --plugin "$(winpath "$bin/fixtures/npreentrant.dll")" --report junit="$w_work\\short.xml" \
  --report tap="$w_work\\short.tap" --report json="$w_work\\short.json"
[ "$status" = 10 ] || fail "$what: exit $status, expected 10 ($err)"
grep -q '^verdict: failed (memory-limit: npzhost ran out of memory itself' <<<"$out" ||
  fail "$what: no verdict of the runner's memory in"$'\n'"$out"
python3 "$root/tests/support/check_junit.py" "$work/short.xml" --tests 2 \
  --case 1_big.html=memory-limit --case 2_after.html=passed || fail "$what: the JUnit report"
check_tap "$work/short.tap" 2 1 || fail "$what: the TAP report"
python3 - "$work/short.json" <<'PY' || fail "$what: the JSON report"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert events[-1] == {"event": "summary", "pages": 2, "passed": 1, "failed": 1, "status": 10}, events[-1]
PY

what="page --report tap: a line or paragraph separator in a failure's text keeps the YAML block whole"
printf '<script>console.assert(false, "one\\u2028two\\u2029three");</script>\n' >"$work/separators.html"
npzhost page "$(winpath "$work/separators.html")" --plugin "$w_plugin" --report tap="$w_work\\separators.tap"
[ "$status" = 7 ] || fail "$what: exit $status, expected 7 ($err)"
check_tap "$work/separators.tap" 1 0 || fail "$what: not TAP:"$'\n'"$(cat "$work/separators.tap")"

what="page through a pipe, as CI reads it: the hang's report is there while the runner still waits"
mkfifo "$work/stdout.fifo"
run_wine "$bin/npzhost.exe" page "$(winpath "$root/tests/pages/plugin_crash.html")" \
  --plugin "$(winpath "$bin/fixtures/npreentrant.dll")" --url 'https://evil.npzhost-cli.test/#hang' \
  --timeout 60 --plugin-hang-ui 1 --plugin-timeout 10 >"$work/stdout.fifo" 2>"$work/stderr" &
runner=$!
exec {pipe}<"$work/stdout.fifo"
said=""
# The bound only keeps a broken runner from holding the test forever.
while IFS= read -r -t 120 -u "$pipe" line; do
  case $line in "plugin not responding: "*) said=$line; break ;; esac
done
[ -n "$said" ] || fail "$what: no 'plugin not responding' line"
# Written when said, the line comes alone: the plug-in's end is still ahead.
read -r -t 0 -u "$pipe" && fail "$what: the lines after it were already in the pipe with it"
kill -0 "$runner" 2>/dev/null || fail "$what: the runner had ended when the line was read"
rest=$(cat <&"$pipe")
exec {pipe}<&-
wait "$runner"
status=$?
[ "$status" = 13 ] || fail "$what: exit $status, expected 13 ($(cat "$work/stderr"))"
grep -q '^plugin stopped: ' <<<"$rest" || fail "$what: no 'plugin stopped' line after it in"$'\n'"$rest"

what="page --report junit: each page named once, one separator, the missing library as the cause"
npzhost page "$(winpath "$root/tests/pages")\\missing_library.html" "$w_pages/assertions.html" \
  "$w_pages\\guarded_call.html" --plugin "$w_plugin" --report junit="$w_work\\causes.xml"
[ "$status" = 7 ] || fail "$what: exit $status, expected 7 ($err)"
python3 "$root/tests/support/check_junit.py" "$work/causes.xml" --tests 3 \
  --case missing_library.html=missing-resource --case assertions.html=assertion \
  --case guarded_call.html=passed || fail "$what: the JUnit report"
python3 - "$work/causes.xml" "$(winpath "$root/tests/pages")" "$w_pages" <<'PY' || fail "$what: names and causes"
import sys
import xml.etree.ElementTree as ElementTree
cases = {c.get("name"): c for c in ElementTree.parse(sys.argv[1]).getroot()}
pages, folder = sys.argv[2].replace("\\", "/"), sys.argv[3].replace("\\", "/")
classes = {name: c.get("classname") for name, c in cases.items()}
assert classes == {"missing_library.html": pages, "assertions.html": folder,
                   "guarded_call.html": folder}, classes
# The error the page met is the missing library's doing: its line comes first.
failure = cases["missing_library.html"].find("failure")
assert failure.get("message").startswith("script https://cdn.example/jquery.min.js not loaded"), failure.attrib
lines = failure.text.splitlines()
assert lines[1].startswith("uncaught-error: ReferenceError: $ is not defined"), lines
PY

what="README.md and docs/npzhost.md give a missing script the status the runner exits with"
npzhost page "$(winpath "$root/tests/pages/missing_script.html")"
python3 - "$status" "$root/README.md" "$root/docs/npzhost.md" <<'PY' || fail "$what"
import re, sys
status, problems = sys.argv[1], []
for doc in sys.argv[2:]:
    text = re.sub(r"\s+", " ", open(doc, encoding="utf-8").read())
    # "N what, N what" in prose, "| N | what |" in a table: each code with its clause.
    said = re.findall(r"\b(\d+) (?:(?!\b\d+ |\. )[^|])*?missing script", text)
    said += re.findall(r"\| (\d+) \|[^|]*missing script", text)
    if not said or set(said) != {status}:
        problems.append("%s: a missing script exits %s, the runner's %s" % (doc, said, status))
assert not problems, problems
PY

what="page --report tap=-: standard output carries the report alone"
npzhost page "$w_pages" --plugin "$w_plugin" --report tap=-
[ "$status" = 7 ] || fail "$what: exit $status, expected 7 ($err)"
printf '%s\n' "$out" >"$work/stdout.tap"
check_tap "$work/stdout.tap" 3 1 || fail "$what: not TAP alone:"$'\n'"$out"

what="page --report junit=- beside --json"
npzhost page "$w_pages" --json --report junit=-
expect 2 "" "npzhost: --report: only one report, and no --json, can go to standard output (npzhost page --help for usage)"
what="page --report of an unknown format"
npzhost page "$w_pages" --report xml=out.xml
expect 2 "" "npzhost page: --report: expected FORMAT=PATH, FORMAT one of junit, tap, json; got 'xml=out.xml' (npzhost page --help for usage)"
what="page of a folder without pages"
npzhost page "$w_work\\empty"
expect 1 "" "npzhost: the folder $w_work\\empty holds no *.html or *.htm page"

# --- help: each command and verb with its own footer, not the one CLI11 hands down ---
operations_footer='Operations (run in order, one line each, as page script would):'
sites_footer='Under Wine, --wow64 is refused in HKEY_CURRENT_USER: Wine hides all of'
while IFS='|' read -r command footer; do
  what="npzhost $command --help"
  eval "npzhost $command --help"
  [ "$status" = 0 ] || fail "$what: exit $status ($err)"
  grep -qF "Usage: npzhost${command:+ $command} [OPTIONS]" <<<"$out" || fail "$what: no usage line in"$'\n'"$out"
  grep -qxF "$footer" <<<"$out" || fail "$what: no footer line [$footer] in"$'\n'"$out"
  for other in "$operations_footer" "$sites_footer"; do
    [ "$other" = "$footer" ] && continue
    grep -qxF "$other" <<<"$out" && fail "$what: another command's footer [$other] in"$'\n'"$out"
  done
done <<EOF_HELP
|$operations_footer
sites|$sites_footer
sites list|Without --all: the entries of the one list that --machine and --wow64 name,
sites add|Each NAME becomes one key below the root; all names are checked first.
sites remove|Removes each entry's key with anything below it; any key name is taken (an
sites check|Exit status: 0 allowed, 1 not allowed, 2 bad command line or a refused HOST.
sites export|Writes a "Windows Registry Editor Version 5.00" file in UTF-16, as regedit
sites import|Reads REGEDIT4 and Version 5.00 files: [KEY] adds, [-KEY] removes, values
doctor|Exit status: 0 no problem (warnings allowed), 1 a problem found, 2 bad command line.
EOF_HELP

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "npzhost command line: all checks passed"
