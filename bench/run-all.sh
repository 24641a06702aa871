#!/usr/bin/env bash
# Runs every benchmark against the build and prints one table, headed by the machine it ran on.
#
#   bench/run-all.sh [BUILD_DIR] [--quick]
#
# --quick: 10 s idle periods and one run each, for a look; the README's table comes from a full
# run (60 s idle, three runs of the installs).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"; [ "${1:-}" = "--quick" ] && build="$here/../build"
build="$(cd "$build" && pwd)"
quick=false; for a in "$@"; do [ "$a" = "--quick" ] && quick=true; done
seconds=60 runs=3
$quick && { seconds=10; runs=1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi

echo "# $(date -u +%Y-%m-%d), $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)"
echo "# load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "## Idle CPU and start-up (hub against a bare JUCE window)"
bash "$here/idle.sh" "$build" --seconds "$seconds" --runs 1 1 100 1000 10000
echo
echo "## Filter switch and memory by catalogue size"
"$build/bench/pellory_bench_filter" 1 100 1000 10000
echo
echo "## SHA-256 (hub against openssl and sha256sum)"
"$build/bench/pellory_bench_sha256" "$((runs + 2))"
echo
echo "## Download and verify, one API request (hub against curl)"
"$build/bench/pellory_network_bench" "$runs"
echo
echo "## Install (hub against curl, sha256sum, unzip, mv)"
"$build/bench/pellory_bench_install" "$runs"
echo
echo "## Install from a mirror that paces each connection at 20 MiB/s (hub against aria2c -x4 -s4 and curl)"
"$build/bench/pellory_bench_install" "$runs" --capped
echo
echo "## Looking at installed files, 10,000 files (hub against find and sha256sum)"
"$build/bench/pellory_bench_health" 10000 "$((runs + 4))"
