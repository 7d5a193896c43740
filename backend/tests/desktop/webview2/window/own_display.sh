#!/usr/bin/env bash
# Runs COMMAND on an X display of its own: Xvfb picks a free display number itself and says
# which (-displayfd), so tests started side by side, by this run or by another on the machine,
# never race for one number as a search for a free one does. The server ends with COMMAND.
# Usage: own_display.sh WIDTHxHEIGHT COMMAND...
set -uo pipefail
screen=$1
shift
number_file=$(mktemp)
trap 'rm -f "$number_file"' EXIT
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$number_file" \
  >/dev/null 2>&1 </dev/null &
server=$!
# The number is written once the server takes connections.
for _ in $(seq 1 300); do
  [ -s "$number_file" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
number=$(tr -dc 0-9 <"$number_file")
if [ -z "$number" ]; then
  echo "own_display.sh: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
DISPLAY=:$number "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
