#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh Wine prefix and exits with the
# program's exit code.
#
# Every run gets its own prefix (a copy of a pristine prefix made once per Wine
# version, architecture and user, so a run does not pay for Wine's first start) and its own
# HOME in a temporary folder, so nothing leaks between runs or into the real
# home. winemenubuilder is disabled: it would write .desktop files and icons
# for the shortcuts that the program creates. The prefix's wineserver is
# stopped and the prefix removed afterwards, unless LZ_WINE_KEEP=1.
#
# Usage: wine_run.sh PROGRAM.exe [ARGS...]
# Environment: LZ_WINE_TEMPLATE_DIR  where pristine prefixes are kept
#              LZ_WINE_KEEP=1        keep the prefix and print its path
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

# The PE machine field picks the Wine loader: 32-bit programs need wine32
# (and a kernel that runs 32-bit code), 64-bit ones wine64.
pe_machine() {
  local offset
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 0
  od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}
case "$(pe_machine "$1")" in
  8664) wine_bin=$(command -v wine64 || echo /usr/lib/wine/wine64); export WINEARCH=win64 ;;
  *) wine_bin=$(command -v wine || true); export WINEARCH=win32 ;;
esac
if [ -z "$wine_bin" ] || [ ! -x "$wine_bin" ]; then
  echo "wine_run: wine is not installed (scripts/windows/install_wine.sh)" >&2
  exit 127
fi

export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WAYLAND_DISPLAY

base=${TMPDIR:-/tmp}
version=$("$wine_bin" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
template_root=${LZ_WINE_TEMPLATE_DIR:-$base/lzelvo-wine-templates-$(id -u)}
template="$template_root/$version-$WINEARCH"

# The pristine prefix, made once; concurrent runs wait for the first.
mkdir -p "$template_root"
(
  flock 9
  if [ ! -f "$template/.complete" ]; then
    rm -rf "$template" "$template.home"
    mkdir -p "$template.home"
    HOME="$template.home" WINEPREFIX="$template" "$wine_bin" wineboot --init >/dev/null 2>&1 || true
    HOME="$template.home" WINEPREFIX="$template" wineserver -w >/dev/null 2>&1 || true
    if [ ! -f "$template/system.reg" ]; then
      echo "wine_run: could not make a Wine prefix" >&2
      exit 1
    fi
    touch "$template/.complete"
  fi
) 9> "$template_root/.lock"

run=$(mktemp -d "$base/lzelvo-wine-run.XXXXXX")
cleanup() {
  WINEPREFIX="$run/prefix" HOME="$run/home" wineserver -k >/dev/null 2>&1 || true
  if [ "${LZ_WINE_KEEP:-0}" = 1 ]; then
    echo "wine_run: kept $run" >&2
  else
    rm -rf "$run"
  fi
}
trap cleanup EXIT
# Hard links make the copy cheap (a prefix is hundreds of megabytes of system
# files that programs never change); the registry files, which Wine does
# change, are real copies.
cp -al "$template" "$run/prefix"
rm -f "$run/prefix/.complete"
for reg in "$run/prefix"/*.reg; do
  cp --remove-destination "$template/$(basename "$reg")" "$reg"
done
mkdir -p "$run/home"

status=0
HOME="$run/home" WINEPREFIX="$run/prefix" "$wine_bin" "$@" || status=$?
exit "$status"
