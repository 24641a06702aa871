#!/usr/bin/env bash
# Idle CPU of the hub against a bare JUCE window built in the same tree, and cold start to a
# mapped window, side by side. Each figure is the median of the runs.
#
#   bench/idle.sh BUILD_DIR [--seconds S] [--settle T] [--runs R] [N ...]
#       (default: 60 s, 12 s, 1 run, 1 100 1000 10000)
#
# For each catalogue size N the hub signs in through its real form against the local API server
# (a generated catalogue, half of it recorded as installed), then sits for S seconds; the CPU
# time it used is read from /proc. Each period starts T seconds after the window appeared or the
# sign-in, when what a click set going has ended (a text field's caret blinks for 10 s after it
# last moved, as desktop toolkits do). The signed-out screen is measured the same way, before the
# sign-in of the first size. A bare window stays open throughout and its CPU is read over the very
# same periods, so that what else the machine does weighs on both figures alike. Runs under its
# own Xvfb when there is no display.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"; shift
seconds=60 settle=12 runs=1 counts=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --settle) settle="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        *) counts+=("$1"); shift ;;
    esac
done
[ ${#counts[@]} -gt 0 ] || counts=(1 100 1000 10000)

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$build" --seconds "$seconds" --settle "$settle" --runs "$runs" "${counts[@]}"
fi

hub="$build/app/Pellory_artefacts/RelWithDebInfo/Pellory"
bare="$build/bench/pellory_bench_bare_window_artefacts/RelWithDebInfo/BareWindow"
server="$build/dev-api/pellory-dev-api"
scratch="$build/bench-scratch/idle"
ticks="$(getconf CLK_TCK)"
for p in "$hub" "$bare" "$server"; do [ -x "$p" ] || { echo "missing: $p (build first)" >&2; exit 1; }; done

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1 || true; }
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR == 0 ? 0 : NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

# Starts a program with a sandboxed home; prints "pid start_to_window_ms".
launch()  # home, program
{
    local home="$1" program="$2" start pid wid=""
    mkdir -p "$home"
    start=$(date +%s%N)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    TMPDIR="$home" QVZ_LANG=en QVZ_API="${base:-http://127.0.0.1:9}" "$program" >"$home/out.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 400); do
        wid="$(window_of "$pid")"
        [ -n "$wid" ] && break
        sleep 0.005
    done
    echo "$pid $(( ($(date +%s%N) - start) / 1000000 ))"
}

# CPU use of the hub and of the bare window over the same idle period, in per cent of one core:
# both see the same machine, so the load of others shows in both figures, not in their ratio.
idle_cpu()  # hub pid; prints "hub bare"
{
    local h0 b0 h1 b1
    h0=$(cpu_ticks "$1"); b0=$(cpu_ticks "$bare_pid"); sleep "$seconds"; h1=$(cpu_ticks "$1"); b1=$(cpu_ticks "$bare_pid")
    awk -v h=$((h1 - h0)) -v b=$((b1 - b0)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f %.2f", 100 * h / t / s, 100 * b / t / s }'
}

sign_in()  # pid
{
    local wid; wid="$(window_of "$1")"
    xdotool mousemove --window "$wid" 500 352 click 1; xdotool type --delay 5 "demo@quorvane.test"
    xdotool mousemove --window "$wid" 500 398 click 1; xdotool type --delay 5 "pellory-demo-2026"; xdotool key Return
}

start_server()  # data folder
{
    "$server" --port 0 --data "$1" >"$scratch/server.log" 2>&1 &
    server_pid=$!
    pids+=("$server_pid")
    for _ in $(seq 1 100); do
        base="$(sed -n 's/^pellory-dev-api listening on \(http:[^ ]*\)$/\1/p' "$scratch/server.log" | head -n 1)"
        [ -n "$base" ] && return 0
        sleep 0.1
    done
    echo "the local API server did not start" >&2; exit 1
}

rm -rf "$scratch"; mkdir -p "$scratch"
printf '%-32s %10s %10s %8s\n' "measure" "hub" "bare" "ratio"

bare_start=()
for r in $(seq 1 "$runs"); do
    read -r pid ms < <(launch "$scratch/bare-$r" "$bare"); pids+=("$pid")
    bare_start+=("$ms"); kill "$pid"
done
bare_ms="$(printf '%s\n' "${bare_start[@]}" | median)"

# One bare window stays open beside every hub measured.
read -r bare_pid _ < <(launch "$scratch/bare-idle" "$bare"); pids+=("$bare_pid")

report() { awk -v n="$1" -v h="$2" -v b="$3" -v u="$4" 'BEGIN { printf "%-32s %9.2f%s %9.2f%s %7.2fx\n", n, h, u, b, u, (b > 0 ? h / b : 0) }'; }

# Median hub and bare figures of pairs "hub bare", one per line; the ratio is the median of the
# pairs' own ratios, each taken over one period.
report_pairs()  # label, pairs...
{
    local label="$1"; shift
    echo "  $label, each period (hub bare): $(printf '%s; ' "$@")" >&2
    awk -v n="$label" -v h="$(printf '%s\n' "$@" | awk '{ print $1 }' | median)" \
        -v b="$(printf '%s\n' "$@" | awk '{ print $2 }' | median)" \
        -v r="$(printf '%s\n' "$@" | awk '{ print ($2 > 0 ? $1 / $2 : 0) }' | median)" \
        'BEGIN { printf "%-32s %9.2f %9.2f %7.2fx\n", n, h, b, r }'
}

for n in "${counts[@]}"; do
    data="$scratch/data-$n"
    python3 "$here/make-catalogue.py" "$n" "$data" >/dev/null
    start_server "$data"
    values=() starts=() out_values=()
    for r in $(seq 1 "$runs"); do
        home="$scratch/hub-$n-$r"
        python3 "$here/make-catalogue.py" "$n" "$scratch/unused-$n" --installed-registry "$home/.config/Quorvane/Hub/installed.json" >/dev/null
        read -r pid ms < <(launch "$home" "$hub"); pids+=("$pid")
        starts+=("$ms")
        sleep "$settle"
        # Signed out looks the same whatever the catalogue: measured with the first size only.
        [ "$n" = "${counts[0]}" ] && out_values+=("$(idle_cpu "$pid")")
        sign_in "$pid"
        sleep "$settle"
        values+=("$(idle_cpu "$pid")")
        kill "$pid"
    done
    [ "$n" = "${counts[0]}" ] && report "start to window (ms)" "$(printf '%s\n' "${starts[@]}" | median)" "$bare_ms" ""
    [ "$n" = "${counts[0]}" ] && report_pairs "idle signed out (% core)" "${out_values[@]}"
    report_pairs "idle signed in, $n (% core)" "${values[@]}"
    kill "$server_pid" 2>/dev/null || true
done
