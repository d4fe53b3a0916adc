#!/usr/bin/env bash
# Whole installation: the setup program installing a ~200 MB LZMA2 demo
# distribution (a few thousand files, compressible and incompressible) from
# the local services, timed from the Install click to the agent's start,
# against curl -o of the same archive followed by 7zz x of it, alternating,
# side by side in one run. Prints every round, the medians, the ratio
# ours / peer (goals: <= 0.85 x curl + 7zz on loopback, <= 0.70 x curl + 7zz
# at 1 Gbit/s, <= 1.05 x curl -o alone at 100 Mbit/s) and the setup's peak
# memory.
#
# bench/install/run.sh [BUILD_DIR] [ROUNDS] [-- driver options]
#   BUILD_DIR  a build folder (default build/bench-install; configured as a
#              Release build with its own key material when missing)
#   ROUNDS     rounds of the two (default 3)
#   Environment: BENCH_FILES (3000), BENCH_MB (420 unpacked, which packs to
#   about 200 MB), BENCH_7Z_SWITCHES (-m0=LZMA2 -mx=1: packing at a higher
#   level takes many minutes on a shared machine), BENCH_WORK (where the
#   distribution is kept between runs, default BUILD_DIR/bench_install).
#   BENCH_PORTS="HTTPS HTTP TELEMETRY": configure the build's fixed local
#   service ports (and every service URL with them) to these instead of the
#   defaults 27443 27480 27444, so the benchmark neither waits for nor blocks
#   the end-to-end tests of other build folders.
#   Driver options: --rate B (limit the archive's transfers to B bytes a second:
#   125000000 the fast-link row, 12500000 the limited-link row), --table FILE
#   (append the row for bench/run.sh's table), --rebuild (pack the distribution again), --log (print the
#   setup's breadcrumbs of each round).
# Needs Xvfb, xdotool, curl and 7zz (scripts/deps.sh), and the build's fixed
# local-service ports free; it waits while another run holds them, and while
# another setup program runs on the machine (the setup refuses to start then).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build/bench-install"
rounds=3
if [ $# -gt 0 ] && [ "$1" != "--" ]; then build="$(cd "$1" 2>/dev/null && pwd || echo "$1")"; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then rounds="$1"; shift; fi
[ "${1:-}" = "--" ] && shift

if [ ! -f "$build/build.ninja" ]; then
  bash "$root/scripts/local_pki.sh" "$build/pki"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if [ -n "${BENCH_PORTS:-}" ]; then
  read -r https_port http_port telemetry_port <<<"$BENCH_PORTS"
  https="https://127.0.0.1:$https_port"; http="http://127.0.0.1:$http_port"
  telemetry="https://127.0.0.1:$telemetry_port"
  cmake -S "$root" -B "$build" -DLZ_LOCAL_HTTPS_PORT="$https_port" -DLZ_LOCAL_HTTP_PORT="$http_port" \
    -DLZ_LOCAL_TELEMETRY_PORT="$telemetry_port" -DLZ_CDN_URL="$https" -DLZ_CDN_HTTP_URL="$http" \
    -DLZ_API_URL="$http" -DLZ_SITE_URL="$https" -DLZ_EVENTS_URL="$telemetry/events" \
    -DLZ_SENTRY_STORE_URL="$telemetry/api/50/store/" -DLZ_OAUTH_TOKEN_URL="$https/oauth2/v4/token" \
    -DLZ_STORAGE_URL="$https" >/dev/null
fi
cmake --build "$build" --target lzelvo_setup demo_stub_launcher demo_stub_agent \
  demo_stub_uninstaller -j2 >/dev/null

work=()
[ -n "${BENCH_WORK:-}" ] && work=(--work "$BENCH_WORK")
exec python3 "$root/bench/install/bench_install.py" --build "$build" --rounds "$rounds" \
  --files "${BENCH_FILES:-3000}" --megabytes "${BENCH_MB:-420}" \
  --method "${BENCH_7Z_SWITCHES:--m0=LZMA2 -mx=1}" "${work[@]}" "$@"
