#!/usr/bin/env bash
# Reads the main thread's stack reservation from an executable's PE header with objdump and
# compares it with the expected size.
# Usage: check_stack_reserve.sh OBJDUMP EXE EXPECTED_HEX   (e.g. 0x100000)
set -uo pipefail
objdump=$1 exe=$2 expected=$3
line=$("$objdump" -p "$exe" | grep -E '^SizeOfStackReserve[[:space:]]') ||
  { echo "no SizeOfStackReserve in the header of $exe"; exit 1; }
found=$(awk '{print $2}' <<<"$line")
echo "$line"
if [ $((16#$found)) -ne $((expected)) ]; then
  echo "SizeOfStackReserve is 0x$found, expected $expected"
  exit 1
fi
