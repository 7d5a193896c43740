#!/usr/bin/env bash
# ambrel.exe without a web view: status 101 and the report on standard error.
# Usage: no_web_view_test.sh WINE_RUN AMBREL_EXE
set -uo pipefail
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$1" "$2" 2>"$err" >/dev/null
status=$?
cat "$err"
[ "$status" -eq 101 ] || { echo "expected status 101, got $status"; exit 1; }
grep -q "error while running the application: no web view backend is available in this build" "$err" ||
  { echo "the report is missing"; exit 1; }
