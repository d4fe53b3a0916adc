#!/usr/bin/env bash
# Builds the static Windows libraries of the setup (MinGW-w64, "posix" thread
# model) from Debian's own source packages and installs them into one prefix:
# 32-bit (i686-w64-mingw32) for the setup itself, or 64-bit (x86_64) for the
# test programs on machines whose Wine can only run 64-bit code (then without
# FLTK, which only the setup's window needs).
#
# The result is cached outside the repository, keyed by the content of this
# script and the architecture: /var/cache/lzelvo-mingw/<key>-<arch>/prefix. A
# second run with the same script only prints the prefix.
# /var/cache/lzelvo-mingw/current-<arch> points at the newest complete prefix;
# the toolchain files in cmake/ look there.
#
# Sources come through apt, never from anywhere else: a private apt
# configuration (its own sources files, lists and cache under the work folder)
# is built from the machine's own apt sources, so the archive address is read
# from the machine and the system's apt state is left alone. FLTK 1.4 comes
# and liblzma 5.8 (xz-utils; its decoder is faster than Debian 12's 5.4) from
# the next Debian releases' source indexes (the same sources as the native
# build's, scripts/build_native_deps.sh).
#
# Usage: build_deps.sh            build (or reuse) and print the prefix
# Environment: LZ_MINGW_ARCH      i686 (default) or x86_64
#              LZ_MINGW_CACHE     cache root (default /var/cache/lzelvo-mingw)
#              LZ_MINGW_KEY       cache key instead of the script's hash (work on
#                                 the script itself without rebuilding it all)
#              LZ_JOBS            parallel jobs (default 2)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache_root=${LZ_MINGW_CACHE:-/var/cache/lzelvo-mingw}
jobs=${LZ_JOBS:-2}
arch=${LZ_MINGW_ARCH:-i686}
case "$arch" in
  i686) pkg_arch=i686 ;;
  x86_64) pkg_arch=x86-64 ;;
  *) echo "build_deps: unknown architecture $arch" >&2; exit 2 ;;
esac
key=${LZ_MINGW_KEY:-$(cat "$here/build_deps.sh" "$here/apt_private.sh" | sha256sum | cut -c1-16)-$arch}
top="$cache_root/$key"
prefix="$top/prefix"
work="$top/work"
host=$arch-w64-mingw32

log() { echo "build_deps: $*" >&2; }

if [ -f "$top/complete" ]; then
  ln -sfn "$key" "$cache_root/current-$arch"
  echo "$prefix"
  exit 0
fi

# --- tools -------------------------------------------------------------------
tools=(g++-mingw-w64-$pkg_arch-posix gcc-mingw-w64-$pkg_arch-posix binutils-mingw-w64-$pkg_arch
       mingw-w64-$pkg_arch-dev dpkg-dev cmake ninja-build make perl patch xz-utils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$prefix" "$work"
src_dir="$work/src"
mkdir -p "$src_dir"

# --- private apt configurations -------------------------------------------------
apt_root="$work/apt"
# shellcheck source=apt_private.sh
source "$here/apt_private.sh"

# fetch_binary GROUP PACKAGE: unpacks the binary package (architecture all, the
# header-only libraries) into $src_dir/PACKAGE and prints that folder.
fetch_binary() {
  local group=$1 pkg=$2 out="$src_dir/$2" c
  if [ -f "$out/.fetched" ]; then echo "$out"; return; fi
  rm -rf "$out" "$src_dir/$pkg.tmp"
  mkdir -p "$src_dir/$pkg.tmp"
  for c in ${apt_configs[$group]}; do
    (cd "$src_dir/$pkg.tmp" && apt_in "$c" download -qq "$pkg" >/dev/null 2>&1) && break
  done
  dpkg-deb -x "$src_dir/$pkg.tmp"/*.deb "$out"
  rm -rf "$src_dir/$pkg.tmp"
  touch "$out/.fetched"
  log "$pkg (binary package)"
  echo "$out"
}

declare -A apt_configs
apt_configs[bookworm]=$(setup_apt bookworm "deb deb-src")
# FLTK 1.4 (fltk1.4) comes from the source index of the release after Debian
# 12, or of the one after it when the archive no longer holds the former's
# files.
apt_configs[next]="$(setup_apt trixie deb-src trixie) $(setup_apt forky deb-src forky)"

# --- build settings ----------------------------------------------------------
# -ffunction-sections only: -fdata-sections makes this GCC's executables
# megabytes larger. LZMA_API_STATIC: liblzma is linked statically.
cflags="-O2 -ffunction-sections -DLZMA_API_STATIC"
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
export CFLAGS="$cflags" CXXFLAGS="$cflags"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""

toolchain="$work/toolchain.cmake"
cat > "$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# cmake_build NAME SOURCE-DIR [cmake args...]: configure, build and install
# one CMake project (static, release) into the prefix.
cmake_build() {
  local name=$1 srcd=$2; shift 2
  local b="$work/build/$name"
  rm -rf "$b" && mkdir -p "$work/build"
  cmake -S "$srcd" -B "$b" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
    -DBUILD_SHARED_LIBS=OFF "$@" > "$b.configure.log" 2>&1 || { tail -40 "$b.configure.log"; exit 1; }
}

stage() {
  local name=$1
  if [ -f "$work/stamp.$name" ]; then return; fi
  log "building $name"
  local t0=$SECONDS
  "build_$name"
  touch "$work/stamp.$name"
  log "$name done in $((SECONDS - t0)) s"
}

# --- the libraries -----------------------------------------------------------
build_zlib() {
  local s; s=$(fetch_source bookworm zlib)
  # Debian's tarball has no win32 makefile: the library is these files.
  local o="$work/build/zlib" f
  rm -rf "$o" && mkdir -p "$o"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    $CC $cflags -I"$s" -c "$s/$f.c" -o "$o/$f.o"
  done
  $AR rcs "$o/libz.a" "$o"/*.o
  install -D -m644 "$o/libz.a" "$prefix/lib/libz.a"
  install -D -m644 "$s/zlib.h" "$prefix/include/zlib.h"
  install -D -m644 "$s/zconf.h" "$prefix/include/zconf.h"
  local ver; ver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$s/zlib.h")
  mkdir -p "$prefix/lib/pkgconfig"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: zlib\nDescription: zlib compression library\nVersion: %s\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' \
    "$prefix" "$ver" > "$prefix/lib/pkgconfig/zlib.pc"
}

build_xz() {
  local s; s=$(fetch_source next xz-utils)
  cmake_build xz "$s" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DBUILD_TESTING=OFF -DXZ_NLS=OFF \
    -DXZ_DOC=OFF -DXZ_TOOL_XZ=OFF -DXZ_TOOL_XZDEC=OFF -DXZ_TOOL_LZMADEC=OFF -DXZ_TOOL_LZMAINFO=OFF \
    -DXZ_TOOL_SCRIPTS=OFF
  cmake --build "$work/build/xz" --target liblzma -j"$jobs" >/dev/null
  install -D -m644 "$work/build/xz/liblzma.a" "$prefix/lib/liblzma.a"
  mkdir -p "$prefix/include/lzma"
  cp "$s/src/liblzma/api/lzma.h" "$prefix/include/"
  cp "$s/src/liblzma/api/lzma/"*.h "$prefix/include/lzma/"
  # A .pc of its own: the static library's define belongs to every user.
  local ver; ver=$(sed -n 's/^#define LZMA_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\).*/\2/p' \
                     "$s/src/liblzma/api/lzma/version.h" | paste -sd.)
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: liblzma\nDescription: LZMA compression library\nVersion: %s\nCflags: -I${includedir} -DLZMA_API_STATIC\nLibs: -L${libdir} -llzma\n' \
    "$prefix" "$ver" > "$prefix/lib/pkgconfig/liblzma.pc"
}

build_zstd() {
  local s; s=$(fetch_source bookworm libzstd)
  cmake_build zstd "$s/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF \
    -DZSTD_LEGACY_SUPPORT=OFF
  cmake --build "$work/build/zstd" -j"$jobs" >/dev/null
  cmake --install "$work/build/zstd" >/dev/null
}

build_curl() {
  local s; s=$(fetch_source bookworm curl)
  # TLS through the system's Schannel: the system's certificate store and
  # revocation policy, as every Windows program has them, and no TLS library
  # of our own in the executable.
  cmake_build curl "$s" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_OPENSSL=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_WINDOWS_SSPI=ON -DHTTP_ONLY=ON \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_USE_GSSAPI=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_KERBEROS_AUTH=ON \
    -DCURL_DISABLE_NEGOTIATE_AUTH=ON -DUSE_MANUAL=OFF -DENABLE_CURL_MANUAL=OFF
  cmake --build "$work/build/curl" -j"$jobs" >/dev/null
  cmake --install "$work/build/curl" >/dev/null
  if grep -q '^#define USE_OPENSSL' "$work/build/curl/lib/curl_config.h" \
     || ! grep -q '^#define USE_SCHANNEL' "$work/build/curl/lib/curl_config.h"; then
    log "curl was not configured for Schannel alone"
    exit 1
  fi
}

build_curlpp() {
  local s; s=$(fetch_source bookworm curlpp)
  cmake_build curlpp "$s" -DCURL_NO_CURL_CMAKE=ON -DCMAKE_CXX_FLAGS="$cflags -DCURL_STATICLIB" \
    -DCURL_INCLUDE_DIR="$prefix/include" -DCURL_LIBRARY="$prefix/lib/libcurl.a"
  cmake --build "$work/build/curlpp" --target curlpp_static -j"$jobs" >/dev/null
  install -D -m644 "$work/build/curlpp/libcurlpp.a" "$prefix/lib/libcurlpp.a" 2>/dev/null \
    || install -D -m644 "$(find "$work/build/curlpp" -name 'libcurlpp*.a' | head -1)" "$prefix/lib/libcurlpp.a"
  mkdir -p "$prefix/include"
  cp -r "$s/include/curlpp" "$s/include/utilspp" "$prefix/include/"
  find "$work/build/curlpp" -path '*include/curlpp/*.h*' -exec cp {} "$prefix/include/curlpp/" \; 2>/dev/null || true
}

build_libarchive() {
  local s; s=$(fetch_source bookworm libarchive)
  cmake_build libarchive "$s" -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
    -DENABLE_PCREPOSIX=OFF -DENABLE_LibGCC=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_ICONV=OFF \
    -DENABLE_ZLIB=ON -DENABLE_LZMA=ON -DENABLE_ZSTD=ON -DPOSIX_REGEX_LIB=NONE -DENABLE_INSTALL=ON
  cmake --build "$work/build/libarchive" --target archive_static -j"$jobs" >/dev/null
  local a; a=$(find "$work/build/libarchive" -name 'libarchive_static.a' | head -1)
  install -D -m644 "$a" "$prefix/lib/libarchive.a"
  cp "$s/libarchive/archive.h" "$s/libarchive/archive_entry.h" "$prefix/include/"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: libarchive\nDescription: multi-format archive library\nVersion: 3.6.2\nCflags: -I${includedir} -DLIBARCHIVE_STATIC\nLibs: -L${libdir} -larchive -lzstd -llzma -lz\n' \
    "$prefix" > "$prefix/lib/pkgconfig/libarchive.pc"
}

build_libuv() {
  local s; s=$(fetch_source bookworm libuv1)
  cmake_build libuv "$s" -DLIBUV_BUILD_TESTS=OFF -DLIBUV_BUILD_BENCH=OFF
  cmake --build "$work/build/libuv" --target uv_a -j"$jobs" >/dev/null
  install -D -m644 "$work/build/libuv/libuv_a.a" "$prefix/lib/libuv_a.a"
  mkdir -p "$prefix/include"
  cp -r "$s/include/uv.h" "$s/include/uv" "$prefix/include/"
}

build_headers() {
  local d
  d=$(fetch_binary bookworm nlohmann-json3-dev)
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r "$d/usr/include/nlohmann" "$prefix/include/"
  cp -r "$d/usr/share/cmake/nlohmann_json" "$prefix/share/cmake/" 2>/dev/null \
    || cp -r "$d"/usr/lib/cmake/nlohmann_json "$prefix/share/cmake/"
  d=$(fetch_binary bookworm libconcurrentqueue-dev)
  cp -r "$d/usr/include/concurrentqueue" "$prefix/include/"
  d=$(fetch_binary bookworm libeasyloggingpp-dev)
  cp "$d"/usr/include/easylogging++.* "$prefix/include/"
}

build_googletest() {
  local s; s=$(fetch_source bookworm googletest)
  cmake_build googletest "$s" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
  cmake --build "$work/build/googletest" -j"$jobs" >/dev/null
  cmake --install "$work/build/googletest" >/dev/null
}

build_fltk() {
  local s; s=$(fetch_source next fltk1.4)
  # The bundled libpng pins the zlib version it was configured with.
  sed -i 's/^#define PNG_ZLIB_VERNUM .*/#define PNG_ZLIB_VERNUM 0/' "$s/png/pnglibconf.h"
  # Optimised for size: the toolkit only draws the window. GDI only (no GDI+
  # anti-aliasing), no printing, no SVG, no OpenGL.
  cmake_build fltk "$s" -DCMAKE_C_FLAGS="${cflags/-O2/-Os}" -DCMAKE_CXX_FLAGS="${cflags/-O2/-Os}" \
    -DFLTK_BUILD_SHARED_LIBS=OFF -DFLTK_BUILD_GL=OFF -DFLTK_GRAPHICS_GDIPLUS=OFF \
    -DFLTK_USE_SYSTEM_LIBPNG=OFF -DFLTK_USE_SYSTEM_LIBJPEG=OFF -DFLTK_USE_SYSTEM_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DFLTK_OPTION_SVG=OFF -DFLTK_OPTION_PRINT_SUPPORT=OFF -DFLTK_BUILD_FORMS=OFF \
    -DFLTK_BUILD_FLUID=OFF -DFLTK_BUILD_FLTK_OPTIONS=OFF -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF \
    -DFLTK_BUILD_HTML_DOCS=OFF -DFLTK_BUILD_PDF_DOCS=OFF -DFLTK_INSTALL_LINKS=OFF
  cmake --build "$work/build/fltk" -j"$jobs" > "$work/fltk.build.log" 2>&1 || { tail -30 "$work/fltk.build.log"; exit 1; }
  cmake --install "$work/build/fltk" >/dev/null
}

# The libraries the platform layer and its tests need come first.
stages=(zlib libuv headers googletest xz zstd curl curlpp libarchive)
[ "$arch" = i686 ] && stages+=(fltk)
for s in "${stages[@]}"; do
  stage "$s"
done

rm -rf "$work/build" "$src_dir"
touch "$top/complete"
ln -sfn "$key" "$cache_root/current-$arch"
log "prefix ready: $prefix"
echo "$prefix"
