#!/usr/bin/env bash
# Prints the time a release's files are dated with: SOURCE_DATE_EPOCH when set, or else the time
# of the commit the sources come from, so that two builds of one commit write the same bytes.
#   source-date-epoch.sh [FILE]   writes it into FILE instead, unless FILE holds it already (the
#                                 build repacks the MSI when the commit, and so its date, changes)
set -euo pipefail
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || true)}
if ! [[ $epoch =~ ^[0-9]+$ ]]; then
  echo "source-date-epoch.sh: no SOURCE_DATE_EPOCH and no git commit to date the release by" >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  echo "$epoch"
elif [ "$(cat "$1" 2>/dev/null)" != "$epoch" ]; then
  echo "$epoch" >"$1"
fi
