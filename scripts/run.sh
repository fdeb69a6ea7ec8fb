#!/usr/bin/env bash
# Builds the application and starts it: installs what is missing (scripts/install-deps.sh), builds
# the Release build in build-release/, then starts build-release/iosrecover. The application needs
# a desktop session: without a display it says so and ends with status 1 (the build stays).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DIOSR_BUILD_TESTS=OFF \
  -DIOSR_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target iosrecover

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are not set); start it from a desktop session," \
       "or on a virtual one: xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
exec build-release/iosrecover "$@"
