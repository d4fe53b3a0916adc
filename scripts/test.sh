#!/usr/bin/env bash
# Builds everything and runs every test: the checks of the scripts and of
# scripts/deps.sh, the native build, the same build under AddressSanitizer +
# UndefinedBehaviorSanitizer, the threaded suites under ThreadSanitizer; then
# the Windows build and its tests under Wine. Installs what is missing first.
#
# The tests that start the local services on the build's fixed ports run in
# a network of their own (tests/support/private_network.sh), so a run
# command, a benchmark or another build's tests on the same machine do not
# disturb them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/deps.sh
PYTHONDONTWRITEBYTECODE=1 python3 scripts/test_check_deps.py
python3 scripts/check_deps.py

# The shell scripts, except the two whose contents key the cache of the
# Windows libraries (an edit costs a rebuild of all of them).
mapfile -t shell_scripts < <(find scripts tests tools bench fuzz -name '*.sh' \
  ! -path scripts/windows/build_deps.sh ! -path scripts/windows/apt_private.sh | sort)
shellcheck -x -P SCRIPTDIR "${shell_scripts[@]}"
echo "shellcheck: ${#shell_scripts[@]} scripts clean"
bash scripts/check_format.sh

# configure NAME [cmake args...]: configures build/NAME with its own keys.
configure() {
  local name=$1; shift
  local dir="$root/build/$name"
  bash "$root/scripts/local_pki.sh" "$dir/pki"
  # No service-account key: crash dumps go to the error-tracking service, and
  # the setup carries no private key (a build folder of an earlier
  # configuration may still name one).
  cmake -S "$root" -B "$dir" -G Ninja -DLZ_SERVICE_ACCOUNT_KEY_FILE= "$@" >/dev/null
}

# build_and_test NAME [cmake args...]: everything, every test.
build_and_test() {
  local name=$1; shift
  local dir="$root/build/$name"
  configure "$name" "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

build_and_test native -DCMAKE_BUILD_TYPE=RelWithDebInfo

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test asan -DCMAKE_BUILD_TYPE=Debug -DLZ_SANITIZE=ON -DLZ_BUILD_BENCH=OFF

# ThreadSanitizer: the suites whose code runs on threads of its own (the
# worker and queues, the HTTP worker, the downloader, the parallel
# extraction, the install sequence unpacking while it downloads, the
# wizard's install and uninstall threads). Address-space
# randomisation off: ThreadSanitizer needs its fixed memory layout.
tsan_suites=(base_tests http_tests net_tests archive_tests flows_tests wizard_tests)
configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLZ_TSAN=ON -DLZ_BUILD_BENCH=OFF
cmake --build "$root/build/tsan" -j "$jobs" --target "${tsan_suites[@]}"
labels=$(IFS='|'; echo "${tsan_suites[*]}")
(cd "$root/build/tsan" &&
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp" \
  setarch "$(uname -m)" -R ctest --output-on-failure -j "$jobs" --timeout 600 -L "^($labels)\$")

bash scripts/windows/test.sh

# The fuzz targets, a few seconds each over their seed corpus (crashes seen
# before are replayed first). scripts/fuzz.sh SECONDS runs them longer.
bash scripts/fuzz.sh 5
