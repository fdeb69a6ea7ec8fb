#!/usr/bin/env bash
# Builds the application and starts it: installs what is missing (scripts/install-deps.sh), builds
# the Release build in build-release/ (the first time takes several minutes), then starts
# build-release/iosrecover with the arguments given here. The application needs a desktop
# session: without a display it says so and ends with status 1 (the build stays).
#
#   bash scripts/run.sh                # the edition of the last start (English the first time)
#   bash scripts/run.sh --edition 1    # 0 English, 1 simplified Chinese, 2 traditional Chinese;
#                                      # kept for later starts
set -euo pipefail
cd "$(dirname "$0")/.."

# A wrong edition is told before the build, not after it.
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  edition=""
  case "${args[i]}" in
    --edition) edition="${args[i + 1]:-}" ;;
    --edition=*) edition="${args[i]#--edition=}" ;;
    *) continue ;;
  esac
  case "$edition" in
    0 | 1 | 2) ;;
    *)
      echo "run.sh: --edition takes 0 (English), 1 (simplified Chinese) or 2 (traditional Chinese)" >&2
      exit 2
      ;;
  esac
done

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
