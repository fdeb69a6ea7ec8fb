#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test: once in a plain build and
# once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900
}

run_suite build
run_suite build-asan -DIOSR_SANITIZE=address -DIOSR_BUILD_BENCH=OFF
