#!/usr/bin/env bash
# Builds the libFuzzer programs (clang with AddressSanitizer and UBSan) in build-fuzz/ (or
# $PELLORY_FUZZ_BUILD_DIR) and runs each for SECONDS, or only the TARGETs named
# (tests/fuzz/entries/ holds one file per target). Each run starts from a copy of the target's
# seed corpus and kept crashes, made inside the build folder, so the tree is never written.
# Fails when any target crashes, leaks, breaks a property or times out; the input that did it
# is kept in build-fuzz/fuzz-crashes/<target>/ (copy it to tests/fuzz/crashes/<target>/ with
# the fix). PELLORY_FUZZ_FLAGS adds libFuzzer flags (for a long run: "-jobs=2 -workers=2");
# PELLORY_FUZZ_NO_BUILD=1 runs what is built. The targets write their scratch files (the archive
# target's unpacked items, flushed to disk as the installer does) in build-fuzz/fuzz-run/; a long
# run goes faster with PELLORY_FUZZ_SCRATCH pointing to a folder on a tmpfs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLORY_FUZZ_BUILD_DIR:-$here/build-fuzz}"

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [TARGET...]" >&2
    exit 2
fi
seconds="$1"
shift

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for entry in "$here"/tests/fuzz/entries/*.cpp; do
        targets+=("$(basename "$entry" .cpp)")
    done
fi
for t in "${targets[@]}"; do
    [ -f "$here/tests/fuzz/entries/$t.cpp" ] || { echo "no fuzz target '$t'" >&2; exit 2; }
done

if [ -z "${PELLORY_FUZZ_NO_BUILD:-}" ]; then
    bash "$here/scripts/install-deps.sh"
    CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPELLORY_FUZZ=ON -DPELLORY_BUILD_TESTS=OFF -DPELLORY_WARNINGS_AS_ERRORS=ON >/dev/null
    build_targets=()
    for t in "${targets[@]}"; do build_targets+=(--target "fuzz_$t"); done
    cmake --build "$build" --parallel "$(nproc)" "${build_targets[@]}"
fi

# The longest input worth trying: a JSON answer or an archive is larger than a version.
max_len_of() {
    case "$1" in
        version|language) echo 256 ;;
        news_seen) echo 1024 ;;
        download|error_body|token_renewal) echo 4096 ;;
        *) echo 65536 ;;
    esac
}

run_root="$build/fuzz-run"
kept="$build/fuzz-crashes"
failed=()
printf '%-16s %12s %10s %8s %8s  %s\n' target executions exec/s cov ft outcome

for t in "${targets[@]}"; do
    work="$run_root/$t"
    scratch="${PELLORY_FUZZ_SCRATCH:-$work}/tmp-$t"
    rm -rf "$work" "$scratch"
    mkdir -p "$work/corpus" "$work/artifacts" "$scratch"
    for kind in corpus crashes; do
        if [ -d "$here/tests/fuzz/$kind/$t" ]; then
            find "$here/tests/fuzz/$kind/$t" -maxdepth 1 -type f -exec cp {} "$work/corpus/" \;
        fi
    done

    outcome=ok
    # shellcheck disable=SC2086
    if ! (cd "$work" && TMPDIR="$scratch" \
            ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1" \
            UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
            "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" \
                -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
                -artifact_prefix="$work/artifacts/" ${PELLORY_FUZZ_FLAGS:-} "$work/corpus" \
                >"$work/log" 2>&1); then
        outcome=FAILED
        failed+=("$t")
        mkdir -p "$kept/$t"
        find "$work/artifacts" -type f -exec cp {} "$kept/$t/" \;
    fi

    log="$work/log"
    # With -jobs the figures are in one log per job.
    [ -f "$work/fuzz-0.log" ] && log=("$work"/fuzz-*.log) || log=("$work/log")
    execs=$(cat "${log[@]}" | awk '/stat::number_of_executed_units/ { s += $2 } END { print s + 0 }')
    rate=$(cat "${log[@]}" | awk '/stat::average_exec_per_sec/ { s += $2 } END { print s + 0 }')
    cov=$(cat "${log[@]}" | grep -o 'cov: [0-9]*' | awk '{ if ($2 > m) m = $2 } END { print m + 0 }')
    ft=$(cat "${log[@]}" | grep -o 'ft: [0-9]*' | awk '{ if ($2 > m) m = $2 } END { print m + 0 }')
    printf '%-16s %12s %10s %8s %8s  %s\n' "$t" "$execs" "$rate" "$cov" "$ft" "$outcome"

    if [ "$outcome" != ok ]; then
        grep -E 'ERROR|SUMMARY|property broken|runtime error|Test unit written' "${log[@]}" | head -20 | sed 's/^/    /'
        echo "    input kept in $kept/$t/, whole log in $work/log"
    fi
    rm -rf "$scratch"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds} s each, nothing found"
