#!/usr/bin/env bash
# ambrelctl as administrators script it, on simulated hive files: help and version, check for
# each state and for partial states, unreadable hives, "already in force", --hive in a missing
# folder, read-only commands on a missing file, and export read back as a hive.
# Usage: ambrelctl_admin_test.sh AMBRELCTL VERSION (the project's, which --version must print)
set -uo pipefail
ctl=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run ARGS...: sets $status, $out and $err.
run() {
  "$ctl" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}
# expect STATUS ARGS...: the exit status.
expect() {
  local want=$1; shift
  run "$@"
  [ "$status" -eq "$want" ] || fail "ambrelctl $*: exit $status, expected $want; $out $err"
}
has() { grep -q -F -e "$2" <<<"$1" || fail "$3: lacks '$2' in: $1"; }
lacks() { grep -q -F -e "$2" <<<"$1" && fail "$3: has '$2' in: $1"; }

# Help and version: standard output, exit 0, nothing on standard error.
for word in --help -h help; do
  expect 0 "$word"
  has "$out" 'usage: ambrelctl' "$word"
  has "$out" '3  the registry could not be read' "$word"
  [ -z "$err" ] || fail "$word wrote to standard error: $err"
done
# The help's detection example blocks where check answers "not in force" (1) and only there:
# run as it is printed, with ambrelctl a stand-in whose check answers each status.
example=$("$ctl" --help | grep -E '^  ambrelctl check deep --quiet' | sed 's/^  //')
[ -n "$example" ] || fail "--help has no example that checks the deep block"
for check_status in 0 1 2 3; do
  blocked=$(CHECK_STATUS=$check_status sh -c 'ambrelctl() { case $1 in check) return "$CHECK_STATUS";; block) echo blocked;; esac; }
                   eval "$1"' sh "$example" 2>&1)
  if [ "$check_status" -eq 1 ]; then want=blocked; else want=''; fi
  [ "$blocked" = "$want" ] || fail "the help's example ('$example') after check $check_status printed '$blocked', not '$want'"
done

expect 0 --version
[ "$out" = "ambrelctl $version" ] || fail "--version printed '$out'"
expect 2 --version extra
expect 2 check
expect 2 check sideways
expect 2 check deep deep
expect 2 export deep
expect 2 export deep a b

# Read-only commands on a hive file that does not exist: all absent, nothing created.
hive=$work/hives/hkcu.reg
mkdir "$work/hives"
expect 0 --hive "$hive" check none
expect 1 --hive "$hive" check standard
expect 0 --hive "$hive" status --json
[ "$out" = '{"schema":1,"uiBlocked":false,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":false,"level":"none","inForce":"none","office":{"found":"notWindows","version":null,"products":null,"channel":null,"channelId":null,"channelFrom":null,"copilotOffered":null},"excelRunning":null}' ] ||
  fail "status --json on a missing hive: $out"
expect 0 --hive "$hive" audit
expect 0 --hive "$hive" audit --json
[ -z "$(ls -A "$work/hives")" ] || fail "read-only commands created: $(ls -A "$work/hives")"

# --hive in a folder that does not exist: exit 2, says so, creates nothing.
expect 2 --hive "$work/missing/deeper/hkcu.reg" block standard
has "$err" 'does not exist' "--hive in a missing folder"
[ ! -e "$work/missing" ] || fail "--hive created the missing folder"

# The three clean states, each checked for all three.
declare -A verdicts=(
  [unblock]="none:0 standard:1 deep:1"
  ["block standard"]="none:1 standard:0 deep:1"
  ["block deep"]="none:1 standard:0 deep:0"
)
for change in unblock "block standard" "block deep"; do
  # shellcheck disable=SC2086
  expect 0 --hive "$hive" $change
  for verdict in ${verdicts[$change]}; do
    expect "${verdict#*:}" --hive "$hive" check "${verdict%%:*}"
    expect "${verdict#*:}" --hive "$hive" check "${verdict%%:*}" --quiet
    [ -z "$out" ] || fail "check --quiet printed: $out"
    expect "${verdict#*:}" --hive "$hive" check "${verdict%%:*}" --strict
  done
done
expect 1 --hive "$hive" check none
has "$out" 'none: not in force; 12 of 12 values fall short' "check none after block deep"
has "$out" 'row 1: Software\Policies\Microsoft\office\16.0\common\officeai | TurnOffCallout | expected absent (or any data but REG_DWORD 1) | found REG_DWORD 1' \
  "check none after block deep"

# "already": no restart asked for when nothing changed.
expect 0 --hive "$hive" block deep
[ "$out" = "Copilot is already blocked (deep); nothing changed" ] || fail "block deep twice: $out"
expect 0 --hive "$hive" unblock
has "$out" 'Restart Excel' "unblock after deep"
expect 0 --hive "$hive" unblock
[ "$out" = "Copilot is already unblocked; nothing changed" ] || fail "unblock twice: $out"

# --strict (check, block, unblock, import) and check's --json, before or after the level (a
# flag given twice counts once, as with other tools); nowhere else.
expect 0 --hive "$hive" block deep --strict
expect 0 --hive "$hive" block --strict standard
expect 0 --hive "$hive" unblock --strict
expect 0 --hive "$hive" block deep --strict --strict
expect 0 --hive "$hive" check deep --json --json
has "$out" '"check":"deep","strict":false,"inForce":true,' "check deep --json --json"
expect 0 --hive "$hive" unblock --strict --strict
expect 2 --hive "$hive" status --strict
expect 2 --hive "$hive" audit --strict
expect 0 --hive "$hive" check none --json --strict
[ "$out" = '{"schema":1,"check":"none","strict":true,"inForce":true,"uiBlocked":false,"dataBlocked":false,"telemetryBlocked":false,"fallShort":[]}' ] ||
  fail "check none --json: $out"
expect 1 --hive "$hive" check deep --json
has "$out" '"check":"deep","strict":false,"inForce":false,' "check deep --json on no block"
has "$out" '{"row":12,"keyPath":"Software\\Microsoft\\Office\\Common\\ClientTelemetry","valueName":"SendTelemetry","expectedType":"REG_DWORD","expectedData":3,"found":{"state":"absent"},"blocking":false,"readOnly":false}]}' \
  "check deep --json on no block"
expect 0 --hive "$hive" audit --json
has "$out" '{"schema":1,"values":[{"row":1,' "audit --json"

# Partial states: the deep block with one value removed, for each of the twelve rows. The
# exported deep file is a hive the simulated hive reads; dropping one line removes a value.
# Each flag is still raised by another value, so the block is in force as the window shows
# it; --strict asks for every value.
expect 0 export deep "$work/deep.reg"
iconv -f UTF-16 -t UTF-8 "$work/deep.reg" | tr -d '\r' >"$work/deep.txt"
mapfile -t names < <(grep -o '^"[^"]*"' "$work/deep.txt" | tr -d '"')
[ ${#names[@]} -eq 12 ] || fail "the deep export holds ${#names[@]} values"
for i in "${!names[@]}"; do
  row=$((i + 1)) name=${names[$i]}
  grep -v -F "\"$name\"=" "$work/deep.txt" >"$work/partial.reg"
  expect 0 --hive "$work/partial.reg" check deep
  has "$out" "deep: in force; 1 of 12 values is not as block deep sets it, and the block stands without it" "deep without row $row"
  has "$out" "row $row: " "deep without row $row"
  expect 1 --hive "$work/partial.reg" check deep --strict
  has "$out" "deep: not in force; 1 of 12 values falls short" "deep --strict without row $row"
  has "$out" "row $row: " "deep without row $row"
  has "$out" "| $name | expected " "deep without row $row"
  has "$out" "| found absent" "deep without row $row"
  expect 0 --hive "$work/partial.reg" check standard
  expect $((row <= 8 ? 1 : 0)) --hive "$work/partial.reg" check standard --strict
  expect 1 --hive "$work/partial.reg" check none
  expect 0 --hive "$work/partial.reg" status
  has "$out" 'In force: the deep block (11 of the 12 values set)' "status without row $row"
  expect 0 --hive "$work/partial.reg" status --json
  has "$out" '"needsRestart":false,"level":"partial","inForce":"deep",' "status --json without row $row"
done
# Wrong data is named with what was found.
sed 's/"Microsoft.Office.Excel.Copilot"="false"/"Microsoft.Office.Excel.Copilot"="False"/' \
  "$work/deep.txt" >"$work/capital.reg"
expect 1 --hive "$work/capital.reg" check standard --strict
has "$out" 'row 7: ' "capital False"
has "$out" 'expected REG_SZ "false" | found REG_SZ "False"' "capital False"

# Unreadable hives exit 3 with the cause and the path, and are left byte for byte.
printf 'not a registry file\n' >"$work/bad.reg"
mkdir "$work/folder.reg"
for hive_path in "$work/bad.reg" "$work/folder.reg"; do
  before=$(md5sum <"$work/bad.reg")
  for args in "status" "status --json" "audit" "audit --json" "check none" "check deep --quiet"; do
    # shellcheck disable=SC2086
    expect 3 --hive "$hive_path" $args
    has "$err" "hive file $hive_path" "$args on $hive_path"
    has "$err" 'could not be read' "$args on $hive_path"
  done
  # The file, not a value, is at fault: no row is reported, and no access was denied.
  run --hive "$hive_path" audit
  [ -z "$out" ] || fail "audit on $hive_path printed rows: $out"
  lacks "$err" 'access denied' "audit on $hive_path"
  [ "$(md5sum <"$work/bad.reg")" = "$before" ] || fail "$hive_path: bad.reg changed"
done
run --hive "$work/folder.reg" status
has "$err" "is a folder" "a folder as hive"
run --hive "$work/bad.reg" status
has "$err" "could not be parsed: Line 1 of the registry file" "an unparsable hive"
[ -z "$(ls -A "$work/folder.reg")" ] || fail "the folder hive gained $(ls -A "$work/folder.reg")"

# Export: each state read back as a hive agrees with check; an existing file needs --force.
for state in none standard deep; do
  expect 0 export "$state" "$work/$state-export.reg"
  [ "$(head -c 2 "$work/$state-export.reg" | od -An -tx1 | tr -d ' ')" = fffe ] ||
    fail "export $state has no UTF-16LE byte-order mark"
  iconv -f UTF-16 -t UTF-8 "$work/$state-export.reg" | head -1 | grep -q $'^Windows Registry Editor Version 5.00\r$' ||
    fail "export $state: header or CR LF missing"
  expect 0 --hive "$work/$state-export.reg" check "$state"
  expect 0 --hive "$work/$state-export.reg" status --json
  has "$out" "\"level\":\"$state\"" "export $state read as a hive"
done
before=$(md5sum <"$work/none-export.reg")
expect 2 export deep "$work/none-export.reg"
has "$err" 'exists; give --force' "export over a file"
[ "$(md5sum <"$work/none-export.reg")" = "$before" ] || fail "export overwrote without --force"
expect 0 export deep "$work/none-export.reg" --force
expect 0 --hive "$work/none-export.reg" check deep
expect 1 export deep "$work/missing/x.reg"
[ ! -e "$work/missing" ] || fail "export created a folder"

# export current and import as a program: usage errors touch nothing; the way back from a
# deep block to the user's own values; --allow-service-account is taken anywhere before call.
expect 2 export current
expect 2 import
expect 2 import a b
own=$work/own.reg
expect 0 --hive "$own" block standard
expect 0 --hive "$own" --allow-service-account status
expect 0 --hive "$own" export current "$work/own-saved.reg"
has "$out" '(8 present, 4 absent)' "export current"
expect 2 --hive "$own" export current "$work/own-saved.reg"
has "$err" 'exists; give --force' "export current over a file"
before=$("$ctl" --hive "$own" audit --json)
expect 0 --hive "$own" block deep
expect 0 --allow-service-account --hive "$own" import "$work/own-saved.reg"
has "$out" 'Restart Excel' "import over deep"
[ "$("$ctl" --hive "$own" audit --json)" = "$before" ] || fail "import did not give back the standard block"
expect 0 --hive "$own" import "$work/own-saved.reg"
[ "$out" = "the twelve values are already as $work/own-saved.reg gives them; nothing changed" ] ||
  fail "import twice: $out"
expect 2 --hive "$own" import "$work/missing.reg"
has "$err" 'nothing was imported' "import of a missing file"

# Text from outside cannot drive the terminal.
run --hive "$hive" call $'get_\e[2Jplatform'
has "$err" 'Command get_\x1B[2Jplatform not found' "an escape in a command name"
lacks "$err" $'\e' "an escape in a command name"
run --hive "$hive" call set_copilot_blocked $'{"level":"\\u001b]0;x\\u0007"}'
has "$err" 'Invalid block level: \x1B]0;x\x07. Use' "an escape in a level"

[ "$failures" -eq 0 ] || { echo "ambrelctl_admin: $failures failure(s)" >&2; exit 1; }
echo "ambrelctl_admin: all checks passed"
