#!/usr/bin/env bash
# Builds the setup and runs it against the local services.
#
#   run.sh [--uninstall] [--keep] [--real-home]   (see scripts/run_setup.sh)
#
# Builds only what the run needs (the setup program and the demo
# distribution's stand-ins; the local services are Python) in build/run, a
# build folder of its own without tests and benchmarks, so a run neither
# waits for nor disturbs scripts/test.sh's builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
dir="$root/build/run"
bash scripts/local_pki.sh "$dir/pki"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLZ_BUILD_TESTS=OFF -DLZ_BUILD_BENCH=OFF \
  -DLZ_SERVICE_ACCOUNT_KEY_FILE= -DLZ_RELEASE_KEYS="test-a=$dir/pki/release_a_pub.pem" >/dev/null
# run_setup.sh packs the demo distribution (target demo_dist) from these.
cmake --build "$dir" -j "$(nproc)" --target lzelvo_setup demo_stub_launcher demo_stub_agent \
  demo_stub_uninstaller
exec bash "$root/scripts/run_setup.sh" "$dir" "$@"
