#!/usr/bin/env bash
# Builds everything and runs every test: the native build and the same build
# under AddressSanitizer + UndefinedBehaviorSanitizer; then the Windows build
# and its tests under Wine. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/deps.sh

# build_and_test NAME [cmake args...]
build_and_test() {
  local name=$1; shift
  local dir="$root/build/$name"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  bash "$root/scripts/local_pki.sh" "$dir/pki"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

pki="$root/build/native/pki"
bash scripts/local_pki.sh "$pki"
build_and_test native -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLZ_SERVICE_ACCOUNT_KEY_FILE="$pki/sa_key.pem"

asan_pki="$root/build/asan/pki"
bash scripts/local_pki.sh "$asan_pki"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test asan -DCMAKE_BUILD_TYPE=Debug -DLZ_SANITIZE=ON -DLZ_BUILD_BENCH=OFF \
  -DLZ_SERVICE_ACCOUNT_KEY_FILE="$asan_pki/sa_key.pem"

bash scripts/windows/test.sh

# The fuzz targets, a few seconds each over their seed corpus (crashes seen
# before are replayed first). scripts/fuzz.sh SECONDS runs them longer.
bash scripts/fuzz.sh 5
