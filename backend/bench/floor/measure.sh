#!/usr/bin/env bash
# Launch-to-page-painted and resident memory of ambrel against the floor program, side by
# side, under Xvfb. A program counts as loaded when its window shows more than a few colours
# (the page has painted); its memory is read one second later, over its own process and the
# web processes it started (RSS, and PSS, which counts shared pages once). Runs alternate
# between the two so that load on the machine hits both alike; the figures that matter are
# the two ratios at the end.
# Each program keeps its own data folders across its runs, as after a first launch.
# Usage (under Xvfb by itself when there is no display): backend/bench/floor/measure.sh BUILD_DIR [RUNS]
# AMBREL=PATH measures another ambrel binary (an older build, say) against the same floor.
# BASELINE=PATH measures against that ambrel binary (the current main, say) instead of the
# floor: two builds of the same program differ by less than the run-to-run spread against the
# floor, so a small change shows only head to head. The ratios are then ambrel/baseline.
set -uo pipefail
build=$1 runs=${2:-9}
ambrel=${AMBREL:-$build/ambrel}
floor=${BASELINE:-$build/ambrel_floor} floor_title=Floor
[ -n "${BASELINE:-}" ] && floor_title="Corvane Ambrel"
source "$(dirname "$0")/display.sh" "$0" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"; kill "$bench_window_manager" 2>/dev/null' EXIT


now_ms() { date +%s%3N; }
# Sums a /proc status field (kB) over the program and the processes it started.
tree_kb() {  # tree_kb PID FILE FIELD
  local total=0 pid value
  for pid in $1 $(pgrep -P "$1"); do
    value=$(awk -v f="$3:" '$1 == f {print $2}' "/proc/$pid/$2" 2>/dev/null)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

one_run() {  # one_run PROGRAM TITLE HOME -> "milliseconds rss_kb tree_rss_kb tree_pss_kb processes"
  local start id colours pid home=$work/$3
  start=$(now_ms)
  XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache \
    "$1" >/dev/null 2>&1 &
  pid=$!
  while :; do
    id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      colours=$(import -window "$id" -format '%k' info: 2>/dev/null || echo 0)
      [ "${colours:-0}" -gt 20 ] && break
    fi
    [ $(( $(now_ms) - start )) -gt 60000 ] && { echo "timeout" >&2; kill "$pid"; return 1; }
    sleep 0.02
  done
  local elapsed=$(( $(now_ms) - start ))
  sleep 1
  echo "$elapsed $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status") $(tree_kb "$pid" status VmRSS)" \
       "$(tree_kb "$pid" smaps_rollup Pss) $(( $(pgrep -P "$pid" | wc -l) + 1 ))"
  kill "$pid"; wait "$pid" 2>/dev/null
}

: >"$work/ambrel.txt"; : >"$work/floor.txt"
for _ in $(seq "$runs"); do
  one_run "$floor" "$floor_title" floor >>"$work/floor.txt"
  one_run "$ambrel" "Corvane Ambrel" ambrel >>"$work/ambrel.txt"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
column_median() { cut -d' ' -f"$2" "$work/$1.txt" | median; }
for name in floor ambrel; do
  printf '%-7s launch-to-painted median %s ms; with web processes: RSS median %s KiB, PSS median %s KiB, %s processes; runs: %s\n' \
    "$name" "$(column_median "$name" 1)" "$(column_median "$name" 3)" "$(column_median "$name" 4)" \
    "$(column_median "$name" 5)" "$(cut -d' ' -f1 "$work/$name.txt" | tr '\n' ' ')"
done
ratio() { awk -v a="$(column_median ambrel "$1")" -v f="$(column_median floor "$1")" 'BEGIN {printf "%.2f", a / f}'; }
against=${BASELINE:+baseline}
echo "launch ratio ambrel/${against:-floor}: $(ratio 1)"
echo "memory ratio ambrel/${against:-floor} (RSS with web processes): $(ratio 3); PSS: $(ratio 4)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
