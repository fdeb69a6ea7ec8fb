#!/usr/bin/env bash
# Checks that every C and C++ file under src, tests and bench is formatted as .clang-format says;
# lists the files that differ and fails if any does. With --fix it formats them in place instead.
# The formatter is Debian 12's clang-format-14: another version formats some constructs differently,
# so it is the one accepted (scripts/install-deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

want=14
tool=clang-format-$want
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "$tool not found: bash scripts/install-deps.sh installs it" >&2
  exit 2
fi
version=$("$tool" --version)
if ! [[ $version =~ version\ $want\. ]]; then
  echo "$tool is not clang-format $want: $version" >&2
  exit 2
fi

mapfile -d '' files < <(find src tests bench -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "no C or C++ files found under src, tests and bench" >&2
  exit 2
fi

if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$tool" -i --style=file
  exit 0
fi

# --dry-run -Werror makes clang-format report each line that would change and fail; the first
# report of each file names it.
status=0
out=$(printf '%s\0' "${files[@]}" | xargs -0 "$tool" --dry-run -Werror --ferror-limit=1 --style=file 2>&1) || status=$?
if [ $status -ne 0 ]; then
  bad=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error: code should be clang-formatted' <<<"$out" | cut -d: -f1 | sort -u || true)
  if [ -z "$bad" ]; then
    echo "$out" >&2
    echo "$tool failed" >&2
    exit 2
  fi
  echo "$bad" >&2
  echo "$(wc -l <<<"$bad") of ${#files[@]} files differ from .clang-format: bash scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
