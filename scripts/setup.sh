#!/usr/bin/env bash
# Prepares a Debian 12 machine to build and test Moray. Safe to run again:
# every step checks first and does nothing when its work is already done.
#
#   scripts/setup.sh              install the packages to build, fetch JUCE and the CLAP SDK
#   scripts/setup.sh --tests      also the packages the tests need
#   scripts/setup.sh --all-tests  also those of the CI stages (Ardour, lintian)
#   MORAY_JUCE_DIR=/path ...      use your own JUCE 8 checkout instead
#   MORAY_CLAP_DIR=/path ...      and your own CLAP SDK (1.2)
#
# Prints the CLAP SDK's directory, then JUCE's on the last line of stdout.
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
CLAP_VERSION="1.2.6" CLAP_VERSION_MAJOR=1 CLAP_VERSION_MINOR=2
CLAP_SOURCE_VERSION="1.5.4-1"
CACHE_ROOT="${MORAY_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/moray}"
# Changes Moray needs in JUCE, applied to every fresh unpack (see each file).
PATCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/juce-patches"

# To build Moray (help2man writes moray-cli's manual page from its --help).
PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config ccache git
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev
  zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev libebur128-dev libsndfile1-dev libexpat1-dev libnlopt-dev
  lv2-dev dpkg-dev patch fonts-inter help2man
)
# --tests: to run the tests (sanitizer runtimes, a virtual X server, lilv's
# LV2 tools and library with the LV2 vocabulary, the peer compressor for the
# benchmarks, the reference FLAC codec, Python for the script that makes the
# damaged audio files).
TEST_PACKAGES=(
  xvfb xauth libgtest-dev clang libclang-rt-14-dev clang-format lilv-utils liblilv-dev zam-plugins flac
  python3
)
# --all-tests: the stages CI adds (Ardour; Audacity, jalv and a JACK server
# with its players; Qtractor, and xdotool to click in its window; the other
# LV2 hosts: PipeWire's filter-chain, ffmpeg, ecasound, lv2file, GStreamer's
# lv2 element; Debian's package checks).
ALL_TEST_PACKAGES=(
  ardour audacity jalv jackd2 jack-tools qtractor xdotool pipewire pipewire-bin ffmpeg ecasound lv2file
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  lintian desktop-file-utils appstream man-db bsdextrautils
)
# --bench: the peers scripts/bench.sh measures Moray beside (x42 darc, LSP
# Compressor, Ardour's a-comp, ZamCompX2) and lilv to host them.
BENCH_PACKAGES=(
  x42-plugins lsp-plugins-lv2 ardour zam-plugins liblilv-dev
)

die() { echo "setup: $*" >&2; exit 1; }
log() { echo "setup: $*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    die "need root (or sudo) to run: $*"; fi
}

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  as_root apt-get update -qq || die "apt-get update failed"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 \
    || die "could not install Debian packages: ${missing[*]}"
}

# The mirror the machine's own apt sources use, so the JUCE source comes from the same place.
system_mirror() {
  local uri=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '/^URIs:/ {for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) {print $i; exit}}' "$f")
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|ftp|file):/ && $i ~ /\/debian\/?$/) {print $i; exit} }' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1)
  fi
  [ -n "$uri" ] || die "no Debian mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d"
  echo "${uri%/}"
}

# Names the patch set; an unpack made with another set (or none) is stale.
patch_stamp() {
  cat "$PATCH_DIR"/*.patch | sha256sum | cut -c1-16
}

apply_patches() {
  local tree="$1" p
  for p in "$PATCH_DIR"/*.patch; do
    patch -d "$tree" -p1 --forward --quiet < "$p" >&2 || die "could not apply $(basename "$p") to JUCE"
  done
}

# Downloads a Debian 13 source package from the machine's own mirror and
# unpacks it into DEST: apt checks the signed index and each file's hash,
# dpkg-source checks the hashes again. (It also looks for the uploader's key,
# which no Debian 12 keyring holds: its notes on that are kept out of the way
# unless it fails.)
unpack_trixie_source() {
  local package="$1" version="$2" dest="$3"
  command -v dpkg-source >/dev/null || die "dpkg-source missing (package dpkg-dev)"

  local mirror; mirror=$(system_mirror)
  local apt_dir="$CACHE_ROOT/apt"
  rm -rf "$apt_dir" "$dest"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/etc/sources.list.d" "$apt_dir/etc/preferences.d" "$apt_dir/download"
  cat > "$apt_dir/etc/sources.list" <<SRC
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main
SRC
  : > "$apt_dir/status"
  local opts=(
    -o Dir::Etc::SourceList="$apt_dir/etc/sources.list"
    -o Dir::Etc::SourceParts="$apt_dir/etc/sources.list.d"
    -o Dir::Etc::Preferences="$apt_dir/etc/preferences"
    -o Dir::Etc::PreferencesParts="$apt_dir/etc/preferences.d"
    -o Dir::State="$apt_dir"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::State::status="$apt_dir/status"
    -o Dir::Cache="$apt_dir"
    -o Dir::Cache::archives="$apt_dir/archives"
    -o APT::Sandbox::User=root
  )
  log "fetching the $package $version source from $mirror (trixie)"
  # apt's words go to stderr: stdout carries only the folders this script prints.
  apt-get "${opts[@]}" update -qq >&2 || die "could not read the trixie source index from $mirror"
  ( cd "$apt_dir/download" && apt-get "${opts[@]}" source --download-only "$package=$version" >&2 ) \
    || die "could not download the $package $version source package"
  local dsc="$apt_dir/download/${package}_${version}.dsc"
  [ -f "$dsc" ] || die "${package}_${version}.dsc missing after download"
  dpkg-source -x "$dsc" "$dest" >/dev/null 2>"$apt_dir/unpack.log" \
    || { cat "$apt_dir/unpack.log" >&2; die "dpkg-source could not unpack $dsc"; }
  rm -rf "$apt_dir/download"
}

fetch_juce() {
  local dest="$CACHE_ROOT/juce-$JUCE_VERSION"
  local stamp; stamp=$(patch_stamp)
  if [ -f "$dest/CMakeLists.txt" ] && [ "$(cat "$dest/.complete" 2>/dev/null)" = "$stamp" ]; then
    echo "$dest"; return 0
  fi
  [ -d "$dest" ] && log "JUCE in $dest lacks this version's patches: unpacking it again"
  unpack_trixie_source juce "$JUCE_VERSION" "$dest.tmp"
  [ -f "$dest.tmp/CMakeLists.txt" ] || die "unpacked JUCE has no CMakeLists.txt"
  apply_patches "$dest.tmp"
  echo "$stamp" > "$dest.tmp/.complete"
  rm -rf "$dest"
  mv "$dest.tmp" "$dest"
  echo "$dest"
}

# The CLAP SDK's headers (MIT), which Debian 13 ships inside Qtractor's
# source (src/clap); Debian 12 packages no copy.
fetch_clap() {
  local dest="$CACHE_ROOT/clap-$CLAP_VERSION"
  if [ -f "$dest/include/clap/clap.h" ] && [ -f "$dest/.complete" ]; then
    echo "$dest"; return 0
  fi
  local tree="$CACHE_ROOT/qtractor-source.tmp"
  unpack_trixie_source qtractor "$CLAP_SOURCE_VERSION" "$tree"
  local sdk="$tree/src/clap"
  [ -f "$sdk/include/clap/clap.h" ] || die "the qtractor $CLAP_SOURCE_VERSION source holds no CLAP SDK in src/clap"
  grep -q "CLAP_VERSION_MAJOR $CLAP_VERSION_MAJOR\b" "$sdk/include/clap/version.h" \
    && grep -q "CLAP_VERSION_MINOR $CLAP_VERSION_MINOR\b" "$sdk/include/clap/version.h" \
    || die "the CLAP SDK in qtractor $CLAP_SOURCE_VERSION is not version $CLAP_VERSION"
  rm -rf "$dest" "$dest.tmp"
  cp -a "$sdk" "$dest.tmp"
  rm -rf "$tree"
  touch "$dest.tmp/.complete"
  mv "$dest.tmp" "$dest"
  echo "$dest"
}

main() {
  local wanted=("${PACKAGES[@]}") arg
  for arg in "$@"; do
    case "$arg" in
      --tests) wanted+=("${TEST_PACKAGES[@]}") ;;
      --all-tests) wanted+=("${TEST_PACKAGES[@]}" "${ALL_TEST_PACKAGES[@]}") ;;
      --bench) wanted+=("${BENCH_PACKAGES[@]}") ;;
      *) die "unknown option $arg (use --tests, --all-tests or --bench)" ;;
    esac
  done
  install_packages "${wanted[@]}"

  if [ -n "${MORAY_CLAP_DIR:-}" ]; then
    [ -f "$MORAY_CLAP_DIR/include/clap/clap.h" ] || die "MORAY_CLAP_DIR=$MORAY_CLAP_DIR holds no include/clap/clap.h"
    echo "$MORAY_CLAP_DIR"
  else
    fetch_clap
  fi
  if [ -n "${MORAY_JUCE_DIR:-}" ]; then
    [ -f "$MORAY_JUCE_DIR/CMakeLists.txt" ] || die "MORAY_JUCE_DIR=$MORAY_JUCE_DIR is not a JUCE checkout"
    echo "$MORAY_JUCE_DIR"
  else
    fetch_juce
  fi
}

main "$@"
