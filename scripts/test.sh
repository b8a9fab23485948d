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

# Sanitizers: the unit tests under AddressSanitizer and UndefinedBehavior-
# Sanitizer, and a short fuzzing run of the saved-state reader. Everything is
# instrumented, JUCE included. MORAY_SANITIZERS=0 skips this stage.
if [ "${MORAY_SANITIZERS:-1}" = 1 ]; then
  san="$MORAY_ROOT/build-san"
  flags="-O1 -gline-tables-only -DNDEBUG"
  moray_configure "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
    -DMORAY_SANITIZE=address,undefined -DMORAY_FUZZ=ON -DMORAY_BUILD_TOOLS=OFF
  cmake --build "$san" -j "$(moray_jobs)" --target moray_tests moray_state_fuzzer

  cd "$san"
  ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$MORAY_ROOT/tests/ubsan.supp" \
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(moray_jobs)" -L "unit|fuzz"
fi
