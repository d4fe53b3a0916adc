#!/usr/bin/env bash
# Builds the libraries of the native build that Debian 12 lacks or has only in
# a slower version, static, from the next releases' Debian source packages:
#   - the window toolkit, FLTK 1.4 (fltk1.4; Debian 12 has only 1.3): X11 with
#     Xft and Xrender; no Wayland, no Cairo or Pango, no OpenGL, no fluid;
#   - liblzma 5.8 (xz-utils), whose LZMA decoder unpacks about 1.5 times as
#     fast as Debian 12's 5.4. The setup links it whole, so that Debian's
#     libarchive, which asks for the same functions, is served by it too and
#     never mixes two versions' streams.
# The sources come through a private apt configuration
# (scripts/windows/apt_private.sh), the archive address read from the
# machine's own apt sources.
#
# The result is cached outside the repository, keyed by the content of this
# script and of apt_private.sh: /var/cache/lzelvo-native/<key>/prefix.
# /var/cache/lzelvo-native/current points at the newest complete prefix;
# cmake/LzDependencies.cmake looks there. A second run only prints the prefix.
# The -dev packages it needs are installed by scripts/deps.sh, which runs it.
#
# Usage: build_native_deps.sh     build (or reuse) and print the prefix
# Environment: LZ_NATIVE_CACHE    cache root (default /var/cache/lzelvo-native)
#              LZ_JOBS            parallel jobs (default 2)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache_root=${LZ_NATIVE_CACHE:-/var/cache/lzelvo-native}
jobs=${LZ_JOBS:-2}
key=$(cat "$here/build_native_deps.sh" "$here/windows/apt_private.sh" | sha256sum | cut -c1-16)
top="$cache_root/$key"
prefix="$top/prefix"
work="$top/work"

log() { echo "build_native_deps: $*" >&2; }

if [ -f "$top/complete" ]; then
  ln -sfn "$key" "$cache_root/current"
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
# The source packages of the release after Debian 12, or of the one after it
# when the archive no longer holds the former's files.
apt_configs[next]="$(setup_apt trixie deb-src trixie) $(setup_apt forky deb-src forky)"

log "building liblzma"
s=$(fetch_source next xz-utils)
b="$work/build/xz"
cmake -S "$s" -B "$b" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DXZ_NLS=OFF \
  -DXZ_DOC=OFF -DXZ_TOOL_XZ=OFF -DXZ_TOOL_XZDEC=OFF -DXZ_TOOL_LZMADEC=OFF -DXZ_TOOL_LZMAINFO=OFF \
  -DXZ_TOOL_SCRIPTS=OFF > "$work/xz.configure.log" 2>&1 || { tail -40 "$work/xz.configure.log" >&2; exit 1; }
cmake --build "$b" -j"$jobs" > "$work/xz.build.log" 2>&1 || { tail -40 "$work/xz.build.log" >&2; exit 1; }
cmake --install "$b" > "$work/xz.install.log" 2>&1 || { tail -20 "$work/xz.install.log" >&2; exit 1; }

log "building FLTK"
s=$(fetch_source next fltk1.4)
b="$work/build/fltk"
cmake -S "$s" -B "$b" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DFLTK_BUILD_SHARED_LIBS=OFF \
  -DFLTK_BACKEND_X11=ON -DFLTK_BACKEND_WAYLAND=OFF -DFLTK_USE_PANGO=OFF -DFLTK_GRAPHICS_CAIRO=OFF \
  -DFLTK_OPTION_CAIRO_WINDOW=OFF -DFLTK_OPTION_CAIRO_EXT=OFF -DFLTK_USE_DBUS=OFF \
  -DFLTK_USE_XFT=ON -DFLTK_USE_XRENDER=ON -DFLTK_USE_XINERAMA=ON -DFLTK_USE_XFIXES=ON -DFLTK_USE_XCURSOR=ON \
  -DFLTK_USE_SYSTEM_LIBPNG=ON -DFLTK_USE_SYSTEM_LIBJPEG=ON -DFLTK_USE_SYSTEM_ZLIB=ON \
  -DFLTK_OPTION_SVG=OFF -DFLTK_OPTION_PRINT_SUPPORT=OFF -DFLTK_BUILD_FORMS=OFF -DFLTK_BUILD_GL=OFF \
  -DFLTK_BUILD_FLUID=OFF -DFLTK_BUILD_FLTK_OPTIONS=OFF -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF \
  -DFLTK_BUILD_HTML_DOCS=OFF -DFLTK_BUILD_PDF_DOCS=OFF -DFLTK_INSTALL_LINKS=OFF \
  > "$work/fltk.configure.log" 2>&1 || { tail -40 "$work/fltk.configure.log" >&2; exit 1; }
cmake --build "$b" -j"$jobs" > "$work/fltk.build.log" 2>&1 || { tail -40 "$work/fltk.build.log" >&2; exit 1; }
cmake --install "$b" > "$work/fltk.install.log" 2>&1 || { tail -20 "$work/fltk.install.log" >&2; exit 1; }

rm -rf "$work/build" "$src_dir"
touch "$top/complete"
ln -sfn "$key" "$cache_root/current"
log "prefix ready: $prefix"
echo "$prefix"
