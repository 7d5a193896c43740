#!/usr/bin/env bash
# Several ambrelctl processes on one hive file: racing writers, readers beside writers, and
# writers killed at random moments. The store must only ever hold none, the standard block or
# the deep block, and the last writer's choice must be what stays.
# Usage: store_race_test.sh AMBRELCTL [ROUNDS] [KILLS] [LANDED]
# KILLS runs are killed at least, and more (for up to four minutes) until LANDED kills have
# come mid-operation. Prints the counts it saw; exits 1 when any check failed.
set -uo pipefail
ctl=$1
rounds=${2:-100}
kills=${3:-150}
landed_needed=${4:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

none=000000000000
standard=111111110000
deep=111111111111

# The twelve rows as 1 (blocking) or 0, in catalogue order: the fifth field of each audit line
# (what follows it says who holds the value).
pattern() {
  "$ctl" --hive "$1" audit 2>/dev/null |
    awk -F' [|] ' '{ printf "%s", ($5 == "blocking") ? 1 : 0 } END { print "" }'
}

legal() { [ "$1" = "$none" ] || [ "$1" = "$standard" ] || [ "$1" = "$deep" ]; }

# 1. Two writers started together from deep: block deep against unblock.
hive=$work/race.reg
illegal=0 not_a_target=0 failed_exits=0
for ((i = 0; i < rounds; i++)); do
  "$ctl" --hive "$hive" block deep >/dev/null || fail "setting up round $i"
  "$ctl" --hive "$hive" block deep >/dev/null 2>&1 &
  a=$!
  "$ctl" --hive "$hive" unblock >/dev/null 2>&1 &
  b=$!
  wait "$a" || failed_exits=$((failed_exits + 1))
  wait "$b" || failed_exits=$((failed_exits + 1))
  found=$(pattern "$hive")
  if ! legal "$found"; then
    illegal=$((illegal + 1))
  elif [ "$found" != "$none" ] && [ "$found" != "$deep" ]; then
    not_a_target=$((not_a_target + 1))
  fi
done
echo "two writers: $illegal illegal, $not_a_target neither target, $failed_exits failed exits in $rounds rounds"
[ "$illegal" -eq 0 ] || fail "two writers left $illegal illegal final states"
[ "$not_a_target" -eq 0 ] || fail "two writers left $not_a_target states that neither chose"
[ "$failed_exits" -eq 0 ] || fail "$failed_exits writers exited with a failure"

# 2. Readers beside eight writers: every audit shows one whole state.
hive=$work/readers.reg
"$ctl" --hive "$hive" block deep >/dev/null
reads=0 mixed=0
for ((i = 0; i < rounds / 10 + 1; i++)); do
  writers=()
  for level in deep unblock standard deep unblock standard deep unblock; do
    if [ "$level" = unblock ]; then
      "$ctl" --hive "$hive" unblock >/dev/null 2>&1 &
    else
      "$ctl" --hive "$hive" block "$level" >/dev/null 2>&1 &
    fi
    writers+=($!)
  done
  while kill -0 "${writers[@]}" 2>/dev/null; do
    found=$(pattern "$hive")
    reads=$((reads + 1))
    legal "$found" || mixed=$((mixed + 1))
  done
  wait "${writers[@]}"
  found=$(pattern "$hive")
  legal "$found" || { mixed=$((mixed + 1)); echo "final state after eight writers: $found" >&2; }
done
echo "readers beside eight writers: $mixed mixed of $reads reads"
[ "$mixed" -eq 0 ] || fail "readers saw $mixed mixed patterns"
[ "$reads" -gt 0 ] || fail "no read ran while the writers were running"

# 3. kill -9 at random moments during block deep, from none: the file is always the old one or
# the new one, byte for byte.
hive=$work/kill.reg
"$ctl" --hive "$hive" block deep >/dev/null
cp "$hive" "$work/deep.bytes"
"$ctl" --hive "$hive" unblock >/dev/null
cp "$hive" "$work/none.bytes"
took_us=
for ((i = 0; i < 3; i++)); do
  start=$(date +%s%N)
  "$ctl" --hive "$work/timing.reg" block deep >/dev/null
  run_us=$((($(date +%s%N) - start) / 1000))
  [ -z "$took_us" ] || [ "$run_us" -lt "$took_us" ] && took_us=$run_us
done
# A kill has landed mid-operation when the run had begun its operation (it creates the lock
# file, removed before each run) and the new file was not in place once no one held the lock.
partial=0 killed=0 landed=0 runs=0
deadline=$((SECONDS + 240))
while [ "$runs" -lt "$kills" ] || { [ "$landed" -lt "$landed_needed" ] && [ "$SECONDS" -lt "$deadline" ]; }; do
  runs=$((runs + 1))
  rm -f "$hive.lock"
  "$ctl" --hive "$hive" block deep >/dev/null 2>&1 &
  pid=$!
  # Somewhere within what the fastest whole run took.
  delay_us=$((RANDOM * 32768 + RANDOM))
  delay_us=$((delay_us % (took_us + 1)))
  sleep "$(printf '0.%06d' "$delay_us")"
  running=0 began=0
  kill -9 "$pid" 2>/dev/null && running=1 killed=$((killed + 1))
  wait "$pid" 2>/dev/null
  [ -e "$hive.lock" ] && began=1 && flock "$hive.lock" true
  if cmp -s "$hive" "$work/deep.bytes"; then
    "$ctl" --hive "$hive" unblock >/dev/null
  elif ! cmp -s "$hive" "$work/none.bytes"; then
    partial=$((partial + 1)) landed=$((landed + 1))
    echo "after a kill: $(pattern "$hive")" >&2
    cp "$work/none.bytes" "$hive"
  elif [ "$running" -eq 1 ] && [ "$began" -eq 1 ]; then
    landed=$((landed + 1))
  fi
done
leftovers=$(find "$work" -maxdepth 1 -name 'kill.reg.*' ! -name 'kill.reg.lock' | wc -l)
echo "kills: $partial partial of $runs runs ($killed killed while running, $landed mid-operation, one run ${took_us} us); $leftovers temp files left before the next write"
[ "$landed" -ge "$landed_needed" ] ||
  fail "only $landed of $runs kills came mid-operation, $landed_needed needed: the kills prove nothing"
"$ctl" --hive "$hive" block deep >/dev/null || fail "the write after the kills failed"
remaining=$(find "$work" -maxdepth 1 -name 'kill.reg.*' ! -name 'kill.reg.lock' | wc -l)
echo "temp files after the next write: $remaining"
[ "$partial" -eq 0 ] || fail "$partial kills left a partial block"
[ "$remaining" -eq 0 ] || fail "$remaining temp files remain after the next write"

[ "$failures" -eq 0 ] || { echo "store_race: $failures failure(s)" >&2; exit 1; }
echo "store_race: all checks passed"
