#!/usr/bin/env bash
# Builds Moray and installs Moray.vst3 into ~/.vst3, where Linux hosts look.
# Does all set-up on a fresh Debian 12 machine first (see scripts/setup.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$MORAY_ROOT/build"
moray_configure "$build"
cmake --build "$build" -j "$(moray_jobs)" --target Moray_VST3
cmake --install "$build" >/dev/null

echo "Installed: $HOME/.vst3/Moray.vst3"
