#!/usr/bin/env bash
# ambrelctl.exe for a user who is not an administrator, on the real registry API under Wine:
# the keys of rows 1, 2, 3, 9 and 10 (under Software\Policies) get the security Windows gives
# them (read for everyone, full control for SYSTEM alone), which every process of the prefix
# meets, and Wine's own reg.exe proves before each case that a write there is refused. Then
# status, check, block, unblock, audit, export current and import run as separate programs.
# Wine creates a missing key without asking its parent, so the keys exist here; the case of a
# missing one is the simulated hive's (standard_user_tests).
# Usage: wine_standard_user_test.sh WINE_RUN AMBRELCTL_EXE KEY_GUARD_EXE WORK_DIR
set -uo pipefail
wine_run=$1 ctl=$2 guard=$3 work=$4
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
rm -rf "$work" && mkdir -p "$work"

policy_keys=('Software\Policies\Microsoft\office\16.0\common\officeai'
             'Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot'
             'Software\Policies\Microsoft\office\16.0\common\privacy'
             'Software\Policies\Microsoft\office\common\clienttelemetry')
# The keys of the user's own values (rows 4-8, 11 and 12).
own_keys=('Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office'
          'Software\Microsoft\Office\16.0\Excel\Options'
          'Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\excel'
          'Software\Microsoft\Office\Common'
          'Software\Microsoft\Office\16.0\Common\Privacy'
          'Software\Microsoft\Office\Common\ClientTelemetry')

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
reg() { "$wine_run" reg "$@" >/dev/null 2>&1; }

writable() {
  local key
  for key in "${policy_keys[@]}" "${own_keys[@]}"; do
    "$wine_run" "$guard" allow "$key" >/dev/null 2>&1
  done
}
finish() {
  local key
  writable
  "$wine_run" "$ctl" unblock >/dev/null 2>&1
  for key in "${policy_keys[@]}"; do reg delete "HKCU\\$key" /f; done
}
trap finish EXIT

# read_only [KEY...]: the four keys (or those given) read-only, each proven so by reg.exe,
# another program: a value cannot be added, while the key still reads.
read_only() {
  local key keys=("$@")
  [ "$#" -gt 0 ] || keys=("${policy_keys[@]}")
  for key in "${keys[@]}"; do
    "$wine_run" "$guard" readonly "$key" || fail "key_guard readonly $key"
    if reg add "HKCU\\$key" /v AmbrelProbe /t REG_DWORD /d 1 /f; then
      fail "reg add under $key was not refused: the key is not read-only"
    fi
    reg query "HKCU\\$key" || fail "$key does not read"
  done
}

# 1. Nothing set, then block deep: in force by the user's own values.
writable
expect 0 unblock
read_only
expect 0 block deep
has "$out" 'Restart Excel' "block deep"
for row in 1 2 3 9 10; do
  line=$(grep "^row $row: " <<<"$err")
  has "$line" '| found absent | refused: read-only to you (access denied, error 5)' "block deep, row $row"
done
has "$err" 'only an administrator or a policy (group policy, Intune, Cloud Policy) can set or remove a value under Software\Policies; the block stands without it through your own values' "block deep"
expect 1 block deep --strict
has "$err" 'block deep did not take: 5 of 12 values are not as asked' "block deep --strict"
expect 0 block deep
has "$out" 'Copilot is already blocked (deep); nothing changed' "block deep again"
expect 0 check deep
has "$out" 'deep: in force; 5 of 12 values are not as block deep sets them' "check deep"
has "$out" '| found absent | read-only to you: only an administrator or a policy can set it' "check deep"
expect 0 check deep --quiet
expect 1 check deep --strict
expect 0 check standard
expect 1 check none
expect 0 status
has "$out" 'In force: the deep block (7 of the 12 values set)' "status"
expect 0 status --json
has "$out" '"level":"partial","inForce":"deep","office":{"found":"notFound",' "status --json"
expect 0 audit
for row in 1 9 10; do
  has "$(grep "^$row\. " <<<"$out")" '| read-only to you: only an administrator or a policy can set it' "audit row $row"
done
# Rows 2 and 3 are the Cloud Policy service's, read-only to this user or not.
for row in 2 3; do
  has "$(grep "^$row\. " <<<"$out")" '| under the Cloud Policy key: where Cloud Policy applies to you, its service rewrites this key at each refresh' "audit row $row"
done
[ "$(grep -c 'read-only to you' <<<"$out")" -eq 3 ] || fail "audit marks other rows: $out"
[ "$(grep -c 'Cloud Policy key' <<<"$out")" -eq 2 ] || fail "audit marks other rows: $out"
expect 0 audit --json
[ "$(grep -o '"readOnly":true' <<<"$out" | wc -l)" -eq 5 ] || fail "audit --json: $out"
[ "$(grep -o '"heldBy":"readOnly"' <<<"$out" | wc -l)" -eq 3 ] || fail "audit --json heldBy: $out"
[ "$(grep -o '"heldBy":"cloudPolicy"' <<<"$out" | wc -l)" -eq 2 ] || fail "audit --json heldBy: $out"

# 2. export current and import give back what the user may write; the deep export imports
# into the deep block as this user can have it.
expect 0 export current "$(windows_path "$work/current.reg")"
expect 0 unblock
expect 0 import "$(windows_path "$work/current.reg")"
has "$out" 'imported all twelve values' "import current"
expect 0 export deep "$(windows_path "$work/deep.reg")"
expect 0 unblock
expect 0 import "$(windows_path "$work/deep.reg")"
has "$out" '7 of the twelve values are as it gives them' "import deep"
has "$err" 'row 10: Software\Policies\Microsoft\office\common\clienttelemetry | sendtelemetry | expected REG_DWORD 3 | found absent | refused: read-only to you (access denied, error 5)' "import deep"
expect 1 import "$(windows_path "$work/deep.reg")" --strict
expect 0 unblock

# 3. An administrator's row 1 stays: unblock cannot take Copilot's button back, and says who
# can.
writable
reg add 'HKCU\Software\Policies\Microsoft\office\16.0\common\officeai' /v TurnOffCallout /t REG_DWORD /d 1 /f ||
  fail "reg add row 1"
read_only
expect 0 block deep
expect 1 unblock
has "$out" 'Copilot UI blocked (standard block): yes' "unblock under a policy"
has "$err" 'row 1: Software\Policies\Microsoft\office\16.0\common\officeai | TurnOffCallout | expected absent (or any data but REG_DWORD 1) | found REG_DWORD 1 | refused: read-only to you (access denied, error 5)' "unblock under a policy"
has "$err" 'can set or remove a value under Software\Policies; while it is set, Copilot stays blocked' "unblock under a policy"
# The user's own seven values were removed: Excel needs the restart though row 1 stays.
has "$out" 'Restart Excel for the change to take effect.' "unblock under a policy"
expect 1 check none
expect 0 audit
has "$(grep '^1\. ' <<<"$out")" '| blocking | read-only to you: set by an administrator or a policy' "audit row 1"
expect 0 check standard

# 4. The deep block in force in keys the user may only read, every one of them (set by an
# administrator): block deep writes nothing and says it is in force, and so does the window.
writable
expect 0 block deep
read_only "${policy_keys[@]}" "${own_keys[@]}"
expect 0 check deep --strict
expect 0 block deep
[ "$out" = 'Copilot is already blocked (deep); nothing changed' ] || fail "block deep, all read-only: $out"
[ -z "$err" ] || fail "block deep, all read-only: $err"
expect 0 call set_copilot_blocked '{"level":"deep"}'
[ "$out" = '{"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":true}' ] ||
  fail "the window's deep block, all read-only: $out $err"
expect 0 block standard
has "$err" 'the standard block is in force, but 4 of 12 values are not as block standard leaves them' "block standard, all read-only"
writable

# 5. One key that gives the user no right at all, a policy row's and one of the user's own:
# block and unblock cannot tell, name the value first, and unblock leaves it in place.
for row in 1 6; do
  if [ "$row" = 1 ]; then
    key=${policy_keys[0]} value=TurnOffCallout data=0x1
  else
    key=${own_keys[1]} value=EnableCopilot data=0x0
  fi
  writable
  expect 0 block deep
  "$wine_run" "$guard" deny "$key" || fail "key_guard deny $key"
  if reg query "HKCU\\$key" /v "$value"; then fail "row $row still reads after key_guard deny"; fi
  named="ambrelctl: the registry could not be read (HKEY_CURRENT_USER): $key\\$value: access denied, error 5"
  for command in "block deep" "block standard" "unblock" "status" "check deep"; do
    # shellcheck disable=SC2086
    expect 3 $command
    [ "$(head -n 1 <<<"$err")" = "$named" ] || fail "$command, row $row unreadable: $err"
  done
  "$wine_run" "$guard" allow "$key" || fail "key_guard allow $key"
  "$wine_run" reg query "HKCU\\$key" /v "$value" </dev/null 2>/dev/null | tr -d '\r' >"$work/query"
  grep -q "$value.*REG_DWORD.*$data" "$work/query" || fail "row $row gone after unblock: $(cat "$work/query")"
done

if [ "$failures" -ne 0 ]; then
  echo "wine_standard_user: $failures failure(s)" >&2
  exit 1
fi
echo "wine_standard_user: all checks passed"
