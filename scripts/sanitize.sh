#!/usr/bin/env bash
# Builds the test programs under sanitizers, each mode in a build folder of its own, and runs them
# in the same sandbox as scripts/test.sh (UI tests under Xvfb).
#
#   sanitize.sh asan   core and UI tests under AddressSanitizer + UndefinedBehaviorSanitizer in
#                      a Debug build: JUCE's leak detectors and assertions run, and a failed
#                      assertion fails its test
#   sanitize.sh tsan   the tests of the threaded code (label "threads": controller, installer,
#                      server, net) under ThreadSanitizer
#
# PELLORY_ASAN_BUILD_DIR and PELLORY_TSAN_BUILD_DIR choose the folders (build-asan, build-tsan).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"

case "$mode" in
    asan)
        build="${PELLORY_ASAN_BUILD_DIR:-$here/build-asan}"
        # -O1 keeps the Debug build's assertions and leak detectors (no NDEBUG) at a speed the
        # UI tests' painting can bear under ASan.
        config=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1"
                -DPELLORY_SANITIZE=ON -DPELLORY_TSAN=OFF)
        targets="pellory_core_tests pellory_ui_tests"
        tests=(-L "core|ui|display" -LE e2e)
        ;;
    tsan)
        build="${PELLORY_TSAN_BUILD_DIR:-$here/build-tsan}"
        config=(-DPELLORY_TSAN=ON -DPELLORY_SANITIZE=OFF)
        targets="pellory_core_tests"
        tests=(-L threads)
        ;;
    *)
        echo "usage: $0 asan|tsan" >&2
        exit 2
        ;;
esac

warnings=OFF
[ "${CI:-}" = "true" ] && warnings=ON
start=$(date +%s)
PELLORY_BUILD_DIR="$build" PELLORY_BUILD_TARGETS="$targets" \
    bash "$here/scripts/build.sh" -DPELLORY_WARNINGS_AS_ERRORS=$warnings "${config[@]}"
echo "sanitize $mode: built in $(( $(date +%s) - start )) s"

scratch="$build/test-scratch"
mkdir -p "$scratch/home" "$scratch/tmp"
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
unset QVZ_API QVZ_LANG

# Any finding ends the test program with a failure; leaks are looked for at every exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cd "$build"
start=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --output-on-failure --timeout 600 -j "$(nproc)" "${tests[@]}" || status=$?
echo "sanitize $mode: tests ran in $(( $(date +%s) - start )) s"
exit "$status"
