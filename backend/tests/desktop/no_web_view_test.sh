#!/usr/bin/env bash
# ambrel.exe that cannot show its web view: status 101, the report on standard error, no
# dialog to wait for (a time limit), and no process of it left behind.
# Usage: no_web_view_test.sh WINE_RUN AMBREL_EXE EXPECTED_REPORT [alone]
#   alone: run a copy of the program in a folder of its own, without the files beside it.
set -uo pipefail
wine_run=$1 program=$2 expected=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy in a folder of its own, whose name no other process carries: with the loader beside
# it, or (alone) without.
cp "$program" "$work/"
if [ "${4:-}" != alone ] && [ -f "$(dirname "$program")/WebView2Loader.dll" ]; then
  cp "$(dirname "$program")/WebView2Loader.dll" "$work/"
fi
program=$work/$(basename "$program")
start=$(date +%s)
timeout 120 "$wine_run" "$program" 2>"$work/err" >/dev/null
status=$?
elapsed=$(($(date +%s) - start))
tr -d '\r' <"$work/err"
echo "(ended after ${elapsed}s)"
[ "$status" -ne 124 ] || { echo "FAIL: still running after 120 s (a dialog?)"; exit 1; }
[ "$status" -eq 101 ] || { echo "FAIL: expected status 101, got $status"; exit 1; }
grep -q -F "error while running the application: $expected" "$work/err" ||
  { echo "FAIL: the report does not say: $expected"; exit 1; }
if pgrep -f "$(basename "$work")" >/dev/null; then
  echo "FAIL: a process of the program is left"; exit 1
fi
