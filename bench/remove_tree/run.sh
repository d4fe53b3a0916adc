#!/usr/bin/env bash
# Folder removal speed: RemoveDirectoryTree (with progress, as the uninstaller
# calls it) against rm -rf on identical trees of 20 000 files in nested
# folders, side by side in one run. Prints the best of N runs of each and the
# ratio ours / rm -rf (goal: <= 1.2).
#
# bench/remove_tree/run.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a configured build folder (default build/bench; configured
#              when missing)
#   Environment: BENCH_WORK (default $TMPDIR/lz_bench_remove_tree),
#   BENCH_FILES (20000).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/bench}"
runs="${2:-5}"
work="${BENCH_WORK:-${TMPDIR:-/tmp}/lz_bench_remove_tree}"
files="${BENCH_FILES:-20000}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_remove_tree -j2 >/dev/null
bench="$build/bench/remove_tree/bench_remove_tree"

mkdir -p "$work"
template="$work/template_$files"
if [ ! -d "$template" ]; then
  python3 - "$template" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 40), "e%02d" % (i % 13))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write(b"x" * (i % 2048))
PY
fi
echo "tree: $files files in $(find "$template" -type d | wc -l) folders"

# Both are timed alike by /usr/bin/time: wall seconds and processor seconds
# (user + system). On a shared machine the wall time carries the others'
# load; the processor time does not.
measure() {
  local report
  report=$(mktemp)
  /usr/bin/time -f '%e %U %S' -o "$report" "$@" >/dev/null
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$report"
  rm -f "$report"
}
min() { if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
best_ours=""; best_rm=""; cpu_ours=""; cpu_rm=""
for i in $(seq 1 "$runs"); do
  rm -rf "$work/ours" "$work/rm"
  cp -a "$template" "$work/ours"
  cp -a "$template" "$work/rm"
  sync
  read -r wall cpu < <(measure "$bench" "$work/ours")
  if [ -e "$work/ours" ]; then echo "RemoveDirectoryTree left $work/ours behind" >&2; exit 1; fi
  best_ours=$(min "$best_ours" "$wall"); cpu_ours=$(min "$cpu_ours" "$cpu")
  printf 'run %d: RemoveDirectoryTree %6.3f s wall %6.3f s cpu' "$i" "$wall" "$cpu"
  sync
  read -r wall cpu < <(measure rm -rf "$work/rm")
  best_rm=$(min "$best_rm" "$wall"); cpu_rm=$(min "$cpu_rm" "$cpu")
  printf ' | rm -rf %6.3f s wall %6.3f s cpu\n' "$wall" "$cpu"
done
printf 'best wall: RemoveDirectoryTree %.3f s, rm -rf %.3f s, ratio %.2f (goal <= 1.2)\n' \
  "$best_ours" "$best_rm" "$(echo "$best_ours / $best_rm" | bc -l)"
printf 'best cpu:  RemoveDirectoryTree %.3f s, rm -rf %.3f s, ratio %.2f\n' \
  "$cpu_ours" "$cpu_rm" "$(echo "$cpu_ours / $cpu_rm" | bc -l)"
