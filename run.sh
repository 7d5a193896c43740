#!/usr/bin/env bash
# Builds the Linux program and opens its window (the simulated hive stands in for the
# registry). Needs a display; without one, run it as: xvfb-run -a ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on; run it under Xvfb: xvfb-run -a ./run.sh" >&2
  exit 1
fi
(cd backend && cmake --preset native >/dev/null && cmake --build --preset native --target ambrel)
exec build/ambrel
