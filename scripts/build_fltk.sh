#!/usr/bin/env bash
# Builds the window toolkit of the native build (FLTK 1.4, static, X11 with
# Xft and Xrender; no Wayland, no Cairo or Pango, no OpenGL, no fluid) from
# Debian's source package fltk1.4, which Debian 12 does not have: its source
# comes from the next releases' source indexes through a private apt
# configuration (scripts/windows/apt_private.sh), the archive address read from
# the machine's own apt sources.
#
# The result is cached outside the repository, keyed by the content of this
# script and of apt_private.sh: /var/cache/lzelvo-fltk/<key>-native/prefix.
# /var/cache/lzelvo-fltk/current-native points at the newest complete prefix;
# cmake/LzDependencies.cmake looks there. A second run only prints the prefix.
# The -dev packages it needs are installed by scripts/deps.sh, which runs it.
#
# Usage: build_fltk.sh            build (or reuse) and print the prefix
# Environment: LZ_FLTK_CACHE      cache root (default /var/cache/lzelvo-fltk)
#              LZ_JOBS            parallel jobs (default 2)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache_root=${LZ_FLTK_CACHE:-/var/cache/lzelvo-fltk}
jobs=${LZ_JOBS:-2}
key=$(cat "$here/build_fltk.sh" "$here/windows/apt_private.sh" | sha256sum | cut -c1-16)-native
top="$cache_root/$key"
prefix="$top/prefix"
work="$top/work"

log() { echo "build_fltk: $*" >&2; }

if [ -f "$top/complete" ]; then
  ln -sfn "$key" "$cache_root/current-native"
  echo "$prefix"
  exit 0
fi

rm -rf "$prefix" "$work/build"
mkdir -p "$prefix" "$work"
apt_root="$work/apt"
src_dir="$work/src"
mkdir -p "$src_dir"
# shellcheck source=windows/apt_private.sh
source "$here/windows/apt_private.sh"
declare -A apt_configs
# The source package of the release after Debian 12, or of the one after it
# when the archive no longer holds the former's files.
apt_configs[fltk]="$(setup_apt trixie deb-src trixie) $(setup_apt forky deb-src forky)"
s=$(fetch_source fltk fltk1.4)

log "building FLTK"
b="$work/build"
cmake -S "$s" -B "$b" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DFLTK_BUILD_SHARED_LIBS=OFF \
  -DFLTK_BACKEND_X11=ON -DFLTK_BACKEND_WAYLAND=OFF -DFLTK_USE_PANGO=OFF -DFLTK_GRAPHICS_CAIRO=OFF \
  -DFLTK_OPTION_CAIRO_WINDOW=OFF -DFLTK_OPTION_CAIRO_EXT=OFF -DFLTK_USE_DBUS=OFF \
  -DFLTK_USE_XFT=ON -DFLTK_USE_XRENDER=ON -DFLTK_USE_XINERAMA=ON -DFLTK_USE_XFIXES=ON -DFLTK_USE_XCURSOR=ON \
  -DFLTK_USE_SYSTEM_LIBPNG=ON -DFLTK_USE_SYSTEM_LIBJPEG=ON -DFLTK_USE_SYSTEM_ZLIB=ON \
  -DFLTK_OPTION_SVG=OFF -DFLTK_OPTION_PRINT_SUPPORT=OFF -DFLTK_BUILD_FORMS=OFF -DFLTK_BUILD_GL=OFF \
  -DFLTK_BUILD_FLUID=OFF -DFLTK_BUILD_FLTK_OPTIONS=OFF -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF \
  -DFLTK_BUILD_HTML_DOCS=OFF -DFLTK_BUILD_PDF_DOCS=OFF -DFLTK_INSTALL_LINKS=OFF \
  > "$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$b" -j"$jobs" > "$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
cmake --install "$b" > "$work/install.log" 2>&1 || { tail -20 "$work/install.log" >&2; exit 1; }

rm -rf "$b" "$src_dir"
touch "$top/complete"
ln -sfn "$key" "$cache_root/current-native"
log "prefix ready: $prefix"
echo "$prefix"
