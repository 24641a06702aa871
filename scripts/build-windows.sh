#!/usr/bin/env bash
# Builds the Windows x64 program with MinGW-w64 into build-win/ (or $PELLORY_WIN_BUILD_DIR) and its
# setup program (build-win/Pellory-Setup-<version>.exe, NSIS), and runs, under Wine on a virtual
# display, the core and UI tests, the smoke test of the program and the setup's test. The
# local API server that both talk to stays a Linux program: it is built into build/ (or
# $PELLORY_BUILD_DIR). Extra arguments go to the Windows configuration.
#
#   --no-tests      build only
#   --screenshot    afterwards, copy the smoke test's signed-in screen to docs/screenshots/windows/
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build_linux="${PELLORY_BUILD_DIR:-$here/build}"
build_win="${PELLORY_WIN_BUILD_DIR:-$here/build-win}"

run_tests=true screenshot=false
configure_args=()
for argument in "$@"; do
    case "$argument" in
        --no-tests) run_tests=false ;;
        --screenshot) screenshot=true ;;
        *) configure_args+=("$argument") ;;
    esac
done

started=$(date +%s)
bash "$here/scripts/install-windows-deps.sh"

warnings=OFF
[ "${CI:-}" = "true" ] && warnings=ON
jobs="$(nproc)"

# The Linux local API server, for the tests.
if [ ! -f "$build_linux/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build_linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLORY_WARNINGS_AS_ERRORS=$warnings >/dev/null
fi
cmake --build "$build_linux" --parallel "$jobs" --target pellory-dev-api
dev_api="$build_linux/dev-api/pellory-dev-api"

cmake -S "$here" -B "$build_win" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DPELLORY_WARNINGS_AS_ERRORS=$warnings \
    -DPELLORY_HOST_DEV_API="$dev_api" \
    "${configure_args[@]}" >/dev/null
cmake --build "$build_win" --parallel "$jobs" --target Pellory pellory_cli pellory_core_tests pellory_ui_tests

program="$build_win/app/Pellory_artefacts/Release/Pellory.exe"
echo "Windows program: $program, command line: $build_win/cli/pellory-cli.exe (built in $(( $(date +%s) - started )) s)"
setup_started=$(date +%s)
setup="$(bash "$here/scripts/make-windows-setup.sh" "$build_win")"
echo "Windows setup: $setup ($(du -k "$setup" | cut -f1) KiB, made in $(( $(date +%s) - setup_started )) s)"
[ "$run_tests" = true ] || exit 0

# The tests' Wine prefix and the home folder Wine links into it both live in the build tree
# (the toolchain file gives CTest the same); one server for the whole run.
export WINEPREFIX="$build_win/wine-prefix" HOME="$build_win/wine-home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installers
mkdir -p "$HOME"
unset QVZ_API QVZ_LANG
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i </dev/null >/dev/null 2>&1
wineserver -k 2>/dev/null || true      # a server left from the build's test discovery
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

# JUCE's message queue lives in a window, so even the core tests need a display. The slow
# archive tests (70,000 files, a 5 GiB entry) run on Linux only: Wine makes each file's flush
# dear enough that the 70,000 take many minutes, and the reader they prove is the same code
# (the 70,000-entry directory is still read here, by ZipArchiveTest).
cd "$build_win"
tests_started=$(date +%s)
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure --timeout 300 -j "$jobs" -LE slow
echo "Windows core and UI tests: $(( $(date +%s) - tests_started )) s"

# The setup: install, upgrade and uninstall in a fresh prefix of its own.
setup_started=$(date +%s)
xvfb-run -a -s "-screen 0 1280x800x24" \
    bash "$here/tests/windows/setup-test.sh" "$build_win" "$setup" "$dev_api" "$build_win/setup-test"
echo "Windows setup test: $(( $(date +%s) - setup_started )) s"

if [ "$screenshot" = true ]; then
    mkdir -p "$here/docs/screenshots/windows"
    cp "$build_win/smoke/shots/signed-in.png" "$here/docs/screenshots/windows/signed-in.png"
fi
