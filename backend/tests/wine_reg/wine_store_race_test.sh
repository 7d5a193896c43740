#!/usr/bin/env bash
# Two ambrelctl.exe started together on the real registry API under Wine, block deep against
# unblock from deep: the final state is always one of the two targets, never a mix.
# Usage: wine_store_race_test.sh WINE_RUN AMBRELCTL_EXE [ROUNDS]
set -uo pipefail
wine_run=$1 ctl=$2 rounds=${3:-20}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

none=000000000000
deep=111111111111
ctl() { "$wine_run" "$ctl" "$@" </dev/null | tr -d '\r'; }
pattern() {
  ctl audit | awk -F' [|] ' '{ printf "%s", ($5 == "blocking") ? 1 : 0 } END { print "" }'
}

illegal=0 failed_exits=0
for ((i = 0; i < rounds; i++)); do
  ctl block deep >/dev/null || fail "setting up round $i"
  "$wine_run" "$ctl" block deep </dev/null >/dev/null 2>&1 &
  a=$!
  "$wine_run" "$ctl" unblock </dev/null >/dev/null 2>&1 &
  b=$!
  wait "$a" || failed_exits=$((failed_exits + 1))
  wait "$b" || failed_exits=$((failed_exits + 1))
  found=$(pattern)
  if [ "$found" != "$none" ] && [ "$found" != "$deep" ]; then
    illegal=$((illegal + 1))
    echo "round $i ended $found" >&2
  fi
done
echo "two writers under Wine: $illegal illegal, $failed_exits failed exits in $rounds rounds"
[ "$illegal" -eq 0 ] || fail "two writers left $illegal illegal final states"
[ "$failed_exits" -eq 0 ] || fail "$failed_exits writers exited with a failure"
ctl unblock >/dev/null

[ "$failures" -eq 0 ] || { echo "wine_store_race: $failures failure(s)" >&2; exit 1; }
echo "wine_store_race: all checks passed"
