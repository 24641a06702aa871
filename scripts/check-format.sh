#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it, and prints the
# difference. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-19
command -v "$format" >/dev/null || bash scripts/install-deps.sh

mapfile -t files < <(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = "--fix" ]; then
    "$format" -i "${files[@]}"
    exit 0
fi

unformatted=()
for f in "${files[@]}"; do
    "$format" "$f" | cmp -s "$f" - || unformatted+=("$f")
done

if [ ${#unformatted[@]} -gt 0 ]; then
    for f in "${unformatted[@]}"; do
        "$format" "$f" | diff -u "$f" - | head -40 || true
    done
    echo "not formatted (scripts/check-format.sh --fix): ${unformatted[*]}" >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format has them"
