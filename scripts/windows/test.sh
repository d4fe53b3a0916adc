#!/usr/bin/env bash
# The Windows build and its tests:
# 1. installs Wine and the cross toolchains;
# 2. builds the static Windows libraries (cached, scripts/windows/build_deps.sh);
# 3. configures build/windows with the 32-bit MinGW toolchain and builds the
#    setup executable, whose imports are checked and whose stripped size is
#    printed;
# 4. builds the Windows test programs and runs them under Wine, each in a fresh
#    prefix (tests/windows/run_tests.sh);
# 5. builds the Russian edition (build/windows-ru) and runs the screen
#    reader's test under Wine in it too.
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

setup="$win32/bin/game-center_setup.exe"
if [ -f "$setup" ]; then
  stripped=$(mktemp)
  "${host_tools[0]}" -o "$stripped" "$setup"
  echo "windows: $(basename "$setup"): $(stat -c %s "$setup") bytes, stripped $(stat -c %s "$stripped") bytes"
  rm -f "$stripped"
fi
status=0
bash tests/windows/run_tests.sh "$win32" "$setup" || status=$?

# What a screen reader is told, in the other language edition's texts.
ru="$root/build/windows-ru"
configure "$ru" toolchain-mingw-i686.cmake "$prefix" -DLZ_LANGUAGE=RU
cmake --build "$ru" -j "$jobs" --target lzelvo_setup demo_stub_launcher demo_stub_agent \
  demo_stub_uninstaller accessibility_probe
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
