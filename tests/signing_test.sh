#!/usr/bin/env bash
# scripts/sign.sh in build folders of its own (tests/signing: copies of the
# built files of both trees and the installer's package rules), with
# throwaway certificates made here by openssl and a local time-stamping
# service: every DLL and npzhost of the 32-bit and the 64-bit tree and both
# MSIs signed in place, the MSIs packing the signed files, the 64-bit tree
# found from NPZ_X64_BUILD or beside the 32-bit one, the signatures checked
# by `osslsigncode verify`, the password in no command line and no output, a
# refused password or service, or a file of either tree that cannot be
# signed, leaving the files as they were, and tools/check_dll.py saying
# whether a DLL is signed.
#   tests/signing_test.sh BUILD_DIR X64_BUILD_DIR
set -uo pipefail
usage='usage: signing_test.sh BUILD_DIR X64_BUILD_DIR'
build=$(cd "${1:?$usage}" && pwd)
build64=$(cd "${2:?$usage}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check_dll() { /usr/bin/python3 "$root/tools/check_dll.py" "$@"; }

# ---- certificates: a code-signing one in a PFX with a password, the same
# without a password, another signer's, and a time-stamping authority's ----
export NPZ_TEST_PFX_PASSWORD="pfx pass $(openssl rand -hex 8)" NPZ_TEST_EMPTY=
make_certificate() {  # NAME SUBJECT EXTENDED_KEY_USAGE
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
    -keyout "$work/$1.key" -out "$work/$1.pem" \
    -addext "extendedKeyUsage=$3" -addext "keyUsage=critical,digitalSignature" >/dev/null 2>&1 ||
    { echo "FAIL: openssl could not make the certificate $1"; exit 1; }
}
make_certificate signer 'Zomtri Test Signing' codeSigning
make_certificate other 'Someone Else' codeSigning
make_certificate tsa 'Zomtri Test Time Stamps' critical,timeStamping
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" \
  -out "$work/signer.pfx" -passout env:NPZ_TEST_PFX_PASSWORD
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" \
  -out "$work/signer-open.pfx" -passout pass:

echo 01 >"$work/tsa.serial"
cat >"$work/tsa.cnf" <<EOF
[tsa]
default_tsa = test_tsa
[test_tsa]
serial = $work/tsa.serial
signer_cert = $work/tsa.pem
signer_key = $work/tsa.key
certs = $work/tsa.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
/usr/bin/python3 "$root/tests/signing/time_stamp_server.py" "$work/tsa.cnf" "$work" "$work/tsa.port" &
server=$!
# As long as the service lives, however slowly it starts.
while [ ! -f "$work/tsa.port" ] && kill -0 "$server" 2>/dev/null; do sleep 0.1; done
[ -f "$work/tsa.port" ] || { echo "FAIL: the time-stamping service did not start"; exit 1; }
time_stamps="http://127.0.0.1:$(cat "$work/tsa.port")/"

# ---- the build folders: a 32-bit one whose NPZ_X64_BUILD names a 64-bit
# one elsewhere, and a 32-bit one without NPZ_X64_BUILD with its 64-bit one
# beside it as build-x64/; and osslsigncode behind a wrapper that records
# every command line it is given and whether the password's variable reached
# it, refuses to sign the file named by NPZ_TEST_REFUSE, and waits before
# signing the file named by NPZ_TEST_STALL until the test lets it go on ----
make_folder() {  # DIR BUILT_BIN [CMAKE_OPTION...]
  cmake -S "$root/tests/signing" -B "$1" -DNPZ_BUILT_BIN="$2" "${@:3}" >/dev/null &&
    cmake --build "$1" >/dev/null ||
    { echo "FAIL: the signing test's build folder $1 could not be made"; exit 1; }
}
signing_build=$work/build
signing_x64=$work/x64
beside_build=$work/beside/build
beside_x64=$work/beside/build-x64
make_folder "$signing_x64" "$build64/bin" -DNPZ_SIGNING_X64_TREE=ON
make_folder "$signing_build" "$build/bin" -DNPZ_X64_BUILD="$signing_x64"
make_folder "$beside_x64" "$build64/bin" -DNPZ_SIGNING_X64_TREE=ON
make_folder "$beside_build" "$build/bin"
mkdir "$work/wrapped"
cat >"$work/wrapped/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/command-lines"
[ "\$1" != sign ] || printf '%s\n' "\${NPZ_TEST_PFX_PASSWORD+the password's variable}" >>"$work/inherited"
case "\$*" in
  *"-in \${NPZ_TEST_REFUSE:-/nothing/} "*) echo "osslsigncode: refused by the test" >&2; exit 1 ;;
  *"-in \${NPZ_TEST_STALL:-/nothing/} "*)
    touch "$work/stalled"
    while [ ! -e "$work/go-on" ]; do sleep 0.1; done ;;
esac
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$work/wrapped/osslsigncode"
export PATH="$work/wrapped:$PATH"

msi=$signing_build/installer/npzomtri-1.0.0.1.msi
msi64=$signing_build/installer/npzomtri-1.0.0.1-x64.msi
binaries=("$signing_build"/bin/{npzomtri.dll,zomtridemo.dll,npzhost.exe})
binaries64=("$signing_x64"/bin/{npzomtri.dll,zomtridemo.dll,npzhost.exe})
shipped=("${binaries[@]}" "${binaries64[@]}" "$msi" "$msi64")
snapshot() { for file in "${shipped[@]}"; do sha256sum "$file"; done; }

# Runs sign.sh; leaves its exit code and its output (both streams) in status, out.
sign() {
  out=$(bash "$root/scripts/sign.sh" "$@" 2>&1)
  status=$?
}

# ---- refusals: nothing is signed, nothing changes ----
# A 32-bit build folder whose 64-bit tree is gone.
mkdir -p "$work/stale/installer"
printf 'NPZ_X64_BUILD:PATH=%s\n' "$work/nowhere" >"$work/stale/CMakeCache.txt"
before=$(snapshot)
while IFS='|' read -r code message args; do
  eval "sign $args"
  [ "$status" = "$code" ] || fail "sign.sh $args: exit $status, expected $code ($out)"
  grep -qF -- "$message" <<<"$out" || fail "sign.sh $args: no [$message] in: $out"
done <<EOF_CASES
0|usage: scripts/sign.sh --pfx FILE [--password-env VAR]|--help
2|--pfx FILE is required|--build-dir "$signing_build"
2|--pfx needs a value|--pfx
2|unknown argument '--password'|--pfx "$work/signer.pfx" --password secret
2|cannot read the certificate file '$work/none.pfx'|--pfx "$work/none.pfx" --build-dir "$signing_build"
2|the environment variable NPZ_TEST_UNSET (--password-env) is not set|--pfx "$work/signer.pfx" --password-env NPZ_TEST_UNSET --build-dir "$signing_build"
2|--password-env takes the name of an environment variable (letters, digits and _), not a value; what was given is not shown|--pfx "$work/signer.pfx" --password-env '\$NPZ_TEST_PFX_PASSWORD' --build-dir "$signing_build"
2|$work is not a build folder|--pfx "$work/signer.pfx" --build-dir "$work"
2|$signing_x64 makes no MSI (--build-dir takes the 32-bit build folder, not build-x64/)|--pfx "$work/signer.pfx" --build-dir "$signing_x64"
2|the 64-bit tree $work/nowhere (NPZ_X64_BUILD in $work/stale/CMakeCache.txt) is not a build folder|--pfx "$work/signer.pfx" --build-dir "$work/stale"
2|the password in NPZ_TEST_PFX_PASSWORD (--password-env) does not open the certificate file '$work/signer-open.pfx'|--pfx "$work/signer-open.pfx" --password-env NPZ_TEST_PFX_PASSWORD --build-dir "$signing_build"
2|the certificate file '$work/signer.pfx' is protected by a password: name the environment variable that holds it with --password-env VAR|--pfx "$work/signer.pfx" --build-dir "$signing_build"
2|the certificate file '$work/signer.pfx' is protected by a password, and NPZ_TEST_EMPTY (--password-env) is empty|--pfx "$work/signer.pfx" --password-env NPZ_TEST_EMPTY --build-dir "$signing_build"
2|cannot read '$work/tsa.cnf' as a PKCS#12 certificate file|--pfx "$work/tsa.cnf" --build-dir "$signing_build"
1|could not sign $signing_build/bin/npzomtri.dll|--pfx "$work/signer.pfx" --password-env NPZ_TEST_PFX_PASSWORD --timestamp http://127.0.0.1:9/ --build-dir "$signing_build"
EOF_CASES
# A value given as the variable's name may be the password: never shown.
sign --pfx "$work/signer.pfx" --password-env 's3cret pass!' --build-dir "$signing_build"
[ "$status" = 2 ] || fail "sign.sh --password-env 's3cret pass!': exit $status, expected 2 ($out)"
grep -qF 's3cret' <<<"$out" && fail "sign.sh showed the value of --password-env: $out"
# OpenSSL's words for a missing password are not the answer.
sign --pfx "$work/signer.pfx" --build-dir "$signing_build"
grep -qi 'mac verify' <<<"$out" && fail "sign.sh without a password says: $out"
# The last file of the 64-bit tree refused: the 32-bit tree's, signed by then,
# are not replaced either.
NPZ_TEST_REFUSE=$signing_x64/bin/npzhost.exe sign --pfx "$work/signer.pfx" \
  --password-env NPZ_TEST_PFX_PASSWORD --build-dir "$signing_build"
[ "$status" = 1 ] || fail "sign.sh with $signing_x64/bin/npzhost.exe refused: exit $status, expected 1 ($out)"
grep -qF -- "could not sign $signing_x64/bin/npzhost.exe" <<<"$out" ||
  fail "sign.sh with $signing_x64/bin/npzhost.exe refused: no [could not sign] in: $out"
[ "$(snapshot)" = "$before" ] || fail "a refused signing changed the files: $(snapshot)"
no_copies_left() {  # WHAT
  local copies
  copies=$(ls "$signing_build"/bin/*.signed "$signing_x64"/bin/*.signed "$signing_build"/bin/*.unsigned \
    "$signing_x64"/bin/*.unsigned "$signing_build"/installer/*.signed "$signing_build"/installer/*.unsigned 2>/dev/null)
  [ -z "$copies" ] || fail "$1 left copies behind: $copies"
}
no_copies_left "a refused signing"
# A package refused at the end, after every binary was signed and the
# packages rebuilt from them: all or nothing, so the binaries are unsigned
# again and the packages the ones of before.
NPZ_TEST_REFUSE=$msi64 sign --pfx "$work/signer.pfx" --password-env NPZ_TEST_PFX_PASSWORD \
  --build-dir "$signing_build"
[ "$status" = 1 ] || fail "sign.sh with $msi64 refused: exit $status, expected 1 ($out)"
grep -qF -- "could not sign $msi64" <<<"$out" || fail "sign.sh with $msi64 refused: no [could not sign] in: $out"
[ "$(snapshot)" = "$before" ] || fail "a refused package left the files changed: $(snapshot)"
no_copies_left "a refused package"
# Interrupted while signing a binary and while signing a package: every file
# as it was, no copy left.
for stall in "${binaries64[2]}" "$msi64"; do
  rm -f "$work/stalled" "$work/go-on"
  NPZ_TEST_STALL=$stall bash "$root/scripts/sign.sh" --pfx "$work/signer.pfx" \
    --password-env NPZ_TEST_PFX_PASSWORD --build-dir "$signing_build" >"$work/interrupted" 2>&1 &
  signer=$!
  while [ ! -e "$work/stalled" ] && kill -0 "$signer" 2>/dev/null; do sleep 0.1; done
  kill -TERM "$signer"
  touch "$work/go-on"
  wait "$signer"
  status=$?
  [ "$status" = 130 ] || fail "sign.sh interrupted at $stall: exit $status, expected 130 ($(cat "$work/interrupted"))"
  grep -qF 'sign.sh: interrupted; every file is left as it was' "$work/interrupted" ||
    fail "sign.sh interrupted at $stall says: $(cat "$work/interrupted")"
  [ "$(snapshot)" = "$before" ] || fail "sign.sh interrupted at $stall changed the files: $(snapshot)"
  no_copies_left "sign.sh interrupted at $stall"
done

# ---- signed with a time stamp ----
verify() {  # FILE [osslsigncode verify option...]
  local file=$1
  shift
  osslsigncode verify "$@" -in "$file" 2>&1
}
# The signature of FILE as openssl prints it: its signer's certificate and
# the object ids of its attributes. Its unsigned attributes hold an RFC 3161
# time stamp (1.3.6.1.4.1.311.3.3.1) and further, nested signatures
# (1.3.6.1.4.1.311.2.4.1).
signature_of() {
  rm -f "$work/signature.pem"
  osslsigncode extract-signature -pem -in "$1" -out "$work/signature.pem" >/dev/null 2>&1 &&
    openssl pkcs7 -in "$work/signature.pem" -print_certs -noout &&
    openssl pkcs7 -in "$work/signature.pem" -print | grep -o '([0-9.]*)'
}
time_stamp='(1.3.6.1.4.1.311.3.3.1)'
nested_signature='(1.3.6.1.4.1.311.2.4.1)'
rm -f "$work/inherited"
sign --pfx "$work/signer.pfx" --password-env NPZ_TEST_PFX_PASSWORD --timestamp "$time_stamps" \
  --build-dir "$signing_build"
[ "$status" = 0 ] || fail "sign.sh with a time stamp: exit $status ($out)"
# The variable named was taken out of the environment before anything ran:
# no child inherits it.
[ -s "$work/inherited" ] || fail "osslsigncode's environment was not recorded"
grep -qF "the password's variable" "$work/inherited" &&
  fail "the password's variable reached osslsigncode's environment"
for file in "${shipped[@]}"; do
  grep -qxF "signed: $file" <<<"$out" || fail "sign.sh did not report signing $file: $out"
  answer=$(verify "$file" -CAfile "$work/signer.pem" -TSA-CAfile "$work/tsa.pem")
  status=$?
  [ "$status" = 0 ] || fail "osslsigncode verify $file: exit $status: $answer"
  signature=$(signature_of "$file")
  for line in 'subject=CN = Zomtri Test Signing' "$time_stamp"; do
    grep -qxF -- "$line" <<<"$signature" || fail "the signature of $file has no [$line]: $signature"
  done
  # Another signer's certificate does not vouch for it.
  verify "$file" -CAfile "$work/other.pem" -TSA-CAfile "$work/tsa.pem" >/dev/null &&
    fail "osslsigncode verify $file accepted the signature against another signer's certificate"
done
# Each package holds the signed files, not the ones it was first built from
# (the x64 one packs both npzomtri.dll, in folders of their own: compared by
# content, not by name).
packs_signed() {  # MSI FILE...
  local package=$1 file packed
  shift
  rm -rf "$work/extracted"
  msiextract -C "$work/extracted" "$package" >/dev/null || { fail "msiextract could not open $package"; return; }
  packed=$(find "$work/extracted" -type f -exec sha256sum {} + | cut -d' ' -f1)
  for file in "$@"; do
    grep -qxF "$(sha256sum <"$file" | cut -d' ' -f1)" <<<"$packed" ||
      fail "$package packs no copy of the signed $file: $(cd "$work/extracted" && find . -type f -exec sha256sum {} +)"
  done
}
packs_signed "$msi" "${binaries[@]}"
packs_signed "$msi64" "${binaries[@]}" "${binaries64[@]}"

# ---- signed again, from a PFX without a password (named by an empty
# variable) and without a time stamp: the signature is replaced, not added ----
NPZ_TEST_EMPTY_PASSWORD= sign --pfx "$work/signer-open.pfx" --password-env NPZ_TEST_EMPTY_PASSWORD \
  --build-dir "$signing_build"
[ "$status" = 0 ] || fail "sign.sh without a password: exit $status ($out)"
for file in "${shipped[@]}"; do
  answer=$(verify "$file" -CAfile "$work/signer.pem")
  status=$?
  [ "$status" = 0 ] || fail "osslsigncode verify $file after signing again: exit $status: $answer"
  signature=$(signature_of "$file")
  grep -qxF -- "$nested_signature" <<<"$signature" &&
    fail "signing $file again added a signature instead of replacing it: $signature"
  grep -qxF -- "$time_stamp" <<<"$signature" &&
    fail "$file signed without --timestamp has a time stamp: $signature"
done

# ---- a 32-bit build folder without NPZ_X64_BUILD: the 64-bit tree beside it
# (build-x64/, of the same sources) is signed too; its only package is the
# x86 one ----
beside=("$beside_build"/bin/{npzomtri.dll,zomtridemo.dll,npzhost.exe}
        "$beside_x64"/bin/{npzomtri.dll,zomtridemo.dll,npzhost.exe}
        "$beside_build/installer/npzomtri-1.0.0.1.msi")
sign --pfx "$work/signer-open.pfx" --build-dir "$beside_build"
[ "$status" = 0 ] || fail "sign.sh with build-x64/ beside the build: exit $status ($out)"
for file in "${beside[@]}"; do
  grep -qxF "signed: $file" <<<"$out" || fail "sign.sh did not report signing $file: $out"
  answer=$(verify "$file" -CAfile "$work/signer.pem")
  status=$?
  [ "$status" = 0 ] || fail "osslsigncode verify $file (build-x64/ beside the build): exit $status: $answer"
done
packs_signed "${beside[6]}" "${beside[@]:0:3}"
made=$(ls "$beside_build/installer/"*.msi)
[ "$made" = "${beside[6]}" ] || fail "a build without NPZ_X64_BUILD made the packages [$made]"

# ---- the password is in no command line and no output ----
grep -qF -- "$NPZ_TEST_PFX_PASSWORD" "$work/command-lines" &&
  fail "the password appears on an osslsigncode command line"
grep -qF -- '-readpass /dev/stdin' "$work/command-lines" ||
  fail "osslsigncode was not given the password through its input: $(cat "$work/command-lines")"

# ---- tools/check_dll.py: signed or not, and a damaged certificate table ----
signed_dll=$signing_build/bin/npzomtri.dll
# The build under test may be signed itself: the unsigned file is made here.
osslsigncode remove-signature -in "$signed_dll" -out "$work/unsigned.dll" >/dev/null ||
  fail "osslsigncode could not remove the signature of $signed_dll"
cp "$signed_dll" "$work/appended.dll"
printf 'trailing' >>"$work/appended.dll"
# The first WIN_CERTIFICATE's type (the 16-bit word after its length and
# revision) made 0x0001, X.509 instead of PKCS#7 signed data.
cp "$signed_dll" "$work/retyped.dll"
table=$(/usr/bin/python3 -c "import pefile,sys; print(pefile.PE(sys.argv[1], fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress)" "$signed_dll")
printf '\001\000' | dd of="$work/retyped.dll" bs=1 seek=$((table + 6)) conv=notrunc status=none
while IFS='|' read -r code line file option; do
  answer=$(check_dll $option "$file")
  status=$?
  [ "$status" = "$code" ] || fail "check_dll.py $option $file: exit $status, expected $code: $answer"
  grep -qF -- "$line" <<<"$answer" || fail "check_dll.py $option $file: no [$line] in: $answer"
done <<EOF_CASES
0|signature: Authenticode, 1 PKCS#7 signed-data entry in a|$signed_dll|
0|signature: Authenticode, 1 PKCS#7 signed-data entry in a|$signed_dll|--require-signature
0|signature: none (unsigned)|$work/unsigned.dll|
1|FAIL: the file is not signed (--require-signature)|$work/unsigned.dll|--require-signature
1|FAIL: certificate table at $table of|$work/appended.dll|
1|type 0x0001, expected revision 0x0200 type 0x0002 (PKCS#7 signed data)|$work/retyped.dll|
EOF_CASES

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "signing: all checks passed"
