#!/usr/bin/env bash
# Builds the Linux program and opens its window (the simulated hive stands in for the
# registry). Needs a display; without one, run it as: xvfb-run -a ./run.sh
# Only what building and running the window needs is installed; ./test.sh installs the rest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on; run it under Xvfb: xvfb-run -a ./run.sh" >&2
  exit 1
fi
# A build folder that test.sh has set up already has everything; otherwise the window gets a
# folder of its own without the tests and benchmarks, whose packages are not installed here.
if [ -f build/CMakeCache.txt ]; then
  build=build
  (cd backend && cmake --preset native >/dev/null)
else
  build=build-run
  (cd backend && cmake --preset native -B ../build-run \
     -DAMBREL_BUILD_TESTS=OFF -DAMBREL_BUILD_BENCH=OFF >/dev/null)
fi
cmake --build "$build" --target ambrel
exec "$build/ambrel"
