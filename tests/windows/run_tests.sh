#!/usr/bin/env bash
# Runs the Windows test programs of a build folder under Wine, each in a fresh
# Wine prefix (scripts/windows/wine_run.sh), then the end-to-end runs
# (test_wine.py), and checks the imports of the Windows executables. Prints one line per program and a closing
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

# Runs of the test programs under Wine: "program|gtest filter". Every run has
# a fresh prefix, so tests that expect an untouched registry get runs of their
# own. Excluded, because they check POSIX behaviour of shared test sources:
# TMPDIR (Windows reads TMP), symbolic links (Wine has none), and relative
# parts written with "/" (the Windows folder chain splits at the first "/").
posix_only="CreateTempDir.FailsWithCode5WhenTheTemporaryFolderIsMissing"
posix_only+=":RemoveDirectoryTree.DeletesLinksAsLinksAndLeavesTheirTargets"
posix_only+=":RemoveDirectoryTree.ReportsProgressPerFileAndOnceForTreesWithoutFiles"
posix_only+=":WalkDirectory.VisitsContentBeforeItsFolder"
fresh_registry=(Registry.MissingKeysAndValuesAndLongValuesFail Registry.DeleteRefusesMissingKeysAndKeysWithSubkeys)

excluded=$posix_only
for t in "${fresh_registry[@]}"; do excluded+=":$t"; done
runs=("platform_tests|-$excluded")
for t in "${fresh_registry[@]}"; do runs+=("platform_tests|$t"); done
runs+=("base_tests|*" "texts_tests|*")

passed=0
failed=0
logs="$build/wine-test-logs"
mkdir -p "$logs"
n=0
for run in "${runs[@]}"; do
  name=${run%%|*}
  filter=${run#*|}
  n=$((n + 1))
  exe=$(find "$build" -name "$name.exe" -type f | head -1)
  if [ -z "$exe" ]; then
    echo "windows tests: $name.exe was not built"
    failed=$((failed + 1))
    continue
  fi
  log="$logs/$n-$name.log"
  start=$SECONDS
  if timeout 900 bash "$root/scripts/windows/wine_run.sh" "$exe" --gtest_color=no "--gtest_filter=$filter" > "$log" 2>&1; then
    echo "windows tests: $name [$filter] passed ($((SECONDS - start)) s): $(grep -E '^\[  PASSED  \]' "$log" | tail -1)"
    passed=$((passed + 1))
  else
    echo "windows tests: $name [$filter] FAILED ($((SECONDS - start)) s); log $log"
    grep -E -A8 '^\[ RUN|Failure' "$log" | grep -v '^\[       OK' | head -80
    failed=$((failed + 1))
  fi
done

# End to end: the engine and the real setup against the local services.
log="$logs/end-to-end.log"
start=$SECONDS
# The local services bind the build's fixed ports: in a network of their own.
if timeout 2400 bash "$root/tests/support/private_network.sh" python3 "$here/test_wine.py" --build "$build" > "$log" 2>&1; then
  echo "windows tests: end to end passed ($((SECONDS - start)) s): $(grep -E '^Ran ' "$log")"
  passed=$((passed + 1))
else
  echo "windows tests: end to end FAILED ($((SECONDS - start)) s); log $log"
  tail -60 "$log"
  failed=$((failed + 1))
fi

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
