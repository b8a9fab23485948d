#!/usr/bin/env bash
# Other Moray bundles where hosts look for plug-ins, so that a test run can
# show it tests the bundles under test and none of these. Each one claims
# Moray's name (the VST3's folder, the LV2's URI) and is something else:
#
#   an impostor   Debian's ZamCompX2 under Moray's name: a VST3 that loads
#                 and is another compressor; an LV2 with another plug-in's
#                 ports and name, whose binary holds no Moray
#   a broken one  Moray's name and a binary that is no shared object
#
# The LV2 copies declare this release's version: lilv, and every host built
# on it, keeps the copy of a plug-in declaring the highest version and, among
# equals, the first it meets, so the order of the folders decides.
#
#   plant.sh FOLDER           plants them in FOLDER: a home (.lv2, .vst3) and
#                             the folders LV2_PATH and VST3_PATH name. Prints
#                             the environment that puts them first, one
#                             NAME=VALUE a line.
#   plant.sh FOLDER --system  also in /usr/lib and /usr/local/lib (lv2, vst3),
#                             where no Moray is installed yet; their paths are
#                             kept in FOLDER/system-copies
#   plant.sh --remove FOLDER  removes the system's copies again
#
# Needs Debian's zam-plugins. Checks that lilv's tools meet an impostor with
# that environment, so a run that passes beside them means something.
set -euo pipefail

URI="https://coveaudio.com/plugins/moray"
VERSION="$(sed -n 's/^project(Moray VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
[[ "$VERSION" =~ ^[0-9]+\.([0-9]+)\.([0-9]+)$ ]] || { echo "other-morays: no version in CMakeLists.txt" >&2; exit 1; }
MINOR="${BASH_REMATCH[1]}" MICRO="${BASH_REMATCH[2]}"
ZAM_LV2=/usr/lib/lv2/ZamCompX2.lv2
ZAM_VST3=/usr/lib/vst3/ZamCompX2.vst3/Contents/x86_64-linux/ZamCompX2.so

die() { echo "other-morays: $*" >&2; exit 1; }

remove_system_copies() {
  local list="$1/system-copies" path
  [ -f "$list" ] || return 0
  while IFS= read -r path; do
    case "$path" in
      /usr/lib/lv2/* | /usr/lib/vst3/* | /usr/local/lib/lv2/* | /usr/local/lib/vst3/*) rm -rf -- "$path" ;;
    esac
  done <"$list"
  rm -f -- "$list"
}

# A manifest as Moray's declares its plug-in; the rest is in the file it names.
manifest() {
  cat >"$1/manifest.ttl" <<TTL
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<$URI> a lv2:Plugin, lv2:CompressorPlugin ;
    lv2:binary <$2> ;
    rdfs:seeAlso <$3> .
TTL
}

impostor_lv2() {
  mkdir -p "$1"
  cp "$ZAM_LV2/ZamCompX2_dsp.so" "$1/"
  sed -e "s|urn:zamaudio:ZamCompX2|$URI|g" -e "s|lv2:minorVersion [0-9]*|lv2:minorVersion $MINOR|" \
    -e "s|lv2:microVersion [0-9]*|lv2:microVersion $MICRO|" -e "/ui:ui /d" \
    "$ZAM_LV2/ZamCompX2_dsp.ttl" >"$1/ZamCompX2_dsp.ttl"
  manifest "$1" ZamCompX2_dsp.so ZamCompX2_dsp.ttl
}

broken_lv2() {
  mkdir -p "$1"
  printf 'not a shared object\n' >"$1/Moray.so"
  manifest "$1" Moray.so dsp.ttl
  cat >"$1/dsp.ttl" <<TTL
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
<$URI> doap:name "Moray (a broken copy)" ;
    lv2:minorVersion $MINOR ;
    lv2:microVersion $MICRO .
TTL
}

impostor_vst3() {
  local name; name="$(basename "$1" .vst3)"
  mkdir -p "$1/Contents/x86_64-linux"
  cp "$ZAM_VST3" "$1/Contents/x86_64-linux/$name.so"
}

broken_vst3() {
  local name; name="$(basename "$1" .vst3)"
  mkdir -p "$1/Contents/x86_64-linux"
  printf 'not a shared object\n' >"$1/Contents/x86_64-linux/$name.so"
}

# In a system folder, under Moray's own name unless a Moray is installed there.
plant_system() {
  local kind="$1" folder="$2" ext="$3" root="$4" path
  path="$folder/Moray.$ext"
  [ -e "$path" ] && path="$folder/moray-test-impostor.$ext"
  [ -e "$path" ] && return 0
  mkdir -p "$folder"
  echo "$path" >>"$root/system-copies"
  "${kind}_$ext" "$path"
}

if [ "${1:-}" = "--remove" ]; then
  remove_system_copies "${2:?folder}"
  exit 0
fi

root="${1:?usage: plant.sh FOLDER [--system] | --remove FOLDER}"
system="${2:-}"
[ -d "$ZAM_LV2" ] && [ -f "$ZAM_VST3" ] || die "needs Debian's zam-plugins (ZamCompX2)"
mkdir -p "$root"
root="$(cd "$root" && pwd)"

impostor_lv2 "$root/home/.lv2/Moray.lv2"
impostor_vst3 "$root/home/.vst3/Moray.vst3"
broken_lv2 "$root/lv2/Moray.lv2"
broken_vst3 "$root/vst3/Moray.vst3"
places="$root/home/.lv2, $root/home/.vst3, $root/lv2 (LV2_PATH), $root/vst3 (VST3_PATH)"

if [ "$system" = "--system" ]; then
  plant_system impostor /usr/lib/lv2 lv2 "$root"
  plant_system impostor /usr/lib/vst3 vst3 "$root"
  plant_system broken /usr/local/lib/lv2 lv2 "$root"
  plant_system broken /usr/local/lib/vst3 vst3 "$root"
  places="$places, $(paste -sd, "$root/system-copies" | sed 's/,/, /g')"
fi

# The environment a user with these installed would have.
environment=(
  "HOME=$root/home"
  "LV2_PATH=$root/lv2:$root/home/.lv2:/usr/local/lib/lv2:/usr/lib/lv2"
  "VST3_PATH=$root/vst3:$root/home/.vst3"
)

# A host meets a copy that is not Moray: lv2info names what it found.
seen="$(env "${environment[@]}" lv2info "$URI" 2>/dev/null | sed -n 's/^\tName: *//p')"
case "$seen" in
  "Moray (a broken copy)" | ZamCompX2) ;;
  *) die "lilv's tools do not meet the copies planted in $root (they name '$seen')" ;;
esac

echo "other-morays: planted in $places" >&2
printf '%s\n' "${environment[@]}"
