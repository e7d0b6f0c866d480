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
# The major upgrade keeps the features the replaced package had installed
# (msidbUpgradeAttributesMigrateFeatures, 1, beside IncludeMinimum, 256), so
# that ADDLOCAL=ALL given to one package holds for the next, the other
# architecture's included. Attributes is part of the table's key: the row
# is written again.
upgrade_code=$(msiinfo export "$out" Property | sed -n 's/^UpgradeCode\t//p' | tr -d '\r')
msibuild "$out" -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'NPZ_OTHER_FOUND'" \
  -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '0.0.0.0', 257, 'NPZ_OTHER_FOUND')"
# The demo control's feature comes up selected when the package being
# replaced had installed it, the other architecture's included (its
# InstalledBy mark in either view): the migration of that feature where the
# installer runs no MigrateFeatureStates, as Wine's does not.
msibuild "$out" -q "CREATE TABLE \`Condition\` (\`Feature_\` CHAR(38) NOT NULL, \`Level\` SHORT NOT NULL, \`Condition\` CHAR(255) PRIMARY KEY \`Feature_\`, \`Level\`)" \
  -q "INSERT INTO \`Condition\` (\`Feature_\`, \`Level\`, \`Condition\`) VALUES ('DemoControl', 1, 'NPZ_CLASS_OURS OR NPZ_CLASS_OURS64')"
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
