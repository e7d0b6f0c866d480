#!/usr/bin/env bash
# `npzhost page` against a plug-in's process that breaks the protocol (the
# test program hostile_plugin_side.exe, started in its place through
# NPZHOST_PLUGIN_PROCESS) and against a plug-in file that turns on the
# runner from inside the genuine one (fixtures/nphostile.dll). Each act ends
# with its verdict and the line that names what was wrong, the runner's
# memory stays small, the JUnit and TAP reports and the JSON lines are whole,
# and nothing the plug-in's process writes reaches the runner's output.
#   tests/hostile_plugin_process_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: hostile_plugin_process_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
work=$build/hostile-plugin-process-test
failures=0
# shellcheck source=support/wine_script.sh
source "$root/tests/support/wine_script.sh"
trap 'rm -rf "$work"' EXIT
rm -rf "$work"
mkdir -p "$work"

marker=HOSTILE-PLUGIN-SIDE-WROTE-THIS
w_side=$(winpath "$build/bin/hostile_plugin_side.exe")
w_plugin=$(winpath "$build/bin/fixtures/nphostile.dll")
w_page=$(winpath "$root/tests/pages/hostile_plugin.html")
w_work=$(winpath "$work")
w_npzhost=$(winpath "$build/bin/npzhost.exe")
crashed="plugin crashed: $w_plugin (protocol broken: "
stopped="plugin stopped: $w_plugin (no answer in NPP_New)"

# act (of the hostile side; "dll:NAME" for the fixture in the genuine
# process) | --timeout | exit status | the most the runner may commit, in
# MB | a line the output starts with. The runner commits some 15 MB for
# this page under Wine; one frame of 60 MiB, as long as a frame may be, is
# held once while it is read.
cases=(
  "written-back|20|12|48|${crashed}the count of bytes it wrote went back)"
  "written-ahead|20|12|48|${crashed}the count of bytes it wrote ran more than the ring ahead of what was read)"
  "read-ahead|20|12|48|${crashed}the count of bytes it read ran past what was written)"
  "read-back|20|12|48|${crashed}the count of bytes it read went back)"
  "frame-long|20|12|48|${crashed}a frame longer than the longest message (64 MiB))"
  "unknown-kind|20|12|48|${crashed}a message of an unknown kind (200))"
  "wrong-call|20|12|48|${crashed}a reply to call 1004 while call 4 (NPP_New) waits)"
  "extra-reply|20|12|48|${crashed}a reply to call 4 while call 5 (NPP_SetWindow) waits)"
  "unserved|20|12|48|${crashed}a request the page side does not serve (loading the DLL))"
  "argument-count|20|12|100|${crashed}a malformed invoke (a count or length beyond what it carries or allows))"
  "frame-lie|20|13|48|$stopped"
  "stops-reading|20|13|48|$stopped"
  "silent-start|3|4|48|npzhost: $w_plugin: the plug-in process did not start (no answer within "
  "handles|20|0|48|console.log: started"
  "dll:scribble|20|12|48|${crashed}the count of bytes it read ran past what was written)"
  "dll:dllmain|3|4|48|npzhost: $w_plugin: the plug-in process did not finish loading the DLL: its DllMain, or one of a DLL it loads, did not return (no answer within "
)

for entry in "${cases[@]}"; do
  [[ $entry == "#"* ]] && continue
  IFS='|' read -r act timeout expected_status most_mb line <<<"$entry"
  what="$act ($(basename "$build"))"
  environment=(NPZHOST_PLUGIN_PROCESS="$w_side" NPZ_HOSTILE_ACT="$act")
  hash=""
  case $act in
    dll:scribble) environment=(); hash="#scribble" ;;
    dll:dllmain) environment=(NPZ_HOSTILE_DLLMAIN=1) ;;
  esac
  rm -f "$work"/report.* "$work/memory"
  # A runner that waits without end is stopped, and fails the act.
  out=$(env "${environment[@]}" timeout 120 "$root/scripts/wine-run.sh" \
    "$build/bin/peak_memory.exe" "$w_work\\memory" "$w_npzhost" page "$w_page" --plugin "$w_plugin" \
    --url "https://hostile.npzhost.test/$hash" --timeout "$timeout" --plugin-hang-ui 1 \
    --plugin-timeout 0.2 --report junit="$w_work\\report.xml" --report tap="$w_work\\report.tap" \
    --report json="$w_work\\report.json" 2>"$work/stderr" | tr -d '\r')
  status=${PIPESTATUS[0]}
  err=$(tr -d '\r' <"$work/stderr")
  expect_status "$expected_status"
  grep -qF -- "$line" <<<"$out"$'\n'"$err" ||
    fail "$what: no line starting [$line] in the output:"$'\n'"$out"$'\n'"$err"
  if grep -q "silent-start\|dllmain" <<<"$act"; then
    grep -qF "s, the page's time limit)" <<<"$err" || fail "$what: not bound by --timeout: $err"
  fi
  read -r commit_kb _ <"$work/memory" || commit_kb=unknown
  [ "$commit_kb" -lt $((most_mb * 1024)) ] 2>/dev/null ||
    fail "$what: the runner committed up to $commit_kb kB, more than $most_mb MB"
  for file in "$work/report.xml" "$work/report.tap" "$work/report.json" "$work/stderr"; do
    ! grep -q "$marker" "$file" 2>/dev/null || fail "$what: $(basename "$file") has the plug-in side's marker"
  done
  ! grep -q "$marker" <<<"$out" || fail "$what: the output has the plug-in side's marker"
  passed=$([ "$expected_status" = 0 ] && echo 1 || echo 0)
  python3 "$root/tests/support/check_junit.py" "$work/report.xml" --tests 1 ||
    fail "$what: the JUnit report"
  NODE_PATH=/usr/share/nodejs node "$root/tests/support/check_tap.js" "$work/report.tap" 1 "$passed" ||
    fail "$what: the TAP report"
  python3 -c 'import json, sys; [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]' \
    "$work/report.json" || fail "$what: the JSON report"
done

[ "$failures" = 0 ] && echo "hostile plug-in process: every act ended as it should" && exit 0
echo "hostile plug-in process: $failures failures"
exit 1
