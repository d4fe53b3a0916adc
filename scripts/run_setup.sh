#!/usr/bin/env bash
# Runs the built setup against the local services (called by scripts/run.sh).
#
#   run_setup.sh BUILD_DIR [--uninstall] [--keep] [--real-home]
#
# Starts the local services on the build's fixed ports (27443, 27480, 27444;
# the control listener on 27490) and opens the setup on $DISPLAY. The setup
# runs as a sandbox user whose home, desktop, temporary and registry folders
# lie in BUILD_DIR/sandbox (so a try leaves the real home alone); --real-home
# installs for the real user instead. What the setup installs stays there
# until --uninstall starts the installed uninstaller.
#
# Without a display the run happens under Xvfb, driven by
# scripts/run_headless.py: it installs and removes the launcher again
# (--keep: installs and keeps it), --uninstall removes a kept one, and it
# says where its screenshots are and what it left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run_setup.sh BUILD_DIR [--uninstall] [--keep] [--real-home]}
shift
uninstall=0
keep=0
real_home=0
for a in "$@"; do
  case $a in
    --uninstall) uninstall=1 ;;
    --keep) keep=1 ;;
    --real-home) real_home=1 ;;
    *) echo "run_setup.sh: unknown argument $a" >&2; exit 2 ;;
  esac
done
if [ "$uninstall" = 1 ] && [ "$keep" = 1 ]; then
  echo "run_setup.sh: --uninstall and --keep exclude each other" >&2
  exit 2
fi
sandbox="$build/sandbox"

cmake --build "$build" --target lzelvo_setup demo_dist >/dev/null

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  if [ "$real_home" = 1 ]; then
    echo "run_setup.sh: --real-home needs a display; without one the run uses the sandbox user" >&2
    exit 2
  fi
  args=(--build "$build" --sandbox "$sandbox")
  [ "$uninstall" = 1 ] && args+=(--uninstall)
  [ "$keep" = 1 ] && args+=(--keep)
  echo "No display: running under Xvfb."
  exec /usr/bin/python3 -u "$root/scripts/run_headless.py" "${args[@]}"
fi

bash "$root/scripts/services.sh" --root "$build/demo_dist/root" --build "$build" --background
trap 'bash "$root/scripts/services.sh" --stop --build "$build"' EXIT

if [ "$real_home" = 0 ]; then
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
    echo "Nothing to remove: no launcher is installed in $launcher" >&2
    exit 1
  fi
  "$launcher/uninstall.exe"
  # The uninstaller restarts itself from a temporary copy; wait for that one.
  sleep 1
  while pgrep -f "launcherzelvo_setup_.*/uninstall.exe" >/dev/null; do sleep 0.5; done
  if [ -e "$launcher" ]; then
    echo "Removal finished; the launcher folder is still there: $launcher"
  else
    echo "Removal finished: $launcher is gone."
  fi
  exit 0
fi

downloads="${sandbox}/downloads"
[ "$real_home" = 1 ] && downloads="$HOME/downloads"
mkdir -p "$downloads"
cp "$build/bin/game-center_setup.exe" "$downloads/game-center_setup.exe"
(cd "$downloads" && ./game-center_setup.exe) || true
if [ -x "$launcher/uninstall.exe" ]; then
  echo "Installed into: $launcher (kept)"
  echo "To remove it again: bash scripts/run.sh --uninstall"
else
  echo "Nothing installed."
fi
