#!/usr/bin/env bash
# However a run of `npzhost page` ends, it ends as CI can read it: standard
# output a pipe, the reports in files, the status read. Ctrl-C (SIGINT,
# which Wine turns into the console's Ctrl-C) and a termination (SIGTERM)
# sent while a page runs, a plug-in crash --in-process, a folder with no
# pages and a report's folder missing: each leaves a status that says so
# and reports that are whole, with the pages run and the one cut short.
#   tests/page_honest_end_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: page_honest_end_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
work=$build/page-honest-end-test
failures=0

# shellcheck source=support/wine_script.sh
source "$root/tests/support/wine_script.sh"
check_junit() { python3 "$root/tests/support/check_junit.py" "$@"; }
check_tap() { NODE_PATH=/usr/share/nodejs node "$root/tests/support/check_tap.js" "$@"; }

trap 'rm -rf "$work"' EXIT
rm -rf "$work"
# A runner of the test's own, so that its plug-in's process is known by its path.
mkdir -p "$work/tools" "$work/pages" "$work/empty"
cp "$build/bin/npzhost.exe" "$build/bin/npzomtri.dll" "$work/tools/"
runner=$work/tools/npzhost.exe
plugin=$(winpath "$work/tools/npzomtri.dll")
w_work=$(winpath "$work")
printf '<embed type="application/zomtri"><script>console.log("first ran");</script>\n' \
  >"$work/pages/first.html"
# Runs until it is stopped: page time would skip a long timer at once.
printf '<embed type="application/zomtri"><script>console.log("spinning"); for (;;) {}</script>\n' \
  >"$work/pages/spinning.html"
cp "$root/tests/pages/plugin_crash.html" "$work/crash.html"

# The runner's plug-in process, by the runner's path on its command line.
plugin_process() {
  ps -eo pid=,args= | grep -F -- "$(winpath "$runner") --plugin-process" | grep -v grep
}

# interrupt SIGNAL ARGS...: runs the pages folder with ARGS, the reports in
# files, and sends SIGNAL once the spinning page has said so; status, out, err.
interrupt() {
  local signal=$1
  shift
  rm -f "$work/page.xml" "$work/page.tap" "$work/stdout.fifo"
  mkfifo "$work/stdout.fifo"
  "$root/scripts/wine-run.sh" "$runner" page "$w_work\\pages" --plugin "$plugin" \
    --url https://honest.example/ --timeout 600 --report junit="$w_work\\page.xml" \
    --report tap="$w_work\\page.tap" "$@" >"$work/stdout.fifo" 2>"$work/stderr" &
  local started=$! pipe line said="" pid=""
  exec {pipe}<"$work/stdout.fifo"
  out=""
  # The bound only keeps a broken runner from holding the test forever.
  while IFS= read -r -t 120 -u "$pipe" line; do
    out+="${line%$'\r'}"$'\n'
    case $line in "console.log: spinning"*) said=yes; break ;; esac
  done
  [ -n "$said" ] || fail "$what: the spinning page never said so:"$'\n'"$out"
  # The runner itself, not Wine's start.exe that a 64-bit one may run under.
  pid=$(ps -eo pid=,args= | grep -F -- "npzhost.exe page $w_work\\pages --plugin" |
    grep -v -e start.exe -e grep | awk '{ print $1; exit }')
  [ -n "$pid" ] && kill -"$signal" "$pid"
  direct=no
  [ "$pid" = "$started" ] && direct=yes
  out+=$(tr -d '\r' <&"$pipe")
  exec {pipe}<&-
  wait "$started"
  status=$?
  err=$(tr -d '\r' <"$work/stderr")
}

# signal, options, expected status, whether the runner hears of it (Wine
# ends the process at a SIGTERM with no word to it).
while IFS='|' read -r signal options expected heard; do
  what="page, $signal while a page runs${options:+ ($options)}"
  # shellcheck disable=SC2086
  interrupt "$signal" $options
  # A shell reports a process a signal ended as 128 and the signal, which
  # the runner's own end at Ctrl-C gives too. Under Wine's start.exe (which
  # runs a 64-bit program for `wine`) the shell sees start.exe's, which
  # answers 0 for a process that a signal ended: only the reports tell.
  [ "$heard" = heard ] || [ "$direct" = yes ] && expect_status "$expected"
  check_junit "$work/page.xml" --tests 2 --case first.html=passed \
    --case spinning.html=interrupted || fail "$what: the JUnit report:"$'\n'"$(cat "$work/page.xml")"
  check_tap "$work/page.tap" 2 1 || fail "$what: the TAP report:"$'\n'"$(cat "$work/page.tap")"
  if [ "$heard" = heard ]; then
    expect_line "verdict: failed (interrupted: Ctrl-C while the page ran: the run stopped there)"
    expect_line "2 pages: 1 passed, 1 failed"
  fi
  # The job that ties it to the runner ends it as the runner ends.
  for _ in 1 2 3 4 5 6 7 8 9 10; do plugin_process >/dev/null || break; sleep 0.5; done
  left=$(plugin_process) && fail "$what: the plug-in's process outlived the runner: $left"
done <<'CASES'
INT||130|heard
INT|--in-process|130|heard
TERM||143|unheard
CASES

what="page --in-process, the plug-in crashing"
run "$runner" page "$w_work\\crash.html" --plugin "$(winpath "$build/bin/fixtures/npreentrant.dll")" \
  --url 'https://honest.example/#crash' --in-process --report junit="$w_work\\crash.xml"
expect_status 12
grep -q 'Backtrace:\|Unhandled exception' <<<"$out" && fail "$what: the debugger's dump in stdout:"$'\n'"$out"
grep -q '^error: the plug-in crashed in the runner.s process (--in-process): page fault (0xC0000005) at 0x[0-9A-Fa-f]* in npreentrant.dll; the run stops here$' <<<"$err" ||
  fail "$what: no line naming the fault in stderr:"$'\n'"$err"
check_junit "$work/crash.xml" --tests 1 --case crash.html=plugin-crash ||
  fail "$what: the JUnit report:"$'\n'"$(cat "$work/crash.xml")"

what="page of a folder with no pages"
run "$runner" page "$w_work\\empty" --plugin "$plugin" --report junit="$w_work\\empty.xml" \
  --report tap="$w_work\\empty.tap"
expect_status 1
expect_err_line "npzhost: the folder $w_work\\empty holds no *.html or *.htm page"
check_junit "$work/empty.xml" --tests 1 --case empty=page-unreadable ||
  fail "$what: the JUnit report:"$'\n'"$(cat "$work/empty.xml" 2>&1)"
check_tap "$work/empty.tap" 1 0 || fail "$what: the TAP report:"$'\n'"$(cat "$work/empty.tap" 2>&1)"

what="page --report into a folder that is not there"
run "$runner" page "$w_work\\pages\\first.html" --plugin "$plugin" \
  --report junit="$w_work\\missing\\page.xml"
expect_status 1
expect_err_line "npzhost: --report: cannot write $w_work\\missing\\page.xml: Path not found"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "page honest end: all passed"
