#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test: once in a plain build and
# once under AddressSanitizer + UndefinedBehaviorSanitizer; the device tests also under ThreadSanitizer.
# Before any build, the code must be formatted as .clang-format says; the plain build treats
# every compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

jobs=$(nproc)
# Three builds with full debug information took about 7.5 GB; line tables only (-g1) keep file and line
# in every sanitizer report and stack trace at a fraction of that.
flags="-O2 -g1 -DNDEBUG"
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags")
free_kb=$(df -Pk . | awk 'NR==2 {print $4}')
echo "free disk space here: $((free_kb / 1024)) MB (the three builds need about 3 GB)"

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${common[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # GStreamer (Qt Multimedia's backend) keeps its plugin registry in the cache folder, which each
  # widget test sets to a new temporary folder: every test process would scan all plugins again, and
  # where its scanner helper does not serve, GStreamer loads the plugins into the test process
  # itself, whose libraries leak at load (LeakSanitizer failed a video test so on a fresh machine
  # under load). One registry for the build's tests, scanned here once by GStreamer's own tool, is
  # only read by them.
  export GST_REGISTRY="$PWD/$dir/gstreamer-registry.bin"
  gst-inspect-1.0 >/dev/null
  if ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900 2>&1 | tee "$dir/ctest.log"; then
    # LeakSanitizer's tracer thread can crash while it stops a many-threaded process at its exit
    # ("Tracer caught signal 11"): a fault of the checker, not of the program checked, and not
    # reproducible. Only then are the tests that failed run once more, on their own; any other
    # failure ends the run here.
    if ! grep -q "^Tracer caught signal" "$dir/ctest.log"; then exit 1; fi
    echo "LeakSanitizer's tracer crashed: the failed tests run once more" >&2
    if ! ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 900 >"$dir/rerun.log" 2>&1; then
      cat "$dir/rerun.log" | tee -a "$dir/ctest.log"
      # The tracer can crash again at the same point of a process's exit: it reads the dynamic TLS
      # blocks of the libraries loaded at run time (a media test's GStreamer plugins) and takes a
      # stale entry for a block ("DTLS ... at 0x...f06"). Only then do those tests run a last time
      # without the leak check: the address and undefined-behaviour checks still hold for them.
      if ! grep -q "^Tracer caught signal" "$dir/rerun.log"; then exit 1; fi
      echo "LeakSanitizer's tracer crashed again: the failed tests run without the leak check" >&2
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 900 2>&1 | tee -a "$dir/ctest.log"
    else
      cat "$dir/rerun.log" | tee -a "$dir/ctest.log" >/dev/null
      tail -n 5 "$dir/rerun.log"
    fi
  fi
  # Every test runs: one that skips itself (a condition of the machine) fails the run.
  if grep -q "The following tests did not run" "$dir/ctest.log"; then
    echo "tests were skipped in $dir: every test must run" >&2
    exit 1
  fi
  # A CI checkout is thrown away afterwards: a passed build's object files go before the next build.
  if [ -n "${CI:-}" ]; then find "$dir" -name '*.o' -delete; fi
}

# Warnings as errors in the plain build: the sanitizer builds change how GCC optimises, and with it
# what its flow-based warnings (maybe-uninitialized, stringop-*) find; the plain build is the one
# kept warning-free.
run_suite build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
run_suite build-asan -DIOSR_SANITIZE=address -DIOSR_BUILD_BENCH=OFF

# Every libFuzzer program of tests/fuzz, built by clang with the sanitizers (every report fatal, so
# that it leaves its input), replays its committed corpus: a build of the reading side's libraries
# alone, at -O1, which all the programs link.
fuzzflags="-O1 -g1 -DNDEBUG"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$fuzzflags" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$fuzzflags" -DIOSR_SANITIZE=fuzzer -DIOSR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzzers
if [ -n "${CI:-}" ]; then find build-fuzz -name '*.o' -delete; fi
bash scripts/replay-fuzzers.sh build-fuzz

# The device link's threads (device events, backup, analysis and scan tasks) and the scan bridge's
# pause, resume and stop under ThreadSanitizer.
# Address-space randomisation is turned off for it where allowed: some kernels map memory where
# TSan cannot work.
cmake -S . -B build-tsan -G Ninja "${common[@]}" -DIOSR_SANITIZE=thread -DIOSR_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target device_tests ambackup bridge_tests
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
# Qt's own event posting is not built for the checker; tests/tsan-qt.supp says what is suppressed and why.
tsan="halt_on_error=1 suppressions=$PWD/tests/tsan-qt.supp ${TSAN_OPTIONS:-}"
TSAN_OPTIONS="$tsan" "${norandom[@]}" build-tsan/tests/device_tests
TSAN_OPTIONS="$tsan" "${norandom[@]}" build-tsan/tests/bridge_tests
