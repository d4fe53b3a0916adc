# Private apt configurations made from the machine's own apt sources, so that
# scripts can fetch Debian packages (sources, or binaries of another release)
# without writing an archive address anywhere and without touching the
# system's apt state. Sourced by the scripts that build libraries from Debian
# sources (scripts/windows/build_deps.sh, scripts/build_native_deps.sh); the caller
# sets $apt_root, the folder that holds the configurations, and for
# fetch_source also $src_dir (where sources are unpacked), the associative
# array apt_configs (group -> configuration names, from setup_apt) and a
# log function (messages to stderr).
#
# Functions: setup_apt GROUP TYPES [SUITES], apt_in NAME ARGS...,
# apt_cache_in NAME ARGS..., archive_uri NAME, fetch_source GROUP PACKAGE.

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
# A release still in the making signs its index for a week at a time; a
# mirror that is not kept current holds one whose week has passed, which apt
# then refuses. Such a SUITES index is taken by its signature alone (the
# signature and every file's checksum are still checked).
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
      if [ -n "$only" ]; then echo "Check-Valid-Until: no"; fi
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

# fetch_source GROUP PACKAGE: unpacks the newest version of the source package
# that downloads completely from one archive of GROUP into $src_dir/PACKAGE and
# prints that folder. When no version has all its files, the newest version's
# .orig tarball alone is fetched through apt's download helper (its SHA-256
# checked) and unpacked.
fetch_source() {
  local group=$1 pkg=$2 out="$src_dir/$2"
  if [ -f "$out/.fetched" ]; then echo "$out"; return; fi
  rm -rf "$out" "$src_dir/$pkg.tmp"
  local cands c v d
  # "VERSION CONFIG" lines, newest first.
  cands=$(for c in ${apt_configs[$group]}; do
            apt_cache_in "$c" showsrc "$pkg" 2>/dev/null \
              | awk -v p="$pkg" -v c="$c" '/^Package:/ { ok = ($2 == p) } ok && /^Version:/ { print $2, c }'
          done | sort -u | sort -V -r -k1,1)
  if [ -z "$cands" ]; then
    log "source package $pkg not found"
    exit 1
  fi
  while read -r v c; do
    rm -rf "$src_dir/$pkg.tmp" && mkdir -p "$src_dir/$pkg.tmp"
    if (cd "$src_dir/$pkg.tmp" && apt_in "$c" source -qq --only-source "$pkg=$v" >/dev/null 2>&1); then
      d=$(find "$src_dir/$pkg.tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
      mv "$d" "$out"
      rm -rf "$src_dir/$pkg.tmp"
      touch "$out/.fetched"
      log "$pkg $v (source package)"
      echo "$out"
      return
    fi
    log "$pkg $v does not download completely"
  done <<< "$cands"
  read -r v c <<< "$(echo "$cands" | head -1)"
  local record dir file sha
  record=$(apt_cache_in "$c" showsrc "$pkg" 2>/dev/null \
           | awk -v p="$pkg" -v v="$v" '/^Package:/ { pk = ($2 == p) } /^Version:/ { ok = pk && ($2 == v) } /^$/ { ok = 0 } ok')
  dir=$(echo "$record" | awk '/^Directory:/ { print $2; exit }')
  read -r sha file < <(echo "$record" | awk '/^Checksums-Sha256:/ { on=1; next } on && /^ / { if ($3 ~ /\.orig\.tar\./) { print $1, $3; exit } next } { on=0 }')
  if [ -z "$file" ] || [ -z "$dir" ]; then
    log "$pkg $v: no .orig tarball listed"
    exit 1
  fi
  mkdir -p "$src_dir/$pkg.tmp"
  /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$(archive_uri "$c")/$dir/$file" "$src_dir/$pkg.tmp/$file" "SHA256:$sha" >/dev/null
  mkdir -p "$out"
  tar -xf "$src_dir/$pkg.tmp/$file" -C "$out" --strip-components=1
  rm -rf "$src_dir/$pkg.tmp"
  touch "$out/.fetched"
  log "$pkg $v (.orig tarball only)"
  echo "$out"
}
