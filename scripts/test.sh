#!/usr/bin/env bash
# Builds everything and runs every test. Does all set-up on a fresh Debian 12
# machine first (see scripts/setup.sh).
#
# Stages, all run by default: main (the Release build and every test), asan
# and tsan (the sanitizer builds below). MORAY_TEST_STAGES="main asan" picks
# some; MORAY_SANITIZERS=0 drops both sanitizer stages. Arguments go to the
# main stage's ctest.
set -euo pipefail
source "$(dirname "$0")/common.sh"

stages="${MORAY_TEST_STAGES:-main asan tsan}"
if [ "${MORAY_SANITIZERS:-1}" = 0 ]; then
  stages="main"
fi

# The editor tests open windows (the failure box): give them a virtual X server.
# A hung test fails after five minutes rather than stalling the run.
run_ctest() {
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 300 "$@"
}

main_stage() {
  local build="$MORAY_ROOT/build"
  moray_configure "$build"
  cmake --build "$build" -j "$(moray_jobs)"
  (cd "$build" && run_ctest -j "$(moray_jobs)" "$@")
}

# Sanitizer builds instrument everything, JUCE included.
configure_sanitized() {
  local dir="$1"; shift
  local flags="-O1 -gline-tables-only -DNDEBUG"
  moray_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
    -DMORAY_BUILD_TOOLS=OFF "$@"
}

# AddressSanitizer + UndefinedBehaviorSanitizer: the whole test suite (unit,
# host-level through an instrumented bundle, moray-cli and the standalone
# app) and a short fuzzing run of the saved-state reader.
asan_stage() {
  local build="$MORAY_ROOT/build-san"
  configure_sanitized "$build" -DMORAY_SANITIZE=address,undefined -DMORAY_FUZZ=ON -DMORAY_BUILD_TOOLS=ON
  cmake --build "$build" -j "$(moray_jobs)" --target moray_tests moray_host_tests moray_app_tests moray_state_fuzzer
  (cd "$build" &&
    ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1" \
    LSAN_OPTIONS="suppressions=$MORAY_ROOT/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$MORAY_ROOT/tests/ubsan.supp" \
      run_ctest -j "$(moray_jobs)" -L "unit|host|app|fuzz")
}

# ThreadSanitizer: the unit and host-level tests, among them those that drive
# one instance from several threads at once (audio, automation, state calls,
# the editor). Each test runs in a process of its own.
tsan_stage() {
  local build="$MORAY_ROOT/build-tsan"
  configure_sanitized "$build" -DMORAY_SANITIZE=thread
  cmake --build "$build" -j "$(moray_jobs)" --target moray_tests moray_host_tests
  local options="halt_on_error=1:second_deadlock_stack=1:suppressions=$MORAY_ROOT/tests/tsan.supp"
  (cd "$build" && TSAN_OPTIONS="$options" run_ctest -j "$(moray_jobs)" -L unit)
  # Through the VST3 wrapper, JUCE's message-manager lock leaves a mutex
  # counted as held each time (see tests/tsan.supp); TSan's lock-order
  # checker gives up after 64 of them in one thread, so the host-level tests
  # run without it. Data races are still reported.
  (cd "$build" && TSAN_OPTIONS="$options:detect_deadlocks=0" run_ctest -j "$(moray_jobs)" -L host)
}

for stage in $stages; do
  case "$stage" in
    main) main_stage "$@" ;;
    asan) asan_stage ;;
    tsan) tsan_stage ;;
    *) echo "unknown test stage: $stage" >&2; exit 2 ;;
  esac
done
