#!/usr/bin/env bash
# Checks what a packager relies on besides the Debian package:
#
#   tests/package/check-install.sh BUILD
#
# BUILD is the release build that scripts/package.sh made. `cmake --install`
# with another prefix and DESTDIR puts everything where GNUInstallDirs says,
# and the installed moray-cli finds its own plug-in there; every combination
# of the project's options configures, and the plug-in-only one builds.
# Prints one line per check; exits non-zero if any fails.
set -uo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
source "$(dirname "$0")/checks.sh"

build="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

dest="$scratch/dest"
prefix=/opt/moray

installs_under_a_prefix() {
  DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null || return 1
  local f
  for f in bin/moray bin/moray-cli lib/vst3/Moray.vst3/Contents/x86_64-linux/Moray.so \
           lib/lv2/Moray.lv2/manifest.ttl libexec/moray/moray-render-editor share/applications/moray.desktop \
           share/icons/hicolor/48x48/apps/moray.png share/man/man1/moray-cli.1.gz share/man/man1/moray.1.gz \
           share/doc/moray/copyright share/doc/moray/THIRD_PARTY.md; do
    [ -e "$dest$prefix/$f" ] || { echo "missing $prefix/$f"; return 1; }
  done
}

installed_cli_finds_its_plugin() {
  local cli="$dest$prefix/bin/moray-cli"
  "$cli" generate "$scratch/phrase.wav" --seconds 2 >/dev/null || return 1
  "$cli" process "$scratch/phrase.wav" "$scratch/out.wav" > "$scratch/log" 2>&1 || { cat "$scratch/log"; return 1; }
  grep -qF "Moray: $dest$prefix/lib/vst3/Moray.vst3" "$scratch/log" || { cat "$scratch/log"; return 1; }
}

every_option_combination_configures() {
  local tests tools
  for tests in ON OFF; do
    for tools in ON OFF; do
      moray_configure "$scratch/options-$tests-$tools" -DCMAKE_BUILD_TYPE=Release \
        -DMORAY_BUILD_TESTS="$tests" -DMORAY_BUILD_TOOLS="$tools" \
        || { echo "tests $tests, tools $tools does not configure"; return 1; }
    done
  done
}

plugin_only_builds() {
  # The release build's flags, so the compiler cache serves what it can.
  moray_configure_release "$scratch/plugin-only" -DMORAY_BUILD_TOOLS=OFF || return 1
  cmake --build "$scratch/plugin-only" -j "$(moray_jobs)" --target moray_release >/dev/null
}

check "cmake --install --prefix $prefix with DESTDIR installs every file" installs_under_a_prefix
check "the installed moray-cli finds the plug-in installed with it" installed_cli_finds_its_plugin
check "every combination of MORAY_BUILD_TESTS and MORAY_BUILD_TOOLS configures" every_option_combination_configures
check "the plug-ins alone (no tests, no tools) build" plugin_only_builds

finish_checks install
