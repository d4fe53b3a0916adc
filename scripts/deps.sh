#!/usr/bin/env bash
# Installs the Debian packages the native build, the tests and the local
# services need. Idempotent: apt-get runs only when something is missing, and
# the package lists are refreshed only then.
#
#   deps.sh          install what is missing
#   deps.sh --list   print the packages, one a line, and install nothing
#
# scripts/check_deps.py (run by scripts/test.sh) fails when a library or
# program the CMake files look for comes from a package missing here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config git
  # the fuzz build (scripts/fuzz.sh): clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # the form of the C++ files (scripts/check_format.sh)
  clang-format
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libcurlpp-dev libssl-dev
  nlohmann-json3-dev libeasyloggingpp-dev libuv1-dev libconcurrentqueue-dev
  # (liblzma-dev: Debian's liblzma, which bench/extract/decoders.sh measures;
  # the build links the newer one of scripts/build_native_deps.sh)
  libarchive-dev liblzma-dev zlib1g-dev libacl1-dev
  libx11-dev libxext-dev libfontconfig-dev
  # what the window toolkit (scripts/build_native_deps.sh) is built against: X11
  # with Xft fonts, Xrender, Xinerama screens, Xfixes and Xcursor; the
  # system PNG and JPEG libraries
  libxft-dev libxrender-dev libxinerama-dev libxfixes-dev libxcursor-dev libfreetype-dev
  libpng-dev libjpeg-dev
  # fonts and tools the build embeds or drives; dpkg-dev and xz-utils
  # unpack the Debian source packages scripts/build_native_deps.sh builds
  fonts-roboto-unhinted fonttools 7zip openssl curl dpkg-dev xz-utils
  # local services and test drivers; iproute2 brings up the loopback
  # interface of the private network the fixed-port tests run in
  python3 python3-jwt python3-cryptography python3-pil
  xvfb xdotool x11-apps x11-utils imagemagick acl procps iproute2
  # a real web server for the release served with byte ranges (tests/e2e/test_release.py);
  # the release tool's key on a PKCS#11 token and the token of its test
  nginx-light python3-pykcs11 softhsm2
  # checks of the test command
  shellcheck
)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# shellcheck source=lib/packages.sh
source "$here/lib/packages.sh"
packages_install "${packages[@]}"
# FLTK 1.4, which Debian 12 lacks, and liblzma 5.8, faster than Debian 12's,
# built from Debian's sources once and cached outside the repository.
bash "$here/build_native_deps.sh" >/dev/null
