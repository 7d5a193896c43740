#!/usr/bin/env bash
# ambrelctl on a simulated hive file: exit statuses, outputs, and that bad input never
# changes the hive. Usage: ambrelctl_cli_test.sh AMBRELCTL
set -uo pipefail
ctl=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hive=$work/hkcu.reg
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect STATUS STDOUT-PATTERN -- ARGS...: the exit status and a grep pattern for stdout+stderr.
expect() {
  local status=$1 pattern=$2; shift 3
  local output
  output=$("$ctl" "$@" 2>&1)
  local found=$?
  [ "$found" -eq "$status" ] || fail "ambrelctl $*: exit $found, expected $status"
  grep -q -e "$pattern" <<<"$output" || fail "ambrelctl $*: output lacks '$pattern': $output"
}

expect 0 '"needsRestart":false' -- --hive "$hive" status --json
expect 0 'Restart Excel' -- --hive "$hive" block deep
expect 0 '^{"schema":1,"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":false,"level":"deep","inForce":"deep","office":{"found":"notWindows","version":null,"products":null,"channel":null,"channelId":null,"channelFrom":null,"copilotOffered":null},"excelRunning":null}$' \
  -- --hive "$hive" status --json
expect 0 'SendTelemetry | expected REG_DWORD 3 | found REG_DWORD 3 | blocking' \
  -- --hive "$hive" audit
before=$(md5sum <"$hive")

# Usage errors: exit 2 with what is wrong and where to read more, nothing written.
for args in "" "block" "block Deep" "block deep extra" "frobnicate" "status --xml" "unblock now" \
            "call" "call get_platform {bad" "call a b c" "--hive"; do
  # shellcheck disable=SC2086
  expect 2 "^Run 'ambrelctl.*--help' for usage.$" -- --hive "$hive" $args
done
expect 2 "^Run 'ambrelctl --help' for usage.$" -- --hive
[ "$(md5sum <"$hive")" = "$before" ] || fail "a usage error changed the hive"

# Commands through the handler, as the page calls them.
expect 0 '^"windows"$' -- --hive "$hive" call get_platform
expect 1 "^Invalid block level: Deep. Use 'standard' or 'deep'.$" \
  -- --hive "$hive" call set_copilot_blocked '{"level":"Deep"}'
expect 1 'missing required key `level`' -- --hive "$hive" call set_copilot_blocked
expect 1 '^Command get_platform  not found$' -- --hive "$hive" call 'get_platform '
[ "$(md5sum <"$hive")" = "$before" ] || fail "a refused command changed the hive"
expect 0 '"uiBlocked":true,"dataBlocked":false' \
  -- --hive "$hive" call set_copilot_blocked '{"level":"standard","x":1}'
expect 0 'Restart Excel' -- --hive "$hive" unblock

# A hive file that cannot be read refuses every write: exit 3 as for every command, the file
# left as it was.
printf 'not a registry file\n' >"$work/bad.reg"
expect 3 'could not be parsed: Line 1 of the registry file' \
  -- --hive "$work/bad.reg" block standard
[ "$(cat "$work/bad.reg")" = "not a registry file" ] || fail "the unreadable hive was overwritten"

[ "$failures" -eq 0 ] || { echo "ambrelctl_cli: $failures failure(s)" >&2; exit 1; }
echo "ambrelctl_cli: all checks passed"
