#!/usr/bin/env bash
# check_lzma_binding.sh PROGRAM: every liblzma function that Debian's
# libarchive asks for must be one PROGRAM exports (the liblzma it links
# whole), so that no stream is begun by one liblzma and read on by another.
set -euo pipefail
program=$1
libarchive=$(ldd "$program" | awk '/libarchive\.so/ { print $3 }')
[ -n "$libarchive" ] || { echo "$program does not load libarchive"; exit 1; }
wanted=$(nm -D --undefined-only "$libarchive" | awk '$2 ~ /^lzma_/ { sub(/@.*/, "", $2); print $2 }' | sort -u)
exported=$(nm -D --defined-only "$program" | awk '$3 ~ /^lzma_/ { print $3 }' | sort -u)
[ -n "$wanted" ] || { echo "$libarchive asks for no liblzma function"; exit 1; }
missing=$(comm -23 <(echo "$wanted") <(echo "$exported"))
if [ -n "$missing" ]; then
  echo "$libarchive would take these from Debian's liblzma instead of $program's:"
  echo "$missing"
  exit 1
fi
echo "$(echo "$wanted" | wc -l) liblzma functions of $libarchive served by $program"
