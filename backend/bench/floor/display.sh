# The display the start-up benchmarks run on, shared by measure.sh and breakdown.sh (sourced).
# Without a display the calling script runs again under Xvfb at 1280x1024; with one, a window
# manager is started (as on a desktop: the window is placed and decorated) and is ready before
# the script goes on. It is stopped when the script ends.
# Usage, at the top of a script: source "$(dirname "$0")/display.sh" "$0" "$@"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@"
fi

openbox --sm-disable >/dev/null 2>&1 &
bench_window_manager=$!
trap 'kill "$bench_window_manager" 2>/dev/null' EXIT
# Ready once it has announced itself on the root window (10 s at most).
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
