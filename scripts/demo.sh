#!/usr/bin/env bash
# Builds Moray and installs Moray.vst3 into ~/.vst3, Moray.lv2 into ~/.lv2
# and Moray.clap into ~/.clap, where Linux hosts look. Does all set-up on a
# fresh Debian 12 machine first (see scripts/setup.sh).
#
# Then shows Moray at work with moray-cli: a generated bass phrase, Learn on
# it with a picture of what Learn heard, the phrase compressed with the
# learned settings with a picture of what Moray did, and a picture of the
# editor, all in ./demo-output.
#
#   MORAY_BUILD_DIR=...    build folder (default: build/ in this repository)
#   MORAY_DEMO_OUTPUT=...  where the demo files go (default: ./demo-output)
#   MORAY_JOBS=N           parallel compile jobs (default: one per core)
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="${MORAY_BUILD_DIR:-$MORAY_ROOT/build}"
out="${MORAY_DEMO_OUTPUT:-$PWD/demo-output}"

moray_configure_release "$build"
cmake --build "$build" -j "$(moray_jobs)" --target moray_release
installed="$(cmake --build "$build" --target install-user)" || { echo "$installed" >&2; exit 1; }
grep -o 'Installed .*' <<<"$installed" || true
echo "Standalone app: $build/Moray_artefacts/Release/Standalone/Moray"

cli="$build/tools/cli/moray-cli"
mkdir -p "$out"
echo
"$cli" generate "$out/bass-before.wav" --style slap --seconds 12
echo
"$cli" learn "$out/bass-before.wav" --play-style SLAP --save "$out/learned.moray" --plot "$out/learn.png" \
  --plugin "$HOME/.vst3/Moray.vst3"
echo
"$cli" process "$out/bass-before.wav" "$out/bass-after.wav" --state "$out/learned.moray" --plot "$out/levels.png" \
  --plugin "$HOME/.vst3/Moray.vst3"
"$cli" screenshot "$out/moray-editor.png"

echo
echo "Demo files in $out:"
echo "  bass-before.wav    the generated phrase (slap bass)"
echo "  learn.png          what Learn heard, counted and proposed"
echo "  learned.moray      the Learn result (moray-cli process ... --state learned.moray)"
echo "  bass-after.wav     the phrase through Moray with the learned settings"
echo "  levels.png         input and output levels and the gain Moray applied"
echo "  moray-editor.png   Moray's editor"
echo "More: $cli --help"
