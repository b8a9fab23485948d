#!/usr/bin/env bash
# Builds and runs the benchmarks on the release build; figures go to stdout.
# They measure; they never pass or fail (docs/performance.md).
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="${MORAY_BUILD_DIR:-$MORAY_ROOT/build}"
bash "$MORAY_ROOT/scripts/setup.sh" --bench >/dev/null
moray_configure_release "$build"
cmake --build "$build" -j "$(moray_jobs)" --target moray_bench_engine moray_bench_hosted moray_bench_batch moray_bench_paint \
  moray_bench_lv2 moray_bench_vst3 moray_bench_clap moray_bench_match moray-cli
# The build's files written back to the disk before anything is timed.
sync

"$build/bench/moray_bench_engine"
echo
"$build/bench/moray_bench_hosted" 2>/dev/null
echo
"$build/bench/moray_bench_paint"
echo
# The build's Moray.lv2 first on the path, before any installed copy; the
# peers from Debian's folder (x42-plugins, lsp-plugins-lv2, ardour, zam-plugins).
LV2_PATH="$build/Moray_artefacts/Release/LV2:/usr/lib/lv2" "$build/bench/moray_bench_lv2"
echo
"$build/bench/moray_bench_vst3" 2>/dev/null
echo
"$build/bench/moray_bench_clap" 2>/dev/null
echo
"$build/bench/moray_bench_match"
echo
# Last: they write to the disk (the memory figures about 4 GB, removed after).
"$build/bench/moray_bench_batch"
echo
memory="$(mktemp -d)"
python3 "$MORAY_ROOT/bench/cli-memory.py" "$build/tools/cli/moray-cli" "$memory"
rm -rf "$memory"
