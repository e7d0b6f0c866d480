#!/usr/bin/env bash
# scripts/sign.sh in a build folder of its own (tests/signing: copies of the
# built files and the installer's package rule), with throwaway certificates
# made here by openssl and a local time-stamping service: every DLL, npzhost
# and the MSI signed in place, the MSI packing the signed files, the
# signatures checked by `osslsigncode verify`, the password in no command
# line and no output, a refused password or service leaving the files as
# they were, and tools/check_dll.py saying whether a DLL is signed.
#   tests/signing_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: signing_test.sh BUILD_DIR}" && pwd)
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
export NPZ_TEST_PFX_PASSWORD="pfx pass $(openssl rand -hex 8)"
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
for _ in $(seq 50); do [ -f "$work/tsa.port" ] && break; sleep 0.1; done
[ -f "$work/tsa.port" ] || { echo "FAIL: the time-stamping service did not start"; exit 1; }
time_stamps="http://127.0.0.1:$(cat "$work/tsa.port")/"

# ---- the build folder, and osslsigncode behind a wrapper that records
# every command line it is given ----
signing_build=$work/build
cmake -S "$root/tests/signing" -B "$signing_build" -DNPZ_BUILT_BIN="$build/bin" >/dev/null &&
  cmake --build "$signing_build" >/dev/null ||
  { echo "FAIL: the signing test's build folder could not be made"; exit 1; }
mkdir "$work/wrapped"
cat >"$work/wrapped/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/command-lines"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$work/wrapped/osslsigncode"
export PATH="$work/wrapped:$PATH"

msi=$signing_build/installer/npzomtri-1.0.0.1.msi
shipped=("$signing_build/bin/npzomtri.dll" "$signing_build/bin/zomtridemo.dll"
         "$signing_build/bin/npzhost.exe" "$msi")
snapshot() { for file in "${shipped[@]}"; do sha256sum "$file"; done; }

# Runs sign.sh; leaves its exit code and its output (both streams) in status, out.
sign() {
  out=$(bash "$root/scripts/sign.sh" "$@" 2>&1)
  status=$?
}

# ---- refusals: nothing is signed, nothing changes ----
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
2|--password-env takes the name of a variable, not '\$NPZ_TEST_PFX_PASSWORD'|--pfx "$work/signer.pfx" --password-env '\$NPZ_TEST_PFX_PASSWORD' --build-dir "$signing_build"
2|$work is not a build folder|--pfx "$work/signer.pfx" --build-dir "$work"
1|could not sign $signing_build/bin/npzomtri.dll|--pfx "$work/signer-open.pfx" --password-env NPZ_TEST_PFX_PASSWORD --build-dir "$signing_build"
1|could not sign $signing_build/bin/npzomtri.dll|--pfx "$work/signer.pfx" --build-dir "$signing_build"
1|could not sign $signing_build/bin/npzomtri.dll|--pfx "$work/signer.pfx" --password-env NPZ_TEST_PFX_PASSWORD --timestamp http://127.0.0.1:9/ --build-dir "$signing_build"
EOF_CASES
[ "$(snapshot)" = "$before" ] || fail "a refused signing changed the files: $(snapshot)"
ls "$signing_build"/bin/*.signed >/dev/null 2>&1 && fail "a refused signing left copies behind"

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
sign --pfx "$work/signer.pfx" --password-env NPZ_TEST_PFX_PASSWORD --timestamp "$time_stamps" \
  --build-dir "$signing_build"
[ "$status" = 0 ] || fail "sign.sh with a time stamp: exit $status ($out)"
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
# The package holds the signed files, not the ones it was first built from.
msiextract -C "$work/extracted" "$msi" >/dev/null || fail "msiextract could not open $msi"
for name in npzomtri.dll zomtridemo.dll npzhost.exe; do
  packed=$(find "$work/extracted" -name "$name" -print -quit)
  cmp -s "$packed" "$signing_build/bin/$name" ||
    fail "the MSI packs a $name that is not the signed one (${packed:-not found})"
done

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
