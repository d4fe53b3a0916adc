#!/usr/bin/env bash
# Makes a delay-load import library for one system DLL from MinGW-w64's
# ordinary import library: the DLL is then loaded at the first call of one of
# its functions (through LoadLibrary, after the program has restricted the
# library search to System32) instead of by the loader before the program
# starts, when the folder of the executable is searched first.
#
# Usage: delay_import_lib.sh HOST DLL OUT-DIR
#   HOST     i686-w64-mingw32 or x86_64-w64-mingw32
#   DLL      the DLL's base name, e.g. crypt32
#   OUT-DIR  receives lib<DLL>.a (put it first in the linker's search path)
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
"$host-dlltool" -d "$def" -D "$dll.dll" -y "$out/lib$dll.a" "${kill_at[@]}"
