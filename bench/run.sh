#!/usr/bin/env bash
# Every benchmark with a goal in one go, each side by side with its peer in
# the same run, then one table (printed last) to compare two commits by:
#   extract mx1, mx5, mx9  w7zip::Extract / 7zz x, wall and processor time
#                          (bench/extract/run.sh, best of 3)
#   download               DownloadLauncher with the SHA-256 check / curl -o,
#                          200 MB over loopback HTTPS, with OpenSSL's use of
#                          the SHA instructions masked (as on a processor
#                          without them; median of 5; bench/download)
#   install loopback       the whole setup / curl -o then 7zz x
#   install 1000 Mbit/s    the same at the local services' 1 Gbit/s rate
#   install 100 Mbit/s     the whole setup / curl -o alone at 100 Mbit/s
#                          (bench/install/run.sh, medians of 3 rounds)
# Columns: row, ours, peer, ratio ours / peer, goal, met or not, peak
# resident memory (ours / peer) and the machine's load (1-minute average as
# the row ended: figures taken on a loaded machine say little).
#
# bench/run.sh [BUILD_DIR]
#   BUILD_DIR  default build/bench; configured when missing as a Release
#              build with its own key material (scripts/local_pki.sh)
#   Environment: BENCH_ROWS (default "extract download install"),
#   BENCH_WORK (where the archives and the distribution are kept between
#   runs, default BUILD_DIR/bench_work: the first run packs them, a few
#   minutes), BENCH_PORTS (passed to bench/install/run.sh).
# Takes about 15 minutes on two idle processors the first time, less after.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
rows="${BENCH_ROWS:-extract download install}"
work="${BENCH_WORK:-$build/bench_work}"
mkdir -p "$build" "$work"
build="$(cd "$build" && pwd)"

key="$build/pki/sa_key.pem"
if [ ! -f "$build/build.ninja" ] || ! grep -q "^LZ_SERVICE_ACCOUNT_KEY_FILE:.*=$key\$" \
  "$build/CMakeCache.txt" 2>/dev/null; then
  bash "$root/scripts/local_pki.sh" "$build/pki" >/dev/null
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLZ_SERVICE_ACCOUNT_KEY_FILE="$key" >/dev/null
fi
cmake --build "$build" --target bench_extract download_bench -j2 >/dev/null

table="$(mktemp)"
trap 'rm -f "$table"' EXIT
started=$(date +%s)
load() { cut -d' ' -f1 /proc/loadavg; }
echo "bench/run.sh at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?') on" \
  "$(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

# A row that fails is marked in the table; the others still run.
failed() { printf '%s\tfailed (see above)\t\t\t\tNOT MET\t\t%s\n' "$1" "$(load)" >>"$table"; }

for group in $rows; do
  case "$group" in
    extract)
      BENCH_TABLE="$table" BENCH_WORK="$work/extract" bash "$root/bench/extract/run.sh" "$build" 3 ||
        failed "extract"
      ;;
    download)
      # 0x20000000 of the second word: the SHA extensions (CPUID 7, EBX bit 29).
      out="$(mktemp)"
      OPENSSL_ia32cap=":~0x20000000" "$build/bench/download/download_bench" --rounds 5 | tee "$out" ||
        true
      awk -v load="$(load)" '
        /^median/ { ours = $2; peer = $3; ratio = $4; sub("s", "", ours); sub("s", "", peer) }
        /^peak RSS/ { a = $4 / 1024; b = $7 / 1024 }
        END {
          if (ratio == "") exit 1
          printf "download 200 MB + SHA-256 / curl -o\t%.2f s\t%.2f s\t%.2f\t<= 1.05\t%s\t%.0f / %.0f MB\t%s\n",
                 ours, peer, ratio, ratio <= 1.05 ? "met" : "NOT MET", a, b, load
        }' "$out" >>"$table" || failed "download 200 MB + SHA-256 / curl -o"
      rm -f "$out"
      ;;
    install)
      for rate in 0 125000000 12500000; do
        options=(--table "$table")
        [ "$rate" != 0 ] && options+=(--rate "$rate")
        BENCH_WORK="$work/install" bash "$root/bench/install/run.sh" "$build" 3 -- "${options[@]}" ||
          failed "install at rate $rate"
      done
      ;;
    *) echo "unknown row group $group" >&2; exit 2 ;;
  esac
done

echo
echo "== bench/run.sh: every row side by side with its peer ($(( $(date +%s) - started )) s in all)"
awk -F'\t' '
  BEGIN { split("row|ours|peer|ratio|goal|met|peak ours / peer|load", head, "|") }
  { n++; for (i = 1; i <= 8; i++) { cell[n, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    for (i = 1; i <= 8; i++) if (length(head[i]) > w[i]) w[i] = length(head[i])
    for (i = 1; i <= 8; i++) printf "%-*s  ", w[i], head[i]; print ""
    for (r = 1; r <= n; r++) { for (i = 1; i <= 8; i++) printf "%-*s  ", w[i], cell[r, i]; print "" }
  }' "$table"
