#!/usr/bin/env bash
# Builds a demo distribution laid out as the local services' root folder:
#
#   <out>/game-center_en/setup_desc.json     the setup descriptor
#   <out>/game-center_en/setup_desc.json.sig its signature (with --key)
#   <out>/archives/launcherzelvo_<version>.7z  the launcher archive
#   <out>/launcher_test/meta/Amber_VALE_EN.json  game metadata ("size_install")
#   <out>/launcher/production                  the launcher's game list
#
# The archive holds the stub launcher and agent (tools/demo_dist, built by
# CMake) and the setup program as "uninstall.exe" (the stub uninstaller when
# no setup executable is given or it does not exist yet), optionally with a
# large synthetic payload (make_payload.py): for benchmarks, and for the tests
# that need an archive of a known size whatever the build type (the stub
# uninstaller then, not the setup program). The archive, the descriptor and
# its signature are made by the release tool (tools/release/release.py), in
# its layout unless --method names other 7zz switches; without --key the
# release is unsigned (only a build without release keys takes it).
#
# build_demo_dist.sh --stubs DIR --out DIR [--setup FILE] [--version V]
#                    [--base-url URL] [--payload-files N --payload-mb M
#                    [--payload-text-only]] [--method SWITCHES]
#                    [--key FILE --key-id ID] [--extra FILE]...
#
# --payload-text-only leaves out the payload's random bytes (a third of its
# files otherwise), so that it unpacks to several times the archive's size.
#
# --extra packs FILE (under its own name, which may lie outside ASCII) beside
# the programs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stubs=""
out=""
setup=""
version="3.1.0"
base_url="https://127.0.0.1:27443"
payload_files=0
payload_mb=0
payload_kind=()
method=""
key=""
key_id=""
size_install=1536
extras=()

while [ $# -gt 0 ]; do
  case "$1" in
    --stubs) stubs="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --setup) setup="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --base-url) base_url="${2%/}"; shift 2 ;;
    --payload-files) payload_files="$2"; shift 2 ;;
    --payload-mb) payload_mb="$2"; shift 2 ;;
    --payload-text-only) payload_kind=(--text-only); shift ;;
    --method) method="$2"; shift 2 ;;
    --key) key="$2"; shift 2 ;;
    --key-id) key_id="$2"; shift 2 ;;
    --extra) extras+=("$2"); shift 2 ;;
    *) echo "build_demo_dist.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$stubs" ] || [ -z "$out" ]; then
  echo "usage: build_demo_dist.sh --stubs DIR --out DIR [--setup FILE] [--version V]" >&2
  echo "       [--base-url URL] [--payload-files N --payload-mb M [--payload-text-only]]" >&2
  echo "       [--method SWITCHES] [--key FILE --key-id ID] [--extra FILE]..." >&2
  exit 2
fi
# Made absolute: the archive is packed from inside the staging folder.
mkdir -p "$out"
out="$(cd "$out" && pwd)"
for f in launcherzelvo.exe launcherzelvo_agent.exe uninstall_stub.exe; do
  if [ ! -x "$stubs/$f" ]; then
    echo "build_demo_dist.sh: missing $stubs/$f (build the demo_stub_* targets)" >&2
    exit 1
  fi
done

stage="$(mktemp -d "${TMPDIR:-/tmp}/demo_dist_stage.XXXXXX")"
trap 'rm -rf "$stage"' EXIT

cp "$stubs/launcherzelvo.exe" "$stubs/launcherzelvo_agent.exe" "$stage/"
if [ -n "$setup" ] && [ -f "$setup" ]; then
  cp "$setup" "$stage/uninstall.exe"
else
  [ -n "$setup" ] && echo "build_demo_dist.sh: $setup not built yet; packing the stub uninstaller" >&2
  cp "$stubs/uninstall_stub.exe" "$stage/uninstall.exe"
fi
for f in ${extras[@]+"${extras[@]}"}; do
  cp "$f" "$stage/"
done
if [ "$payload_files" -gt 0 ]; then
  python3 "$here/make_payload.py" "$stage/payload" --files "$payload_files" --megabytes "$payload_mb" \
    ${payload_kind[@]+"${payload_kind[@]}"}
fi

archive_name="launcherzelvo_${version}.7z"
mkdir -p "$out/launcher_test/meta" "$out/launcher"
release=(/usr/bin/python3 "$here/../release/release.py" make --from "$stage" --version "$version"
         --out "$out" --base-url "$base_url")
if [ -n "$key" ]; then
  release+=(--key "$key" --key-id "$key_id")
else
  release+=(--unsigned)
fi
[ -n "$method" ] && release+=(--compression "$method")
rm -f "$out/archives/$archive_name"
"${release[@]}" >/dev/null
size=$(stat -c %s "$out/archives/$archive_name")
cat > "$out/launcher_test/meta/Amber_VALE_EN.json" <<JSON
{"id": "Amber_VALE_EN", "title": "Amber Vale", "size_install": $size_install}
JSON
cat > "$out/launcher/production" <<JSON
{"games": [{"id": "Amber_VALE_EN", "launcher_id": "8619CA4D34D52", "title": "Amber Vale"}]}
JSON
echo "$out/archives/$archive_name ($size bytes, version $version)"
