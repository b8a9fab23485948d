#!/usr/bin/env bash
# Builds the Debian package: build/moray_<version>_amd64.deb, with the
# plug-ins, the standalone app and moray-cli, as `apt install` takes it.
# Does all set-up on a fresh Debian 12 machine first (see scripts/setup.sh).
#
#   MORAY_BUILD_DIR=...   build folder (default: build/ in this repository)
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="${MORAY_BUILD_DIR:-$MORAY_ROOT/build}"
moray_configure_release "$build"
cmake --build "$build" -j "$(moray_jobs)" --target moray_release
rm -f "$build"/moray_*.deb
(cd "$build" && cpack -G DEB >/dev/null) || { echo "package: cpack failed; see $build/_CPack_Packages" >&2; exit 1; }
ls "$build"/moray_*_amd64.deb
