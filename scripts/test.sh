#!/usr/bin/env bash
# Builds everything and runs every test. Does all set-up on a fresh Debian 12
# machine first (see scripts/setup.sh).
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$MORAY_ROOT/build"
moray_configure "$build"
cmake --build "$build" -j "$(moray_jobs)"

# The editor tests open windows (the failure box): give them a virtual X server.
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(moray_jobs)" "$@"
