#!/usr/bin/env bash
# Where start-up time goes, from process start to the status rendered: a table of medians of
# each milestone, in ms after the program's exec, for one or more programs run in turn.
# Milestones come from two sources: a system-call trace of the program and its web processes
# (exec, the display connection, the helpers' exec, the first OpenGL driver file, the web
# process's first font, the hive file read by get_copilot_status), and screenshots of the
# window (mapped, page painted, planted status rendered). The trace slows every program a
# little, so compare programs within one table and take the absolute figures from measure.sh.
# Usage (under Xvfb by itself when there is no display): backend/bench/floor/breakdown.sh RUNS AMBRELCTL \
#          NAME=PROGRAM...     (the floor has no bridge: its status milestones stay empty)
set -uo pipefail
runs=$1 ctl=$2; shift 2
source "$(dirname "$0")/display.sh" "$0" "$@"
work=$(mktemp -d)
trap 'rm -rf "$work"; kill "$bench_window_manager" 2>/dev/null' EXIT


now_ms() { date +%s%3N; }
image() { import -window "$1" "${@:2}" info: 2>/dev/null; }
# Any page content: more than a few colours. The planted standard block: a green shield.
painted() { [ "$(image "$1" -format '%k')" -gt 20 ] 2>/dev/null; }
status_shown() {
  awk -v d="$(image "$1" -crop 40x40+170+95 +repage -format '%[fx:mean.g-mean.r]')" \
    'BEGIN {exit !(d > 0.02)}'
}

# Milestones from the trace, in ms after the first line (the program's exec).
trace_milestones() {  # trace_milestones TRACE -> "name=ms" lines
  awk '
    function mark(name) { if (!(name in at)) at[name] = ($2 - t0) * 1000 }
    NR == 1 { t0 = $2; ui = $1 }
    /execve\(.*WebKitNetworkProcess/ { mark("network process exec") }
    /execve\(.*WebKitWebProcess/ { mark("web process exec"); web = $1 }
    /connect\(.*X11-unix/ && $1 == ui { mark("display connected") }
    /openat\(.*(\/dri\/|libEGL_mesa|libgallium|swrast|libGLX_mesa)/ {
      mark("first OpenGL driver file" ($1 == ui ? " (program)" : " (web process)"))
    }
    /openat\(.*\.(ttf|otf|pfb)"/ && $1 == web { mark("web process opens its first font") }
    /openat\(.*hkcu\.reg"/ && $1 == ui { mark("hive read (get_copilot_status)") }
    END { for (name in at) printf "%s=%.0f\n", name, at[name] }
  ' "$1"
}

one_run() {  # one_run NAME PROGRAM -> appends "name=ms" lines to $work/NAME.txt
  local name=$1 program=$2 home start id mapped= shown= status= tracer pid
  home=$(mktemp -d "$work/home.XXXX")
  mkdir -p "$home/state/ambrel"
  "$ctl" --hive "$home/state/ambrel/hkcu.reg" block standard >/dev/null
  start=$(now_ms)
  XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache \
    MESA_SHADER_CACHE_DISABLE=true \
    strace -f -qq -ttt --seccomp-bpf -e trace=execve,connect,openat -e signal=none \
    -o "$home/trace" "$program" >/dev/null 2>&1 &
  tracer=$!
  while [ -z "$status" ]; do
    id=$(xdotool search --onlyvisible --name '^(Corvane Ambrel|Floor)$' 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      [ -z "$mapped" ] && mapped=$(now_ms)
      [ -z "$shown" ] && painted "$id" && shown=$(now_ms)
      if [ -n "$shown" ]; then
        if [[ "$program" == *floor* ]]; then status=none; elif status_shown "$id"; then status=$(now_ms); fi
      fi
    fi
    [ $(( $(now_ms) - start )) -gt 60000 ] && { echo "$name: timeout" >&2; break; }
    sleep 0.02
  done
  pid=$(pgrep -P "$tracer" | head -1)
  [ -n "$pid" ] && kill "$pid"
  wait "$tracer" 2>/dev/null
  # Screenshot times are taken from the same clock as the trace's first line.
  local t0
  t0=$(awk 'NR == 1 {printf "%.0f", $2 * 1000}' "$home/trace")
  {
    trace_milestones "$home/trace"
    [ -n "$mapped" ] && echo "window mapped=$((mapped - t0))"
    [ -n "$shown" ] && echo "page painted=$((shown - t0))"
    [[ "$status" =~ ^[0-9]+$ ]] && echo "status rendered=$((status - t0))"
  } >>"$work/$name.txt"
  rm -rf "$home"
}

names=()
for _ in $(seq "$runs"); do
  for pair in "$@"; do
    names+=("${pair%%=*}")
    one_run "${pair%%=*}" "${pair#*=}"
  done
done

median() { sort -n | awk '{a[NR]=$1} END {if (NR) print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; else print "-"}'; }
order=("display connected" "network process exec" "web process exec" "window mapped"
       "first OpenGL driver file (program)" "first OpenGL driver file (web process)"
       "web process opens its first font" "page painted" "hive read (get_copilot_status)"
       "status rendered")
printf '| milestone (median ms after exec, %s runs) |' "$runs"
for pair in "$@"; do printf ' %s |' "${pair%%=*}"; done
printf '\n|---|'; for _ in "$@"; do printf -- '---:|'; done; echo
for milestone in "${order[@]}"; do
  printf '| %s |' "$milestone"
  for pair in "$@"; do
    printf ' %s |' "$(grep -F "$milestone=" "$work/${pair%%=*}.txt" | cut -d= -f2 | median)"
  done
  echo
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
