#!/usr/bin/env bash
# Installs Debian's Wine with its 32-bit half (wine32:i386), which runs the
# setup's 32-bit executables, and its 64-bit half (wine64), which runs the
# 64-bit test programs where the kernel cannot run 32-bit code. Idempotent:
# nothing happens when all are there.
set -euo pipefail

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

if installed wine && installed wine32:i386 && installed wine64; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends wine wine32:i386 wine64 >/dev/null
