#!/usr/bin/env bash
# Runs the README's main command (without its install-and-build step) in a
# fresh prefix of its own, and checks what it shows: the allowed page's
# results, the plug-in found through the registry, and the refusal's trace.
#   tests/npzhost_demo_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: npzhost_demo_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

output=$(bash "$root/scripts/demo.sh" --no-build --build-dir "$build" \
  --prefix "$build/npzhost-demo-test-wineprefix" 2>&1)
status=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$status" = 0 ] || fail "demo.sh exited with $status"
plugin_path=$(printf '%s' "$build/bin/npzomtri.dll" | sed 's|/|\\|g')
expected_lines=(
  'demo.zomtri.test'
  'getHardVersion: "1.0.0.1"'
  'timestamp="2026-01-01T00:00:00Z": accepted'
  'timestamp: "2026-01-01T00:00:00Z"'
  'call: "kbt_default_invoked"'
  "plug-in Z:$plugin_path: serves application/zomtri (found in registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.test/npzomtri)"
  'getHardVersion: refused'
  '  why: no allow-list entry for "evil.example", its parent domains or "*" (16 registry opens, none found)'
  '{"operation":"ciraw","hostname":"evil.example","result":"refused"}'
)
for line in "${expected_lines[@]}"; do
  grep -qxF -- "$line" <<<"$output" || fail "no line: $line"
done
grep -qE '^ciraw: "ciraw-1-[0-9a-f]+"$' <<<"$output" || fail 'no line: ciraw: "ciraw-1-<hex>"'
grep -qE '^ciraw2: "ciraw2-2-[0-9a-f]+"$' <<<"$output" || fail 'no line: ciraw2: "ciraw2-2-<hex>"'
absent=$(grep -c '^  registry .*\\AllowedDomains\\\(evil\.example\|example\|\*\): absent$' <<<"$output")
[ "$absent" = 16 ] || fail "expected 16 absent allow-list opens in the trace, found $absent"

# The example page run by `npzhost page` on the allowed and the refused site.
page_lines=(
  'console.log: Zomtri control version 1.0.0.1'
  'console.log: timestamp read back: 2026-12-22T10:00:00Z'
  'console.warn: The Zomtri control is not available on evil.example: Error calling method getHardVersion on the plug-in object'
  'alert: This site may not use the Zomtri control. Ask your administrator to allow evil.example.'
)
for line in "${page_lines[@]}"; do
  grep -qxF -- "$line" <<<"$output" || fail "no line: $line"
done
grep -qE '^console.log: challenge: ciraw-[0-9]+-[0-9a-f]+$' <<<"$output" ||
  fail 'no line: console.log: challenge: ciraw-<n>-<hex>'

if [ "$failures" -gt 0 ]; then
  echo "---- demo.sh output ----"
  echo "$output"
  exit 1
fi
WINEPREFIX="$build/npzhost-demo-test-wineprefix" wineserver -k 2>/dev/null || true
rm -rf "$build/npzhost-demo-test-wineprefix"
echo "demo: all checks passed"
