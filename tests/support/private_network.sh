#!/usr/bin/env bash
# private_network.sh COMMAND [ARGS...]
# Runs COMMAND in a network namespace of its own whose only interface is the
# loopback, brought up: whatever it binds there (the local services on the
# build's fixed ports) is its own, so a run command, a benchmark or another
# build's tests holding the same ports elsewhere on the machine do not
# matter. Files, processes and the X displays' socket files stay shared.
#
# Needs root (CI, the fresh machine and the development machine run the
# tests as root). Without it COMMAND runs in the machine's network, with a
# note, and fixed ports may collide with other runs.
set -euo pipefail
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
  # shellcheck disable=SC2016  # expanded by the inner shell
  exec unshare --net bash -c 'PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && exec "$@"' \
    private_network "$@"
fi
echo "private_network: no network namespace of its own (not root); running $1 in the machine's network" >&2
exec "$@"
