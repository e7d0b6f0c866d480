#!/usr/bin/env bash
# The command lines of scripts/test.sh, scripts/build.sh and scripts/bench.sh,
# on copies of them beside a build step that only records that it ran (or a
# cmake that only records its builds) and a build folder whose one test
# passes: --help prints the usage without building, a selection that matches
# no test fails, --jobs sets the jobs of the build and of the tests, and a
# failed build names its tree and how to rerun it with fewer jobs.
#   tests/scripts_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/scripts" "$work/build"
cp "$root/scripts/test.sh" "$root/scripts/jobs.sh" "$root/scripts/bench.sh" "$work/scripts/"
cat >"$work/scripts/build.sh" <<EOF
#!/usr/bin/env bash
echo "built \${NPZ_JOBS:-} \${NPZ_RERUN:-}" >>"$work/build-runs"
EOF
chmod +x "$work/scripts/build.sh"
echo 'wine_session() { :; }' >"$work/scripts/wine-session.sh"
echo 'add_test(present_test true)' >"$work/build/CTestTestfile.cmake"
# ctest behind a wrapper that records the options of each run.
mkdir -p "$work/bin"
cat >"$work/bin/ctest" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/ctest-runs"
exec $(command -v ctest) "\$@"
EOF
chmod +x "$work/bin/ctest"
export PATH="$work/bin:$PATH"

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
0|0|usage: scripts/test.sh [--jobs N] [CTEST_OPTION...]|test.sh --help
0|0|usage: scripts/test.sh [--jobs N] [CTEST_OPTION...]|test.sh -h
0|0|usage: scripts/bench.sh [--repetitions N] [--batch N] [--calls N]|bench.sh --help
nonzero|1|No tests were found|test.sh -R no_such_test
0|1|100% tests passed, 0 tests failed out of 1|test.sh -R present_test
0|0|--jobs N   build with N jobs|test.sh --help
2|0|test.sh: --jobs (or NPZ_JOBS) takes a whole number of 1 or more, not 'many'|test.sh --jobs many
2|0|test.sh: --jobs needs a number|test.sh -R present_test --jobs
EOF_CASES

# --jobs N (or NPZ_JOBS) is the build's and the tests' number of jobs, the
# processors' number by default; the other words still go to ctest, a -j of
# them last.
processors=$(nproc)
while IFS='|' read -r built ctest_run command; do
  rm -f "$work/build-runs" "$work/ctest-runs"
  answer=$(eval "$command" 2>&1)
  status=$?
  [ "$status" = 0 ] || fail "$command: exit $status: $(head -5 <<<"$answer")"
  [ "$(cat "$work/build-runs" 2>/dev/null)" = "built $built scripts/test.sh" ] ||
    fail "$command: the build ran as [$(cat "$work/build-runs" 2>/dev/null)], expected [built $built scripts/test.sh]"
  grep -qxF -- "$ctest_run" "$work/ctest-runs" ||
    fail "$command: no ctest run [$ctest_run] in: $(cat "$work/ctest-runs" 2>/dev/null)"
done <<EOF_CASES
3|--output-on-failure --timeout 600 --no-tests=error -j3 -R present_test|bash $work/scripts/test.sh --jobs 3 -R present_test
3|--output-on-failure --timeout 600 --no-tests=error -j3 -R present_test -j1|bash $work/scripts/test.sh -R present_test --jobs=3 -j1
5|--output-on-failure --timeout 600 --no-tests=error -j5 -R present_test|NPZ_JOBS=5 bash $work/scripts/test.sh -R present_test
$processors|--output-on-failure --timeout 600 --no-tests=error -j$processors -R present_test|bash $work/scripts/test.sh -R present_test
EOF_CASES

# scripts/build.sh beside an install step that does nothing and cmake behind
# a stand-in that records each build's jobs and fails the tree named by
# NPZ_TEST_FAIL_TREE: a failed build names its tree and how to build with
# fewer jobs, as the command that ran it.
mkdir -p "$work/real/scripts"
cp "$root/scripts/build.sh" "$root/scripts/test.sh" "$root/scripts/jobs.sh" "$root/scripts/wine-session.sh" \
  "$work/real/scripts/"
printf '#!/bin/sh\n' >"$work/real/scripts/install-deps.sh"
chmod +x "$work/real/scripts/install-deps.sh"
cat >"$work/bin/cmake" <<EOF
#!/bin/bash
[ "\$1" = --build ] || exit 0
printf '%s\n' "\$*" >>"$work/cmake-runs"
[ "\$2" != "$work/real/\${NPZ_TEST_FAIL_TREE:-none}" ] || { echo "gmake: *** [Makefile:146: all] Error 2" >&2; exit 2; }
EOF
chmod +x "$work/bin/cmake"
while IFS='|' read -r code message command; do
  rm -f "$work/cmake-runs"
  answer=$(eval "$command" 2>&1)
  status=$?
  [ "$status" = "$code" ] || fail "$command: exit $status, expected $code: $(head -5 <<<"$answer")"
  grep -qF -- "$message" <<<"$answer$(cat "$work/cmake-runs" 2>/dev/null)" ||
    fail "$command: no [$message] in: $answer $(cat "$work/cmake-runs" 2>/dev/null)"
done <<EOF_CASES
0|--build $work/real/build -j2|bash $work/real/scripts/build.sh --jobs 2
0|--build $work/real/build-x64 -j7|NPZ_JOBS=7 bash $work/real/scripts/build.sh
0|--build $work/real/build -j$processors|bash $work/real/scripts/build.sh
0|usage: scripts/build.sh [--jobs N]|bash $work/real/scripts/build.sh --help
2|build.sh: unknown argument '-j4'|bash $work/real/scripts/build.sh -j4
2|build.sh: --jobs (or NPZ_JOBS) takes a whole number of 1 or more, not '0'|bash $work/real/scripts/build.sh --jobs 0
1|build.sh: the 64-bit build in $work/real/build-x64 failed with -j8 (the compiler's messages are above; a compiler killed for lack of memory shows none). Rerun with fewer jobs: scripts/build.sh --jobs 4 (or NPZ_JOBS=4)|NPZ_TEST_FAIL_TREE=build-x64 bash $work/real/scripts/build.sh --jobs 8
1|build.sh: the 32-bit build in $work/real/build failed with -j1 (|NPZ_TEST_FAIL_TREE=build bash $work/real/scripts/build.sh --jobs 1
1|Rerun with fewer jobs: scripts/test.sh --jobs 3 (or NPZ_JOBS=3)|NPZ_TEST_FAIL_TREE=build-x64 bash $work/real/scripts/test.sh --jobs 6 -R anything
EOF_CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "scripts: all checks passed"
