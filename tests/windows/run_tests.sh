#!/usr/bin/env bash
# Runs the Windows test programs of a build folder under Wine, each in a fresh
# Wine prefix (scripts/windows/wine_run.sh), and checks the imports of the
# Windows executables. Prints one line per program and a closing
# "N passed, N failed" line; exits non-zero when anything failed.
#
# Usage: run_tests.sh BUILD-DIR [PROGRAM.exe...]
#   BUILD-DIR     the build folder holding the test programs
#   PROGRAM.exe   Windows executables whose imports are checked
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: run_tests.sh BUILD-DIR [PROGRAM.exe...]}
shift

# The test programs that run under Wine: those built from sources that hold
# no POSIX-only code.
programs=(platform_tests base_tests)

passed=0
failed=0
logs="$build/wine-test-logs"
mkdir -p "$logs"
for name in "${programs[@]}"; do
  exe=$(find "$build" -name "$name.exe" -type f | head -1)
  if [ -z "$exe" ]; then
    echo "windows tests: $name.exe was not built"
    failed=$((failed + 1))
    continue
  fi
  start=$SECONDS
  if timeout 900 bash "$root/scripts/windows/wine_run.sh" "$exe" --gtest_color=no > "$logs/$name.log" 2>&1; then
    echo "windows tests: $name passed ($((SECONDS - start)) s): $(grep -E '^\[  PASSED  \]' "$logs/$name.log" | tail -1)"
    passed=$((passed + 1))
  else
    echo "windows tests: $name FAILED ($((SECONDS - start)) s); log $logs/$name.log"
    grep -E '^\[  FAILED  \]|Failure|error:|Expected|Which is|Value of' "$logs/$name.log" | head -60
    failed=$((failed + 1))
  fi
done

exes=()
for f in "$@"; do
  if [ -f "$f" ]; then
    exes+=("$f")
  else
    echo "windows tests: $f was not built"
    failed=$((failed + 1))
  fi
done
if [ ${#exes[@]} -gt 0 ]; then
  if bash "$here/check_imports.sh" "${exes[@]}" > "$logs/imports.log" 2>&1; then
    echo "windows tests: imports of ${exes[*]##*/} are known system DLLs only"
    passed=$((passed + 1))
  else
    echo "windows tests: imports check FAILED"
    cat "$logs/imports.log"
    failed=$((failed + 1))
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
