#!/usr/bin/env bash
# Builds Moray and runs its tests. Does all set-up on a fresh Debian 12
# machine first (see scripts/setup.sh).
#
#   scripts/test.sh [ctest args]   the quick loop: one build with JUCE's
#                                  assertions on, and every test
#   scripts/test.sh --all          what CI runs: the quick loop, then the
#                                  package, Ardour, desktop and sanitizer
#                                  stages
#
# MORAY_TEST_STAGES="check ardour" runs the named stages only. Arguments other
# than --all go to the check stage's ctest (for example -R Learn).
set -euo pipefail
source "$(dirname "$0")/common.sh"

stages="check"
setup="--tests"
if [ "${1:-}" = "--all" ]; then
  shift
  stages="check package ardour desktop asan tsan"
  setup="--all-tests"
fi
stages="${MORAY_TEST_STAGES:-$stages}"
bash "$MORAY_ROOT/scripts/setup.sh" "$setup" >/dev/null

# With --all, every stage's tests run beside other Morays installed where
# hosts look (tests/other-morays: in a home and on LV2_PATH and VST3_PATH,
# and in CI in the system's plug-in folders too), so the run shows that each
# test meets the bundles under test alone. The builds keep the user's home.
other_morays=()
plant_other_morays() {
  local folder="$MORAY_ROOT/build/other-morays" system=""
  [ -n "${CI:-}" ] && [ "$(id -u)" -eq 0 ] && system="--system"
  bash "$MORAY_ROOT/tests/other-morays/plant.sh" --remove "$folder"
  rm -rf "$folder"
  trap 'bash "$MORAY_ROOT/tests/other-morays/plant.sh" --remove "$MORAY_ROOT/build/other-morays"' EXIT
  mapfile -t other_morays < <(bash "$MORAY_ROOT/tests/other-morays/plant.sh" "$folder" $system)
  [ ${#other_morays[@]} -gt 0 ] || { echo "could not plant the other Morays" >&2; exit 1; }
}

# The editor tests open windows (the failure box): give them a virtual X
# server. A hung test fails after five minutes rather than stalling the run.
run_ctest() {
  env "${other_morays[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 300 "$@"
}

stage() {
  echo "== $1: $2"
  SECONDS=0
}

stage_done() {
  echo "== $1 passed in ${SECONDS} s"
}

CHECK_BUILD="$MORAY_ROOT/build-check"

# Every C++ source keeps the project's style (.clang-format).
check_format() {
  local files
  files="$(cd "$MORAY_ROOT" && git ls-files '*.cpp' '*.h')"
  [ -n "$files" ] || { echo "clang-format: no sources listed (the check needs a git clone)" >&2; return 1; }
  (cd "$MORAY_ROOT" && clang-format --dry-run --Werror $files) \
    || { echo "clang-format: the files above drifted from .clang-format (clang-format -i FILE mends them)" >&2; return 1; }
  echo "clang-format: every source keeps the style"
}

# Optimised, with JUCE's assertions, its thread checks and its leak detector
# on. A JUCE assertion anywhere in a test fails that test.
configure_check() {
  moray_configure "$CHECK_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAY_JUCE_ASSERTIONS=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1
}

check_stage() {
  stage check "assertions on, every test"
  configure_check
  cmake --build "$CHECK_BUILD" -j "$(moray_jobs)" \
    --target moray_tests moray_host_tests moray_app_tests moray_ardour_tests
  (cd "$CHECK_BUILD" && run_ctest -j "$(moray_jobs)" -L "unit|host|app" "$@")
  check_format
  stage_done check
}

# The Debian package, built as users get it, then checked (tests/package).
package_stage() {
  stage package "build, lintian, layout, and the packaged programs"
  bash "$MORAY_ROOT/scripts/package.sh"
  bash "$MORAY_ROOT/tests/package/check-package.sh" "$MORAY_ROOT"/build/moray_*_amd64.deb
  bash "$MORAY_ROOT/tests/package/check-install.sh" "$MORAY_ROOT/build"
  stage_done package
}

# The package unpacked into build/package-root, built first if need be.
PACKAGE_ROOT="$MORAY_ROOT/build/package-root"
unpack_package() {
  if [ ! -d "$PACKAGE_ROOT/usr/lib/vst3/Moray.vst3" ]; then
    compgen -G "$MORAY_ROOT/build/moray_*_amd64.deb" >/dev/null || bash "$MORAY_ROOT/scripts/package.sh"
    bash "$MORAY_ROOT/tests/package/check-package.sh" --unpack-only "$MORAY_ROOT"/build/moray_*_amd64.deb
  fi
}

# What a stage that runs the packaged programs needs: the hosts installed,
# the package unpacked, and its test program built.
prepare_packaged_stage() {
  bash "$MORAY_ROOT/scripts/setup.sh" --all-tests >/dev/null
  unpack_package
  configure_check
  cmake --build "$CHECK_BUILD" -j "$(moray_jobs)" --target "$1"
}

# Ardour 7.3, Debian's DAW, runs the packaged Moray.vst3 and Moray.lv2.
ardour_stage() {
  stage ardour "the packaged bundles in Ardour's session engine"
  prepare_packaged_stage moray_ardour_tests
  local root="$PACKAGE_ROOT"
  (cd "$CHECK_BUILD" &&
    MORAY_TEST_VST3="$root/usr/lib/vst3/Moray.vst3" MORAY_TEST_LV2="$root/usr/lib/lv2/Moray.lv2" \
      MORAY_TEST_VST3_PRESETS="$root/usr/share/vst3/presets/Cove Audio/Moray" run_ctest -L ardour)
  stage_done ardour
}

# The programs users open without a DAW, with the packaged Moray: Audacity
# 3.2 applying Moray.lv2; jalv and the standalone app through a JACK server
# that each test starts; PipeWire's filter-chain, ffmpeg, ecasound and
# lv2file; Qtractor's way with a plug-in through Debian's lilv, and Qtractor
# showing and running Moray.clap through JACK. Each is compared with the
# packaged moray-cli.
desktop_stage() {
  stage desktop "Audacity, jalv, the standalone app, Qtractor and the other LV2 hosts with the packaged Moray"
  prepare_packaged_stage moray_desktop_tests
  (cd "$CHECK_BUILD" &&
    MORAY_TEST_LV2="$PACKAGE_ROOT/usr/lib/lv2/Moray.lv2" MORAY_TEST_CLAP="$PACKAGE_ROOT/usr/lib/clap/Moray.clap" \
      MORAY_TEST_STANDALONE="$PACKAGE_ROOT/usr/bin/moray" MORAY_TEST_CLI="$PACKAGE_ROOT/usr/bin/moray-cli" \
      run_ctest -L desktop)
  stage_done desktop
}

# Sanitizer builds instrument everything, JUCE included.
configure_sanitized() {
  local dir="$1"; shift
  local flags="-O1 -gline-tables-only -DNDEBUG"
  moray_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" "$@"
}

# AddressSanitizer + UndefinedBehaviorSanitizer: the whole test suite (unit,
# host-level through an instrumented bundle, moray-cli and the standalone
# app) and short fuzzing runs of the saved-state readers: the plug-in's,
# moray-cli's of --state files, and the built bundles' own VST3 and LV2
# wrappers, given the bytes a host hands back.
asan_stage() {
  stage asan "AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers"
  local build="$MORAY_ROOT/build-san"
  configure_sanitized "$build" -DMORAY_SANITIZE=address,undefined -DMORAY_FUZZ=ON -DMORAY_BUILD_TOOLS=ON
  cmake --build "$build" -j "$(moray_jobs)" --target moray_tests moray_host_tests moray_app_tests moray_state_fuzzer \
    moray_host_state_fuzzer moray_audio_input_fuzzer moray_vst3_state_fuzzer moray_lv2_state_fuzzer
  # intercept_tls_get_addr=0: the leak check at exit would read the dynamic
  # thread-local storage of libraries already unloaded (JUCE's plug-in code
  # opens and closes libX11 and its kin) and crash in its own thread
  # ("Tracer caught signal 11"), a fault of LLVM 14's runtime on glibc 2.36.
  (cd "$build" &&
    ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0" \
    LSAN_OPTIONS="suppressions=$MORAY_ROOT/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$MORAY_ROOT/tests/ubsan.supp" \
      run_ctest -j "$(moray_jobs)" -L "unit|host|app|fuzz")
  stage_done asan
}

# ThreadSanitizer: the unit and host-level tests, among them those that drive
# one instance from several threads at once (audio, automation, state calls,
# the editor). Each test runs in a process of its own.
tsan_stage() {
  stage tsan "ThreadSanitizer"
  local build="$MORAY_ROOT/build-tsan"
  configure_sanitized "$build" -DMORAY_SANITIZE=thread -DMORAY_BUILD_TOOLS=OFF
  cmake --build "$build" -j "$(moray_jobs)" --target moray_tests moray_host_tests
  local options="halt_on_error=1:second_deadlock_stack=1:suppressions=$MORAY_ROOT/tests/tsan.supp"
  (cd "$build" && TSAN_OPTIONS="$options" run_ctest -j "$(moray_jobs)" -L unit)
  # Through the VST3 wrapper, JUCE's message-manager lock leaves a mutex
  # counted as held each time (see tests/tsan.supp); TSan's lock-order
  # checker gives up after 64 of them in one thread, so the host-level tests
  # run without it. Data races are still reported.
  (cd "$build" && TSAN_OPTIONS="$options:detect_deadlocks=0" run_ctest -j "$(moray_jobs)" -L host)
  stage_done tsan
}

[ "$setup" = "--all-tests" ] && plant_other_morays

for s in $stages; do
  case "$s" in
    check) check_stage "$@" ;;
    package) package_stage ;;
    ardour) ardour_stage ;;
    desktop) desktop_stage ;;
    asan) asan_stage ;;
    tsan) tsan_stage ;;
    *) echo "unknown test stage: $s" >&2; exit 2 ;;
  esac
done
