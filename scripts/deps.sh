#!/usr/bin/env bash
# Installs the Debian packages the native build, the tests and the local
# services need. Idempotent: apt-get runs only when something is missing, and
# the package lists are refreshed only then.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config git
  # the fuzz build (scripts/fuzz.sh): clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # libraries
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libcurlpp-dev libssl-dev
  nlohmann-json3-dev libeasyloggingpp-dev libuv1-dev libconcurrentqueue-dev
  libfltk1.3-dev fluid libarchive-dev libacl1-dev
  libx11-dev libxext-dev libfontconfig-dev
  # fonts and tools the build embeds or drives
  fonts-roboto-unhinted 7zip openssl curl
  # local services and test drivers
  python3 python3-jwt python3-cryptography python3-pil
  xvfb xdotool x11-apps x11-utils imagemagick acl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
