# shellcheck shell=bash
# Debian package helpers shared by the scripts that install what they need
# (scripts/deps.sh, scripts/windows/install_wine.sh). Source it:
#
#   source scripts/lib/packages.sh
#   packages_missing PKG...   prints the packages of the list that are not
#                             installed, one a line
#   packages_install PKG...   installs the missing ones with apt-get (the
#                             package lists are refreshed only then); prints
#                             what it installs
#
# A name may carry an architecture (wine32:i386).

packages_missing() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      printf '%s\n' "$p"
    fi
  done
}

packages_install() {
  local missing=()
  mapfile -t missing < <(packages_missing "$@")
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "packages: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null
}
