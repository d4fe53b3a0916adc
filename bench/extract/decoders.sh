#!/usr/bin/env bash
# Per-processor speed of the LZMA2 decoders: liblzma, both the one the
# engine links (5.8, scripts/build_native_deps.sh) and Debian 12's, each
# against 7-Zip's own C decoder (Lzma2Dec.c/LzmaDec.c, as Debian builds its
# 7zz: without the assembler decoder), one thread each on the same stream,
# alternately in one run. 7-Zip's C sources come from Debian's 7zip source
# package, fetched through a private apt configuration (nothing of the
# system's apt state is touched) into the work folder; nothing is vendored.
#
# bench/extract/decoders.sh ARCHIVE [ROUNDS]
#   ARCHIVE  a 7z archive of one LZMA2 block (run.sh keeps its mx5 and mx9
#            archives in its work folder)
#   Environment: BENCH_WORK (default $TMPDIR/lz_bench_extract),
#   LZ_NATIVE_PREFIX (the build's libraries, default
#   /var/cache/lzelvo-native/current/prefix).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
archive="$1"
rounds="${2:-3}"
work="${BENCH_WORK:-${TMPDIR:-/tmp}/lz_bench_extract}/decoders"
mkdir -p "$work"

sources=$(find "$work" -maxdepth 2 -type d -name C -path '*7zip*' 2>/dev/null | head -1)
if [ -z "$sources" ]; then
  export apt_root="$work/apt"
  # shellcheck source=../../scripts/windows/apt_private.sh
  . "$root/scripts/windows/apt_private.sh"
  got=""
  for cfg in $(setup_apt decoders deb-src); do
    if (cd "$work" && apt_in "$cfg" source --download-only -qq 7zip >/dev/null 2>&1); then
      got=1
      break
    fi
  done
  [ -n "$got" ] || { echo "cannot fetch the 7zip source package" >&2; exit 1; }
  (cd "$work" && mkdir -p src && tar xJf 7zip_*.orig.tar.* -C src)
  sources=$(find "$work/src" -maxdepth 2 -type d -name C | head -1)
fi

native=${LZ_NATIVE_PREFIX:-/var/cache/lzelvo-native/current/prefix}
(cd "$work" && gcc -O2 -c "$sources/LzmaDec.c" "$sources/Lzma2Dec.c" &&
  g++ -O2 -std=c++17 -I"$sources" -I"$native/include" "$root/bench/extract/decoder_bench.cpp" \
    LzmaDec.o Lzma2Dec.o "$native/lib/liblzma.a" -pthread -o decoder_bench &&
  g++ -O2 -std=c++17 -I"$sources" "$root/bench/extract/decoder_bench.cpp" LzmaDec.o Lzma2Dec.o \
    -llzma -o decoder_bench_debian)

method=$(7zz l -slt "$archive" | grep -m1 '^Method = ' || true)
case "$method" in
  "Method = LZMA2:"*) dict=${method#Method = LZMA2:}; dict=${dict%% *} ;;
  *) echo "$archive: not one LZMA2 block ($method)" >&2; exit 2 ;;
esac
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$work/decoder_bench" "$archive" "$dict" "$rounds"
"$work/decoder_bench_debian" "$archive" "$dict" "$rounds"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
