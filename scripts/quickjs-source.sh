#!/usr/bin/env bash
# Fetches the source of the JavaScript engine the page runner is built with:
# Debian 13's quickjs source package, through a source list of this script's
# own (the machine's package lists stay as they are), checked by apt against
# Debian's archive keys and unpacked with Debian's patches by dpkg-source into
# NPZ_QUICKJS_DIR (default /usr/local/src/quickjs). Does nothing when that
# folder already holds this release. Needs root or sudo to write there.
set -euo pipefail
release=2025.04.26-1
version=2025-04-26
target=${NPZ_QUICKJS_DIR:-/usr/local/src/quickjs}

if [ -f "$target/VERSION" ] && [ "$(cat "$target/VERSION")" = "$version" ]; then
  exit 0
fi
as_root() {
  if [ "$(id -u)" -eq 0 ] || [ -w "$(dirname "$target")" ]; then "$@"; else sudo "$@"; fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian trixie main" > "$work/sources.list"
apt_options=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
             -o APT::Sandbox::User=root -qq)
echo "fetching the quickjs $release source package"
apt-get "${apt_options[@]}" update
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "quickjs=$release" >/dev/null)
# apt has checked the files against the archive's signed index; dpkg-source
# checks them against the .dsc and only warns that it lacks the uploader's key.
if ! unpacked=$(cd "$work" && dpkg-source -x "quickjs_$release.dsc" quickjs 2>&1); then
  echo "$unpacked" >&2
  exit 1
fi
if [ "$(cat "$work/quickjs/VERSION")" != "$version" ]; then
  echo "quickjs-source.sh: the package holds release $(cat "$work/quickjs/VERSION"), not $version" >&2
  exit 1
fi
as_root rm -rf "$target"
as_root mkdir -p "$(dirname "$target")"
as_root cp -r "$work/quickjs" "$target"
