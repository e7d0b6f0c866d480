#!/usr/bin/env bash
# Runs the CI step of docs/page-runner.md ("Using it in CI") as written, in a
# fresh folder and Wine prefix of its own under the build tree, with the
# built package and three pages: one kept alive by an interval (closed by
# --run-for), one calling the plug-in on the allowed site, one whose
# assertion fails. Then checks the step's status and its JUnit file.
#   tests/page_ci_doc_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: page_ci_doc_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$build/page-ci-doc-test
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The step: the lines of the sh block after the marker, up to its fence.
step=$(awk '/^<!-- ci-step -->$/ { marked = 1; next }
            marked && /^```sh$/ { inside = 1; next }
            inside && /^```$/ { exit }
            inside { print }' "$root/docs/page-runner.md")
[ -n "$step" ] || { echo "FAIL: no ci-step block in docs/page-runner.md"; exit 1; }

cleanup() {
  WINEPREFIX="$work/wineprefix" wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
cleanup
mkdir -p "$work/pages"
cp "$build/installer/npzomtri-1.0.0.1.msi" "$work/"
cp "$root/tests/pages/keep_alive.html" "$root/tests/pages/guarded_call.html" \
  "$root/tests/pages/assertions.html" "$work/pages/"

(cd "$work" && env -u WINEPREFIX bash -c "$step") >"$work/step.log" 2>&1
status=$?
# The assertion page fails the step; the others pass.
[ "$status" = 7 ] || fail "the step exited $status, expected 7:"$'\n'"$(cat "$work/step.log")"
[ -f "$work/npzhost-page.xml" ] || fail "the step wrote no npzhost-page.xml"
python3 "$root/tests/support/check_junit.py" "$work/npzhost-page.xml" --tests 3 \
  --case keep_alive.html=passed --case guarded_call.html=passed --case assertions.html=assertion ||
  fail "npzhost-page.xml"
# The plug-in answered on the allowed site, with the installed control.
python3 - "$work/npzhost-page.xml" <<'PY' || fail "the allowed page's call in npzhost-page.xml"
import re, sys
import xml.etree.ElementTree as ElementTree
case = [c for c in ElementTree.parse(sys.argv[1]).getroot() if c.get("name").endswith("guarded_call.html")][0]
out = case.find("system-out").text
assert re.fullmatch(r"console\.log: ciraw: ciraw-1-[0-9a-f]+\n", out), repr(out)
PY

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the CI step of docs/page-runner.md: all checks passed"
