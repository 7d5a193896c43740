#!/usr/bin/env bash
# What ambrelctl.exe tells beside the values, on the real registry API under Wine, in a prefix
# of the test's own: the Click-to-Run configuration planted in HKLM with reg.exe for each
# channel Microsoft documents, for an identifier it does not know, for a configuration without
# values, for none and for one that cannot be read; status's lines and status --json's members
# for each, and the exits of status and check, which none of it changes. Then a program
# EXCEL.EXE started in the prefix and stopped: status, block, unblock and import say that Excel
# must be restarted while it runs, and the general line once it has stopped. Last, audit on a
# value under the Cloud Policy key, a key read-only to the user and a key the user may not read.
# Usage: wine_office_test.sh WINE_RUN AMBRELCTL_EXE EXCEL_EXE KEY_GUARD_EXE WORK_DIR
set -uo pipefail
wine_run=$1 ctl=$2 excel=$3 guard=$4 work=$5
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX=$work/prefix

# run ARGS...: ambrelctl.exe; sets $status, $out and $err (line ends as Unix ones).
run() {
  "$wine_run" "$ctl" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(tr -d '\r' <"$work/out") err=$(tr -d '\r' <"$work/err")
}
expect() {
  local want=$1; shift
  run "$@"
  [ "$status" -eq "$want" ] || fail "ambrelctl $*: exit $status, expected $want; $out $err"
}
has() { grep -q -F -e "$2" <<<"$1" || fail "$3: lacks '$2' in: $1"; }
lacks() { ! grep -q -F -e "$2" <<<"$1" || fail "$3: has '$2' in: $1"; }
reg() { "$wine_run" reg "$@" >/dev/null 2>&1; }

config='HKLM\SOFTWARE\Microsoft\Office\ClickToRun\Configuration'
cdn='http://officecdn.microsoft.com/pr'
version=16.0.17928.20114
general='Restart Excel for the change to take effect.'
running_status='Excel is running: restart Excel for a change to take effect.'
running_change='Excel is running: restart Excel for the change to take effect.'

excel_pid=
stop_excel() {
  [ -n "$excel_pid" ] || return 0
  : >"$work/stop"
  wait "$excel_pid" || fail "EXCEL.EXE ended with $?"
  excel_pid=
}
finish() {
  stop_excel
  "$wine_run" "$guard" allow "$config" >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1
}
trap finish EXIT

# plant [NAME VALUE]...: the configuration key holds exactly these values (none: no key).
plant() {
  reg delete "$config" /f
  while [ "$#" -ge 2 ]; do
    reg add "$config" /v "$1" /t REG_SZ /d "$2" /f || fail "reg add $1"
    shift 2
  done
}

# office_case NAME LINE JSON: status exits 0 with the line LINE, status --json exits 0 with the
# office object JSON, and check none exits 0 as on any machine without a block.
office_case() {
  local name=$1 line=$2 json=$3
  expect 0 status
  has "$out" "$line" "status, $name"
  lacks "$out" "Excel is running" "status, $name"
  expect 0 status --json
  has "$out" "\"inForce\":\"none\",\"office\":$json,\"excelRunning\":false}" "status --json, $name"
  expect 0 check none
}

# 1. Each channel Microsoft documents, by the address in CDNBaseUrl: its name, and whether
# Microsoft offers Copilot there. Identifier | name | Copilot offered.
channels=(
  '5440fd1f-7ecb-4221-8110-145efaa6372f|Beta Channel|true'
  '64256afe-f5d9-4f86-8936-8840a6a4f5be|Current Channel (Preview)|true'
  '492350f6-3a01-4f97-b9c0-c7c6ddf67d60|Current Channel|true'
  '55336b82-a18d-4dd6-b5f6-9e5095c314a6|Monthly Enterprise Channel|true'
  'b8f9b850-328d-4355-9145-c59439a0c4cf|Semi-Annual Enterprise Channel (Preview)|false'
  '7ffbc6bf-bc32-4f92-8982-f9dd17fd3114|Semi-Annual Enterprise Channel|false'
)
for entry in "${channels[@]}"; do
  IFS='|' read -r id name copilot <<<"$entry"
  plant VersionToReport "$version" ProductReleaseIds O365ProPlusRetail,VisioProRetail \
    CDNBaseUrl "$cdn/$id"
  line="Office update channel: $name"
  [ "$copilot" = true ] || line="$line: Microsoft offers no Copilot on this channel"
  office_case "$name" "$line" "{\"found\":\"clickToRun\",\"version\":\"$version\",\"products\":[\"O365ProPlusRetail\",\"VisioProRetail\"],\"channel\":\"$name\",\"channelId\":\"$cdn/$id\",\"channelFrom\":\"CDNBaseUrl\",\"copilotOffered\":$copilot}"
  run status
  has "$out" "Office version (Click-to-Run): $version" "status, $name"
  has "$out" "Office products: O365ProPlusRetail, VisioProRetail" "status, $name"
  [ "$(grep -c 'Copilot on this channel' <<<"$out")" -eq "$([ "$copilot" = true ] && echo 0 || echo 1)" ] ||
    fail "status, $name: the Copilot line is not as the channel asks: $out"
done

# 2. The channel assigned (UpdateChannel) before the one installed from (CDNBaseUrl), its
# identifier in any case and in braces; an identifier no channel has, shown as it is; a
# configuration without values; no configuration.
plant CDNBaseUrl "$cdn/7ffbc6bf-bc32-4f92-8982-f9dd17fd3114" \
  UpdateChannel '{492350F6-3A01-4F97-B9C0-C7C6DDF67D60}'
office_case "assigned" "Office update channel: Current Channel" \
  '{"found":"clickToRun","version":null,"products":null,"channel":"Current Channel","channelId":"{492350F6-3A01-4F97-B9C0-C7C6DDF67D60}","channelFrom":"UpdateChannel","copilotOffered":true}'
unknown="$cdn/00000000-1111-2222-3333-444444444444"
plant VersionToReport "$version" CDNBaseUrl "$unknown"
office_case "unknown" "Office update channel: $unknown (a channel ambrelctl does not know)" \
  "{\"found\":\"clickToRun\",\"version\":\"$version\",\"products\":null,\"channel\":null,\"channelId\":\"$unknown\",\"channelFrom\":\"CDNBaseUrl\",\"copilotOffered\":null}"
plant Platform x64
office_case "no values" "Office products: not recorded" \
  '{"found":"clickToRun","version":null,"products":null,"channel":null,"channelId":null,"channelFrom":null,"copilotOffered":null}'
run status
has "$out" "Office version (Click-to-Run): not recorded" "status, no values"
has "$out" "Office update channel: not recorded" "status, no values"
plant
office_case "no Office" "Microsoft 365 Apps not found: the values are for Office 16.0 Click-to-Run" \
  '{"found":"notFound","version":null,"products":null,"channel":null,"channelId":null,"channelFrom":null,"copilotOffered":null}'
run status
[ "$(grep -c '^Office\|^Microsoft 365' <<<"$out")" -eq 1 ] || fail "status without Office: more than one line: $out"

# 3. A configuration this user may not read: one line, the exits as ever.
plant VersionToReport "$version"
"$wine_run" "$guard" deny "$config" || fail "key_guard deny $config"
if reg query "$config"; then fail "reg query $config was not refused: the key is not denied"; fi
office_case "unreadable" "Office: the Click-to-Run configuration could not be read (access denied, error 5)" \
  '{"found":"unreadable","error":5,"version":null,"products":null,"channel":null,"channelId":null,"channelFrom":null,"copilotOffered":null}'
"$wine_run" "$guard" allow "$config" || fail "key_guard allow $config"

# 4. Excel runs: a program of its name in this prefix, which ends when the file stop exists.
plant VersionToReport "$version" ProductReleaseIds O365ProPlusRetail \
  CDNBaseUrl "$cdn/492350f6-3a01-4f97-b9c0-c7c6ddf67d60"
rm -f "$work/ready" "$work/stop"
"$wine_run" "$excel" "$(windows_path "$work/ready")" "$(windows_path "$work/stop")" \
  >/dev/null 2>&1 &
excel_pid=$!
for ((i = 0; i < 1200; i++)); do
  [ -e "$work/ready" ] && break
  sleep 0.1
done
[ -e "$work/ready" ] || fail "EXCEL.EXE did not start"
expect 0 status
has "$out" "Office update channel: Current Channel" "status with Excel"
has "$out" "$running_status" "status with Excel"
expect 0 status --json
has "$out" '"copilotOffered":true},"excelRunning":true}' "status --json with Excel"
expect 0 block deep
has "$out" "$running_change" "block deep with Excel"
lacks "$out" "$general" "block deep with Excel"
expect 0 export deep "$(windows_path "$work/deep.reg")"
expect 0 unblock
has "$out" "$running_change" "unblock with Excel"
lacks "$out" "$general" "unblock with Excel"
expect 0 import "$(windows_path "$work/deep.reg")"
has "$out" "$running_change" "import with Excel"
lacks "$out" "$general" "import with Excel"
expect 0 check deep
stop_excel
expect 0 status
lacks "$out" "Excel is running" "status after Excel"
expect 0 status --json
has "$out" '"excelRunning":false}' "status --json after Excel"
expect 0 unblock
has "$out" "$general" "unblock after Excel"
lacks "$out" "Excel is running" "unblock after Excel"

# 5. audit: who holds each value. Row 2 under the Cloud Policy key, set as Cloud Policy sets
# it; row 1's key read-only (proven by reg.exe); row 6's key unreadable to the user.
officeai='Software\Policies\Microsoft\office\16.0\common\officeai'
options='Software\Microsoft\Office\16.0\Excel\Options'
reg add 'HKCU\Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot' /v CopilotPinning \
  /t REG_DWORD /d 1 /f || fail "reg add row 2"
reg add "HKCU\\$options" /v EnableCopilot /t REG_DWORD /d 1 /f || fail "reg add row 6"
"$wine_run" "$guard" readonly "$officeai" || fail "key_guard readonly $officeai"
if reg add "HKCU\\$officeai" /v AmbrelProbe /t REG_DWORD /d 1 /f; then
  fail "reg add under $officeai was not refused: the key is not read-only"
fi
"$wine_run" "$guard" deny "$options" || fail "key_guard deny $options"
expect 3 audit
row() { grep "^$1\. " <<<"$out"; }
has "$(row 1)" '| found absent | not blocking | read-only to you: only an administrator or a policy can set it' "audit row 1"
has "$(row 2)" '| found REG_DWORD 1 | not blocking | under the Cloud Policy key: where Cloud Policy applies to you, its service rewrites this key at each refresh, so a change made here does not last' "audit row 2"
has "$(row 6)" "| found unreadable (access denied, error 5) | not blocking | unreadable: the key's permissions do not let you read it (access denied, error 5), so what it holds cannot be told" "audit row 6"
lacks "$(row 6)" 'read-only to you' "audit row 6"
[ "$(row 4)" = '4. Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office | Microsoft.Office.HelpPaneHost | expected REG_SZ "false" | found absent | not blocking' ] ||
  fail "audit row 4 is marked: $(row 4)"
expect 3 audit --json
held=$(python3 -c 'import json, sys; print(" ".join(v["heldBy"] for v in json.load(sys.stdin)["values"]))' <<<"$out")
[ "$held" = "readOnly cloudPolicy cloudPolicy user user unreadable user user user user user user" ] ||
  fail "audit --json heldBy: $held"
"$wine_run" "$guard" allow "$options" || fail "key_guard allow $options"
"$wine_run" "$guard" allow "$officeai" || fail "key_guard allow $officeai"

if [ "$failures" -ne 0 ]; then
  echo "wine_office: $failures failure(s)" >&2
  exit 1
fi
echo "wine_office: all checks passed"
