#!/usr/bin/env bash
# Installs the cross toolchain, Wine, the test libraries and the signing
# tools (osslsigncode, openssl) and the checkers of the page runner's reports
# (xmllint, tap-parser), clang with libFuzzer for the fuzz target on Debian 12,
# fetches the source of the page runner's JavaScript engine (quickjs-source.sh), then the copies of jQuery
# the page runner's tests run (from npm, into tests/pages/vendor/, which git
# ignores: they are never committed or shipped).
# Does nothing for what is already there; needs root or sudo for what is missing.
set -euo pipefail

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 googletest python3-pefile
          wixl msitools cmake make libcli11-dev nlohmann-json3-dev node-domino dpkg-dev osslsigncode openssl
          libxml2-utils node-tap-parser clang-14 libclang-rt-14-dev gcc g++)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$root/scripts/quickjs-source.sh"

# npm comes with some builds of Node.js, in Debian's own package otherwise.
if ! command -v npm >/dev/null; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
# The jQuery releases the page runner's tests run, each its package's dist files.
vendor="$root/tests/pages/vendor"
for version in 1.12.4 3.7.1; do
  [ -f "$vendor/jquery-$version/jquery.js" ] && [ -f "$vendor/jquery-$version/jquery.min.js" ] && continue
  mkdir -p "$vendor/jquery-$version"
  unpacked=$(mktemp -d)
  (cd "$unpacked" && npm pack --silent "jquery@$version" >/dev/null && tar -xzf "jquery-$version.tgz")
  cp "$unpacked/package/dist/jquery.js" "$unpacked/package/dist/jquery.min.js" "$vendor/jquery-$version/"
  rm -rf "$unpacked"
done
