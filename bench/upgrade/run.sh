#!/usr/bin/env bash
# An upgrade next to a first install, for a demo distribution of 3,000 files:
# the setup's engine (no window) installs 3.1.0, then upgrades to 3.2.0 with
# every file changed; the swap's cost comes from the setup's log. Peer in the
# same rounds: curl -o + 7zz x beside the installed folder + two renames and
# rm -rf, the same staged upgrade by hand. Prints every round and the medians.
#
# bench/upgrade/run.sh [BUILD_DIR] [ROUNDS] [-- --files N --megabytes M]
#   BUILD_DIR  a build folder (default build/native, with its engine driver,
#              demo stubs and setup built here)
# Runs in a network namespace of its own (tests/support/private_network.sh),
# so the build's fixed local-service ports are free.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/native"
rounds=3
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build="$(cd "$1" && pwd)"; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then rounds="$1"; shift; fi
[ "${1:-}" = "--" ] && shift

cmake --build "$build" --target engine_driver lzelvo_setup demo_stub_launcher demo_stub_agent \
  demo_stub_uninstaller -j2 >/dev/null
exec bash "$root/tests/support/private_network.sh" /usr/bin/python3 \
  "$root/bench/upgrade/bench_upgrade.py" --build "$build" --rounds "$rounds" "$@"
