#!/usr/bin/env bash
# Makes the delay-load import objects for one system DLL from MinGW-w64's
# ordinary import library: the DLL is then loaded at the first call of one of
# its functions (through LoadLibrary, after the program has restricted the
# library search to System32) instead of by the loader before the program
# starts, when the folder of the executable is searched first.
#
# The result is a set of object files, not an archive: this binutils' ld
# drops the call thunks of delay-load members it takes from an archive (their
# symbols end up as absolute 0, and the first call jumps to address 0), while
# the same members given as objects link correctly. Linked before the
# ordinary import libraries, they define every function of the DLL.
#
# Usage: delay_import_lib.sh HOST DLL OUT-DIR
#   HOST     i686-w64-mingw32 or x86_64-w64-mingw32
#   DLL      the DLL's base name, e.g. crypt32
#   OUT-DIR  receives <DLL>_0h.o (the descriptor), <DLL>_1sNNNNN.o (one thunk
#            a function) and <DLL>_2t.o (the tables' ends), in link order
set -euo pipefail
host=$1 dll=$2 out=$3
lib=/usr/$host/lib/lib$dll.a
if [ ! -f "$lib" ]; then
  echo "delay_import_lib: $lib not found" >&2
  exit 1
fi
mkdir -p "$out"
def="$out/$dll.def"
syms=$("$host-nm" "$lib" 2>/dev/null)
{
  echo "LIBRARY $dll.dll"
  echo "EXPORTS"
  # Functions have a thunk (T) beside their import pointer; the rest is data.
  echo "$syms" | awk -v host="$host" '
    / I __imp_/ { name = $3; sub(/^__imp_/, "", name); if (host ~ /^i686/) sub(/^_/, "", name); imp[name] = 1 }
    / T / { t = $3; if (host ~ /^i686/) sub(/^_/, "", t); code[t] = 1 }
    END { for (n in imp) print (n in code) ? n : n " DATA" }' | sort -u
} > "$def"
kill_at=()
[[ "$host" == i686-* ]] && kill_at=(-k)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$host-dlltool" -d "$def" -D "$dll.dll" -y "$work/lib$dll.a" "${kill_at[@]}"
(cd "$work" && "$host-ar" x "lib$dll.a")
rm -f "$out/${dll}"_[012]*.o
for member in "$work"/*.o; do
  name=$(basename "$member" .o)
  case "$name" in
    *_h) mv "$member" "$out/${dll}_0h.o" ;;
    *_t) mv "$member" "$out/${dll}_2t.o" ;;
    *_s[0-9]*) mv "$member" "$out/${dll}_1s${name##*_s}.o" ;;
    *) echo "delay_import_lib: unexpected member $name" >&2; exit 1 ;;
  esac
done
rm -f "$def"
