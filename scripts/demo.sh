#!/usr/bin/env bash
# The main command. On a fresh Debian 12 machine: installs what is missing,
# builds what it runs (the plug-in, npzhost and the demo control of both
# trees; scripts/build.sh builds the tests and the MSIs), then in a fresh
# private Wine prefix registers the demo companion control and the plug-in
# (through a MozillaPlugins key, as an installer does), allows one demo
# site, and runs npzhost for a page on that
# site and for a page elsewhere, with the trace of the refusal, and asks
# `npzhost sites check` which entry allows the page. Then the same with the
# 64-bit plug-in and control beside the 32-bit ones, found and loaded by the
# one npzhost command through its 64-bit twin.
set -euo pipefail
usage='usage: scripts/demo.sh [--no-build] [--build-dir DIR] [--x64-build-dir DIR] [--prefix DIR]

  --no-build       use what the build folders already hold
  --build-dir DIR  the 32-bit build folder (default: build/ beside scripts/)
  --x64-build-dir DIR
                   the 64-bit build folder (default: build-x64/ beside scripts/);
                   without its files the 64-bit part is left out
  --prefix DIR     the Wine prefix to create afresh, an absolute path
                   (default: DIR/demo-wineprefix); an existing prefix there is removed'
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
build64=$root/build-x64
prefix=
build_step=yes
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) echo "$usage"; exit 0 ;;
    --no-build) build_step=no ;;
    --build-dir|--x64-build-dir|--prefix)
      [ $# -ge 2 ] || { echo "demo.sh: $1 needs a value (demo.sh --help)" >&2; exit 2; }
      case $1 in
        --prefix) prefix=$2 ;;
        --x64-build-dir) build64=$2 ;;
        *) build=$2 ;;
      esac
      shift ;;
    *) echo "demo.sh: unknown argument '$1' (demo.sh --help)" >&2; exit 2 ;;
  esac
  shift
done
# The prefix is removed and made again: a relative path would depend on
# where the script happens to be started.
case $prefix in
  ''|/*) ;;
  *) echo "demo.sh: --prefix must be an absolute path, not '$prefix'" >&2; exit 2 ;;
esac
if [ "$build_step" = no ] && [ ! -d "$build" ]; then
  echo "demo.sh: build folder $build does not exist (leave out --no-build to build it)" >&2
  exit 2
fi

if [ "$build_step" = yes ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"${NPZ_JOBS:-$(nproc)}" --target npzomtri npzhost zomtridemo >/dev/null
  cmake -S "$root" -B "$build64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build64" -j"${NPZ_JOBS:-$(nproc)}" --target npzomtri npzhost zomtridemo >/dev/null
fi
build=$(cd "$build" && pwd)
bin=$build/bin
for file in npzomtri.dll npzhost.exe zomtridemo.dll; do
  [ -f "$bin/$file" ] || { echo "demo.sh: $bin/$file is missing; build first" >&2; exit 1; }
done

prefix=${prefix:-$build/demo-wineprefix}
# A fresh machine each time; only ever remove what is a Wine prefix.
if [ -e "$prefix" ]; then
  [ -f "$prefix/system.reg" ] || { echo "demo.sh: $prefix is not a Wine prefix" >&2; exit 1; }
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
fi
export WINEPREFIX=$prefix WINEDEBUG=-all
run_wine() { "$root/scripts/wine-run.sh" "$@"; }
step() { printf '\n== %s\n' "$*"; }
show() { printf '$ %s\n' "$*"; }

step "Creating a fresh Wine prefix in $prefix"
run_wine cmd /c exit 0 >/dev/null 2>&1

# npzhost in a folder of its own, with no plug-in beside it: only the
# registry can lead it to the plug-in.
tools_dir="$prefix/drive_c/npzhost"
mkdir -p "$tools_dir"
cp "$bin/npzhost.exe" "$tools_dir/"
npzhost='C:\npzhost\npzhost.exe'
plugin_path=$(run_wine winepath -w "$bin/npzomtri.dll" 2>/dev/null | tr -d '\r')
control_path=$(run_wine winepath -w "$bin/zomtridemo.dll" 2>/dev/null | tr -d '\r')
plugin_key='HKCU\Software\MozillaPlugins\@zomtri.example/npzomtri'

step "Registering the demo companion control"
show "regsvr32 /s $control_path"
run_wine regsvr32 /s "$control_path"

step "Registering the plug-in for browsers (MozillaPlugins key in HKEY_CURRENT_USER)"
show "reg add \"$plugin_key\" /v Path /t REG_SZ /d \"$plugin_path\" /f"
run_wine reg add "$plugin_key" /v Path /t REG_SZ /d "$plugin_path" /f >/dev/null

step "Allowing the demo site"
show "npzhost sites add demo.zomtri.test"
run_wine "$npzhost" sites add demo.zomtri.test
show "npzhost sites list"
run_wine "$npzhost" sites list

step "A page on www.demo.zomtri.test (allowed through its parent domain)"
allowed=(--hostname www.demo.zomtri.test getHardVersion ciraw ciraw2
         timestamp=2026-01-01T00:00:00Z timestamp call)
show "npzhost ${allowed[*]}"
run_wine "$npzhost" "${allowed[@]}"

step "A page on evil.example (refused), with the trace"
refused=(--trace --hostname evil.example getHardVersion timestamp call)
show "npzhost ${refused[*]}"
run_wine "$npzhost" "${refused[@]}"

step "The same refusal as JSON"
show "npzhost --json --hostname evil.example ciraw"
run_wine "$npzhost" --json --hostname evil.example ciraw

step "Which entry allows the page, without loading the plug-in"
show "npzhost sites check www.demo.zomtri.test"
run_wine "$npzhost" sites check www.demo.zomtri.test

# ---- npzhost page: the example page, its scripts run as a browser runs them ----
page_path=$(run_wine winepath -w "$root/examples/integration.html" 2>/dev/null | tr -d '\r')

step "The example page on www.demo.zomtri.test (allowed)"
show "npzhost page examples\\integration.html --url https://www.demo.zomtri.test/app/"
run_wine "$npzhost" page "$page_path" --url https://www.demo.zomtri.test/app/

step "The same page on evil.example (refused: the page's own message)"
show "npzhost page examples\\integration.html --url https://evil.example/"
run_wine "$npzhost" page "$page_path" --url https://evil.example/

# ---- the 64-bit plug-in, for 64-bit browsers ----
bin64=$build64/bin
if [ -f "$bin64/npzomtri.dll" ] && [ -f "$bin64/npzhost.exe" ] && [ -f "$bin64/zomtridemo.dll" ]; then
  cp "$bin64/npzhost.exe" "$tools_dir/npzhost64.exe"
  plugin64_path=$(run_wine winepath -w "$bin64/npzomtri.dll" 2>/dev/null | tr -d '\r')
  control64_path=$(run_wine winepath -w "$bin64/zomtridemo.dll" 2>/dev/null | tr -d '\r')
  plugin64_key='HKLM\Software\MozillaPlugins\@zomtri.example/npzomtri-x64'

  step "Registering the 64-bit demo control (a 64-bit plug-in creates only a 64-bit server)"
  show "regsvr32 /s $control64_path"
  run_wine regsvr32 /s "$control64_path"

  step "Registering the 64-bit plug-in for 64-bit browsers (64-bit view of HKEY_LOCAL_MACHINE)"
  show "reg add \"$plugin64_key\" /v Path /t REG_SZ /d \"$plugin64_path\" /reg:64 /f"
  run_wine reg add "$plugin64_key" /v Path /t REG_SZ /d "$plugin64_path" /reg:64 /f >/dev/null

  step "The same page through the 64-bit plug-in: npzhost hands the run to npzhost64.exe"
  show "npzhost --plugin $plugin64_path --hostname www.demo.zomtri.test getHardVersion ciraw"
  run_wine "$npzhost" --plugin "$plugin64_path" --hostname www.demo.zomtri.test getHardVersion ciraw

  step "Discovery as a 64-bit browser makes it: the 32-bit DLL is skipped"
  show "npzhost64 --trace --hostname evil.example getHardVersion"
  run_wine 'C:\npzhost\npzhost64.exe' --trace --hostname evil.example getHardVersion |
    grep -E '^(plug-in|skipped|getHardVersion)'
else
  step "The 64-bit plug-in: left out ($bin64 holds no 64-bit build)"
fi

step "Further commands in this prefix"
echo "WINEPREFIX=$prefix $root/scripts/wine-run.sh $tools_dir/npzhost.exe --help"
