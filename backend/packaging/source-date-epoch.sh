#!/usr/bin/env bash
# Prints the time a release's files are dated with: SOURCE_DATE_EPOCH when set, or else the time
# of the commit the sources come from, so that two builds of one commit write the same bytes.
set -euo pipefail
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || true)}
if ! [[ $epoch =~ ^[0-9]+$ ]]; then
  echo "source-date-epoch.sh: no SOURCE_DATE_EPOCH and no git commit to date the release by" >&2
  exit 1
fi
echo "$epoch"
