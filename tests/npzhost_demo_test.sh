#!/usr/bin/env bash
# Runs the README's main command (without its install-and-build step) in a
# fresh prefix of its own, and checks what it shows: the allowed page's
# results, the plug-in found through the registry, and the refusal's trace.
#   tests/npzhost_demo_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: npzhost_demo_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Its own command line, before anything is built or run.
while IFS='|' read -r code message args; do
  answer=$(eval "bash '$root/scripts/demo.sh' $args" 2>&1)
  answer_status=$?
  [ "$answer_status" = "$code" ] || fail "demo.sh $args: exit $answer_status, expected $code"
  grep -qF -- "$message" <<<"$answer" || fail "demo.sh $args: no [$message] in: $answer"
done <<EOF_CASES
0|usage: scripts/demo.sh [--no-build] [--build-dir DIR] [--x64-build-dir DIR] [--prefix DIR]|--help
2|--prefix must be an absolute path, not 'relative/prefix'|--no-build --prefix relative/prefix
2|--prefix needs a value|--prefix
2|build folder /nonexistent/build does not exist|--no-build --build-dir /nonexistent/build
2|unknown argument '--bogus'|--bogus
EOF_CASES

# The 64-bit part runs when the x64 tree is built (scripts/build.sh builds it).
build64=${2:-$root/build-x64}
[ -d "$build64" ] && build64=$(cd "$build64" && pwd)
output=$(bash "$root/scripts/demo.sh" --no-build --build-dir "$build" --x64-build-dir "$build64" \
  --prefix "$build/npzhost-demo-test-wineprefix" 2>&1)
status=$?
# Nothing the demo runs may turn on Wine's redirection of HKCU\Software.
WINEPREFIX="$build/npzhost-demo-test-wineprefix" "$root/scripts/wine-run.sh" \
  reg query 'HKCU\Software\Wow6432Node' /reg:64 >/dev/null 2>&1 &&
  fail "the demo left HKCU\\Software\\Wow6432Node in its prefix"

[ "$status" = 0 ] || fail "demo.sh exited with $status"
plugin_path=$(printf '%s' "$build/bin/npzomtri.dll" | sed 's|/|\\|g')
expected_lines=(
  'demo.zomtri.test'
  'getHardVersion: "1.0.0.1"'
  'timestamp="2026-01-01T00:00:00Z": accepted'
  'timestamp: "2026-01-01T00:00:00Z"'
  'call: "kbt_default_invoked"'
  "plug-in Z:$plugin_path [x86]: serves application/zomtri (found in registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.example/npzomtri)"
  'getHardVersion: refused: the site is not on the allow list'
  '  why: no allow-list entry for "evil.example", its parent domains or "*" (16 registry opens, none found)'
  '{"operation":"ciraw","hostname":"evil.example","result":"refused","refusal":"not_on_allow_list","why":"no allow-list entry for \"evil.example\", its parent domains or \"*\" (16 registry opens, none found)"}'
  'allowed: "www.demo.zomtri.test" by the entry "demo.zomtri.test" in HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains (place 1 of 4; 5 registry opens)'
  # The example page run by `npzhost page` on the allowed and the refused site.
  'console.log: Zomtri control version 1.0.0.1'
  'console.log: timestamp read back: 2026-12-22T10:00:00Z'
  'console.warn: The Zomtri control is not available on evil.example: Error calling method on NPObject!'
  'alert: This site may not use the Zomtri control. Ask your administrator to allow evil.example.'
)
if [ -f "$build64/bin/npzomtri.dll" ]; then
  plugin64_path=$(printf '%s' "$build64/bin/npzomtri.dll" | sed 's|/|\\|g')
  expected_lines+=(
    "plug-in Z:$plugin64_path [x64]: serves application/zomtri (found in registry HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins\\@zomtri.example/npzomtri-x64)"
    "skipped Z:$plugin_path [x86]: a 32-bit x86 DLL (machine 0x014C, optional header 0x010B); a 64-bit host loads only 64-bit x64 plug-ins: npzhost.exe hosts it (found in registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.example/npzomtri)"
  )
  # The 64-bit plug-in with the 64-bit control, through npzhost's twin.
  [ "$(grep -cxF 'getHardVersion: "1.0.0.1"' <<<"$output")" = 2 ] ||
    fail "expected getHardVersion from both plug-ins"
else
  fail "no 64-bit build in $build64"
fi
for line in "${expected_lines[@]}"; do
  grep -qxF -- "$line" <<<"$output" || fail "no line: $line"
done
grep -qE '^ciraw: "ciraw-1-[0-9a-f]+"$' <<<"$output" || fail 'no line: ciraw: "ciraw-1-<hex>"'
grep -qE '^ciraw2: "ciraw2-2-[0-9a-f]+"$' <<<"$output" || fail 'no line: ciraw2: "ciraw2-2-<hex>"'
# The four places of each level, then those of "*" once per level, folded.
absent=$(grep -c '^  registry .*\\AllowedDomains\\\(evil\.example\|example\): absent \[' <<<"$output")
[ "$absent" = 8 ] || fail "expected 8 absent allow-list opens of the levels in the trace, found $absent"
wildcard=$(grep -c '^  registry .*\\AllowedDomains\\\*: absent \[.*; 2 times, once per level\]$' <<<"$output")
[ "$wildcard" = 4 ] || fail "expected the 4 places of \"*\" opened twice each in the trace, found $wildcard"

grep -qE '^console.log: challenge: ciraw-[0-9]+-[0-9a-f]+$' <<<"$output" ||
  fail 'no line: console.log: challenge: ciraw-<n>-<hex>'

# The README shows this output in full, as from a checkout in
# /home/you/npzomtri with the demo's own prefix; only the challenge strings
# may differ.
as_in_readme() {
  local prefix=$build/npzhost-demo-test-wineprefix
  local winprefix winroot
  winprefix=$(printf 'Z:%s' "$prefix" | sed 's|/|\\\\|g')
  winroot=$(printf 'Z:%s' "$root" | sed 's|/|\\\\|g')
  sed -e '/./,$!d' \
      -e "s|$prefix|/home/you/npzomtri/build/demo-wineprefix|g" \
      -e "s|$winprefix|Z:\\\\home\\\\you\\\\npzomtri\\\\build\\\\demo-wineprefix|g" \
      -e "s|$root|/home/you/npzomtri|g" \
      -e "s|$winroot|Z:\\\\home\\\\you\\\\npzomtri|g" \
      -e 's/\(ciraw2\?-[0-9]\+-\)[0-9a-f]\+/\1<hex>/g'
}
readme_block=$(awk '/^Its output, in full/ { found = 1 }
  found && /^```$/ { if (inside) exit; inside = 1; next }
  inside' "$root/README.md" | sed 's/\(ciraw2\?-[0-9]\+-\)[0-9a-f]\+/\1<hex>/g')
readme_diff=$(diff <(printf '%s\n' "$readme_block") <(as_in_readme <<<"$output"))
[ -z "$readme_diff" ] || fail "README.md's demo output differs from what demo.sh printed (< README, > demo):
$readme_diff"

if [ "$failures" -gt 0 ]; then
  echo "---- demo.sh output ----"
  echo "$output"
  exit 1
fi
WINEPREFIX="$build/npzhost-demo-test-wineprefix" wineserver -k 2>/dev/null || true
rm -rf "$build/npzhost-demo-test-wineprefix"
echo "demo: all checks passed"
