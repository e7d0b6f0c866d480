#!/usr/bin/env bash
# Installs, repeats, upgrades and removes the package in the build's Wine
# prefix, and checks the file, the folder and every registry value it writes.
#   tests/installer_test.sh BUILD_DIR
# The installed npzhost must find the installed plug-in through the registry
# alone and edit and check the machine's allow list; a copy of the built one
# must no longer find the plug-in once the package is removed. NPZHOST names
# another npzhost.exe for that last check.
set -uo pipefail

build=$(cd "${1:?usage: installer_test.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}

msi=$build/installer/npzomtri-1.0.0.1.msi
product_code='{8D045A57-BF50-4C19-8502-C59DF0D91E22}'
# The rebuilt package of the upgrade step: same source, next version.
next_version=1.0.0.2
next_product_code='{A6104E7C-558D-4527-9B14-04805BA03962}'

folder="$WINEPREFIX/drive_c/Program Files (x86)/Zomtri Plug-in"
windows_folder='C:\Program Files (x86)\Zomtri Plug-in'
installed_npzhost="$windows_folder\Tools\npzhost.exe"
plugin_key='HKLM\Software\MozillaPlugins\@zomtri.example/npzomtri'
mime_key="$plugin_key\\MimeTypes\\application/zomtri"
class_key='HKCR\CLSID\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}'
server_key="$class_key\\InprocServer32"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# Keys of others that the package must never touch: another plug-in's
# registration and allow-list entries in both hives.
allow_root='Software\Microsoft\Windows\CurrentVersion\Ext\Stats\{5D1A7C3E-42B8-4F96-8E0B-1C7A93D4E265}\iexplore\AllowedDomains'
foreign_keys=(
  'HKLM\Software\MozillaPlugins\@other.example/installer-test'
  "HKCU\\$allow_root\\installer-test.example"
  "HKLM\\$allow_root\\installer-test.example"
)

failures=0
source "$root/tests/support/wine_script.sh"  # fail, run_wine, msiexec_qn
# Registry access in the 32-bit view, the one the package writes and the plug-in reads.
reg32() { run_wine reg "$@" /reg:32 2>&1 | tr -d '\r'; }
key_exists() { run_wine reg query "$1" /reg:32 >/dev/null 2>&1; }
# The data of a REG_SZ value ("" names the default value), or <absent>.
value_of() {
  local found
  if [ -z "$2" ]; then
    found=$(reg32 query "$1" /ve | sed -n 's/^    (Default)    REG_SZ    //p')
  else
    found=$(reg32 query "$1" /v "$2" | sed -n "s/^    $2    REG_SZ    //p")
  fi
  echo "${found:-<absent>}"
}
expect_value() {  # KEY NAME EXPECTED
  local actual
  actual=$(value_of "$1" "$2")
  [ "$actual" = "$3" ] || fail "$1 [${2:-(Default)}]: expected [$3], got [$actual]"
}
# How many versions of this package the system's uninstall list shows.
installed_products() {
  local count=0 code
  for code in "$product_code" "$next_product_code"; do
    if key_exists "$uninstall_key\\$code"; then count=$((count + 1)); fi
  done
  echo $count
}

# Another program's registration of the companion control's class.
foreign_server='C:\Program Files (x86)\Real Control\realcontrol.dll'
expect_foreign_class() {
  expect_value "$server_key" '' "$foreign_server"
  expect_value "$server_key" ThreadingModel Both
  expect_value "$class_key" InstalledBy '<absent>'
}

expect_installed() {  # VERSION WITH_DEMO(yes|no|foreign) WITH_TOOLS(yes|no)
  local version=$1 with_demo=$2 with_tools=$3
  [ -f "$folder/npzomtri.dll" ] || fail "npzomtri.dll not installed in $folder"
  cmp -s "$folder/npzomtri.dll" "$build/bin/npzomtri.dll" ||
    fail "installed npzomtri.dll differs from the built one"
  expect_value "$plugin_key" Path "$windows_folder\\npzomtri.dll"
  expect_value "$plugin_key" Description npzomtri
  expect_value "$plugin_key" ProductName 'Zomtri Plug-in'
  expect_value "$plugin_key" Vendor 'Zomtri Project'
  expect_value "$plugin_key" Version "$version"
  key_exists "$mime_key" || fail "$mime_key missing"
  local count
  count=$(installed_products)
  [ "$count" = 1 ] || fail "expected one installed product, found $count"
  if [ "$with_demo" = yes ]; then
    [ -f "$folder/zomtridemo.dll" ] || fail "zomtridemo.dll not installed"
    expect_value "$server_key" '' "$windows_folder\\zomtridemo.dll"
    expect_value "$server_key" ThreadingModel Apartment
    expect_value "$class_key" InstalledBy 'Zomtri Plug-in package'
  elif [ "$with_demo" = foreign ]; then
    [ ! -e "$folder/zomtridemo.dll" ] || fail "zomtridemo.dll installed over another registration"
    expect_foreign_class
  else
    [ ! -e "$folder/zomtridemo.dll" ] || fail "zomtridemo.dll installed without its feature"
    ! key_exists "$class_key" || fail "$class_key written without the demo feature"
  fi
  if [ "$with_tools" = yes ]; then
    cmp -s "$folder/Tools/npzhost.exe" "$build/bin/npzhost.exe" ||
      fail "npzhost.exe not installed in $folder/Tools, or not the built one"
    expect_installed_npzhost_works
  else
    [ ! -e "$folder/Tools" ] || fail "Tools installed without its feature"
  fi
}

# What an administrator does with the installed tool: run a page, allow a
# site for every user, ask which entry allows it, and take it away again.
expect_installed_npzhost_works() {
  local answer site=installer-tools.example
  answer=$(run_wine "$installed_npzhost" --hostname x call 2>&1) ||
    fail "installed npzhost does not find the installed plug-in: $answer"
  [[ "$answer" == *'call: "kbt_default_invoked"'* ]] ||
    fail "installed npzhost ran no operation with the installed plug-in: $answer"
  answer=$(run_wine "$installed_npzhost" sites add --machine "$site" 2>&1) ||
    fail "installed npzhost sites add --machine: $answer"
  answer=$(run_wine "$installed_npzhost" sites check "www.$site") ||
    fail "installed npzhost sites check after add: $answer"
  [[ "$answer" == "allowed: \"www.$site\" by the entry \"$site\" in HKEY_LOCAL_MACHINE\\"* ]] ||
    fail "installed npzhost sites check names no machine entry: $answer"
  answer=$(run_wine "$installed_npzhost" sites remove --machine "$site" 2>&1) ||
    fail "installed npzhost sites remove --machine: $answer"
  ! key_exists "HKLM\\$allow_root\\$site" || fail "sites remove left HKLM\\$allow_root\\$site"
}

expect_removed() {  # [foreign]: another program's class registration must still be there
  [ ! -e "$folder" ] || fail "$folder left behind: $(ls -A "$folder")"
  ! key_exists "$plugin_key" || fail "$plugin_key left behind"
  if [ "${1:-}" = foreign ]; then
    expect_foreign_class
  else
    ! key_exists "$class_key" || fail "$class_key left behind"
  fi
  local count
  count=$(installed_products)
  [ "$count" = 0 ] || fail "expected no installed product, found $count"
  for key in "${foreign_keys[@]}"; do
    key_exists "$key" || fail "uninstall removed $key, which is not the package's"
  done
  if [ -n "${NPZHOST:-}" ]; then
    local answer status
    answer=$(run_wine "$NPZHOST" --hostname x call 2>&1)
    status=$?
    [ "$status" = 3 ] || fail "npzhost after uninstall: exit $status, expected 3: $answer"
    [[ "$answer" == *"no plug-in found for application/zomtri"* ]] ||
      fail "npzhost after uninstall does not say that no plug-in serves the type: $answer"
  fi
}

remove_both_versions() {
  local code
  for code in "$product_code" "$next_product_code"; do
    run_wine msiexec /x "$code" /qn >/dev/null 2>&1
  done
}
# After removal, a copy of npzhost in a folder of its own: beside the built
# one lies the plug-in itself, which it would find without the registry.
if [ -z "${NPZHOST:-}" ]; then
  mkdir -p "$WINEPREFIX/drive_c/npzhost-installer-test"
  cp "$build/bin/npzhost.exe" "$WINEPREFIX/drive_c/npzhost-installer-test/"
  NPZHOST='C:\npzhost-installer-test\npzhost.exe'
fi

workdir=$(mktemp -d)
cleanup() {
  remove_both_versions
  for key in "${foreign_keys[@]}"; do reg32 delete "$key" /f >/dev/null; done
  rm -rf "$workdir"
}
trap cleanup EXIT

# A known start: neither version installed, no class registration, the
# foreign keys present.
remove_both_versions
reg32 delete "$class_key" /f >/dev/null
for key in "${foreign_keys[@]}"; do reg32 add "$key" /f >/dev/null; done

echo "== default install: the plug-in only"
msiexec_qn /i "$msi" || fail "msiexec /i exited with $?"
expect_installed 1.0.0.1 no yes

echo "== the same package again"
msiexec_qn /i "$msi" || fail "second msiexec /i exited with $?"
expect_installed 1.0.0.1 no yes

echo "== upgrade to a rebuilt $next_version"
next_msi=$workdir/npzomtri-$next_version.msi
# wixl accepts only relative source paths.
(cd "$build" && bash "$root/installer/build_msi.sh" x86 $next_version "${next_product_code:1:36}" \
   "$next_msi" PluginDll=bin/npzomtri.dll DemoControlDll=bin/zomtridemo.dll NpzhostExe=bin/npzhost.exe) ||
  fail "installer/build_msi.sh could not build $next_version"
msiexec_qn /i "$next_msi" || fail "msiexec /i of $next_version exited with $?"
expect_installed $next_version no yes

echo "== uninstall"
msiexec_qn /x "$next_msi" || fail "msiexec /x exited with $?"
expect_removed

echo "== install with the demo control and without the tools, then uninstall"
msiexec_qn /i "$msi" ADDLOCAL=Plugin,DemoControl || fail "msiexec /i ADDLOCAL exited with $?"
expect_installed 1.0.0.1 yes no
msiexec_qn /x "$msi" || fail "msiexec /x exited with $?"
expect_removed

echo "== the demo control again over its own registration: an upgrade keeps it"
msiexec_qn /i "$msi" ADDLOCAL=ALL || fail "msiexec /i ADDLOCAL=ALL exited with $?"
expect_installed 1.0.0.1 yes yes
msiexec_qn /i "$next_msi" ADDLOCAL=ALL || fail "msiexec /i of $next_version ADDLOCAL=ALL exited with $?"
expect_installed $next_version yes yes
msiexec_qn /x "$next_msi" || fail "msiexec /x exited with $?"
expect_removed

echo "== an upgrade without a feature list keeps the demo control chosen before"
msiexec_qn /i "$msi" ADDLOCAL=ALL || fail "msiexec /i ADDLOCAL=ALL exited with $?"
msiexec_qn /i "$next_msi" || fail "msiexec /i of $next_version exited with $?"
expect_installed $next_version yes yes
msiexec_qn /x "$next_msi" || fail "msiexec /x exited with $?"
expect_removed
echo "== an upgrade with a feature list: the list decides"
msiexec_qn /i "$msi" ADDLOCAL=ALL || fail "msiexec /i ADDLOCAL=ALL exited with $?"
msiexec_qn /i "$next_msi" ADDLOCAL=Plugin,Tools || fail "msiexec /i of $next_version ADDLOCAL=Plugin,Tools exited with $?"
expect_installed $next_version no yes
msiexec_qn /x "$next_msi" || fail "msiexec /x exited with $?"
expect_removed

echo "== the class registered by another program: the demo control neither replaces nor removes it"
reg32 add "$server_key" /ve /d "$foreign_server" /f >/dev/null
reg32 add "$server_key" /v ThreadingModel /d Both /f >/dev/null
for features in ALL Plugin,DemoControl; do
  msiexec_qn /i "$msi" ADDLOCAL=$features || fail "msiexec /i ADDLOCAL=$features exited with $?"
  if [ $features = ALL ]; then expect_installed 1.0.0.1 foreign yes; else expect_installed 1.0.0.1 foreign no; fi
  msiexec_qn /x "$msi" || fail "msiexec /x exited with $?"
  expect_removed foreign
done
reg32 delete "$class_key" /f >/dev/null

echo "== uninstall of a product that is not installed (what installer/README.md says of Wine)"
msiexec_qn /x "$msi"
status=$?
[ "$status" = 0 ] || fail "msiexec /x PACKAGE of a product not installed: exit $status, Wine gave 0"
run_wine msiexec /x "$product_code" /qn
status=$?
# 1605, cut to the 8 bits of a Unix exit status.
[ "$status" = $((1605 % 256)) ] || fail "msiexec /x PRODUCT-CODE of a product not installed: exit $status, Wine gave 1605 (69)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all installer checks passed"
