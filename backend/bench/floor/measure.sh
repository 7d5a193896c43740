#!/usr/bin/env bash
# Launch-to-page-painted of ambrel and of the floor program, side by side, under Xvfb.
# A program counts as loaded when its window shows more than a few colours (the page has
# painted). Runs alternate between the two so that load on the machine hits both alike.
# Usage: xvfb-run -a -s "-screen 0 1280x1024x24" backend/bench/floor/measure.sh BUILD_DIR [RUNS]
set -uo pipefail
build=$1 runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1

now_ms() { date +%s%3N; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }
# Resident memory of the program and of the web processes it started.
tree_rss_kb() {
  local total=0 pid
  for pid in $1 $(pgrep -P "$1"); do total=$((total + $(rss_kb "$pid" || echo 0))); done
  echo "$total"
}

one_run() {  # one_run PROGRAM TITLE -> "milliseconds rss_kb tree_rss_kb"
  local start id colours pid
  start=$(now_ms)
  "$1" >/dev/null 2>&1 &
  pid=$!
  while :; do
    id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      colours=$(import -window "$id" -format '%k' info: 2>/dev/null || echo 0)
      [ "${colours:-0}" -gt 20 ] && break
    fi
    [ $(( $(now_ms) - start )) -gt 60000 ] && { echo "timeout"; kill "$pid"; return; }
    sleep 0.02
  done
  local elapsed=$(( $(now_ms) - start ))
  sleep 1
  echo "$elapsed $(rss_kb "$pid") $(tree_rss_kb "$pid")"
  kill "$pid"; wait "$pid" 2>/dev/null
}

: >"$work/ambrel.txt"; : >"$work/floor.txt"
for _ in $(seq "$runs"); do
  one_run "$build/ambrel_floor" "Floor" >>"$work/floor.txt"
  one_run "$build/ambrel" "Corvane Ambrel" >>"$work/ambrel.txt"
done
kill "$wm"

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
for name in floor ambrel; do
  printf '%-7s launch-to-painted median %s ms; RSS median %s KiB (with web processes %s KiB); runs: %s\n' \
    "$name" "$(cut -d' ' -f1 "$work/$name.txt" | median)" "$(cut -d' ' -f2 "$work/$name.txt" | median)" \
    "$(cut -d' ' -f3 "$work/$name.txt" | median)" "$(cut -d' ' -f1 "$work/$name.txt" | tr '\n' ' ')"
done
a=$(cut -d' ' -f1 "$work/ambrel.txt" | median); f=$(cut -d' ' -f1 "$work/floor.txt" | median)
echo "ratio ambrel/floor: $(awk -v a="$a" -v f="$f" 'BEGIN {printf "%.2f", a / f}')"
