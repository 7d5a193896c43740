#!/usr/bin/env bash
# Builds the Linux program and runs it against the simulated hive.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset native -S backend >/dev/null
cmake --build --preset native --target ambrelctl
exec build/ambrelctl status "$@"
