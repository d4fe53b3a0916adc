#!/usr/bin/env bash
# Starts the local services (tests/services/local_services.py) on the build's
# fixed ports, 127.0.0.1 only, for the run command, the end-to-end tests and
# the benchmarks. The keys, bucket, service-account e-mail, token URL and
# ports come from the build folder's CMake cache, so server and program agree.
#
#   services.sh [--root DIR] [--build DIR] [--control-port N] [--port-file F]
#               [--background [--pid-file F]] [-- extra server arguments]
#   services.sh --stop [--build DIR] [--pid-file F]
#
# --root        folder of the served files (default: the current folder)
# --build       build folder whose settings and pki/ are used (default build/native)
# --control-port port of the control listener (default 27490; 0 = any free port)
# --background  start in the background, write the pid file (default
#               BUILD/services.pid) and return once the server listens; when
#               a port is taken, one line names it and the exit code is 1
# --stop        end the server started with --background (by its pid file)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
root=$PWD
build="$src/build/native"
control_port=27490
background=0
stop=0
pid_file=
port_file=
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --control-port) control_port=$2; shift 2 ;;
    --port-file) port_file=$2; shift 2 ;;
    --background) background=1; shift ;;
    --stop) stop=1; shift ;;
    --pid-file) pid_file=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "services.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

if [ "$stop" = 1 ]; then
  pid_file=${pid_file:-$build/services.pid}
  [ -s "$pid_file" ] || { echo "services.sh: no pid file $pid_file" >&2; exit 1; }
  pid=$(cat "$pid_file")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$pid_file"
  exit 0
fi

# setting NAME DEFAULT: the value cached in the build folder, else DEFAULT.
setting() {
  local value=
  if [ -f "$build/CMakeCache.txt" ]; then
    value=$(sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n 1)
  fi
  printf '%s' "${value:-$2}"
}
https_port=$(setting LZ_LOCAL_HTTPS_PORT 27443)
http_port=$(setting LZ_LOCAL_HTTP_PORT 27480)
telemetry_port=$(setting LZ_LOCAL_TELEMETRY_PORT 27444)
pki="$build/pki"
bash "$src/scripts/local_pki.sh" "$pki"

args=(
  "$src/tests/services/local_services.py"
  --root "$root" --pki "$pki"
  --https-port "$https_port" --http-port "$http_port" --control-port "$control_port"
  --telemetry-port "$telemetry_port"
  --sentry-public-key "$(setting LZ_SENTRY_PUBLIC_KEY c2f09a17e4b35d8c7e1b0f92b7d43c58)"
  --sentry-secret-key "$(setting LZ_SENTRY_SECRET_KEY 4d1a8c03f6e27b95a0c3d8e1f47b2a6c)"
  --bucket "$(setting LZ_STORAGE_BUCKET lzelvo-setup-dumps)"
  --sa-email "$(setting LZ_SERVICE_ACCOUNT_EMAIL crash-upload@lzelvo-setup.iam.gserviceaccount.com)"
  --token-url "$(setting LZ_OAUTH_TOKEN_URL "https://127.0.0.1:$https_port/oauth2/v4/token")"
)

if [ "$background" = 0 ]; then
  [ -n "$port_file" ] && args+=(--port-file "$port_file")
  exec /usr/bin/python3 "${args[@]}" "${extra[@]}"
fi

pid_file=${pid_file:-$build/services.pid}
port_file=${port_file:-$build/services.ports.json}
log="${pid_file%.pid}.log"
rm -f "$port_file"
mkdir -p "$(dirname "$pid_file")"
nohup /usr/bin/python3 "${args[@]}" --port-file "$port_file" "${extra[@]}" >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  if [ -s "$port_file" ]; then
    echo "$pid" > "$pid_file"
    echo "local services: pid $pid, ports $(cat "$port_file"), log $log"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    if [ "$status" = 3 ]; then
      # A port is taken: the server's one line says which and what to do.
      tail -n 1 "$log" >&2
    else
      echo "services.sh: the server did not start:" >&2
      cat "$log" >&2
    fi
    exit 1
  fi
  sleep 0.1
done
echo "services.sh: the server did not listen within 20 s (pid $pid, log $log)" >&2
kill "$pid" 2>/dev/null || true
exit 1
