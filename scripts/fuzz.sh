#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz) and runs each for SECONDS over
# its seed corpus, in processes of at most 10 minutes each.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default: 60 seconds, every target
#
# Inputs a run finds go to build/fuzz/corpus/<target> (kept for the next run;
# the seeds in fuzz/corpus are only read). Crashing inputs go to a new
# temporary folder, never into the tree or the current folder; the script
# names it and fails. A crash seen is fixed and its input added to
# fuzz/corpus/<target>, so every later run replays it first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLZ_FUZZ=ON -DLZ_BUILD_TESTS=OFF -DLZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do
    t=$(basename "$dir")
    [ -x "$build/fuzz/$t" ] && targets+=("$t")
  done
fi

artifacts=$(mktemp -d "${TMPDIR:-/tmp}/lz_fuzz_artifacts.XXXXXX")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
passed=0
failed=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  log="$build/$t.log"
  mkdir -p "$work"
  # A single allocation above 32 MB is a fault for inputs of a few KB: the
  # parsers must not size anything by what an input merely claims. The 7z
  # directory may claim up to 64 MB, its own limit, and is read in that.
  limit=32
  [ "$t" = seven_zip_blocks_fuzzer ] && limit=80
  # The error-report client keeps every breadcrumb for the life of the
  # process, which the check after each input would take for a leak (and
  # rescan the whole heap for): leaks are then looked for once, at exit.
  leaks=1
  [ "$t" = descriptor_fuzzer ] && leaks=0
  # Those breadcrumbs also make the process grow with every input: half an
  # hour in one process outgrows libFuzzer's memory limit (2 GB) on a fast
  # machine. A longer run goes on in a new process over the same corpus.
  : >"$log"
  left=$seconds
  result=ok
  while [ "$left" -gt 0 ]; do
    part=$((left < 600 ? left : 600))
    if ! (cd "$artifacts" && "$build/fuzz/$t" -max_total_time="$part" -timeout=10 \
          -malloc_limit_mb=$limit -detect_leaks=$leaks -print_final_stats=1 \
          -artifact_prefix="$artifacts/$t-" \
          "$work" "$root/fuzz/corpus/$t") >>"$log" 2>&1; then
      result="FAILED (log $log)"
      break
    fi
    left=$((left - part))
  done
  if [ "$result" = ok ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -E "^(==[0-9]+== ?ERROR|SUMMARY|.*check failed)" "$log" | head -5 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ n += $1 } END { print n + 0 }')
  echo "fuzz: $t: ${runs:-0} runs in ${seconds}s, corpus $(find "$work" -mindepth 1 -maxdepth 1 | wc -l) found: $result"
done

if [ "$failed" -gt 0 ]; then
  echo "fuzz: crashing inputs in $artifacts"
else
  rmdir "$artifacts" 2>/dev/null || true
fi
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
