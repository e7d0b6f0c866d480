#!/usr/bin/env bash
# The x64 package in a 64-bit prefix: both plug-ins in folders of their own,
# each registered in its own registry view under its own id, both demo
# controls, both npzhosts side by side; install, repeat, upgrade, the x86
# package replaced by it, and uninstall with nothing left behind.
#   tests/installer_x64_test.sh X86_BUILD_DIR X64_BUILD_DIR
set -uo pipefail

build=$(cd "${1:?usage: installer_x64_test.sh X86_BUILD_DIR X64_BUILD_DIR}" && pwd)
build64=$(cd "${2:?usage: installer_x64_test.sh X86_BUILD_DIR X64_BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}

msi=$build/installer/npzomtri-1.0.0.1-x64.msi
msi86=$build/installer/npzomtri-1.0.0.1.msi
product_code='{3F6B2D81-5A9C-4E07-8B14-7C2E9D0A6F35}'
product_code86='{8D045A57-BF50-4C19-8502-C59DF0D91E22}'
next_version=1.0.0.2
next_product_code='{C7E41A09-2D6B-4F85-9A3C-1E8B5D72F046}'

folder86="$WINEPREFIX/drive_c/Program Files (x86)/Zomtri Plug-in"
folder64="$WINEPREFIX/drive_c/Program Files/Zomtri Plug-in"
windows86='C:\Program Files (x86)\Zomtri Plug-in'
windows64='C:\Program Files\Zomtri Plug-in'
key86='HKLM\Software\MozillaPlugins\@zomtri.example/npzomtri'
key64='HKLM\Software\MozillaPlugins\@zomtri.example/npzomtri-x64'
server_key='HKCR\CLSID\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\InprocServer32'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

failures=0
source "$root/tests/support/wine_script.sh"  # fail, run_wine, msiexec_qn
# reg in one view: VIEW (32 or 64) then reg's arguments.
reg_in() { local view=$1; shift; run_wine reg "$@" "/reg:$view" 2>&1 | tr -d '\r'; }
key_exists() { run_wine reg query "$2" "/reg:$1" >/dev/null 2>&1; }  # VIEW KEY
value_of() {  # VIEW KEY NAME ("" for the default value)
  local found
  if [ -z "$3" ]; then
    found=$(reg_in "$1" query "$2" /ve | sed -n 's/^    (Default)    REG_SZ    //p')
  else
    found=$(reg_in "$1" query "$2" /v "$3" | sed -n "s/^    $3    REG_SZ    //p")
  fi
  echo "${found:-<absent>}"
}
expect_value() {  # VIEW KEY NAME EXPECTED
  local actual
  actual=$(value_of "$1" "$2" "$3")
  [ "$actual" = "$4" ] || fail "$2 [${3:-(Default)}] in the $1-bit view: expected [$4], got [$actual]"
}
installed_codes() {
  local code found=""
  for code in "$product_code" "$next_product_code" "$product_code86"; do
    if key_exists 64 "$uninstall_key\\$code" || key_exists 32 "$uninstall_key\\$code"; then
      found+="$code "
    fi
  done
  echo "${found% }"
}
same_file() {  # INSTALLED BUILT WHAT
  cmp -s "$1" "$2" || fail "$3: $1 missing or not the built $2"
}

expect_installed() {  # VERSION PRODUCT_CODE WITH_DEMO(yes|no)
  local version=$1 code=$2 with_demo=$3 answer
  same_file "$folder86/npzomtri.dll" "$build/bin/npzomtri.dll" "32-bit plug-in"
  same_file "$folder64/npzomtri.dll" "$build64/bin/npzomtri.dll" "64-bit plug-in"
  same_file "$folder86/Tools/npzhost.exe" "$build/bin/npzhost.exe" "npzhost"
  same_file "$folder86/Tools/npzhost64.exe" "$build64/bin/npzhost.exe" "npzhost64"
  # Each plug-in in its own view, with its own id, and only there.
  expect_value 32 "$key86" Path "$windows86\\npzomtri.dll"
  expect_value 64 "$key64" Path "$windows64\\npzomtri.dll"
  expect_value 32 "$key86" Version "$version"
  expect_value 64 "$key64" Version "$version"
  key_exists 64 "$key64\\MimeTypes\\application/zomtri" || fail "$key64\\MimeTypes missing"
  ! key_exists 64 "$key86" || fail "$key86 written in the 64-bit view"
  ! key_exists 32 "$key64" || fail "$key64 written in the 32-bit view"
  [ "$(installed_codes)" = "$code" ] || fail "installed products: [$(installed_codes)], expected [$code]"
  if [ "$with_demo" = yes ]; then
    expect_value 32 "$server_key" '' "$windows86\\zomtridemo.dll"
    expect_value 64 "$server_key" '' "$windows64\\zomtridemo.dll"
    same_file "$folder64/zomtridemo.dll" "$build64/bin/zomtridemo.dll" "64-bit demo control"
  else
    [ ! -e "$folder64/zomtridemo.dll" ] || fail "64-bit zomtridemo.dll installed without its feature"
  fi
  # doctor: the 64-bit plug-in without a 64-bit control is a problem it names.
  answer=$(run_wine "$windows86\\Tools\\npzhost.exe" doctor 2>&1 | tr -d '\r')
  if [ "$with_demo" = yes ]; then
    grep -qxF "ok: 64-bit plug-in's control: $windows64\\npzomtri.dll creates $windows64\\zomtridemo.dll" <<<"$answer" ||
      fail "doctor does not find the 64-bit control: $answer"
  else
    grep -qF "problem: 64-bit plug-in's control: the 64-bit plug-in $windows64\\npzomtri.dll is registered, but the companion control has no 64-bit class registration" <<<"$answer" ||
      fail "doctor does not name the missing 64-bit control: $answer"
    # The package is installed: what is missing is its feature, or the real control.
    grep -qF "(the x64 package installs the 64-bit demo control only with its DemoControl feature: register the real control's 64-bit build with the 64-bit regsvr32, or add the x64 package's DemoControl feature (msiexec /i npzomtri-VERSION-x64.msi ADDLOCAL=ALL))" <<<"$answer" ||
      fail "doctor does not advise the DemoControl feature: $answer"
  fi
  grep -qxF "ok: registrations (64-bit view): HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins\\@zomtri.example/npzomtri-x64 -> $windows64\\npzomtri.dll [x64]" <<<"$answer" ||
    fail "doctor does not list the 64-bit registration: $answer"
  # Each npzhost finds its own plug-in through the registry, as a browser
  # of its architecture does; npzhost hands the 64-bit one to npzhost64.
  answer=$(run_wine "$windows86\\Tools\\npzhost.exe" --trace --hostname x call 2>&1)
  [[ "$answer" == *"plug-in $windows86\\npzomtri.dll [x86]: serves application/zomtri"* &&
     "$answer" == *'call: "kbt_default_invoked"'* ]] ||
    fail "installed npzhost with the 32-bit plug-in: $answer"
  answer=$(run_wine "$windows86\\Tools\\npzhost64.exe" --trace --hostname x call 2>&1)
  [[ "$answer" == *"plug-in $windows64\\npzomtri.dll [x64]: serves application/zomtri (found in registry HKEY_LOCAL_MACHINE\\Software\\MozillaPlugins\\@zomtri.example/npzomtri-x64)"* &&
     "$answer" == *'call: "kbt_default_invoked"'* ]] ||
    fail "installed npzhost64 with the 64-bit plug-in: $answer"
  answer=$(run_wine "$windows86\\Tools\\npzhost.exe" --plugin "$windows64\\npzomtri.dll" \
             --hostname x call 2>&1)
  [[ "$answer" == 'call: "kbt_default_invoked"' ]] ||
    fail "installed npzhost --plugin the 64-bit plug-in: $answer"
}

expect_removed() {
  [ ! -e "$folder86" ] || fail "$folder86 left behind: $(ls -A "$folder86")"
  [ ! -e "$folder64" ] || fail "$folder64 left behind: $(ls -A "$folder64")"
  local view key
  for view in 32 64; do
    for key in "$key86" "$key64" "$server_key"; do
      ! key_exists $view "$key" || fail "$key left behind in the $view-bit view"
    done
  done
  [ -z "$(installed_codes)" ] || fail "products left installed: $(installed_codes)"
}

remove_all() {
  local code
  for code in "$product_code" "$next_product_code" "$product_code86"; do
    run_wine msiexec /x "$code" /qn >/dev/null 2>&1
  done
}
workdir=$(mktemp -d)
cleanup() { remove_all; rm -rf "$workdir"; }
trap cleanup EXIT
remove_all
for view in 32 64; do reg_in $view delete "${server_key%\\InprocServer32}" /f >/dev/null; done

echo "== default install of the x64 package"
msiexec_qn /i "$msi" || fail "msiexec /i exited with $?"
expect_installed 1.0.0.1 "$product_code" no

echo "== the same package again"
msiexec_qn /i "$msi" || fail "second msiexec /i exited with $?"
expect_installed 1.0.0.1 "$product_code" no

echo "== upgrade to a rebuilt $next_version"
next_msi=$workdir/npzomtri-$next_version-x64.msi
# wixl accepts only relative source paths.
rel64=$(realpath --relative-to="$build" "$build64")
(cd "$build" && bash "$root/installer/build_msi.sh" x64 $next_version "${next_product_code:1:36}" \
   "$next_msi" PluginDll=bin/npzomtri.dll DemoControlDll=bin/zomtridemo.dll NpzhostExe=bin/npzhost.exe \
   "Plugin64Dll=$rel64/bin/npzomtri.dll" "DemoControl64Dll=$rel64/bin/zomtridemo.dll" \
   "Npzhost64Exe=$rel64/bin/npzhost.exe") || fail "installer/build_msi.sh could not build $next_version"
msiexec_qn /i "$next_msi" || fail "msiexec /i of $next_version exited with $?"
expect_installed $next_version "$next_product_code" no

echo "== uninstall"
msiexec_qn /x "$next_msi" || fail "msiexec /x exited with $?"
expect_removed

echo "== the x86 package, then the x64 package with the demo controls over it"
msiexec_qn /i "$msi86" || fail "msiexec /i of the x86 package exited with $?"
msiexec_qn /i "$msi" ADDLOCAL=Plugin,Tools,DemoControl || fail "msiexec /i ADDLOCAL exited with $?"
expect_installed 1.0.0.1 "$product_code" yes
msiexec_qn /x "$msi" || fail "msiexec /x exited with $?"
expect_removed

# The features chosen for one package hold for the one that replaces it, the
# other architecture's included.
echo "== the x86 package with ADDLOCAL=ALL, then the x64 package over it: the demo controls stay"
msiexec_qn /i "$msi86" ADDLOCAL=ALL || fail "msiexec /i ADDLOCAL=ALL of the x86 package exited with $?"
msiexec_qn /i "$msi" || fail "msiexec /i of the x64 package over the x86 one exited with $?"
expect_installed 1.0.0.1 "$product_code" yes
echo "== the x86 package over that: the 32-bit demo control stays"
msiexec_qn /i "$msi86" || fail "msiexec /i of the x86 package over the x64 one exited with $?"
expect_value 32 "$server_key" '' "$windows86\\zomtridemo.dll"
[ "$(installed_codes)" = "$product_code86" ] ||
  fail "installed products: [$(installed_codes)], expected [$product_code86]"
msiexec_qn /x "$msi86" || fail "msiexec /x of the x86 package exited with $?"
expect_removed

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all x64 installer checks passed"
