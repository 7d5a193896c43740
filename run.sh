#!/usr/bin/env bash
# Builds the Linux program and opens its window (the simulated hive stands in for the
# registry). Without a display it installs Xvfb and opens the window on a virtual display
# (xvfb-run -a), where it runs as on a screen but cannot be seen.
# Only what building and running the window needs is installed; ./test.sh installs the rest.
set -euo pipefail
cd "$(dirname "$0")"
headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=true
  scripts/install-deps.sh run-headless
else
  scripts/install-deps.sh run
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
if $headless; then
  echo "run.sh: no display: opening the window on a virtual X display (xvfb-run -a $build/ambrel);" \
       "it cannot be seen there; Ctrl-C closes it" >&2
  exec xvfb-run -a "$build/ambrel"
fi
exec "$build/ambrel"
