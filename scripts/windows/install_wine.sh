#!/usr/bin/env bash
# Installs Debian's Wine with its 32-bit half (wine32:i386), which runs the
# setup's 32-bit executables, and its 64-bit half (wine64), which runs Wine's
# own services in a 64-bit prefix, and lnkinfo (liblnk-utils), with which the
# tests read the shortcuts the setup makes. Idempotent: nothing is installed
# when all is there.
#
# Some virtual machines run a kernel that refuses 32-bit code ("Exec format
# error" for every i386 program, so wine32 cannot start). There the i386
# programs are handed to QEMU's user-mode emulator through binfmt_misc. The
# emulator is the next Debian release's qemu-user (a static binary, so none
# of that release's libraries come with it): bookworm's QEMU 7.2 emulates the
# thousands of address-space reservations Wine makes at every start so slowly
# that one program start takes about a minute; QEMU 10 takes a second.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=../lib/packages.sh
source "$here/../lib/packages.sh"
# osslsigncode signs the setup executable and checks its signature.
wine_packages=(wine wine32:i386 wine64 liblnk-utils osslsigncode)
if [ -n "$(packages_missing "${wine_packages[@]}")" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  packages_install "${wine_packages[@]}"
fi

runs_i386() { /usr/lib/wine/wine --version >/dev/null 2>&1; }
if runs_i386; then
  exit 0
fi

# --- i386 programs through the emulator ---------------------------------------
cache=${LZ_WINE_CACHE:-/var/cache/lzelvo-wine}
qemu="$cache/qemu-i386"
if [ ! -x "$qemu" ]; then
  apt_root="$cache/apt"
  # shellcheck source=apt_private.sh
  source "$here/apt_private.sh"
  configs=$(setup_apt trixie deb trixie)
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  for c in $configs; do
    (cd "$tmp" && apt_in "$c" download -qq qemu-user >/dev/null 2>&1) && break
  done
  deb=$(find "$tmp" -maxdepth 1 -name 'qemu-user_*.deb' | head -1)
  if [ -z "$deb" ]; then
    echo "install_wine: qemu-user could not be downloaded" >&2
    exit 1
  fi
  dpkg-deb -x "$deb" "$tmp/x"
  install -m 0755 "$tmp/x/usr/bin/qemu-i386" "$qemu.new"
  mv "$qemu.new" "$qemu"
fi

binfmt=/proc/sys/fs/binfmt_misc
if [ ! -f "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt"
fi
# ELF, 32-bit, little-endian, i386, executables and shared objects (the
# dynamic loader is started directly by Wine). "F" opens the emulator now, so
# it also serves programs in other mount namespaces.
if [ -f "$binfmt/lzelvo-i386" ]; then
  echo -1 > "$binfmt/lzelvo-i386"
fi
printf '%s' ':lzelvo-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
  > "$binfmt/register"
if ! runs_i386; then
  echo "install_wine: i386 programs do not run, not even through $qemu" >&2
  exit 1
fi
echo "install_wine: i386 programs run through $qemu (this kernel runs no 32-bit code)" >&2
