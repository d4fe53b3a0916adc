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
#              LZ_WINE_RUN_DIR=DIR   run in DIR/prefix with DIR/home, made on the
#                                    first run and kept (several runs that share
#                                    one Windows: install, then uninstall); the
#                                    caller stops its wineserver and removes it
#              LZ_WINE_DISPLAY=:N    the X display the program gets (none
#                                    otherwise)
#              LZ_WINE_USER=NAME     the Windows user (any name, e.g. one in
#                                    Cyrillic with a blank): USER, LOGNAME and
#                                    USERNAME are set to it before the prefix is
#                                    made, so its profile, Desktop, Temp and
#                                    AppData folders carry the name; its
#                                    pristine prefix is kept apart
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

# One 64-bit prefix serves both kinds of program: a 32-bit program runs in it
# as on 64-bit Windows (WoW64, with the registry's Wow6432Node view), and
# Wine's own services run as 64-bit programs, which is much faster where
# 32-bit code is emulated (scripts/windows/install_wine.sh).
wine_bin=$(command -v wine || true)
export WINEARCH=win64
if [ -z "$wine_bin" ] || [ ! -x "$wine_bin" ]; then
  echo "wine_run: wine is not installed (scripts/windows/install_wine.sh)" >&2
  exit 127
fi

export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WAYLAND_DISPLAY

# Wine keeps Unix file names in the character set of the locale; names
# outside ASCII need a UTF-8 one, whatever the caller runs in.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *.UTF-8 | *.utf8 | *.utf-8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

base=${TMPDIR:-/tmp}
version=$("$wine_bin" --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
template_root=${LZ_WINE_TEMPLATE_DIR:-$base/lzelvo-wine-templates-$(id -u)}
template="$template_root/$version-$WINEARCH"
if [ -n "${LZ_WINE_USER:-}" ]; then
  export USER=$LZ_WINE_USER LOGNAME=$LZ_WINE_USER USERNAME=$LZ_WINE_USER
  template="$template-user-$(printf '%s' "$LZ_WINE_USER" | md5sum | cut -c1-12)"
fi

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

# Hard links make the copy cheap (a prefix is hundreds of megabytes of system
# files that programs never change); the registry files, which Wine does
# change, are real copies.
new_prefix() {
  cp -al "$template" "$1"
  rm -f "$1/.complete"
  for reg in "$1"/*.reg; do
    cp --remove-destination "$template/$(basename "$reg")" "$reg"
  done
}

if [ -n "${LZ_WINE_RUN_DIR:-}" ]; then
  run=$LZ_WINE_RUN_DIR
  mkdir -p "$run"
  [ -d "$run/prefix" ] || new_prefix "$run/prefix"
else
  run=$(mktemp -d "$base/lzelvo-wine-run.XXXXXX")
  # shellcheck disable=SC2317  # run by the trap below
  cleanup() {
    WINEPREFIX="$run/prefix" HOME="$run/home" wineserver -k >/dev/null 2>&1 || true
    if [ "${LZ_WINE_KEEP:-0}" = 1 ]; then
      echo "wine_run: kept $run" >&2
    else
      rm -rf "$run"
    fi
  }
  trap cleanup EXIT
  new_prefix "$run/prefix"
fi
mkdir -p "$run/home"

if [ -n "${LZ_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$LZ_WINE_DISPLAY
fi
status=0
HOME="$run/home" WINEPREFIX="$run/prefix" "$wine_bin" "$@" || status=$?
exit "$status"
