#!/usr/bin/env bash
# Checks the Debian package as Debian and a user meet it:
#
#   tests/package/check-package.sh moray_<version>_amd64.deb
#   tests/package/check-package.sh --unpack-only moray_<version>_amd64.deb
#
# lintian finds no error; the files are exactly those of expected-files.txt;
# unpacked into a scratch root (build/package-root), moray-cli runs from it
# and finds the packaged plug-in by itself, the desktop entry validates and
# the manual pages render. Prints one line per check; exits non-zero if any
# fails.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source "$here/checks.sh"
unpack_only=0
if [ "${1:-}" = "--unpack-only" ]; then unpack_only=1; shift; fi
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
[ -f "$deb" ] || { echo "no package at $1" >&2; exit 2; }

root="$(dirname "$deb")/package-root"
rm -rf "$root" && mkdir -p "$root"
dpkg-deb -x "$deb" "$root" || { echo "dpkg-deb could not unpack $deb" >&2; exit 1; }
[ "$unpack_only" = 1 ] && exit 0

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
version="$(dpkg-deb -f "$deb" Version)"
cli="$root/usr/bin/moray-cli"

lintian_clean() {
  lintian --fail-on error "$deb" > "$scratch/lintian" 2>&1
  local status=$?
  grep -E '^[EW]:' "$scratch/lintian" | sed 's/^/     lintian: /' >&2
  return $status
}

same_files() {
  # The path is everything after the five columns before it: it may hold spaces.
  dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//; s#^\./#/#' | grep -v '/$' | sort > "$scratch/files"
  diff -u <(sort "$here/expected-files.txt") "$scratch/files"
}

depends_on_its_libraries() {
  local depends; depends="$(dpkg-deb -f "$deb" Depends)"
  for lib in libc6 libstdc++6 libasound2 libfreetype6 libx11-6 libflac12 libebur128-1 libsndfile1 libexpat1 libnlopt0; do
    [[ "$depends" == *"$lib"* ]] || { echo "Depends lacks $lib: $depends"; return 1; }
  done
}

one_version() {
  local shown; shown="$("$cli" --version)" || return 1
  local expected="moray-cli $version
Moray $version (VST3): $root/usr/lib/vst3/Moray.vst3"
  [ "$shown" = "$expected" ] || { echo "moray-cli --version says '$shown', the package $version"; return 1; }
  grep -q "\"Version\": \"$version\"" "$root/usr/lib/vst3/Moray.vst3/Contents/Resources/moduleinfo.json" \
    || { echo "Moray.vst3 does not say version $version"; return 1; }
}

processes_through_the_packaged_bundle() {
  "$cli" generate "$scratch/phrase.wav" --seconds 3 >/dev/null || return 1
  # No --plugin: moray-cli must find the bundle installed beside it.
  "$cli" process "$scratch/phrase.wav" "$scratch/out.wav" --threshold -30 > "$scratch/log" 2>&1 \
    || { cat "$scratch/log"; return 1; }
  grep -qF "Moray: $root/usr/lib/vst3/Moray.vst3" "$scratch/log" || { echo "did not use the packaged bundle:"; cat "$scratch/log"; return 1; }
  [ -s "$scratch/out.wav" ] && [ "$(head -c 4 "$scratch/out.wav")" = RIFF ]
}

renders_the_editor() {
  xvfb-run -a "$cli" screenshot "$scratch/editor.png" >/dev/null \
    && [ "$(head -c 4 "$scratch/editor.png" | tail -c 3)" = PNG ]
}

manual_pages_render() {
  local page
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    local warnings; warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || { echo "$page: $warnings"; return 1; }
  done
  # moray-cli's page is its --help: every option there is in the page.
  local text; text="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/moray-cli.1.gz" 2>/dev/null | col -b)"
  local options; options="$("$cli" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)"
  [ -n "$options" ] || { echo "moray-cli --help names no options"; return 1; }
  for option in $options; do
    [[ "$text" == *"$option"* ]] || { echo "the manual lacks $option"; return 1; }
  done
}

check "lintian reports no error" lintian_clean
check "the files are those of expected-files.txt" same_files
check "Depends names the libraries the programs link" depends_on_its_libraries
check "moray-cli --version and Moray.vst3 say $version" one_version
check "moray-cli processes a phrase through the packaged Moray.vst3" processes_through_the_packaged_bundle
check "moray-cli screenshot renders the editor" renders_the_editor
check "the desktop entry is valid" desktop-file-validate "$root/usr/share/applications/moray.desktop"
check "the AppStream metainfo is valid" appstreamcli validate --no-net "$root/usr/share/metainfo/com.coveaudio.moray.metainfo.xml"
check "the manual pages render and match --help" manual_pages_render

finish_checks package
