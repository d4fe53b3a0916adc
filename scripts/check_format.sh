#!/usr/bin/env bash
# Checks that every C++ file of ours is as clang-format (.clang-format) writes
# it; names the files that are not. `scripts/check_format.sh --fix` rewrites
# them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^cmake/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "format: run scripts/check_format.sh --fix"
  exit 1
fi
echo "format: ${#files[@]} files as clang-format writes them"
