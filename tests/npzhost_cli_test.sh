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

usage_hint=' (npzhost --help for usage)'
ops='operations are ciraw, ciraw2, getHardVersion, timestamp, timestamp=TEXT or call'
w_work=$(winpath "$work")
w_plugin=$(winpath "$bin/npzomtri.dll")

# --- bad input: one line on stderr, nothing on stdout, the exit code ---
while IFS='|' read -r code message args; do
  what="npzhost $args"
  eval "npzhost $args"
  expect "$code" "" "npzhost: $message"
done <<EOF_CASES
2|no operation given; $ops$usage_hint|--hostname x
2|unknown operation 'frob'; $ops$usage_hint|--hostname x frob
2|missing --hostname NAME (the host name of the page)$usage_hint|ciraw
2|--hostname: 1 required TEXT missing$usage_hint|ciraw --hostname
2|--plugin: 1 required TEXT missing$usage_hint|--hostname x call --plugin
2|The following argument was not expected: --bogus$usage_hint|--bogus --hostname x call
3|no plug-in found for application/zomtri (0 plug-in files looked at; see --trace, and --plugin PATH to load a file)|--plugins-dir '$w_work\\empty' --hostname x call
3|no plug-in found for application/zomtri (1 plug-in files looked at; see --trace, and --plugin PATH to load a file)|--plugins-dir '$w_work\\other' --hostname x call
4|$w_work\\npnotpe.dll: not a PE file (no MZ header)|--plugin '$w_work\\npnotpe.dll' --hostname x call
4|$w_work\\np64bit.dll: a 64-bit PE file (machine 0x8664, optional header 0x020B); a 32-bit host loads only 32-bit x86 plug-ins|--plugin '$w_work\\np64bit.dll' --hostname x call
4|$w_work\\npmissing.dll: no such file|--plugin '$w_work\\npmissing.dll' --hostname x call
4|$(winpath "$bin/fixtures/npnoexports.dll"): not an NPAPI plug-in: missing export(s) NP_GetEntryPoints NP_Initialize NP_Shutdown|--plugin '$(winpath "$bin/fixtures/npnoexports.dll")' --hostname x call
5|$(winpath "$bin/fixtures/nprefuseinit.dll"): NP_Initialize refused: NPERR_INCOMPATIBLE_VERSION_ERROR (8)|--plugin '$(winpath "$bin/fixtures/nprefuseinit.dll")' --hostname x call
5|$(winpath "$bin/fixtures/nprefusenew.dll"): NPP_New refused: NPERR_OUT_OF_MEMORY_ERROR (5)|--plugin '$(winpath "$bin/fixtures/nprefusenew.dll")' --hostname x call
EOF_CASES

# --- discovery ---
what="folder discovery with --trace"
npzhost --plugins-dir "$w_work\\folder" --trace --hostname x call
expect 0 "skipped $w_work\\folder\\npothertype.dll: serves only application/x-npzhost-other|application/x-npzhost-second (found in folder $w_work\\folder\\)
plug-in $w_work\\folder\\npzomtri.dll: serves application/zomtri (found in folder $w_work\\folder\\)
call: \"kbt_default_invoked\"
  host NPN_MemAlloc(20)" ""

what="registry discovery (HKEY_CURRENT_USER MozillaPlugins key)"
run_wine reg add "$plugin_key" /v Path /t REG_SZ /d "$w_plugin" /f >/dev/null
npzhost --plugins-dir "$w_work\\empty" --trace --json --hostname x call
expect 0 "{\"candidate\":\"${w_plugin//\\/\\\\}\",\"found_in\":\"registry HKEY_CURRENT_USER\\\\Software\\\\MozillaPlugins\\\\@zomtri.example/npzomtri\",\"verdict\":\"serves application/zomtri\",\"chosen\":true}
{\"operation\":\"call\",\"hostname\":\"x\",\"result\":\"string\",\"value\":\"kbt_default_invoked\",\"bytes\":19,\"host_calls\":[\"NPN_MemAlloc(20)\"],\"registry\":[],\"why\":\"\"}" ""
run_wine reg delete "$plugin_key" /f >/dev/null

# --- what page script sees, with the demo companion control ---
run_wine regsvr32 /s "$(winpath "$bin/zomtridemo.dll")" || fail "regsvr32 zomtridemo.dll"
what="sites add"
npzhost sites add npzhost-cli.test
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
what="sites list"
npzhost sites list
grep -qx 'npzhost-cli.test' <<<"$out" || fail "$what: npzhost-cli.test not listed: $out"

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

what="allowed page as JSON"
npzhost --plugin "$w_plugin" --json --hostname www.npzhost-cli.test getHardVersion 'timestamp=a	b'
expect 0 '{"operation":"getHardVersion","hostname":"www.npzhost-cli.test","result":"string","value":"1.0.0.1","bytes":7}
{"operation":"timestamp=","argument":"a\tb","hostname":"www.npzhost-cli.test","result":"accepted"}' ""

what="refused page"
npzhost --plugin "$w_plugin" --hostname evil.example ciraw ciraw2 getHardVersion
expect 0 'ciraw: refused
ciraw2: refused
getHardVersion: refused' ""

what="refused page with --trace"
npzhost --plugin "$w_plugin" --trace --hostname evil.example ciraw
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
root_key='Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains'
expected_trace="ciraw: refused
  host NPN_GetValue(15)
  host NPN_GetStringIdentifier(location)
  host NPN_GetProperty(location)
  host NPN_GetStringIdentifier(hostname)
  host NPN_GetProperty(hostname)
  host NPN_ReleaseVariantValue
  host NPN_ReleaseVariantValue
  host NPN_ReleaseObject"
for level in evil.example example '*' '*'; do
  for place in "HKEY_CURRENT_USER\\$root_key" "HKEY_LOCAL_MACHINE\\$root_key" \
               "HKEY_CURRENT_USER\\Software\\Wow6432Node\\${root_key#Software\\}" \
               "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\${root_key#Software\\}"; do
    expected_trace+=$'\n'"  registry $place\\$level: absent"
  done
done
expected_trace+=$'\n''  why: no allow-list entry for "evil.example", its parent domains or "*" (16 registry opens, none found)'
[ "$out" = "$expected_trace" ] || fail "$what: trace differs"$'\n'"--- got"$'\n'"$out"$'\n'"--- expected"$'\n'"$expected_trace"

what="allowed page with --trace names the entry"
npzhost --plugin "$w_plugin" --trace --hostname www.npzhost-cli.test getHardVersion
grep -qxF "  registry HKEY_CURRENT_USER\\$root_key\\npzhost-cli.test: found" <<<"$out" ||
  fail "$what: no found line in"$'\n'"$out"
grep -qxF "  why: \"www.npzhost-cli.test\" allowed by HKEY_CURRENT_USER\\$root_key\\npzhost-cli.test" <<<"$out" ||
  fail "$what: no why line in"$'\n'"$out"

what="sites remove"
npzhost sites remove npzhost-cli.test
[ "$status" = 0 ] || fail "$what: exit $status ($err)"
what="page refused again once the entry is gone"
npzhost --plugin "$w_plugin" --hostname www.npzhost-cli.test getHardVersion
expect 0 'getHardVersion: refused' ""

what="help"
npzhost --help
[ "$status" = 0 ] && [[ "$out" == *"Usage: npzhost"* ]] || fail "$what: exit $status, output: $out"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "npzhost command line: all checks passed"
