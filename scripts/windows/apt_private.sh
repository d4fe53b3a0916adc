# Private apt configurations made from the machine's own apt sources, so that
# scripts can fetch Debian packages (sources, or binaries of another release)
# without writing an archive address anywhere and without touching the
# system's apt state. Sourced by the Windows scripts; the caller sets
# $apt_root, the folder that holds the configurations.
#
# Functions: setup_apt GROUP TYPES [SUITES], apt_in NAME ARGS...,
# apt_cache_in NAME ARGS..., archive_uri NAME.

# The machine's Debian archives, read from its apt sources (deb822 files and
# one-line files). Prints "URI|KEYRING|SUITES" lines, one per archive.
machine_archives() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() { if (uri != "" && suites ~ /bookworm/ && types ~ /deb/) print uri "|" key "|" suites; uri=""; suites=""; key=""; types="" }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { types=$0 }
      /^URIs:/ { uri=$2 }
      /^Suites:/ { suites=$0; sub(/^Suites:[[:space:]]*/, "", suites) }
      /^Signed-By:/ { key=$2 }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $0 ~ /bookworm/ {
           u=""; k=""; s=""
           for (i = 2; i <= NF; i++) {
             if ($i ~ /^\[/) { if ($i ~ /signed-by=/) { k=$i; sub(/.*signed-by=/, "", k); sub(/\]$/, "", k) } continue }
             if ($i ~ /^\]/) continue
             if (u == "" && $i ~ /:\/\//) { u=$i; s=$(i + 1) }
           }
           if (u != "") print u "|" k "|" s }' "$f"
  done
}

# setup_apt GROUP TYPES [SUITES]: one private apt configuration per archive of
# the machine, under $apt_root/GROUP-N, each with one sources file: with the
# archive's own suites, or with SUITES on the main (non-security) archives
# only. One archive a configuration, so that apt never asks one archive for
# another's files. Prints the configuration names.
setup_apt() {
  local group=$1 types=$2 only=${3:-}
  local uri keyring suites n=0 d
  while IFS='|' read -r uri keyring suites; do
    if [ -n "$only" ]; then
      case "$suites" in *security*) continue ;; esac
      suites=$only
    fi
    d="$apt_root/$group-$n"
    echo "$group-$n"
    n=$((n + 1))
    if [ -f "$d/updated" ]; then continue; fi
    mkdir -p "$d/sources.list.d" "$d/lists/partial" "$d/cache/archives/partial"
    {
      echo "Types: $types"
      echo "URIs: $uri"
      echo "Suites: $suites"
      echo "Components: main"
      if [ -n "$keyring" ]; then echo "Signed-By: $keyring"; fi
    } > "$d/sources.list.d/lzelvo-mingw.sources"
    apt_in "$group-$((n - 1))" update -qq >&2
    touch "$d/updated"
  done < <(machine_archives | sort -u)
  if [ "$n" -eq 0 ]; then
    echo "no Debian archive found in the machine's apt sources" >&2
    exit 1
  fi
}

# apt_in NAME apt-get-args...: apt-get with the private configuration NAME.
apt_in() {
  local d="$apt_root/$1"; shift
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$d/sources.list.d" \
          -o Dir::State::Lists="$d/lists" -o Dir::Cache="$d/cache" \
          -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User=root "$@"
}
apt_cache_in() {
  local d="$apt_root/$1"; shift
  apt-cache -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$d/sources.list.d" \
            -o Dir::State::Lists="$d/lists" -o Dir::Cache="$d/cache" "$@"
}

# The first archive URI of a private configuration.
archive_uri() {
  awk '/^URIs:/ { print $2; exit }' "$apt_root/$1/sources.list.d/lzelvo-mingw.sources"
}

