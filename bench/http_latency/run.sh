#!/usr/bin/env bash
# Builds the latency benchmark, starts the local services on free ports with
# the build's key material, and runs it over HTTPS and plain HTTP.
#   bench/http_latency/run.sh [BUILD_DIR] [COUNT]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/native}
count=${2:-500}

cmake --build "$build" --target http_latency -j2 >/dev/null
bash "$src/scripts/local_pki.sh" "$build/pki"

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root"
head -c 2048 /dev/zero | tr '\0' 'x' > "$work/root/small.txt"

/usr/bin/python3 "$src/tests/services/local_services.py" --root "$work/root" --pki "$build/pki" \
  --https-port 0 --http-port 0 --control-port 0 --port-file "$work/ports.json" \
  --parent-pid $$ >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 200); do
  [ -s "$work/ports.json" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
read -r https_port http_port < <(/usr/bin/python3 -c 'import json,sys; p=json.load(open(sys.argv[1])); print(p["https"], p["http"])' "$work/ports.json")

"$build/bench/http_latency/http_latency" "https://127.0.0.1:$https_port/small.txt" "$count"
echo
"$build/bench/http_latency/http_latency" "http://127.0.0.1:$http_port/small.txt" "$count"
