#!/usr/bin/env bash
# Counts the file-system calls the hub's main (message) thread makes on the hub's own files
# while it sits signed in and the pointer moves over its cards, with strace.
#
#   bench/main-thread-files.sh BUILD_DIR [--seconds S]     (default 10 s)
#
# Prints the main thread's calls naming installed.json, news.seen or anything else under the
# hub's folder, then their count. Runs under its own Xvfb when there is no display.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"; shift
seconds=10
[ "${1:-}" = "--seconds" ] && seconds="$2"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$build" --seconds "$seconds"
fi

hub="$build/app/Pellory_artefacts/RelWithDebInfo/Pellory"
server="$build/dev-api/pellory-dev-api"
scratch="$build/bench-scratch/main-thread-files"
rm -rf "$scratch"; mkdir -p "$scratch/home/.config" "$scratch/home/.cache" "$scratch/home/Documents"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

"$server" --port 0 >"$scratch/server.log" 2>&1 &
pids+=($!)
base=""
for _ in $(seq 1 100); do
    base="$(sed -n 's/^pellory-dev-api listening on \(http:[^ ]*\)$/\1/p' "$scratch/server.log" | head -n 1)"
    [ -n "$base" ] && break
    sleep 0.1
done
[ -n "$base" ] || { echo "the local API server did not start" >&2; exit 1; }

home="$scratch/home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
TMPDIR="$home" QVZ_LANG=en QVZ_API="$base" "$hub" >"$scratch/hub.log" 2>&1 &
hub_pid=$!
pids+=("$hub_pid")

wid=""
for _ in $(seq 1 200); do
    wid="$(xdotool search --onlyvisible --pid "$hub_pid" 2>/dev/null | head -n 1 || true)"
    [ -n "$wid" ] && break
    sleep 0.05
done
[ -n "$wid" ] || { echo "no window" >&2; exit 1; }

sleep 2
xdotool mousemove --window "$wid" 500 352 click 1; xdotool type --delay 5 "demo@quorvane.test"
xdotool mousemove --window "$wid" 500 398 click 1; xdotool type --delay 5 "pellory-demo-2026"; xdotool key Return
sleep 5

# One product installed and the news marker written, so both files exist while the hub is watched.
xdotool mousemove --window "$wid" 370 360 click 1
sleep 5
xdotool mousemove --window "$wid" 100 197 click 1
sleep 1
xdotool mousemove --window "$wid" 100 125 click 1
sleep 2

strace -f -tt -e trace=file,desc -o "$scratch/strace.log" -p "$hub_pid" &
strace_pid=$!
sleep 1
end=$(( $(date +%s) + seconds ))
while [ "$(date +%s)" -lt "$end" ]; do
    for xy in "300 200" "620 200" "900 200" "300 480" "620 480" "900 480"; do
        # shellcheck disable=SC2086
        xdotool mousemove --window "$wid" $xy
        sleep 0.1
    done
done
kill -INT "$strace_pid"; wait "$strace_pid" 2>/dev/null || true

# strace -f writes "PID time call": the main thread's id is the process id.
grep -E "^$hub_pid " "$scratch/strace.log" | grep -E 'Quorvane/Hub|installed\.json|news\.seen' >"$scratch/main-thread-hub-files.log" || true
cat "$scratch/main-thread-hub-files.log"
echo "main-thread calls on the hub's files over ${seconds} s: $(wc -l <"$scratch/main-thread-hub-files.log")"
echo "all threads' calls on the hub's files: $(grep -cE 'Quorvane/Hub|installed\.json|news\.seen' "$scratch/strace.log" || true)"
