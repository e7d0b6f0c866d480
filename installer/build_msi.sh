#!/usr/bin/env bash
# Builds the package: wixl from npzomtri.wxs, then what wixl (0.101) cannot
# express, written into the package's tables with msibuild (msitools).
#   installer/build_msi.sh VERSION PRODUCT_CODE PLUGIN_DLL DEMO_CONTROL_DLL NPZHOST_EXE OUT.msi
# The three files are paths relative to the current folder (wixl takes no others).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# = 6 ] || { sed -n '2,6p' "${BASH_SOURCE[0]}"; exit 2; }
version=$1 product_code=$2 plugin=$3 demo=$4 npzhost=$5 out=$6

wixl --arch x86 -D ProductVersion="$version" -D ProductCode="$product_code" \
  -D PluginDll="$plugin" -D DemoControlDll="$demo" -D NpzhostExe="$npzhost" \
  -o "$out" "$here/npzomtri.wxs"
# The demo control only where nobody else serves its class, or where this
# package did (the properties come from the RegistrySearch rows of the .wxs).
msibuild "$out" -q "UPDATE \`Component\` SET \`Condition\` = 'NOT NPZ_CLASS_SERVER OR NPZ_CLASS_OURS' WHERE \`Component\` = 'DemoControl'"
