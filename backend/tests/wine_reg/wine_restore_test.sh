#!/usr/bin/env bash
# export current and import on the real registry API under Wine, with Wine's own reg.exe as
# the independent oracle: for each prior state of the twelve values (planted by reg import),
# export current, block deep, then import (ours, and reg.exe's) must give back exactly what
# reg.exe and audit saw before. A file naming a thirteenth value changes nothing.
# Usage: wine_restore_test.sh WINE_RUN AMBRELCTL_EXE WORK_DIR
set -uo pipefail
wine_run=$1 ctl=$2 work=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ctl() { "$wine_run" "$ctl" "$@" | tr -d '\r'; }
reg() { "$wine_run" reg "$@" | tr -d '\r'; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
rm -rf "$work" && mkdir -p "$work"

keys=(
  'Software\Policies\Microsoft\office\16.0\common\officeai'
  'Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot'
  'Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot'
  'Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office'
  'Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office'
  'Software\Microsoft\Office\16.0\Excel\Options'
  'Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\excel'
  'Software\Microsoft\Office\Common'
  'Software\Policies\Microsoft\office\16.0\common\privacy'
  'Software\Policies\Microsoft\office\common\clienttelemetry'
  'Software\Microsoft\Office\16.0\Common\Privacy'
  'Software\Microsoft\Office\Common\ClientTelemetry'
)
names=(TurnOffCallout CopilotPinning PinningStateforCopilotApp Microsoft.Office.HelpPaneHost
  Microsoft.Office.UnifiedCopilotUX EnableCopilot Microsoft.Office.Excel.Copilot DisableCopilot
  usercontentdisabled sendtelemetry UserContentDisabled SendTelemetry)

# Prior states: the .reg data of each of the twelve rows, "-" for absent.
absent=(- - - - - - - - - - - -)
blocking=(dword:00000001 dword:00000000 dword:00000000 '"false"' '"false"' dword:00000000
  '"false"' dword:00000001 dword:00000002 dword:00000003 dword:00000002 dword:00000003)
other=(dword:00000007 dword:00000005 dword:00000009 '"true"' '"True "' dword:00000001
  '"yes"' dword:00000000 dword:00000001 dword:00000000 dword:00000004 dword:00000001)
wrong_type=('"1"' 'hex(b):00,00,00,00,00,00,00,00' 'hex(5):00,00,00,00'
  'hex(7):66,00,61,00,6c,00,73,00,65,00,00,00,00,00' 'hex(2):25,00,58,00,25,00,00,00'
  '"0"' 'dword:00000000' 'hex:01' 'hex(0):' '"3"' 'hex(4):02,00,00,00,00,00,00,00'
  'hex(1):41,00,0a,00,42,00,00,00')
mix=(- dword:00000000 '"0"' '"false"' - 'hex(b):00,00,00,00,00,00,00,00' '"Copilot \"on\""'
  dword:00000001 - dword:00000003 'hex(5):00,00,00,02' -)

# Writes a UTF-16LE .reg file that plants the state named $2 into file $1.
plant_file() {
  local -n data=$2
  {
    printf 'Windows Registry Editor Version 5.00\r\n'
    for i in "${!keys[@]}"; do
      printf '\r\n[HKEY_CURRENT_USER\\%s]\r\n"%s"=%s\r\n' "${keys[$i]}" "${names[$i]}" "${data[$i]}"
    done
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$1"
}

# What reg.exe shows of one value: its line (name, kind, data), or "absent" when reg.exe says it
# is not there. Any other answer is shown whole, with its status and Wine's own errors, and so
# differs from every expected view.
reg_line() {
  local key=$1 name=$2 out status
  out=$(AMBREL_WINE_DEBUG=-all,err+all reg query "HKCU\\$key" /v "$name" 2>&1)
  status=$?
  if [ "$status" -eq 0 ] && grep -q -i -F "$name" <<<"$out"; then
    grep -i -F "$name" <<<"$out"
  elif [ "$status" -eq 1 ] && grep -q 'Unable to find the specified registry' <<<"$out"; then
    echo absent
  else
    echo "unreadable (status $status): $(tr '\n' ' ' <<<"$out")"
  fi
}

# What reg.exe shows of the twelve values, one line each.
reg_view() {
  for i in "${!keys[@]}"; do
    echo "$((i + 1)): $(reg_line "${keys[$i]}" "${names[$i]}")"
  done
}

# Fails unless reg.exe sees $2 (a reg_view from before), naming the moment $1 and the rows
# that differ.
expect_reg_view() {
  local after
  after=$(reg_view)
  [ "$after" = "$2" ] || fail "$1: reg.exe sees: $(diff <(echo "$2") <(echo "$after"))"
}

for state in absent blocking other wrong_type mix; do
  plant_file "$work/plant-$state.reg" "$state"
  ctl unblock >/dev/null
  reg import "$(windows_path "$work/plant-$state.reg")" >/dev/null 2>&1 || fail "$state: reg import of the plant"
  before_audit=$(ctl audit --json)
  before_reg=$(reg_view)
  saved="$work/saved-$state.reg"
  ctl export current "$(windows_path "$saved")" >/dev/null || fail "$state: export current"

  ctl block deep >/dev/null || fail "$state: block deep"
  ctl check deep --quiet || fail "$state: check deep after block deep"
  out=$(ctl import "$(windows_path "$saved")" 2>&1)
  [ "$?" -eq 0 ] || fail "$state: import exited non-zero: $out"
  [ "$(ctl audit --json)" = "$before_audit" ] || fail "$state: audit after import differs"
  expect_reg_view "$state: after import" "$before_reg"

  ctl block deep >/dev/null
  reg import "$(windows_path "$saved")" >/dev/null 2>&1 || fail "$state: reg import of the export"
  [ "$(ctl audit --json)" = "$before_audit" ] || fail "$state: audit after reg import differs"
  expect_reg_view "$state: after reg import" "$before_reg"
done

# A thirteenth value: exit 2 naming the line; reg.exe sees nothing changed.
ctl block deep >/dev/null
before_reg=$(reg_view)
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Common]\r\n"DisableCopilot"=-\r\n"Extra"=dword:00000001\r\n' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/hostile.reg"
"$wine_run" "$ctl" import "$(windows_path "$work/hostile.reg")" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "a thirteenth value: import exited $status"
grep -q -F 'line 5: "Extra" under' "$work/err" || fail "a thirteenth value: $(cat "$work/err")"
expect_reg_view "after a refused import" "$before_reg"
reg query 'HKCU\Software\Microsoft\Office\Common' /v Extra >/dev/null 2>&1 && fail "Extra was written"
ctl unblock >/dev/null

if [ "$failures" -ne 0 ]; then
  echo "wine_restore: $failures failure(s)" >&2
  exit 1
fi
echo "wine_restore: all checks passed"
