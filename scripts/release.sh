#!/usr/bin/env bash
# Makes the Windows release from a finished Windows build (cmake --build --preset win):
#   release.sh [--build DIR] [--out DIR] [--download-base URL]
# into OUT (default: BUILD/release):
#   corvane-ambrel-VERSION-x64.msi          the per-user installer
#   corvane-ambrel-VERSION.cdx.json         the bill of materials (CycloneDX JSON)
#   THIRD-PARTY-NOTICES.txt                 the licence notices (also installed beside the programs)
#   Detect-AmbrelBlock.ps1, Remediate-AmbrelBlock.ps1
#                                           the Intune Remediations scripts (deploy/intune/)
#   SHA256SUMS                              the SHA-256 of each of the files above
#   winget/                                 the winget manifest of the MSI
#   SIZES.txt                               the programs' sizes and their largest parts
# VERSION is the programs' own (project(VERSION)): every file above says the one their version
# resources say. The release is made aside and takes OUT's place only once it is whole, so a
# release that fails leaves OUT as it was. OUT must be an earlier release, an empty folder or
# none, and never the checkout or the build folder or a folder holding them: anything else is
# refused (exit 2) before the build is looked at.
#
# The winget manifest names the MSI's address, DOWNLOAD-BASE/VERSION/NAME: give the real one with
# --download-base; the default is a placeholder that says it is one.
#
# Signing (Authenticode, with osslsigncode): ambrel.exe and ambrelctl.exe are signed before they
# are packed, the MSI after. It happens when a certificate is given, in the environment:
#   AMBREL_SIGN_PKCS12          the PKCS#12 file of the code-signing certificate and its key
#   AMBREL_SIGN_PASSWORD_FILE   a file holding its password, or
#   AMBREL_SIGN_PASSWORD        the password itself
#   AMBREL_SIGN_CA              the CA certificates (PEM) the signatures must verify against; by
#                               default the chain the PKCS#12 file carries (the certificate
#                               itself when it carries none)
#   AMBREL_SIGN_TIMESTAMP_URL   a time-stamp server (RFC 3161); without one the signatures die
#                               with the certificate, and the release says so on its last line
#   AMBREL_SIGN_TIMESTAMP_CA    the time-stamp server's CA certificates (PEM) to verify its stamp
#                               against (else osslsigncode's own default, the system's bundle)
# A certificate that has expired, is not valid yet or is not for code signing is refused before
# anything is signed, and each signed file must verify against the CA before it is packed or
# shipped. The password never appears on a command line, nor in the environment of any program
# this script starts (which any process of the same user can read): it is taken out of the
# environment first and handed over in a file only this user can read, removed at the end.
# Without a certificate the release is unsigned, and says so.

# Before anything else runs: no child of this script inherits the password.
sign_password=${AMBREL_SIGN_PASSWORD-}
sign_password_given=${AMBREL_SIGN_PASSWORD+yes}
unset AMBREL_SIGN_PASSWORD
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
packaging=$repo/backend/packaging
build=$repo/build-win
out=
download_base=https://example.invalid/corvane-ambrel

while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --download-base) download_base=$2; shift 2 ;;
    *) echo "release.sh: unknown argument \"$1\" (--build DIR, --out DIR, --download-base URL)" >&2
       exit 2 ;;
  esac
done
build=$(realpath "$build")
out=$(realpath -m "${out:-$build/release}")
say() { echo "release.sh: $*"; }
die() { echo "release.sh: $*" >&2; exit 1; }

# OUT is removed and made again, so it may only be an earlier release (its SHA256SUMS names
# this program's MSI), an empty folder or none; never the checkout or the build folder, nor a
# folder that holds either.
refuse_out() { echo "release.sh: REFUSED: --out $out $*; nothing was removed" >&2; exit 2; }
holds() { [ "$1" = / ] || case $2/ in "$1"/*) return 0 ;; *) return 1 ;; esac; }
earlier_release() {
  [ -f "$1/SHA256SUMS" ] && grep -Eq '^[0-9a-f]{64}  corvane-ambrel-[^ /]+-x64\.msi$' "$1/SHA256SUMS"
}
holds "$out" "$(realpath "$repo")" && refuse_out "holds the checkout $(realpath "$repo")"
holds "$out" "$build" && refuse_out "holds the build folder $build"
if [ -e "$out" ]; then
  [ -d "$out" ] || refuse_out "is not a folder"
  # A folder that cannot be listed counts as one that is not empty.
  [ -z "$(ls -A "$out" 2>/dev/null || echo unlisted)" ] || earlier_release "$out" ||
    refuse_out "is not empty and not an earlier release (no SHA256SUMS naming a corvane-ambrel MSI)"
fi

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ -f "$build/CMakeCache.txt" ] || die "$build is not a configured build folder"
version=$(cache_value AMBREL_PACKAGE_VERSION)
sdk=$(cache_value AMBREL_WEBVIEW2_SDK)
[ -n "$version" ] || die "$build is not a Windows build with the WebView2 window (no package version)"
loader=$sdk/build/native/x64/WebView2Loader.dll
for f in "$build/ambrel.exe" "$build/ambrelctl.exe" "$build/ambrel.exe.map" \
         "$build/ambrelctl.exe.map" "$loader"; do
  [ -f "$f" ] || die "$f is missing: build the Windows programs first (cmake --build --preset win)"
done
SOURCE_DATE_EPOCH=$("$packaging/source-date-epoch.sh")
export SOURCE_DATE_EPOCH

# Nothing ships that the bill of materials does not name.
python3 "$packaging/release_files.py" check-maps "$build/ambrel.exe.map" "$build/ambrelctl.exe.map" ||
  die "the programs link in something the bill of materials does not name"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

signing=no
if [ -n "${AMBREL_SIGN_PKCS12:-}" ]; then
  p12=$AMBREL_SIGN_PKCS12
  cert_name=$(basename "$p12")
  [ -f "$p12" ] || die "the certificate $p12 is not there"
  if [ -n "${AMBREL_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$AMBREL_SIGN_PASSWORD_FILE" ] || die "the password file $AMBREL_SIGN_PASSWORD_FILE cannot be read"
    password_file=$AMBREL_SIGN_PASSWORD_FILE
  elif [ "$sign_password_given" = yes ]; then
    # Readable by this user alone, in a folder only this user can enter (mktemp -d), removed
    # with it.
    password_file=$work/password
    (umask 077 && printf '%s\n' "$sign_password" >"$password_file")
  else
    die "a certificate without its password: set AMBREL_SIGN_PASSWORD_FILE or AMBREL_SIGN_PASSWORD"
  fi
  sign_password=
  command -v osslsigncode >/dev/null || die "osslsigncode is missing: run scripts/install-deps.sh"
  command -v openssl >/dev/null || die "openssl is missing: run scripts/install-deps.sh"
  signing=yes
fi

# The certificate is judged before anything is signed: Windows takes no signature by a
# certificate that has expired, is not valid yet, or is not meant for code signing.
if [ $signing = yes ]; then
  cert=$work/certificate.pem
  openssl pkcs12 -in "$p12" -passin "file:$password_file" -nokeys -clcerts -out "$cert" \
    2>"$work/openssl.err" ||
    die "cannot open the certificate $cert_name with the password given ($(head -1 "$work/openssl.err"))"
  grep -q 'BEGIN CERTIFICATE' "$cert" || die "$cert_name holds no certificate for its key"
  subject=$(openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 | sed 's/^subject= *//')
  not_before=$(openssl x509 -in "$cert" -noout -startdate | sed 's/^notBefore=//')
  not_after=$(openssl x509 -in "$cert" -noout -enddate | sed 's/^notAfter=//')
  [ "$(date -d "$not_before" +%s)" -le "$(date +%s)" ] ||
    die "REFUSED: the certificate $cert_name ($subject) is not valid yet: it is valid from" \
        "$not_before; nothing was signed"
  openssl x509 -in "$cert" -noout -checkend 0 >/dev/null ||
    die "REFUSED: the certificate $cert_name ($subject) has expired: it was valid until" \
        "$not_after; nothing was signed"
  # "X509v3 Extended Key Usage:" and then the usages, e.g. "Code Signing, Time Stamping".
  usage=$(openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | tail -n +2 |
          sed 's/^ *//' || true)
  tr ',' '\n' <<<"$usage" | sed 's/^ *//' | grep -qx 'Code Signing' ||
    die "REFUSED: the certificate $cert_name ($subject) is not for code signing: its extended" \
        "key usage is ${usage:-not given}, without Code Signing; nothing was signed"
  ca=$work/ca.pem
  if [ -n "${AMBREL_SIGN_CA:-}" ]; then
    cp "$AMBREL_SIGN_CA" "$ca" || die "the CA file $AMBREL_SIGN_CA cannot be read"
  else
    openssl pkcs12 -in "$p12" -passin "file:$password_file" -nokeys -cacerts -out "$ca" \
      2>/dev/null || die "cannot read the certificate chain of $cert_name"
    grep -q 'BEGIN CERTIFICATE' "$ca" || cp "$cert" "$ca"
  fi
fi

# sign IN OUT: Authenticode signature with the given certificate, SHA-256; OUT must verify
# against the CA, or the release stops here.
sign() {
  local args=(sign -pkcs12 "$p12" -readpass "$password_file" -h sha256 -n "Corvane Ambrel"
              -in "$1" -out "$2")
  if [ -n "${AMBREL_SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$AMBREL_SIGN_TIMESTAMP_URL")
  fi
  osslsigncode "${args[@]}" >"$work/osslsigncode.out" 2>&1 ||
    die "osslsigncode could not sign $(basename "$2"): $(grep . "$work/osslsigncode.out" | tail -1)"
  local check=(verify -CAfile "$ca" -ignore-cdp -in "$2")
  if [ -n "${AMBREL_SIGN_TIMESTAMP_CA:-}" ]; then
    check+=(-TSA-CAfile "$AMBREL_SIGN_TIMESTAMP_CA")
  fi
  osslsigncode "${check[@]}" >"$work/osslsigncode.out" 2>&1 ||
    die "the signature of $(basename "$2") does not verify against the chain of $cert_name:" \
        "$(grep -i -m1 -e error -e failed "$work/osslsigncode.out" || tail -1 "$work/osslsigncode.out")"
  # osslsigncode passes a signature whose time stamp fails; a stamp that does not verify keeps
  # nothing alive after the certificate expires.
  if [ -n "${AMBREL_SIGN_TIMESTAMP_URL:-}" ] &&
     ! grep -q '^Timestamp Server Signature verification: ok' "$work/osslsigncode.out"; then
    die "the time stamp of $(basename "$2") from $AMBREL_SIGN_TIMESTAMP_URL does not verify" \
        "(give the time-stamp server's CA in AMBREL_SIGN_TIMESTAMP_CA):" \
        "$(grep -m1 -e 'Verify error' -e 'Timestamp.*failed' "$work/osslsigncode.out" || true)"
  fi
}

stage=$work/stage
"$packaging/stage.sh" "$stage" "$version" "$build/ambrel.exe" "$build/ambrelctl.exe" "$loader"
sizes=$(python3 "$packaging/release_files.py" sizes "$stage/ambrel.exe=$build/ambrel.exe.map" \
          "$stage/ambrelctl.exe=$build/ambrelctl.exe.map")
if [ $signing = yes ]; then
  for exe in ambrel.exe ambrelctl.exe; do
    sign "$stage/$exe" "$work/$exe"
    mv "$work/$exe" "$stage/$exe"
  done
fi

release=$work/release
mkdir "$release"
msi_name=corvane-ambrel-$version-x64.msi
sbom_name=corvane-ambrel-$version.cdx.json
"$packaging/pack-msi.sh" "$work/$msi_name" "$stage" "$version"
if [ $signing = yes ]; then
  sign "$work/$msi_name" "$release/$msi_name"
else
  cp "$work/$msi_name" "$release/$msi_name"
fi
cp "$stage/THIRD-PARTY-NOTICES.txt" "$release/"
intune_scripts=(Detect-AmbrelBlock.ps1 Remediate-AmbrelBlock.ps1)
for script in "${intune_scripts[@]}"; do cp "$repo/deploy/intune/$script" "$release/"; done
python3 "$packaging/release_files.py" sbom "$release/$sbom_name" --version "$version" \
  --epoch "$SOURCE_DATE_EPOCH" --build "$build" \
  "$stage/ambrel.exe" "$stage/ambrelctl.exe" "$stage/WebView2Loader.dll"
python3 "$packaging/release_files.py" winget "$release/winget" --version "$version" \
  --msi "$release/$msi_name" --url "$download_base/$version/$msi_name" \
  --product-code "$("$packaging/product-code.sh" "$version")"
(cd "$release" &&
  sha256sum "$msi_name" "$sbom_name" THIRD-PARTY-NOTICES.txt "${intune_scripts[@]}" >SHA256SUMS)
printf '%s\n' "$sizes" >"$release/SIZES.txt"

# The whole release, in place of the one before.
rm -rf "$out"
mkdir -p "$(dirname "$out")"
cp -R "$release" "$out"

echo "$sizes"
say "release $version in $out"
sed 's/^/  /' "$out/SHA256SUMS"
if [ "$download_base" = https://example.invalid/corvane-ambrel ]; then
  say "the winget manifest names a placeholder address: give --download-base for a real release"
fi
if [ $signing = no ]; then
  say "UNSIGNED: no certificate was given (AMBREL_SIGN_PKCS12), so ambrel.exe, ambrelctl.exe" \
      "and the MSI carry no signature; Windows will warn whoever runs them"
  exit 0
fi
say "signed ambrel.exe, ambrelctl.exe and $msi_name with $cert_name ($subject, valid until" \
    "$not_after); each signature verifies against its chain"
if [ -n "${AMBREL_SIGN_TIMESTAMP_URL:-}" ]; then
  say "time-stamped by $AMBREL_SIGN_TIMESTAMP_URL: the signatures stay valid after the" \
      "certificate expires"
else
  say "NOT TIME-STAMPED: no AMBREL_SIGN_TIMESTAMP_URL was given, so the signatures will not" \
      "verify after the certificate expires ($not_after)"
fi
