#!/usr/bin/env bash
# The one npzhost a user types, for either plug-in: npzhost.exe (32-bit)
# skips a 64-bit DLL as a 32-bit browser does, names it and npzhost64.exe in
# --trace, and hands the run to npzhost64.exe beside it, which loads it.
# Without the twin beside it, the skipped DLL is named in the error. The twin
# runs the words npzhost.exe parsed, however its command line was spelt, and
# ends when npzhost.exe is ended (tests/npzhost_twin_probe.cpp).
#   tests/npzhost_twin_test.sh X86_BUILD_DIR X64_BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: npzhost_twin_test.sh X86_BUILD_DIR X64_BUILD_DIR}" && pwd)
build64=$(cd "${2:?usage: npzhost_twin_test.sh X86_BUILD_DIR X64_BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
work=$build/npzhost-twin-test
failures=0

# shellcheck source=support/wine_script.sh
source "$root/tests/support/wine_script.sh"

key32='HKCU\Software\MozillaPlugins\@zomtri.example/npzomtri-twin-x86'
key64='HKCU\Software\MozillaPlugins\@zomtri.example/npzomtri-twin-x64'
# Each plug-in registered only in its own browser's view of HKEY_LOCAL_MACHINE.
machine32='HKLM\Software\MozillaPlugins\@zomtri.example/npzomtri-twin-view-x86'
machine64='HKLM\Software\MozillaPlugins\@zomtri.example/npzomtri-twin-view-x64'
cleanup() {
  run_wine reg delete "$key32" /f >/dev/null 2>&1
  run_wine reg delete "$key64" /f >/dev/null 2>&1
  run_wine reg delete "$machine32" /reg:32 /f >/dev/null 2>&1
  run_wine reg delete "$machine64" /reg:64 /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
# Both npzhosts side by side, as installed; one npzhost alone; a plug-in
# folder of each architecture; and an empty folder, so that only the
# registry leads to a plug-in.
mkdir -p "$work/tools" "$work/alone" "$work/x86" "$work/x64" "$work/empty"
cp "$build/bin/npzhost.exe" "$work/tools/npzhost.exe"
cp "$build64/bin/npzhost.exe" "$work/tools/npzhost64.exe"
cp "$build/bin/npzhost.exe" "$work/alone/npzhost.exe"
cp "$build/bin/npzomtri.dll" "$work/x86/"
cp "$build64/bin/npzomtri.dll" "$work/x64/"
dll32=$(winpath "$work/x86/npzomtri.dll")
dll64=$(winpath "$work/x64/npzomtri.dll")
empty=$(winpath "$work/empty")
run_wine reg add "$key64" /v Path /t REG_SZ /d "$dll64" /f >/dev/null

skipped64="skipped $dll64 [x64]: a 64-bit x64 DLL (machine 0x8664, optional header 0x020B); a 32-bit host loads only 32-bit x86 plug-ins: npzhost64.exe hosts it (found in registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.example/npzomtri-twin-x64)"

what="only the 64-bit plug-in registered: npzhost hands the run to npzhost64"
run "$work/tools/npzhost.exe" --plugins-dir "$empty" --trace --hostname x call
expect_status 0
expect_line "$skipped64"
expect_line "plug-in $dll64 [x64]: serves application/zomtri (found in registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.example/npzomtri-twin-x64)"
expect_line 'call: "kbt_default_invoked"'

what="--plugin naming the 64-bit DLL"
run "$work/tools/npzhost.exe" --plugin "$dll64" --hostname x call
expect_status 0
expect_line 'call: "kbt_default_invoked"'

# The page's call reaches the 64-bit plug-in, which refuses it (no control):
# the page's uncaught error, where the 32-bit npzhost alone finds no plug-in.
what="npzhost page with only the 64-bit plug-in"
run "$work/tools/npzhost.exe" page "$(winpath "$root/examples/minimal.html")" \
  --plugins-dir "$empty" --url https://x.example/ --timeout 600  # far beyond the page's work
expect_status 7
expect_line "error: Error: Error calling method on NPObject! (minimal.html:4)"

# The twin runs every page of the run and writes its reports, once.
what="npzhost page of several pages with only the 64-bit plug-in"
run "$work/tools/npzhost.exe" page "$(winpath "$root/examples/minimal.html")" \
  "$(winpath "$root/tests/pages/assertions.html")" --plugins-dir "$empty" --url https://x.example/ \
  --report junit="$(winpath "$work/page.xml")"
expect_status 7
expect_line "2 pages: 0 passed, 2 failed"
[ "$(grep -c '^page: ' <<<"$out")" = 2 ] || fail "$what: not each page once:"$'\n'"$out"
python3 "$root/tests/support/check_junit.py" "$work/page.xml" --tests 2 \
  --case minimal.html=uncaught-error --case assertions.html=assertion || fail "$what: the JUnit report"

probe=$build/bin/npzhost_twin_probe.exe
npzhost=$(winpath "$work/tools/npzhost.exe")
what="the twin gets the words npzhost.exe parsed"
probed=$(run_wine "$probe" words "$npzhost" "$dll64" 2>&1 | tr -d '\r') || fail "$what:"$'\n'"$probed"

# A page that never ends by itself, in the twin: ending npzhost.exe ends it.
# Only --in-process hands a whole page to the twin; otherwise the page stays
# and the 64-bit plug-in gets a process of npzhost64.exe.
printf '<html><body><script>for (;;) {}</script></body></html>\n' >"$work/endless.html"
what="the twin ends with npzhost.exe"
probed=$(run_wine "$probe" end-parent "$npzhost" \
  "page $(winpath "$work/endless.html") --timeout 86400 --in-process --plugin $dll64" 2>&1 | tr -d '\r') ||
  fail "$what:"$'\n'"$probed"

what="no twin beside npzhost: the skipped DLL and its npzhost are named"
run "$work/alone/npzhost.exe" --plugins-dir "$empty" --hostname x call
expect_status 3
expect_err_line "npzhost: skipped $dll64: a 64-bit x64 DLL (machine 0x8664, optional header 0x020B); a 32-bit host loads only 32-bit x86 plug-ins: npzhost64.exe hosts it"

what="both plug-ins registered: npzhost uses the 32-bit one itself"
run_wine reg add "$key32" /v Path /t REG_SZ /d "$dll32" /f >/dev/null
run "$work/tools/npzhost.exe" --plugins-dir "$empty" --trace --hostname x call
expect_status 0
expect_line "plug-in $dll32 [x86]: serves application/zomtri (found in registry HKEY_CURRENT_USER\\Software\\MozillaPlugins\\@zomtri.example/npzomtri-twin-x86)"
expect_line "$skipped64"

what="npzhost64 given the 32-bit DLL names npzhost"
run "$work/tools/npzhost64.exe" --plugin "$dll32" --hostname x call
expect_status 4
expect_err_line "npzhost: $dll32: a 32-bit x86 DLL (machine 0x014C, optional header 0x010B); a 64-bit host loads only 64-bit x64 plug-ins: npzhost.exe hosts it"

for words in "sites list" doctor; do
  verb=${words%% *}
  what="npzhost64 $words is the 32-bit npzhost's"
  # shellcheck disable=SC2086  # the words are the command line
  run "$work/tools/npzhost64.exe" $words
  expect_status 2
  expect_err_line "npzhost64 $verb: run it with npzhost.exe, the 32-bit npzhost, which answers for both the 32-bit and the 64-bit plug-in"
done

# --arch is the browser's: whichever npzhost runs the page, the search takes
# that browser's DLLs and its view of HKEY_LOCAL_MACHINE, the page sees its
# user agent, and the plug-in runs in the npzhost of that architecture.
run_wine reg delete "$key32" /f >/dev/null 2>&1
run_wine reg delete "$key64" /f >/dev/null 2>&1
run_wine reg add "$machine32" /v Path /t REG_SZ /d "$dll32" /reg:32 /f >/dev/null
run_wine reg add "$machine64" /v Path /t REG_SZ /d "$dll64" /reg:64 /f >/dev/null
cat >"$work/arch.html" <<'PAGE'
<!DOCTYPE html>
<embed id="zomtri" type="application/zomtri" width="1" height="1">
<script>
console.log(navigator.userAgent + ' | ' + navigator.oscpu + ' | ' + navigator.platform);
console.log('ciraw: ' + typeof document.getElementById('zomtri').ciraw);
</script>
PAGE
page=$(winpath "$work/arch.html")
ua32='console.log: Mozilla/5.0 (Windows NT 6.1; rv:52.0) Gecko/20100101 Firefox/52.0 | Windows NT 6.1 | Win32'
ua64='console.log: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:52.0) Gecko/20100101 Firefox/52.0 | Windows NT 6.1; Win64; x64 | Win32'
view32='search: registry HKEY_LOCAL_MACHINE\Software\MozillaPlugins [32-bit view: HKEY_LOCAL_MACHINE\Software\Wow6432Node\MozillaPlugins]: '
view64='search: registry HKEY_LOCAL_MACHINE\Software\MozillaPlugins [64-bit view]: '
# program|--arch|the DLL found, as --trace says|its browser's bits (user agent, view)
while IFS='|' read -r program arch found bits; do
  agent=ua$bits view=view$bits
  agent=${!agent} view=${!view}
  what="$program page --arch $arch"
  run "$work/tools/$program" page "$page" --plugins-dir "$empty" --trace --arch "$arch"
  expect_status 0
  expect_line "plug-in: found $found"
  expect_line "$agent"
  expect_line 'console.log: ciraw: function'
  grep -qF -- "$view" <<<"$out" || fail "$what: no line [$view...] in:"$'\n'"$out"
done <<CASES
npzhost.exe|x64|$dll64, for a process of npzhost64.exe|64
npzhost64.exe|x86|$dll32, for a process of npzhost.exe|32
npzhost.exe|x86|$dll32|32
npzhost64.exe|x64|$dll64|64
CASES

# In process, the 32-bit npzhost hands a 64-bit browser's page to its twin;
# the 64-bit one has nothing to hand a 32-bit browser's page to.
what="npzhost page --in-process --arch x64"
run "$work/tools/npzhost.exe" page "$page" --plugins-dir "$empty" --in-process --arch x64
expect_status 0
expect_line "$ua64"
expect_line 'console.log: ciraw: function'
what="npzhost64 page --in-process --arch x86"
run "$work/tools/npzhost64.exe" page "$page" --plugins-dir "$empty" --in-process --arch x86
expect_status 2
expect_err_line "npzhost page: --in-process --arch x86: npzhost64 loads only x64 DLLs into its process; run npzhost.exe page --in-process, or leave out --in-process (npzhost page --help for usage)"

# The browser of --arch loads only its own DLLs, whichever --plugin names.
what="npzhost64 page --arch x86 --plugin naming the 64-bit DLL"
run "$work/tools/npzhost64.exe" page "$page" --arch x86 --plugin "$dll64"
expect_status 4
expect_err_line "npzhost: $dll64: a 64-bit x64 DLL (machine 0x8664, optional header 0x020B); a 32-bit host loads only 32-bit x86 plug-ins: npzhost64.exe hosts it"

# Without its npzhost beside it, a browser of the other architecture has no plug-in process.
what="npzhost page --arch x64 without npzhost64.exe"
run "$work/alone/npzhost.exe" page "$page" --plugins-dir "$empty" --arch x64
expect_status 4
expect_err_line "npzhost: $dll64: no x64 npzhost64.exe beside this npzhost to host it"

echo "$failures failed"
[ "$failures" -eq 0 ]
