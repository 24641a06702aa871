#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Tests that need a display run under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLORY_BUILD_DIR:-$here/build}"

warnings=OFF
[ "${CI:-}" = "true" ] && warnings=ON
bash "$here/scripts/build.sh" -DPELLORY_WARNINGS_AS_ERRORS=$warnings "$@"

# Tests never see the real home or temporary folder.
scratch="$build/test-scratch"
mkdir -p "$scratch/home" "$scratch/tmp"
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
unset QVZ_API QVZ_LANG

cd "$build"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure --timeout 300 -j "$(nproc)"
fi
exec ctest --output-on-failure --timeout 300 -j "$(nproc)"
