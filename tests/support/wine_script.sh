# Sourced by the test scripts that run Windows programs and read their
# output; expects `root` (the checkout) to be set, and `work` (a folder of
# the script's) for `run`; counts failures in `failures`.
run_wine() { "$root/scripts/wine-run.sh" "$@"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
winpath() { run_wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# msiexec_qn ACTION MSI [PROPERTY=VALUE...]: msiexec without its user interface.
msiexec_qn() {
  local action=$1 package=$2
  shift 2
  run_wine msiexec "$action" "$(winpath "$package")" /qn "$@"
}

# run PROGRAM ARGS...: PROGRAM's exit code, stdout and stderr, without the
# carriage returns, in status, out and err.
run() {
  local program=$1
  shift
  out=$(run_wine "$program" "$@" 2>"$work/stderr" | tr -d '\r')
  status=${PIPESTATUS[0]}
  err=$(tr -d '\r' <"$work/stderr")
}
expect_status() {
  [ "$status" = "$1" ] || fail "$what: exit $status, expected $1 (stdout: $out; stderr: $err)"
}
# expect_line LINE, expect_err_line LINE: the last run printed LINE.
expect_line() { grep -qxF -- "$1" <<<"$out" || fail "$what: no line [$1] in stdout:"$'\n'"$out"; }
expect_err_line() { grep -qxF -- "$1" <<<"$err" || fail "$what: no line [$1] in stderr:"$'\n'"$err"; }
