#!/usr/bin/env bash
# replay-fuzzers.sh BUILD_DIR: runs every libFuzzer program of the build (as its
# tests/fuzz/fuzzers.txt lists them, each with its corpus folder) once over each file of its
# corpus, all programs at once. A program that fails shows its output (the report names the input
# and libFuzzer writes it beside the log as crash-*, leak-* or timeout-*); then the run fails.
set -euo pipefail
build=${1:?usage: replay-fuzzers.sh BUILD_DIR}
list="$build/tests/fuzz/fuzzers.txt"
out="$build/fuzz-replay"
rm -rf "$out"
mkdir -p "$out"
pids=()
names=()
while read -r program corpus; do
  name=$(basename "$program")
  "$program" -runs=0 -timeout=120 -artifact_prefix="$out/$name-" "$corpus" >"$out/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done <"$list"
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: $(grep -m1 -o 'seed corpus: files: [0-9]*' "$out/${names[$i]}.log" || true) replayed"
  else
    echo "${names[$i]} failed:" >&2
    tail -n 60 "$out/${names[$i]}.log" >&2
    failed=1
  fi
done
exit "$failed"
