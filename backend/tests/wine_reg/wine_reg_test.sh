#!/usr/bin/env bash
# End to end on the real registry API under Wine, with Wine's own reg.exe as the independent
# reader and writer: ambrelctl.exe writes and deletes, reg.exe checks; reg.exe plants odd
# values, ambrelctl.exe must read them the way Office would.
# Usage: wine_reg_test.sh WINE_RUN AMBRELCTL_EXE FIXTURE_DIR
set -uo pipefail
wine_run=$1 ctl=$2 fixtures=$3
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Wine's programs answer with CRLF line ends.
ctl() { "$wine_run" "$ctl" "$@" | tr -d '\r'; }
reg() { "$wine_run" reg "$@" | tr -d '\r'; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The catalogue as reg.exe shows it after a deep block: key, value name, kind, data.
catalogue=(
  'Software\Policies\Microsoft\office\16.0\common\officeai|TurnOffCallout|REG_DWORD|0x1'
  'Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot|CopilotPinning|REG_DWORD|0x0'
  'Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot|PinningStateforCopilotApp|REG_DWORD|0x0'
  'Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office|Microsoft.Office.HelpPaneHost|REG_SZ|false'
  'Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office|Microsoft.Office.UnifiedCopilotUX|REG_SZ|false'
  'Software\Microsoft\Office\16.0\Excel\Options|EnableCopilot|REG_DWORD|0x0'
  'Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\excel|Microsoft.Office.Excel.Copilot|REG_SZ|false'
  'Software\Microsoft\Office\Common|DisableCopilot|REG_DWORD|0x1'
  'Software\Policies\Microsoft\office\16.0\common\privacy|usercontentdisabled|REG_DWORD|0x2'
  'Software\Policies\Microsoft\office\common\clienttelemetry|sendtelemetry|REG_DWORD|0x3'
  'Software\Microsoft\Office\16.0\Common\Privacy|UserContentDisabled|REG_DWORD|0x2'
  'Software\Microsoft\Office\Common\ClientTelemetry|SendTelemetry|REG_DWORD|0x3'
)

status_json() {
  printf '{"uiBlocked":%s,"dataBlocked":%s,"telemetryBlocked":%s,"needsRestart":false}' "$@"
}

# 1. A deep block shows all twelve values, with their kinds and data, to reg.exe.
ctl unblock >/dev/null || fail "unblock before the deep block"
ctl block deep >/dev/null || fail "block deep exited non-zero"
for row in "${catalogue[@]}"; do
  IFS='|' read -r key name kind data <<<"$row"
  line=$(reg query "HKCU\\$key" /v "$name" | grep -i -F "$name")
  read -r _ found_kind found_data <<<"$line"
  [ "$found_kind $found_data" = "$kind $data" ] ||
    fail "after block deep, $name shows '$found_kind $found_data', expected '$kind $data'"
done
[ "$(ctl call get_copilot_status)" = "$(status_json true true true)" ] || fail "status after block deep"

# 2. After unblock the values are gone and every key remains.
ctl unblock >/dev/null || fail "unblock exited non-zero"
for row in "${catalogue[@]}"; do
  IFS='|' read -r key name _ <<<"$row"
  reg query "HKCU\\$key" /v "$name" >/dev/null 2>&1 && fail "after unblock, $name is still there"
  reg query "HKCU\\$key" >/dev/null 2>&1 || fail "after unblock, the key of $name is gone"
done

# 3. Values planted by reg.exe (UTF-16 .reg files, as regedit writes them, so that text data
# arrives byte for byte) read as Office would read them. reg.exe first confirms each value
# arrived with the intended kind, so a failed plant cannot pass as "not blocking".
office='Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office'
planted=(
  "row1_big_endian_one.reg|${catalogue[0]%%|*}|TurnOffCallout|REG_DWORD_BIG_ENDIAN|$(status_json true false false)"
  "row4_multi_sz_false.reg|$office|Microsoft.Office.HelpPaneHost|REG_MULTI_SZ|$(status_json true false false)"
  "row4_expand_sz_false.reg|$office|Microsoft.Office.HelpPaneHost|REG_EXPAND_SZ|$(status_json true false false)"
  "row5_capitals.reg|$office|Microsoft.Office.UnifiedCopilotUX|REG_SZ|$(status_json false false false)"
  "row6_dword_one.reg|${catalogue[5]%%|*}|EnableCopilot|REG_DWORD|$(status_json false false false)"
  "row8_eight_byte_dword.reg|${catalogue[7]%%|*}|DisableCopilot|REG_DWORD|$(status_json false false false)"
  "row9_dword_two.reg|${catalogue[8]%%|*}|usercontentdisabled|REG_DWORD|$(status_json false true false)"
)
for case in "${planted[@]}"; do
  IFS='|' read -r fixture key name kind expected <<<"$case"
  ctl unblock >/dev/null
  reg import "$(windows_path "$fixtures/$fixture")" >/dev/null 2>&1 || fail "reg import $fixture"
  read -r _ found_kind _ <<<"$(reg query "HKCU\\$key" /v "$name" | grep -i -F "$name")"
  [ "$found_kind" = "$kind" ] || fail "$fixture planted '$found_kind', expected $kind"
  found=$(ctl call get_copilot_status)
  [ "$found" = "$expected" ] || fail "$fixture: status $found, expected $expected"
done
ctl unblock >/dev/null

# 4. A usage error changes nothing and exits 2.
ctl block Deep >/dev/null 2>&1
[ $? -eq 2 ] || fail "block Deep should be a usage error"
reg query 'HKCU\Software\Microsoft\Office\Common' /v DisableCopilot >/dev/null 2>&1 &&
  fail "a usage error wrote a value"

if [ "$failures" -ne 0 ]; then
  echo "wine_reg: $failures failure(s)" >&2
  exit 1
fi
echo "wine_reg: all checks passed"
