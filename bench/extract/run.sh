#!/usr/bin/env bash
# Extraction speed: w7zip::Extract against 7-Zip's own extractor (7zz x) on
# the same LZMA2 archive of a few thousand files of mixed sizes (~300 MB
# unpacked), side by side in one run. Prints the best of N runs of each and
# the ratio ours / 7zz (goal: <= 1.0).
#
# bench/extract/run.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a configured build folder (default build/bench; configured
#              when missing)
#   Environment: BENCH_WORK (work folder, default $TMPDIR/lz_bench_extract;
#   the archive is kept there between runs), BENCH_MB (300), BENCH_FILES
#   (3000), BENCH_7Z_SWITCHES (-m0=LZMA2 -mx=1: packing
#   300 MB at a higher level takes many minutes on a shared machine, and the
#   level hardly changes the decoding work), BENCH_THREADS (7zz -mmt, default
#   its own choice).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/bench}"
runs="${2:-3}"
work="${BENCH_WORK:-${TMPDIR:-/tmp}/lz_bench_extract}"
mb="${BENCH_MB:-300}"
files="${BENCH_FILES:-3000}"
switches="${BENCH_7Z_SWITCHES:--m0=LZMA2 -mx=1}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_extract -j2 >/dev/null
bench="$build/bench/extract/bench_extract"

mkdir -p "$work"
archive="$work/payload_${mb}mb_${files}.7z"
if [ ! -f "$archive" ]; then
  echo "making the payload ($files files, ~$mb MB) and packing it ($switches)"
  rm -rf "$work/src"
  python3 "$root/tools/demo_dist/make_payload.py" "$work/src" --files "$files" --megabytes "$mb"
  # shellcheck disable=SC2086
  (cd "$work/src" && 7zz a -bd -bso0 -bsp0 $switches "$archive" . >/dev/null)
  rm -rf "$work/src"
fi
unpacked=$(7zz l "$archive" | tail -1 | awk '{print $3}')
echo "archive: $archive ($(stat -c %s "$archive") bytes packed, $unpacked bytes unpacked)"
threads_switch=""
[ -n "${BENCH_THREADS:-}" ] && threads_switch="-mmt=$BENCH_THREADS"

# Both tools are timed alike by /usr/bin/time: wall seconds, processor
# seconds (user + system, all threads) and peak resident memory. On a shared
# machine the wall time carries the others' load; the processor time does not.
measure() {
  local report
  report=$(mktemp)
  /usr/bin/time -f '%e %U %S %M' -o "$report" "$@" >/dev/null
  awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4 / 1024}' "$report"
  rm -f "$report"
}
min() { if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
best_ours=""; best_7zz=""; cpu_ours=""; cpu_7zz=""
for i in $(seq 1 "$runs"); do
  rm -rf "$work/out"; sync
  read -r wall cpu rss < <(measure "$bench" "$archive" "$work/out")
  best_ours=$(min "$best_ours" "$wall"); cpu_ours=$(min "$cpu_ours" "$cpu")
  printf 'run %d: w7zip %6.3f s wall %6.3f s cpu %4d MB peak' "$i" "$wall" "$cpu" "$rss"
  rm -rf "$work/out"; sync
  # shellcheck disable=SC2086
  read -r wall cpu rss < <(measure 7zz x -bd -bso0 -bsp0 $threads_switch -y -o"$work/out" "$archive")
  best_7zz=$(min "$best_7zz" "$wall"); cpu_7zz=$(min "$cpu_7zz" "$cpu")
  printf ' | 7zz %6.3f s wall %6.3f s cpu %4d MB peak\n' "$wall" "$cpu" "$rss"
done
rm -rf "$work/out"
printf 'best wall: w7zip %.3f s, 7zz %.3f s, ratio w7zip/7zz %.2f (goal <= 1.0)\n' \
  "$best_ours" "$best_7zz" "$(echo "$best_ours / $best_7zz" | bc -l)"
printf 'best cpu:  w7zip %.3f s, 7zz %.3f s, ratio w7zip/7zz %.2f\n' \
  "$cpu_ours" "$cpu_7zz" "$(echo "$cpu_ours / $cpu_7zz" | bc -l)"
