#!/usr/bin/env bash
# Authenticode-signs, in place, what a build ships: every DLL in the bin/
# folders of the 32-bit build and of its 64-bit tree, both npzhost.exe, and
# then the MSIs, built again first so that they pack the signed files. Builds
# stay unsigned unless this is run.
set -euo pipefail
usage='usage: scripts/sign.sh --pfx FILE [--password-env VAR] [--timestamp URL] [--build-dir DIR]

  --pfx FILE         the code-signing certificate with its private key (PKCS#12)
  --password-env VAR the name of the environment variable that holds the
                     password of FILE (never the password itself); leave it
                     out for a file without a password
  --timestamp URL    an RFC 3161 time-stamping service: the signatures stay
                     valid after the certificate expires
  --build-dir DIR    the 32-bit build folder (default: build/ beside scripts/)

Signs DIR/bin/*.dll and DIR/bin/npzhost.exe, and the same in the 64-bit tree
(the one DIR names in its NPZ_X64_BUILD cache entry, or else build-x64/
beside DIR when it is a build of the same sources); then builds
DIR/installer/*.msi (the x86 package and the x64 one) again from them and
signs them (SHA-256, with osslsigncode). All or nothing: a failure or an
interruption leaves every file as it was. docs/signing.md says how to sign
with your own certificate and how to check the result.'
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
pfx=
password_env=
timestamp=
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) echo "$usage"; exit 0 ;;
    --pfx|--password-env|--timestamp|--build-dir)
      [ $# -ge 2 ] || { echo "sign.sh: $1 needs a value (sign.sh --help)" >&2; exit 2; }
      case $1 in
        --pfx) pfx=$2 ;;
        --password-env) password_env=$2 ;;
        --timestamp) timestamp=$2 ;;
        --build-dir) build=$2 ;;
      esac
      shift ;;
    *) echo "sign.sh: unknown argument '$1' (sign.sh --help)" >&2; exit 2 ;;
  esac
  shift
done
# The password is read once, into a variable of this shell only, and its
# variable taken out of the environment before any program runs: no child
# (cmake, the compilers, wixl, msibuild) inherits it. A value that is no
# variable name may be the password itself: it is never shown.
password=
if [ -n "$password_env" ]; then
  [[ $password_env =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] ||
    { echo "sign.sh: --password-env takes the name of an environment variable (letters, digits and _), not a value; what was given is not shown, in case it is the password (sign.sh --help)" >&2; exit 2; }
  [ -n "${!password_env+set}" ] ||
    { echo "sign.sh: the environment variable $password_env (--password-env) is not set" >&2; exit 2; }
  password=${!password_env}
  unset "$password_env" 2>/dev/null ||
    { echo "sign.sh: cannot take $password_env (--password-env) out of the environment: it is read-only" >&2; exit 2; }
fi
[ -n "$pfx" ] || { echo "sign.sh: --pfx FILE is required (sign.sh --help)" >&2; exit 2; }
[ -r "$pfx" ] || { echo "sign.sh: cannot read the certificate file '$pfx'" >&2; exit 2; }
[ -f "$build/CMakeCache.txt" ] ||
  { echo "sign.sh: $build is not a build folder (run scripts/build.sh first)" >&2; exit 2; }
build=$(cd "$build" && pwd)
# Only the 32-bit tree makes the packages; the 64-bit one is found from it.
[ -d "$build/installer" ] ||
  { echo "sign.sh: $build makes no MSI (--build-dir takes the 32-bit build folder, not build-x64/)" >&2; exit 2; }
for tool in osslsigncode openssl; do
  command -v $tool >/dev/null ||
    { echo "sign.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

cache_entry() {  # BUILD_DIR NAME: the value of NAME in BUILD_DIR's CMake cache
  sed -n "/^$2:[A-Z]*=/{s///p;q}" "$1/CMakeCache.txt"
}
# The 64-bit tree: the one the 32-bit tree packs from (NPZ_X64_BUILD), or else
# build-x64/ beside it when that is a build of the same sources; none for a
# 32-bit build alone.
build64=$(cache_entry "$build" NPZ_X64_BUILD)
if [ -n "$build64" ]; then
  [ -f "$build64/CMakeCache.txt" ] ||
    { echo "sign.sh: the 64-bit tree $build64 (NPZ_X64_BUILD in $build/CMakeCache.txt) is not a build folder (run scripts/build.sh first)" >&2; exit 2; }
elif [ -f "$build/../build-x64/CMakeCache.txt" ] &&
     [ "$(cache_entry "$build/../build-x64" CMAKE_HOME_DIRECTORY)" = "$(cache_entry "$build" CMAKE_HOME_DIRECTORY)" ]; then
  build64=$build/../build-x64
fi
trees=("$build")
[ -z "$build64" ] || trees+=("$(cd "$build64" && pwd)")

# The PFX opened with the password, before anything is built or signed, so
# that a missing or wrong password is named as such (osslsigncode would say
# only "mac verify failure" for each file). The password goes through a pipe.
pfx_opens() {  # [OPENSSL_OPTION...]; openssl's message on standard output
  if [ -n "$password" ]; then
    printf '%s' "$password" | openssl pkcs12 "$@" -in "$pfx" -noout -passin stdin 2>&1
  else
    openssl pkcs12 "$@" -in "$pfx" -noout -passin pass: </dev/null 2>&1
  fi
}
pfx_refusal() {
  local answer
  answer=$(pfx_opens) && return
  # A PFX of older algorithms opens with OpenSSL 3's legacy provider.
  pfx_opens -legacy >/dev/null && return
  if grep -qi -e 'mac verify' -e 'invalid password' <<<"$answer"; then
    if [ -n "$password" ]; then
      echo "the password in $password_env (--password-env) does not open the certificate file '$pfx'"
    elif [ -n "$password_env" ]; then
      echo "the certificate file '$pfx' is protected by a password, and $password_env (--password-env) is empty"
    else
      echo "the certificate file '$pfx' is protected by a password: name the environment variable that holds it with --password-env VAR"
    fi
  else
    echo "cannot read '$pfx' as a PKCS#12 certificate file: $(head -n 1 <<<"$answer")"
  fi
}
refusal=$(pfx_refusal)
[ -z "$refusal" ] || { echo "sign.sh: $refusal" >&2; exit 2; }

# The whole run is all or nothing, the MSIs included: signed copies are made
# beside the files (FILE.signed), the files they replace are kept
# (FILE.unsigned) until the last package is signed, and a failure or an
# interruption anywhere puts every file back as it was.
staged=()     # files with a FILE.signed copy that may still exist
kept=()       # files whose original waits as FILE.unsigned
packages_rebuilt=0
done_signing=0
undo() {
  local file
  for file in "${staged[@]}"; do rm -f "$file.signed"; done
  if [ "$packages_rebuilt" = 1 ]; then rm -f "$build"/installer/*.msi; fi
  for file in "${kept[@]}"; do
    if [ -e "$file.unsigned" ]; then mv -f "$file.unsigned" "$file"; fi
  done
}
on_exit() {
  local status=$?
  [ "$done_signing" = 1 ] || undo
  exit "$status"
}
trap on_exit EXIT
trap 'echo "sign.sh: interrupted; every file is left as it was" >&2; exit 130' INT TERM HUP

# Signs FILE into OUT. The password reaches osslsigncode through a pipe from
# the shell's own printf, so it appears in no command line and no log; an
# empty one is no password.
sign_into() {
  local options=(sign -pkcs12 "$pfx" -h sha256 -n "Zomtri Plug-in")
  [ -z "$timestamp" ] || options+=(-ts "$timestamp")
  if [ -n "$password" ]; then
    printf '%s' "$password" |
      osslsigncode "${options[@]}" -readpass /dev/stdin -in "$1" -out "$2" >/dev/null
  else
    osslsigncode "${options[@]}" -in "$1" -out "$2" </dev/null >/dev/null
  fi
}

# Signs every FILE into FILE.signed; all or none, as above.
sign_copies() {
  local file
  for file in "$@"; do
    staged+=("$file")
    sign_into "$file" "$file.signed" ||
      { echo "sign.sh: could not sign $file (osslsigncode's message above)" >&2; exit 1; }
  done
}

# Puts each FILE.signed in the place of FILE, keeping FILE as FILE.unsigned.
swap_in() {
  local file
  for file in "$@"; do
    kept+=("$file")
    mv -f "$file" "$file.unsigned"
    mv -f "$file.signed" "$file"
  done
}

# What is signed must be what the builds hold now; the 64-bit tree first, as
# the x64 package packs its files.
for ((i = ${#trees[@]} - 1; i >= 0; i--)); do
  tree=${trees[i]}
  cmake --build "$tree" -j"${NPZ_JOBS:-$(nproc)}" >/dev/null ||
    { echo "sign.sh: the build in $tree failed (scripts/build.sh shows why)" >&2; exit 1; }
done

shopt -s nullglob
binaries=()
for tree in "${trees[@]}"; do
  binaries+=("$tree"/bin/*.dll "$tree/bin/npzhost.exe")
done
for file in "${binaries[@]}"; do
  [ -f "$file" ] || { echo "sign.sh: $file is missing; build first" >&2; exit 1; }
done
sign_copies "${binaries[@]}"
swap_in "${binaries[@]}"

# The packages are made again from the signed files, then signed themselves.
# The x64 package is a target of the 32-bit tree when it knows the 64-bit one.
package_targets=(npzomtri_msi)
[ -z "$(cache_entry "$build" NPZ_X64_BUILD)" ] || package_targets+=(npzomtri_msi_x64)
for file in "$build"/installer/*.msi; do
  kept+=("$file")
  mv -f "$file" "$file.unsigned"
done
packages_rebuilt=1
for target in "${package_targets[@]}"; do
  cmake --build "$build" --target "$target" >/dev/null ||
    { echo "sign.sh: building $target in $build failed" >&2; exit 1; }
done
packages=("$build"/installer/*.msi)
[ ${#packages[@]} -gt 0 ] || { echo "sign.sh: the build made no MSI in $build/installer" >&2; exit 1; }
sign_copies "${packages[@]}"
for file in "${packages[@]}"; do mv -f "$file.signed" "$file"; done

# Everything is signed: the kept originals go, uninterrupted.
trap '' INT TERM HUP
done_signing=1
for file in "${kept[@]}"; do rm -f "$file.unsigned"; done
for file in "${binaries[@]}" "${packages[@]}"; do echo "signed: $file"; done
