#!/usr/bin/env bash
# Makes the Windows release from a finished Windows build (cmake --build --preset win):
#   release.sh [--build DIR] [--out DIR] [--download-base URL]
# into OUT (default: BUILD/release):
#   corvane-ambrel-VERSION-x64.msi          the per-user installer
#   corvane-ambrel-VERSION.cdx.json         the bill of materials (CycloneDX JSON)
#   THIRD-PARTY-NOTICES.txt                 the licence notices (also installed beside the programs)
#   SHA256SUMS                              the SHA-256 of each of the three files above
#   winget/                                 the winget manifest of the MSI
#   SIZES.txt                               the programs' sizes and their largest parts
#
# The winget manifest names the MSI's address, DOWNLOAD-BASE/VERSION/NAME: give the real one with
# --download-base; the default is a placeholder that says it is one.
#
# Signing (Authenticode, with osslsigncode): ambrel.exe and ambrelctl.exe are signed before they
# are packed, the MSI after. It happens when a certificate is given, in the environment:
#   AMBREL_SIGN_PKCS12          the PKCS#12 file of the code-signing certificate and its key
#   AMBREL_SIGN_PASSWORD_FILE   a file holding its password, or
#   AMBREL_SIGN_PASSWORD        the password itself
#   AMBREL_SIGN_TIMESTAMP_URL   a time-stamp server (RFC 3161), if wanted
# The password never appears on a command line (where any user of the machine could read it).
# Without a certificate the release is unsigned, and says so.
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

signing=no
if [ -n "${AMBREL_SIGN_PKCS12:-}" ]; then
  [ -f "$AMBREL_SIGN_PKCS12" ] || die "the certificate $AMBREL_SIGN_PKCS12 is not there"
  if [ -n "${AMBREL_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$AMBREL_SIGN_PASSWORD_FILE" ] || die "the password file $AMBREL_SIGN_PASSWORD_FILE cannot be read"
  elif [ -z "${AMBREL_SIGN_PASSWORD+set}" ]; then
    die "a certificate without its password: set AMBREL_SIGN_PASSWORD_FILE or AMBREL_SIGN_PASSWORD"
  fi
  command -v osslsigncode >/dev/null || die "osslsigncode is missing: run scripts/install-deps.sh"
  signing=yes
fi

# sign IN OUT: Authenticode signature with the given certificate, SHA-256.
sign() {
  local args=(sign -pkcs12 "$AMBREL_SIGN_PKCS12" -h sha256 -n "Corvane Ambrel" -in "$1" -out "$2")
  if [ -n "${AMBREL_SIGN_TIMESTAMP_URL:-}" ]; then
    args+=(-ts "$AMBREL_SIGN_TIMESTAMP_URL")
  fi
  if [ -n "${AMBREL_SIGN_PASSWORD_FILE:-}" ]; then
    osslsigncode "${args[@]}" -readpass "$AMBREL_SIGN_PASSWORD_FILE" >/dev/null
  else
    # Handed over through a pipe, never an argument.
    osslsigncode "${args[@]}" -readpass /dev/stdin >/dev/null <<<"$AMBREL_SIGN_PASSWORD"
  fi || die "osslsigncode could not sign $(basename "$2")"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
"$packaging/stage.sh" "$stage" "$build/ambrel.exe" "$build/ambrelctl.exe" "$loader"
sizes=$(python3 "$packaging/release_files.py" sizes "$stage/ambrel.exe=$build/ambrel.exe.map" \
          "$stage/ambrelctl.exe=$build/ambrelctl.exe.map")
if [ $signing = yes ]; then
  for exe in ambrel.exe ambrelctl.exe; do
    sign "$stage/$exe" "$work/$exe"
    mv "$work/$exe" "$stage/$exe"
  done
fi

rm -rf "$out"
mkdir -p "$out"
msi_name=corvane-ambrel-$version-x64.msi
sbom_name=corvane-ambrel-$version.cdx.json
"$packaging/pack-msi.sh" "$work/$msi_name" "$stage" "$version"
if [ $signing = yes ]; then
  sign "$work/$msi_name" "$out/$msi_name"
else
  cp "$work/$msi_name" "$out/$msi_name"
fi
cp "$stage/THIRD-PARTY-NOTICES.txt" "$out/"
python3 "$packaging/release_files.py" sbom "$out/$sbom_name" --version "$version" \
  --epoch "$SOURCE_DATE_EPOCH" --build "$build" \
  "$stage/ambrel.exe" "$stage/ambrelctl.exe" "$stage/WebView2Loader.dll"
python3 "$packaging/release_files.py" winget "$out/winget" --version "$version" \
  --msi "$out/$msi_name" --url "$download_base/$version/$msi_name" \
  --product-code "$("$packaging/product-code.sh" "$version")"
(cd "$out" && sha256sum "$msi_name" "$sbom_name" THIRD-PARTY-NOTICES.txt >SHA256SUMS)
printf '%s\n' "$sizes" >"$out/SIZES.txt"

echo "$sizes"
say "release $version in $out"
sed 's/^/  /' "$out/SHA256SUMS"
if [ "$download_base" = https://example.invalid/corvane-ambrel ]; then
  say "the winget manifest names a placeholder address: give --download-base for a real release"
fi
if [ $signing = yes ]; then
  say "signed ambrel.exe, ambrelctl.exe and $msi_name with $(basename "$AMBREL_SIGN_PKCS12")"
else
  say "UNSIGNED: no certificate was given (AMBREL_SIGN_PKCS12), so ambrel.exe, ambrelctl.exe" \
      "and the MSI carry no signature; Windows will warn whoever runs them"
fi
