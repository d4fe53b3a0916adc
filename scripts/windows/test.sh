#!/usr/bin/env bash
# The Windows build and its tests:
# 1. installs Wine and the cross toolchains;
# 2. builds the static Windows libraries (cached, scripts/windows/build_deps.sh);
# 3. configures build/windows with the 32-bit MinGW toolchain and builds the
#    setup executable, whose imports are checked and whose stripped size is
#    printed (above 4,194,304 bytes the run fails);
# 4. builds the Windows test programs and runs them under Wine, each in a fresh
#    prefix (tests/windows/run_tests.sh);
# 5. builds the Russian edition (build/windows-ru), checks its stripped size
#    the same way and runs the screen reader's test under Wine in it too.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${LZ_JOBS:-2}
host_tools=(i686-w64-mingw32-strip)

bash scripts/windows/install_wine.sh
prefix=$(LZ_MINGW_ARCH=i686 LZ_JOBS=$jobs bash scripts/windows/build_deps.sh | tail -1)

# configure DIR TOOLCHAIN PREFIX [cmake args...]
configure() {
  local dir=$1 toolchain=$2 libs=$3; shift 3
  bash scripts/local_pki.sh "$dir/pki"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DLZ_MINGW_PREFIX="$libs" -DCMAKE_BUILD_TYPE=Release -DLZ_BUILD_BENCH=OFF \
    -DLZ_SERVICE_ACCOUNT_KEY_FILE= -DLZ_CA_BUNDLE="Z:$dir/pki/ca.pem" \
    -DLZ_TLS_NO_REVOKE=ON "$@" >/dev/null
}

# What runs under Wine (tests/windows/run_tests.sh knows the list): the test
# programs, the engine driver and the demo distribution's stand-ins.
test_targets=(platform_tests base_tests texts_tests engine_driver demo_stub_launcher demo_stub_agent
              demo_stub_uninstaller accessibility_probe)

win32="$root/build/windows"
configure "$win32" toolchain-mingw-i686.cmake "$prefix"
cmake --build "$win32" -j "$jobs" --target lzelvo_setup "${test_targets[@]}"

# The stripped setup is what players download: it stays at or under 4 MiB.
max_setup_bytes=4194304
# check_size NAME EXE: prints EXE's size and stripped size; status 1 (and
# says so) when the stripped size exceeds the limit or EXE is missing.
check_size() {
  local name=$1 exe=$2 stripped size
  if [ ! -f "$exe" ]; then
    echo "$name: $exe was not built"
    return 1
  fi
  stripped=$(mktemp)
  "${host_tools[0]}" -o "$stripped" "$exe"
  size=$(stat -c %s "$stripped")
  rm -f "$stripped"
  echo "$name: $(basename "$exe"): $(stat -c %s "$exe") bytes, stripped $size bytes"
  if [ "$size" -gt "$max_setup_bytes" ]; then
    echo "$name: SIZE FAILED: the stripped setup is $size bytes, over the limit of $max_setup_bytes bytes"
    return 1
  fi
}

setup="$win32/bin/game-center_setup.exe"
status=0
check_size windows "$setup" || status=1
bash tests/windows/run_tests.sh "$win32" "$setup" || status=$?

# What a screen reader is told, in the other language edition's texts.
ru="$root/build/windows-ru"
configure "$ru" toolchain-mingw-i686.cmake "$prefix" -DLZ_LANGUAGE=RU
cmake --build "$ru" -j "$jobs" --target lzelvo_setup demo_stub_launcher demo_stub_agent \
  demo_stub_uninstaller accessibility_probe
check_size "windows (RU)" "$ru/bin/game-center_setup.exe" || status=1
mkdir -p "$ru/wine-test-logs"
if timeout 1200 bash tests/support/private_network.sh python3 tests/windows/test_wine.py \
    --build "$ru" AccessibilityTest > "$ru/wine-test-logs/accessibility.log" 2>&1; then
  echo "windows tests (RU): screen reader passed"
else
  echo "windows tests (RU): screen reader FAILED; log $ru/wine-test-logs/accessibility.log"
  tail -40 "$ru/wine-test-logs/accessibility.log"
  status=1
fi
exit "$status"
