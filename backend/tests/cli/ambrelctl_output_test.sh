#!/usr/bin/env bash
# ambrelctl as a program at two edges that only a process meets, on Linux (the native build,
# a simulated hive file) and under Wine (ambrelctl.exe, the real registry):
#  - an answer that does not reach standard output (a full device, a closed stream) is a
#    failure: exit 1 and a line on standard error, for every command that prints;
#  - a store that another program holds for the whole wait: a command that only reads exits 3,
#    one that changes something 1, the busy text first on standard error, in JSON where asked.
# Usage: ambrelctl_output_test.sh AMBRELCTL [WINE_RUN STORE_HOLDER_EXE]
set -uo pipefail
ctl=$(readlink -f "$1") wine_run=${2:-} holder=${3:-}
work=$(mktemp -d)
holder_pid=
cleanup() {
  [ -z "$holder_pid" ] || { kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; }
  [ -z "$wine_run" ] || "$wine_run" "$ctl" unblock >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
busy='Another Corvane Ambrel operation is still running. Try again.'

if [ -n "$wine_run" ]; then
  system=windows
  shown() { printf 'Z:%s' "${1//\//\\}"; }
  ctl_run() { (cd "$work" && timeout 120 "$wine_run" "$ctl" "$@"); }
else
  system=linux
  shown() { printf '%s' "$1"; }
  ctl_run() { (cd "$work" && timeout 60 "$ctl" --hive "$work/h.reg" "$@") </dev/null; }
fi
first_error() { head -n 1 "$work/err" | tr -d '\r'; }

ctl_run block deep >/dev/null 2>&1 || fail "making the deep block: exit $?"
ctl_run export deep "$(shown "$work/deep.reg")" >/dev/null 2>&1 || fail "export deep.reg"

# 1. Every command that prints, with its standard output on a full device and closed.
commands=("--help" "--version" "help check" "status" "status --json" "check deep"
          "check deep --json" "check none" "audit" "audit --json" "block deep" "block standard"
          "unblock" "call get_platform" "call get_copilot_status" "export deep -"
          "export none EXPORT --force" "export current EXPORT --force" "import DEEP")
for where in full closed; do
  for command in "${commands[@]}"; do
    command=${command//EXPORT/$(shown "$work/out.reg")}
    command=${command//DEEP/$(shown "$work/deep.reg")}
    read -r -a words <<<"$command"
    if [ $where = full ]; then
      ctl_run "${words[@]}" >/dev/full 2>"$work/err"
    else
      ctl_run "${words[@]}" >&- 2>"$work/err"
    fi
    status=$?
    [ "$status" -eq 1 ] || fail "$command, standard output $where: exit $status, expected 1: $(cat "$work/err")"
    grep -q '^ambrelctl: cannot write to standard output' "$work/err" ||
      fail "$command, standard output $where: standard error does not say so: $(cat "$work/err")"
  done
done
# A command that prints nothing loses nothing: its verdict stands.
ctl_run block deep >/dev/null 2>&1
ctl_run check deep --quiet >&- 2>"$work/err"
status=$?
[ "$status" -eq 0 ] && [ ! -s "$work/err" ] ||
  fail "check deep --quiet with standard output closed: exit $status: $(cat "$work/err")"

# 2. The store held by another program for longer than the wait.
if [ $system = linux ]; then
  # The lock of the hive's file, held by a process of our own that is its holder alone.
  (exec 9>>"$work/h.reg.lock" && flock 9 && echo held && exec sleep 120) >"$work/holder" 2>&1 &
else
  (cd "$work" && exec "$wine_run" "$holder" 120) >"$work/holder" 2>&1 &
fi
holder_pid=$!
for _ in $(seq 600); do
  grep -q held "$work/holder" 2>/dev/null && break
  kill -0 "$holder_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q held "$work/holder" || fail "the store could not be held: $(cat "$work/holder")"
json_busy="\"error\":\"busy\",\"message\":\"$busy\"}"
for case in "3|status|" "3|status --json|{\"schema\":1,$json_busy" "3|check deep --quiet|" \
            "3|check deep --json|{\"schema\":1,\"check\":\"deep\",\"strict\":false,$json_busy" \
            "3|audit --json|{\"schema\":1,$json_busy" "1|block deep|" "1|unblock|"; do
  IFS='|' read -r want command answer <<<"$case"
  read -r -a words <<<"$command"
  ctl_run "${words[@]}" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq "$want" ] || fail "$command on a held store: exit $status, expected $want: $(cat "$work/err")"
  [ "$(first_error)" = "$busy" ] || fail "$command on a held store: first line '$(first_error)'"
  [ "$(tr -d '\r' <"$work/out")" = "$answer" ] || fail "$command on a held store: answered $(cat "$work/out")"
done
kill "$holder_pid" 2>/dev/null
wait "$holder_pid" 2>/dev/null
holder_pid=
ctl_run check deep --quiet || fail "the deep block did not stay while the store was held"

[ "$failures" -eq 0 ] || { echo "ambrelctl_output ($system): $failures failure(s)" >&2; exit 1; }
echo "ambrelctl_output ($system): all checks passed"
