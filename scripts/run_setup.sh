#!/usr/bin/env bash
# Runs the built setup against the local services (called by scripts/run.sh).
#
#   run_setup.sh BUILD_DIR [--uninstall] [--real-home]
#
# Packs the demo distribution, starts the local services on the build's fixed
# ports and opens the setup on $DISPLAY. The setup runs as a sandbox user whose
# home, desktop, temporary and registry folders lie in BUILD_DIR/run (so a try
# leaves the real home alone); --real-home installs for the real user instead.
# --uninstall starts the installed uninstaller instead of the setup.
# Without a display the whole install and uninstall run under Xvfb, driven by
# scripts/run_headless.py, which says where its screenshots are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run_setup.sh BUILD_DIR [--uninstall] [--real-home]}
shift
uninstall=0
real_home=0
for a in "$@"; do
  case $a in
    --uninstall) uninstall=1 ;;
    --real-home) real_home=1 ;;
    *) echo "run_setup.sh: unknown argument $a" >&2; exit 2 ;;
  esac
done

cmake --build "$build" --target lzelvo_setup demo_dist >/dev/null

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "No display: running the installation and the removal under Xvfb."
  exec /usr/bin/python3 "$root/scripts/run_headless.py" --build "$build"
fi

bash "$root/scripts/services.sh" --root "$build/demo_dist/root" --build "$build" --background
trap 'bash "$root/scripts/services.sh" --stop --build "$build"' EXIT

if [ "$real_home" = 0 ]; then
  sandbox="$build/run"
  mkdir -p "$sandbox/home/Desktop" "$sandbox/home/.local/share" "$sandbox/home/.config" \
           "$sandbox/tmp" "$sandbox/registry" "$sandbox/downloads"
  export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/home/.local/share" \
         XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DESKTOP_DIR="$sandbox/home/Desktop" \
         TMPDIR="$sandbox/tmp" LZELVO_REGISTRY_ROOT="$sandbox/registry"
  echo "Sandbox user: $sandbox (home, desktop, temporary folder and registry store)"
fi
launcher="${XDG_DATA_HOME:-$HOME/.local/share}/Zelvo Vizo Zezori EN"

if [ "$uninstall" = 1 ]; then
  if [ ! -x "$launcher/uninstall.exe" ]; then
    echo "Nothing installed in $launcher" >&2
    exit 1
  fi
  "$launcher/uninstall.exe"
  # The uninstaller restarts itself from a temporary copy; wait for that one.
  sleep 1
  while pgrep -f "launcherzelvo_setup_.*/uninstall.exe" >/dev/null; do sleep 0.5; done
  echo "Removal finished."
  exit 0
fi

downloads="${sandbox:-$HOME}/downloads"
mkdir -p "$downloads"
cp "$build/bin/game-center_setup.exe" "$downloads/game-center_setup.exe"
(cd "$downloads" && ./game-center_setup.exe) || true
if [ -x "$launcher/uninstall.exe" ]; then
  echo "Installed into: $launcher"
  echo "To remove it again: bash scripts/run.sh --uninstall"
fi
