#!/usr/bin/env bash
# Builds and runs the benchmarks; figures go to stdout.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="$MORAY_ROOT/build"
moray_configure "$build"
cmake --build "$build" -j "$(moray_jobs)" --target moray_bench_engine moray_bench_hosted

"$build/bench/moray_bench_engine"
"$build/bench/moray_bench_hosted" 2>/dev/null | grep -v LADSPA
