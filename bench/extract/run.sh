#!/usr/bin/env bash
# Extraction speed: w7zip::Extract against 7-Zip's own extractor (7zz x),
# side by side in one run on the same archives. One row per archive:
#   mx1  ~300 MB in ~3000 files, -m0=LZMA2 -mx=1 (many solid blocks, each of
#        many independent LZMA2 pieces)
#   mx5  ~210 MB in ~2000 files, one solid LZMA2 block, -mx=5
#   mx9  ~210 MB in ~2000 files, one solid LZMA2 block, -mx=9
#   release   ~100 MB (BENCH_RELEASE_MB) in ~3000 files packed in the release tool's layout
#             (tools/release: LZMA2 -mx=5 in solid blocks of 16 MB)
#   defaults  the same payload packed with 7zz's defaults (one solid LZMA2
#             block, -mx=5)
# Each row prints the best of RUNS of each tool, the ratios ours / 7zz of wall
# and processor time (goal: wall <= 0.95) and the machine's load average
# before and after the row (the machine is shared: a loaded one stretches
# both tools' wall times, not always alike).
#
# bench/extract/run.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a configured build folder (default build/bench; configured
#              when missing)
#   Environment: BENCH_WORK (work folder, default $TMPDIR/lz_bench_extract;
#   payloads and archives are kept there between runs), BENCH_ROWS (default
#   "mx1 mx5 mx9"), BENCH_PACK_THREADS (7zz -mmt when packing, default 4:
#   7-Zip's LZMA2 compressor cuts a block into independent pieces only when
#   it has processors to spare beyond the match finder's two, as on the
#   machine that packs the distribution; with 2 a -mx=5 block is one piece),
#   BENCH_THREADS (7zz -mmt when extracting, default its own choice),
#   BENCH_TABLE (a file to which each row appends its wall and processor
#   lines for bench/run.sh's table).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/bench}"
runs="${2:-3}"
work="${BENCH_WORK:-${TMPDIR:-/tmp}/lz_bench_extract}"
rows="${BENCH_ROWS:-mx1 mx5 mx9}"
pack_threads="${BENCH_PACK_THREADS:-4}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_extract -j2 >/dev/null
bench="$build/bench/extract/bench_extract"
mkdir -p "$work"

threads_switch=""
[ -n "${BENCH_THREADS:-}" ] && threads_switch="-mmt=$BENCH_THREADS"

# Both tools are timed alike by /usr/bin/time: wall seconds, processor
# seconds (user + system, all threads) and peak resident memory.
measure() {
  local report
  report=$(mktemp)
  /usr/bin/time -f '%e %U %S %M' -o "$report" "$@" >/dev/null
  awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4 / 1024}' "$report"
  rm -f "$report"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# archive_for NAME FILES MB SWITCHES: makes (once) and names the row's archive.
archive_for() {
  local name=$1 files=$2 mb=$3 switches=$4
  local archive="$work/${name}_${mb}mb_${files}_mmt${pack_threads}.7z"
  if [ ! -f "$archive" ]; then
    local src="$work/payload_${mb}mb_${files}"
    if [ ! -d "$src" ]; then
      python3 "$root/tools/demo_dist/make_payload.py" "$src.tmp" --files "$files" --megabytes "$mb"
      mv "$src.tmp" "$src"
    fi
    echo "packing $name: 7zz a $switches -mmt=$pack_threads" >&2
    # shellcheck disable=SC2086
    (cd "$src" && 7zz a -bd -bso0 -bsp0 $switches -mmt="$pack_threads" "$archive.tmp" . >/dev/null)
    mv "$archive.tmp" "$archive"
  fi
  echo "$archive"
}

# The release tool's own layout (its DEFAULT_COMPRESSION).
release_switches() {
  /usr/bin/python3 -c "import sys; sys.path.insert(0, '$root/tools/release'); import release; \
print(' '.join(release.DEFAULT_COMPRESSION))"
}

row() {
  local name=$1 archive=$2
  local unpacked
  unpacked=$(7zz l "$archive" | tail -1 | awk '{print $3}')
  echo "== $name: $(basename "$archive") ($(stat -c %s "$archive") bytes packed, $unpacked unpacked); load before: $(load)"
  local best_ours="" best_7zz="" cpu_ours="" cpu_7zz="" peak_ours="" peak_7zz="" wall cpu rss
  for i in $(seq 1 "$runs"); do
    rm -rf "$work/out"; sync
    read -r wall cpu rss < <(measure "$bench" "$archive" "$work/out")
    best_ours=$(min "$best_ours" "$wall"); cpu_ours=$(min "$cpu_ours" "$cpu")
    peak_ours=$(max "$peak_ours" "$rss")
    printf 'run %d: w7zip %6.3f s wall %6.3f s cpu %4d MB peak' "$i" "$wall" "$cpu" "$rss"
    rm -rf "$work/out"; sync
    # shellcheck disable=SC2086
    read -r wall cpu rss < <(measure 7zz x -bd -bso0 -bsp0 $threads_switch -y -o"$work/out" "$archive")
    best_7zz=$(min "$best_7zz" "$wall"); cpu_7zz=$(min "$cpu_7zz" "$cpu")
    peak_7zz=$(max "$peak_7zz" "$rss")
    printf ' | 7zz %6.3f s wall %6.3f s cpu %4d MB peak\n' "$wall" "$cpu" "$rss"
  done
  rm -rf "$work/out"
  local wall_ratio cpu_ratio
  wall_ratio=$(ratio "$best_ours" "$best_7zz")
  cpu_ratio=$(ratio "$cpu_ours" "$cpu_7zz")
  printf '%s best wall: w7zip %.3f s, 7zz %.3f s, ratio %s (goal <= 0.95)\n' "$name" \
    "$best_ours" "$best_7zz" "$wall_ratio"
  printf '%s best cpu:  w7zip %.3f s, 7zz %.3f s, ratio %s (goal <= 0.95)\n' "$name" \
    "$cpu_ours" "$cpu_7zz" "$cpu_ratio"
  echo "$name load after: $(load)"
  if [ -n "${BENCH_TABLE:-}" ]; then
    local kind
    for kind in wall cpu; do
      local a=$best_ours b=$best_7zz r=$wall_ratio
      [ "$kind" = cpu ] && { a=$cpu_ours; b=$cpu_7zz; r=$cpu_ratio; }
      printf 'extract %s %s / 7zz x\t%.2f s\t%.2f s\t%s\t<= 0.95\t%s\t%s / %s MB\t%s\n' "$name" "$kind" \
        "$a" "$b" "$r" "$(awk -v r="$r" 'BEGIN { print r <= 0.95 ? "met" : "NOT MET" }')" \
        "$peak_ours" "$peak_7zz" "$(cut -d' ' -f1 /proc/loadavg)" >>"$BENCH_TABLE"
    done
  fi
}

for r in $rows; do
  case "$r" in
    mx1) row "$r" "$(archive_for mx1 3000 300 "-m0=LZMA2 -mx=1")" ;;
    mx5) row "$r" "$(archive_for mx5 2000 210 "-m0=LZMA2 -mx=5 -ms=on")" ;;
    mx9) row "$r" "$(archive_for mx9 2000 210 "-m0=LZMA2 -mx=9 -ms=on")" ;;
    release) row "$r" "$(archive_for release 3000 "${BENCH_RELEASE_MB:-100}" "$(release_switches)")" ;;
    defaults) row "$r" "$(archive_for defaults 3000 "${BENCH_RELEASE_MB:-100}" "")" ;;
    *) echo "unknown row $r" >&2; exit 2 ;;
  esac
done
