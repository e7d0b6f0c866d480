#!/usr/bin/env bash
# Builds one package: wixl from npzomtri.wxs, then what wixl (0.101) cannot
# express, written into the package's tables with msibuild (msitools).
#   installer/build_msi.sh ARCH VERSION PRODUCT_CODE OUT.msi NAME=FILE...
# ARCH is x86 or x64; each NAME=FILE becomes a -D define of a file (PluginDll,
# DemoControlDll, NpzhostExe, and for x64 Plugin64Dll, DemoControl64Dll,
# Npzhost64Exe), with paths relative to the current folder (wixl takes no others).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 4 ] || { sed -n '2,7p' "${BASH_SOURCE[0]}"; exit 2; }
arch=$1 version=$2 product_code=$3 out=$4
shift 4
defines=()
for file in "$@"; do defines+=(-D "$file"); done

wixl --arch "$arch" -D Platform="$arch" -D ProductVersion="$version" -D ProductCode="$product_code" \
  "${defines[@]}" -o "$out" "$here/npzomtri.wxs"
# Each demo control only where nobody else serves its class in its registry
# view, or where this package did (the properties come from the
# RegistrySearch rows of the .wxs).
msibuild "$out" -q "UPDATE \`Component\` SET \`Condition\` = 'NOT NPZ_CLASS_SERVER OR NPZ_CLASS_OURS' WHERE \`Component\` = 'DemoControl'"
if [ "$arch" = x64 ]; then
  # wixl writes no 64-bit flag on a search: 18 is a raw value (2) in the
  # 64-bit view (16).
  msibuild "$out" -q "UPDATE \`RegLocator\` SET \`Type\` = 18 WHERE \`Signature_\` = 'ClassServer64Search' OR \`Signature_\` = 'ClassOurs64Search'"
  msibuild "$out" -q "UPDATE \`Component\` SET \`Condition\` = 'NOT NPZ_CLASS_SERVER64 OR NPZ_CLASS_OURS64' WHERE \`Component\` = 'DemoControl64'"
fi
