#!/usr/bin/env bash
# Builds the setup and runs it against the local services.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
dir="$root/build/native"
bash scripts/local_pki.sh "$dir/pki"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLZ_SERVICE_ACCOUNT_KEY_FILE="$dir/pki/sa_key.pem" >/dev/null
cmake --build "$dir" -j "$(nproc)"
if [ -x "$root/scripts/run_setup.sh" ]; then
  exec bash "$root/scripts/run_setup.sh" "$dir" "$@"
fi
echo "Built in $dir; the setup itself is not assembled yet."
