#!/usr/bin/env bash
# Fails when a C++ file of ours is not formatted as .clang-format says; prints the places.
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
# The layer check's fixtures are data: their line numbers are part of the expected output.
mapfile -t files < <(git ls-files -- 'backend/*.cpp' 'backend/*.hpp' 'backend/*.h' \
  ':!backend/tests/layers/fixtures')
if [ "${1:-}" = "--fix" ]; then
  exec "$format" -i "${files[@]}"
fi
"$format" --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted"
