#!/usr/bin/env bash
# The runner starts Wine with its heap just above the loader. Debian's loader has no preloader,
# so with address randomisation on, the heap may lie anywhere in the gigabyte above it, and a
# process whose heap covers the shared user data page (0x7ffe0000) dies at start: "failed to map
# the shared user data: c0000018", one start in several thousand. A Wine program started here
# reads its own memory map (its process is the subshell's, so its id is known before it starts);
# its heap, made 32 MiB at once, must begin where the loader ends and end below that page.
# Usage: wine_runner_test.sh WINE_RUN
set -uo pipefail
wine_run=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! setarch "$(uname -m)" --addr-no-randomize true; then
  echo "FAIL: this machine refuses to turn address randomisation off for a process," \
       "so Wine programs here fail to start now and then" >&2
  exit 1
fi

maps=$( (exec env GLIBC_TUNABLES=glibc.malloc.top_pad=33554432 \
          "$wine_run" cmd /c "type Z:\\proc\\$BASHPID\\maps") | tr -d '\r')
loader_end=$(awk '$NF ~ /\/wine64$/ { split($1, range, "-"); end = range[2] } END { print end }' \
  <<<"$maps")
heap=$(awk '$NF == "[heap]" { print $1; exit }' <<<"$maps")
if [ -z "$loader_end" ] || [ -z "$heap" ]; then
  fail "no loader or heap in the program's memory map: $(head -c 2000 <<<"$maps")"
elif [ "${heap%-*}" != "$loader_end" ]; then
  fail "the heap $heap does not begin where the loader ends ($loader_end)"
elif (( 16#${heap#*-} > 16#7ffe0000 )); then
  fail "the heap $heap reaches the shared user data page"
fi
grep -q '^7ffe0000-' <<<"$maps" || fail "no shared user data page at 7ffe0000"

[ "$failures" -eq 0 ] && echo "wine_runner: the heap $heap begins where the loader ends"
exit $((failures > 0))
