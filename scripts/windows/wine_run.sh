#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh Wine prefix and exits with the
# program's exit code.
#
# Every run gets its own prefix (a copy of a pristine prefix made once per Wine
# version and user, so a run does not pay for Wine's first start) and its own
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

wine_bin=$(command -v wine || true)
if [ -z "$wine_bin" ]; then
  echo "wine_run: wine is not installed (scripts/windows/install_wine.sh)" >&2
  exit 127
fi

export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win32
unset DISPLAY WAYLAND_DISPLAY

base=${TMPDIR:-/tmp}
version=$("$wine_bin" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
template_root=${LZ_WINE_TEMPLATE_DIR:-$base/lzelvo-wine-templates-$(id -u)}
template="$template_root/$version"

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
cp -a "$template" "$run/prefix"
rm -f "$run/prefix/.complete"
mkdir -p "$run/home"

status=0
HOME="$run/home" WINEPREFIX="$run/prefix" "$wine_bin" "$@" || status=$?
exit "$status"
