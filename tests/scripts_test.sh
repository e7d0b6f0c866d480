#!/usr/bin/env bash
# The command lines of scripts/test.sh and scripts/bench.sh, on copies of them
# beside a build step that only records that it ran and a build folder whose
# one test passes: --help prints the usage without building, and a selection
# that matches no test fails.
#   tests/scripts_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/scripts" "$work/build"
cp "$root/scripts/test.sh" "$root/scripts/bench.sh" "$work/scripts/"
cat >"$work/scripts/build.sh" <<EOF
#!/usr/bin/env bash
echo built >>"$work/build-runs"
EOF
chmod +x "$work/scripts/build.sh"
echo 'wine_session() { :; }' >"$work/scripts/wine-session.sh"
echo 'add_test(present_test true)' >"$work/build/CTestTestfile.cmake"

while IFS='|' read -r code builds message command; do
  rm -f "$work/build-runs"
  answer=$(eval "bash $work/scripts/$command" 2>&1)
  status=$?
  runs=$(cat "$work/build-runs" 2>/dev/null | wc -l)
  if [ "$code" = nonzero ]; then
    [ "$status" != 0 ] || fail "$command: exit 0, expected a failure: $answer"
  else
    [ "$status" = "$code" ] || fail "$command: exit $status, expected $code: $(head -5 <<<"$answer")"
  fi
  [ "$runs" = "$builds" ] || fail "$command: built $runs times, expected $builds"
  grep -qF -- "$message" <<<"$answer" || fail "$command: no [$message] in: $(head -5 <<<"$answer")"
done <<'EOF_CASES'
0|0|usage: scripts/test.sh [CTEST_OPTION...]|test.sh --help
0|0|usage: scripts/test.sh [CTEST_OPTION...]|test.sh -h
0|0|usage: scripts/bench.sh [--repetitions N] [--batch N] [--calls N]|bench.sh --help
nonzero|1|No tests were found|test.sh -R no_such_test
0|1|100% tests passed, 0 tests failed out of 1|test.sh -R present_test
EOF_CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "scripts: all checks passed"
