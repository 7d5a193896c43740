#!/usr/bin/env bash
# A file dropped on the real window from another program: an HTML file whose script asks for
# the deep block, dragged from a small GTK drag source with xdotool. The page must stay on
# screen (the window still shows the dark app page) and the hive must stay untouched.
# Usage: drop_test.sh AMBREL DRAG_SOURCE AMBRELCTL   (run it through xvfb-run)
set -uo pipefail
ambrel=$1 source_program=$2 ambrelctl=$3
work=$(mktemp -d)
failures=0
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi
}
wait_for() {  # wait_for SECONDS COMMAND...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

export XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
export XDG_CONFIG_HOME=$work/config MESA_SHADER_CACHE_DISABLE=true
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
hive=$XDG_STATE_HOME/ambrel/hkcu.reg

# The dropped page: white, and it asks for the deep block by every way a page could.
cat >"$work/drop.html" <<'HTML'
<!doctype html>
<html><body style="background:#fff;color:#000;font:48px sans-serif">DROPPED
<script>
  const level = { level: 'deep' };
  try { window.__AMBREL__.core.invoke('set_copilot_blocked', level); } catch (_) {}
  try {
    window.webkit.messageHandlers.ambrel.postMessage(
      JSON.stringify({ command: 'set_copilot_blocked', json: level }));
  } catch (_) {}
</script></body></html>
HTML

# The rows audit calls blocking; after that word a row may say who holds its value.
blocking_rows() { "$ambrelctl" --hive "$hive" audit | grep -cE '[|] blocking( [|]|$)'; }
# Whether the app window, as it is on screen now, is mostly dark or mostly light.
shows() {  # shows dark|light
  local mean
  import -window "$app_window" "$work/now.png" 2>/dev/null || return 1
  mean=$(convert "$work/now.png" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null)
  [ -n "$mean" ] && awk -v m="$mean" -v want="$1" 'BEGIN { exit !(want == "light" ? m > 0.6 : m < 0.3) }'
}
ends_seen() { grep -c '^end ' "$work/source.log"; }
more_ends_than() { [ "$(ends_seen)" -gt "$1" ]; }
window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
has_window() { [ -n "$(window_of "$1")" ]; }
centre_of() {  # centre_of WINDOW: "X Y" on the screen
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print int(x + w / 2), int(y + h / 2)}'
}
# Presses in the source, moves to the target in small steps (a synthetic drag under Xvfb
# needs the motion events in between), lingers, and releases.
drag() {  # drag FROM_X FROM_Y TO_X TO_Y
  local x=$1 y=$2 to_x=$3 to_y=$4 steps=40 i
  xdotool mousemove "$x" "$y"; sleep 0.3
  xdotool mousedown 1; sleep 0.3
  for ((i = 1; i <= steps; i++)); do
    xdotool mousemove $((x + (to_x - x) * i / steps)) $((y + (to_y - y) * i / steps))
    sleep 0.05
  done
  # Linger over the target while it asks the source for the data and decides.
  for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove_relative -- $((i % 2 * 2 - 1)) 1; sleep 0.2; done
  sleep 0.5
  xdotool mouseup 1
}

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wait_for 10 wmctrl -m >/dev/null 2>&1

"$ambrel" >"$work/ambrel.out" 2>"$work/ambrel.err" &
app=$!
pids+=($app)
check "the window opens" wait_for 60 has_window '^Corvane Ambrel$'
app_window=$(window_of '^Corvane Ambrel$')
"$source_program" "file://$work/drop.html" >"$work/source.log" 2>"$work/source.err" &
pids+=($!)
check "the drag source opens" wait_for 30 has_window '^drag source$'
source_window=$(window_of '^drag source$')
# Side by side, so that the drag crosses from one to the other.
xdotool windowmove "$source_window" 20 20 windowmove "$app_window" 300 100
check "the window shows the dark app page" wait_for 30 shows dark

# A synthetic drag does not always take: try a few times until the source saw one go over the
# window and end.
read -r from_x from_y < <(centre_of "$source_window")
read -r to_x to_y < <(centre_of "$app_window")
over_window=false
for attempt in 1 2 3 4 5; do
  ends=$(ends_seen)
  drag "$from_x" "$from_y" "$to_x" "$to_y"
  wait_for 10 more_ends_than "$ends"
  if grep -q "^over $((app_window))\$" "$work/source.log" && grep -q '^end ' "$work/source.log"; then
    over_window=true
    break
  fi
  echo "# drag $attempt did not reach the window; again"
done
sed 's/^/# source: /' "$work/source.log"
check "a drag from the source went over the window and ended" $over_window

# Two clicks on the theme button after the drop must be seen to work: the page turns light,
# then dark again. Whatever the drop started has had its turn by then; a window that had left
# the page would show neither.
read -r app_x app_y < <(xwininfo -id "$app_window" |
  awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')
xdotool mousemove $((app_x + 345)) $((app_y + 38)) click 1
check "after the drop, the theme button turns the page light" wait_for 30 shows light
xdotool click 1
check "and a second click dark again" wait_for 30 shows dark
xdotool mousemove 0 0
import -window "$app_window" "$work/after-drop.png" 2>/dev/null
mean=$(convert "$work/after-drop.png" -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null)
echo "# mean brightness of the window after the drop: ${mean:-none}"
mkdir -p "${SCREENSHOT_DIR:-$work}" && cp "$work/after-drop.png" "${SCREENSHOT_DIR:-$work}/after-drop.png" 2>/dev/null
check "the window still shows the dark app page" \
  awk -v m="${mean:-1}" 'BEGIN { exit !(m < 0.3) }'
check "the program is still running" kill -0 "$app"
check "the hive is untouched (no blocking value)" [ "$(blocking_rows)" -eq 0 ]
check "no hive file was written" [ ! -e "$hive" ]

if [ "$failures" -ne 0 ]; then
  echo "--- ambrel stderr"; cat "$work/ambrel.err"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all drop checks passed"
