#!/usr/bin/env bash
# The per-user MSI in a fresh Wine prefix: the package installs ambrel.exe, WebView2Loader.dll,
# ambrelctl.exe, README.txt and THIRD-PARTY-NOTICES.txt into %LOCALAPPDATA%\Programs\Corvane Ambrel
# with a Start-menu shortcut to the program, registers an uninstall entry like other programs'
# (its version, publisher, address, folder, no Modify or Repair) and the four key-path values of
# its components under HKCU\Software\Corvane\Ambrel; the installed ambrelctl runs an
# administrator's session; a higher version upgrades it in place; msiexec /x removes the files,
# the shortcut, the folder and the key-path values but leaves the policy values. The package
# also replaces, in place, the two released before it: 1.0.1 (today's layout) and the early
# 1.0.0 that held ambrelctl.exe alone (EARLY_WXS, its layout, with a product code of its own);
# and 1.0.1 is refused over it. Every other package is made here from the same staged files,
# with the release's own packing. Prints the session as a transcript.
# Usage: msi_install_test.sh WINE_RUN MSI PREFIX PACK_MSI STAGE VERSION EARLY_WXS
#   STAGE: the folder the package was built from; VERSION: the package's version.
set -uo pipefail
wine_run=$1 msi=$2 pack_msi=$4 stage=$5 version=$6 early_wxs=$7
export WINEPREFIX=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
finish() { wineserver -k >/dev/null 2>&1 </dev/null || true; }
trap finish EXIT

rm -rf "$WINEPREFIX"
work=$WINEPREFIX-work
rm -rf "$work" && mkdir -p "$work"

# shown COMMAND...: runs it, prints it and its output as a session would, sets $status, $out.
shown() {
  echo "> $*"
  "$@" >"$work/output" 2>&1
  status=$?
  out=$(tr -d '\r' <"$work/output")
  [ -n "$out" ] && printf '%s\n' "$out"
  echo "[exit $status]"
}
wine() { "$wine_run" "$@"; }

[ -f "$msi" ] || { echo "FAIL: no package at $msi" >&2; exit 1; }
# The next patch version, packed from the same files as the package.
IFS=. read -r major minor patch <<<"$version"
higher_version=$major.$minor.$((patch + 1))
higher=$work/corvane-ambrel-$higher_version-x64.msi
"$pack_msi" "$higher" "$stage" "$higher_version" ||
  { echo "FAIL: the higher version could not be packed" >&2; exit 1; }
product_code_of() { msiinfo export "$1" Property | sed -n 's/^ProductCode\t//p' | tr -d '\r'; }
product_code=$(product_code_of "$msi")
higher_code=$(product_code_of "$higher")
# The two packages released before this one.
released=$work/corvane-ambrel-1.0.1-x64.msi
"$pack_msi" "$released" "$stage" 1.0.1 || { echo "FAIL: 1.0.1 could not be packed" >&2; exit 1; }
early=$work/corvane-ambrel-1.0.0-x64.msi
(cd "$stage" && TZ=UTC wixl -a x64 -D Version=1.0.0 -o "$early" "$early_wxs") ||
  { echo "FAIL: the early 1.0.0 could not be packed" >&2; exit 1; }
released_code=$(product_code_of "$released")
early_code=$(product_code_of "$early")
[ -n "$product_code" ] && [ "$product_code" != "$higher_code" ] ||
  fail "the two versions' product codes are '$product_code' and '$higher_code'"
# The installer's own record of per-user products keeps the version as 0xMMmmpppp.
version_dword() { IFS=. read -r a b c <<<"$1"; printf '0x%x' $(((a << 24) | (b << 16) | c)); }
# Windows keeps a per-user product's uninstall entry under HKCU, Wine under HKLM: either.
# uninstall_entry CODE [ARGS...]: reg query of the entry where it is, sets $status and $out.
uninstall_entry() {
  local code=$1
  shift
  for root in HKCU HKLM; do
    shown wine reg query "$root\Software\Microsoft\Windows\CurrentVersion\Uninstall\\$code" "$@"
    [ "$status" -eq 0 ] && return
  done
}

local_app_data=$("$wine_run" cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
folder=$("$wine_run" winepath -u "$local_app_data\\Programs\\Corvane Ambrel" 2>/dev/null | tr -d '\r')
[ -n "$folder" ] || fail "winepath could not place %LOCALAPPDATA%"
app_data=$("$wine_run" cmd /c 'echo %APPDATA%' | tr -d '\r')
shortcut=$("$wine_run" winepath -u "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane Ambrel.lnk" 2>/dev/null | tr -d '\r')
ctl=$folder/ambrelctl.exe

# products: the Corvane Ambrel products registered for this user, as "NAME VERSION" lines.
products() {
  shown wine reg query 'HKCU\Software\Microsoft\Installer\Products' /s
  installed=$(grep -c 'ProductName *REG_SZ *Corvane Ambrel' <<<"$out")
}
# apps_entries: how many entries Apps & features shows for Corvane Ambrel, in $entries.
apps_entries() {
  local root listing=''
  for root in HKCU HKLM; do
    "$wine_run" reg query "$root\Software\Microsoft\Windows\CurrentVersion\Uninstall" /s >"$work/apps" 2>&1
    listing+=$(tr -d '\r' <"$work/apps")$'\n'
  done
  entries=$(grep -cE '^ +DisplayName +REG_SZ +Corvane Ambrel$' <<<"$listing")
  echo "Apps & features: $entries entries named Corvane Ambrel"
}
# replaces OLD_MSI OLD_VERSION OLD_CODE WHAT: OLD installed, then this package over it: one
# installation left, this version's, OLD's uninstall entry gone, the programs this version's.
replaces() {
  local old=$1 old_version=$2 old_code=$3 what=$4
  shown wine msiexec /i "$(windows_path "$old")" /qn
  [ "$status" -eq 0 ] || fail "msiexec /i of $what exited $status"
  uninstall_entry "$old_code" /v DisplayVersion
  grep -qE "DisplayVersion +REG_SZ +$old_version\$" <<<"$out" || fail "$what has no uninstall entry"
  apps_entries
  [ "$entries" -eq 1 ] || fail "with $what installed, Apps & features shows $entries entries"
  shown wine msiexec /i "$(windows_path "$msi")" /qn
  [ "$status" -eq 0 ] || fail "msiexec /i of $version over $what exited $status"
  products
  [ "$installed" -eq 1 ] || fail "over $what, $installed installations are registered, not 1"
  grep -q "Version *REG_DWORD *$(version_dword "$version")\$" <<<"$out" ||
    fail "over $what, the registered version is not $version"
  uninstall_entry "$old_code"
  [ "$status" -ne 0 ] || fail "the uninstall entry of $what is still there after $version"
  uninstall_entry "$product_code" /v DisplayVersion
  grep -qE "DisplayVersion +REG_SZ +$version\$" <<<"$out" || fail "over $what, no uninstall entry of $version"
  apps_entries
  [ "$entries" -eq 1 ] || fail "over $what, Apps & features shows $entries entries, not 1"
  shown wine "$ctl" --version
  [ "$out" = "ambrelctl $version" ] || fail "over $what, ambrelctl.exe --version printed '$out'"
  [ -f "$folder/ambrel.exe" ] || fail "over $what, ambrel.exe is not installed"
}

# The early 1.0.0 (ambrelctl.exe alone) and its own product code.
[ -n "$early_code" ] && [ "$early_code" != "$product_code" ] ||
  fail "the early 1.0.0's product code is '$early_code'"
replaces "$early" 1.0.0 "$early_code" "the early 1.0.0"
for file in ambrel.exe WebView2Loader.dll ambrelctl.exe README.txt THIRD-PARTY-NOTICES.txt; do
  [ -f "$folder/$file" ] || fail "$file is not in $folder"
done
grep -q 'Microsoft Corporation' "$folder/THIRD-PARTY-NOTICES.txt" ||
  fail "THIRD-PARTY-NOTICES.txt does not carry the WebView2 loader's notice"
grep -q 'ambrelctl unblock' "$folder/README.txt" || fail "README.txt does not say how to undo"
# Its detection example blocks on "not in force" (1) alone, never on 2 or 3 as || would.
grep -q 'if errorlevel 1 if not errorlevel 2 .*block deep' "$folder/README.txt" &&
  ! grep -q -- '--quiet ||' "$folder/README.txt" ||
  fail "README.txt's detection example does not block on exit 1 alone"
grep -q 'WebView2 Runtime' "$folder/README.txt" || fail "README.txt does not name the runtime"
[ "$(head -1 "$folder/README.txt" | tr -d '\r')" = "Corvane Ambrel $version for Windows" ] ||
  fail "the installed README.txt begins '$(head -1 "$folder/README.txt")', not version $version"
products
[ "$installed" -eq 1 ] || fail "$installed installations are registered, not 1"
grep -q "Version *REG_DWORD *$(version_dword "$version")\$" <<<"$out" ||
  fail "the registered version is not $version"
grep -qE '^ +ProductIcon +REG_SZ +.*\\AmbrelIcon\.ico$' <<<"$out" ||
  fail "the product is registered without its icon (ARPPRODUCTICON)"

# The uninstall entry (Apps & features) is like other programs'.
uninstall_entry "$product_code"
[ "$status" -eq 0 ] || fail "no uninstall entry $product_code"
win_folder="$local_app_data\Programs\Corvane Ambrel\\"
for row in "DisplayName|REG_SZ|Corvane Ambrel" "DisplayVersion|REG_SZ|$version" \
           "Publisher|REG_SZ|Corvane" "HelpLink|REG_SZ|https://corvane.com/" \
           "URLInfoAbout|REG_SZ|https://corvane.com/" "NoModify|REG_DWORD|0x1" \
           "NoRepair|REG_DWORD|0x1" "InstallLocation|REG_SZ|$win_folder"; do
  IFS='|' read -r name type data <<<"$row"
  line=$(grep -E "^ +$name +$type +" <<<"$out" | sed -E "s/^ +$name +$type +//")
  [ "$(tr 'A-Z' 'a-z' <<<"$line")" = "$(tr 'A-Z' 'a-z' <<<"$data")" ] ||
    fail "the uninstall entry's $name is '$line', not '$data'"
done

# The components' key paths: four values of the installer's own, and nothing else there.
shown wine reg query 'HKCU\Software\Corvane\Ambrel'
[ "$(grep -cE '^ +(ProgramsFolder|InstallFolder|Program|StartMenuShortcut) +REG_' <<<"$out")" -eq 4 ] ||
  fail "HKCU\Software\Corvane\Ambrel does not hold the four key-path values"
[ "$(grep -cE '^ +[A-Za-z]+ +REG_' <<<"$out")" -eq 4 ] ||
  fail "HKCU\Software\Corvane\Ambrel holds more than the four key-path values"

# The shortcut names the installed program (the link keeps the target's path).
[ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
target=$(python3 - "$shortcut" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
texts = re.findall(rb"[ -~]{6,}", data) + [t.decode("utf-16-le").encode() for t in
                                           re.findall(rb"(?:[ -~]\x00){6,}", data)]
paths = [t.decode() for t in texts if t.lower().endswith(b"\\ambrel.exe")]
print(max(paths, key=len, default=""))
PY
)
echo "shortcut -> $target"
[ "$(tr 'A-Z' 'a-z' <<<"$target")" = "$(tr 'A-Z' 'a-z' <<<"$local_app_data\Programs\Corvane Ambrel\ambrel.exe")" ] ||
  fail "the shortcut points at '$target', not the installed ambrel.exe"

shown wine "$ctl" --version
[ "$out" = "ambrelctl $version" ] || fail "the installed ambrelctl.exe --version printed '$out'"

# The administrator's session.
deep_key='HKCU\Software\Microsoft\Office\16.0\Common\Privacy'
shown wine "$ctl" block deep
[ "$status" -eq 0 ] || fail "block deep exited $status"
shown wine "$ctl" check deep
[ "$status" -eq 0 ] || fail "check deep after block deep exited $status"
shown wine reg delete "$deep_key" /v UserContentDisabled /f
shown wine "$ctl" check deep --strict
[ "$status" -eq 1 ] || fail "check deep --strict after reg delete exited $status"
grep -q -F 'row 11: Software\Microsoft\Office\16.0\Common\Privacy | UserContentDisabled | expected REG_DWORD 2 | found absent' <<<"$out" ||
  fail "check deep does not name row 11"
shown wine "$ctl" export none "$(windows_path "$work/none.reg")"
[ "$status" -eq 0 ] || fail "export none exited $status"
shown wine reg import "$(windows_path "$work/none.reg")"
[ "$status" -eq 0 ] || fail "reg import exited $status"
shown wine "$ctl" check none
[ "$status" -eq 0 ] || fail "check none after reg import exited $status"

# A higher version replaces the package in place: one installation left, at the higher version.
shown wine msiexec /i "$(windows_path "$higher")" /qn
[ "$status" -eq 0 ] || fail "msiexec /i of $higher_version exited $status"
products
[ "$installed" -eq 1 ] || fail "after the upgrade $installed installations are registered, not 1"
grep -q "Version *REG_DWORD *$(version_dword "$higher_version")\$" <<<"$out" ||
  fail "the registered version after the upgrade is not $higher_version"
uninstall_entry "$product_code"
[ "$status" -ne 0 ] || fail "the uninstall entry of $version is still there after the upgrade"
uninstall_entry "$higher_code" /v DisplayVersion
grep -qE "DisplayVersion +REG_SZ +$higher_version\$" <<<"$out" ||
  fail "the uninstall entry of $higher_version is missing"
for file in ambrel.exe WebView2Loader.dll ambrelctl.exe README.txt THIRD-PARTY-NOTICES.txt; do
  [ -f "$folder/$file" ] || fail "after the upgrade $file is not in $folder"
done
shown wine "$ctl" check none
[ "$status" -eq 0 ] || fail "check none after the upgrade exited $status: the upgrade touched a policy value"

# Uninstalling leaves the policy values as they are, and takes the key-path values away.
shown wine "$ctl" block deep
shown wine msiexec /x "$(windows_path "$higher")" /qn
[ "$status" -eq 0 ] || fail "msiexec /x exited $status"
[ ! -e "$folder" ] || fail "after uninstall $folder still holds: $(ls -A "$folder")"
[ ! -e "$shortcut" ] || fail "after uninstall the Start-menu shortcut is still there"
shown wine reg query "$deep_key" /v UserContentDisabled
grep -q 'UserContentDisabled *REG_DWORD *0x2' <<<"$out" || fail "uninstall took a policy value away"
shown wine reg query 'HKCU\Software\Corvane\Ambrel'
grep -qE '^ +[A-Za-z]+ +REG_' <<<"$out" && fail "after uninstall HKCU\Software\Corvane\Ambrel still holds values"

# 1.0.1, the package released last, is replaced in place too; and once this version is
# installed, 1.0.1 is refused as a downgrade and changes nothing.
replaces "$released" 1.0.1 "$released_code" "1.0.1"
shown wine msiexec /i "$(windows_path "$released")" /qn
# 1603, a fatal error; under Wine the Unix exit status keeps its low byte, 67.
[ "$status" -eq 1603 ] || [ "$status" -eq 67 ] || fail "msiexec /i of 1.0.1 over $version exited $status, not 1603"
products
[ "$installed" -eq 1 ] && grep -q "Version *REG_DWORD *$(version_dword "$version")\$" <<<"$out" ||
  fail "1.0.1 refused over $version left $installed installations, or another version"
shown wine msiexec /x "$(windows_path "$msi")" /qn
[ "$status" -eq 0 ] || fail "msiexec /x of $version after 1.0.1 exited $status"
[ ! -e "$folder" ] || fail "after the last uninstall $folder still holds: $(ls -A "$folder")"

if [ "$failures" -ne 0 ]; then
  echo "msi_install: $failures failure(s)" >&2
  exit 1
fi
echo "msi_install: all checks passed"
