#!/usr/bin/env bash
# The per-user MSI in a fresh Wine prefix: msiexec installs ambrelctl.exe and README.txt into
# %LOCALAPPDATA%\Programs\Corvane Ambrel, the installed program runs an administrator's
# session, and msiexec /x removes the files and the folder but leaves the policy values.
# Prints the session as a transcript.
# Usage: msi_install_test.sh WINE_RUN MSI PREFIX
set -uo pipefail
wine_run=$1 msi=$2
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
shown wine msiexec /i "$(windows_path "$msi")" /qn
[ "$status" -eq 0 ] || fail "msiexec /i exited $status"

local_app_data=$("$wine_run" cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
folder=$("$wine_run" winepath -u "$local_app_data\\Programs\\Corvane Ambrel" 2>/dev/null | tr -d '\r')
[ -n "$folder" ] || fail "winepath could not place %LOCALAPPDATA%"
ctl=$folder/ambrelctl.exe
[ -f "$ctl" ] || fail "ambrelctl.exe is not in $folder"
[ -f "$folder/README.txt" ] || fail "README.txt is not in $folder"
grep -q 'ambrelctl unblock' "$folder/README.txt" || fail "README.txt does not say how to undo"

shown wine "$ctl" --version
[ "$out" = "ambrelctl 1.0.0" ] || fail "the installed ambrelctl.exe --version printed '$out'"

# The administrator's session.
deep_key='HKCU\Software\Microsoft\Office\16.0\Common\Privacy'
shown wine "$ctl" block deep
[ "$status" -eq 0 ] || fail "block deep exited $status"
shown wine "$ctl" check deep
[ "$status" -eq 0 ] || fail "check deep after block deep exited $status"
shown wine reg delete "$deep_key" /v UserContentDisabled /f
shown wine "$ctl" check deep
[ "$status" -eq 1 ] || fail "check deep after reg delete exited $status"
grep -q -F 'row 11: Software\Microsoft\Office\16.0\Common\Privacy | UserContentDisabled | expected REG_DWORD 2 | found absent' <<<"$out" ||
  fail "check deep does not name row 11"
shown wine "$ctl" export none "$(windows_path "$work/none.reg")"
[ "$status" -eq 0 ] || fail "export none exited $status"
shown wine reg import "$(windows_path "$work/none.reg")"
[ "$status" -eq 0 ] || fail "reg import exited $status"
shown wine "$ctl" check none
[ "$status" -eq 0 ] || fail "check none after reg import exited $status"

# Uninstalling leaves the policy values as they are.
shown wine "$ctl" block deep
shown wine msiexec /x "$(windows_path "$msi")" /qn
[ "$status" -eq 0 ] || fail "msiexec /x exited $status"
[ ! -e "$folder" ] || fail "after uninstall $folder still holds: $(ls -A "$folder")"
shown wine reg query "$deep_key" /v UserContentDisabled
grep -q 'UserContentDisabled *REG_DWORD *0x2' <<<"$out" || fail "uninstall took a policy value away"

if [ "$failures" -ne 0 ]; then
  echo "msi_install: $failures failure(s)" >&2
  exit 1
fi
echo "msi_install: all checks passed"
