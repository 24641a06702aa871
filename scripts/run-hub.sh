#!/usr/bin/env bash
# Builds and starts the hub. Without QVZ_API, the hub talks to the local demo server, which
# ends together with the hub.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLORY_BUILD_DIR:-$here/build}"

bash "$here/scripts/build.sh"

if [ -z "${QVZ_API:-}" ]; then
    ready="$(mktemp)"
    # --parent-watch: the exec below keeps this shell's process id, so the server stops with the hub.
    "$build/dev-api/pellory-dev-api" --parent-watch >"$ready" 2>"$build/dev-api.log" &
    for _ in $(seq 100); do
        grep -q "listening on" "$ready" && break
        sleep 0.1
    done
    QVZ_API="$(sed -n 's/^pellory-dev-api listening on //p' "$ready")"
    rm -f "$ready"
    [ -n "$QVZ_API" ] || { echo "the local demo server did not start (see $build/dev-api.log)" >&2; exit 1; }
    export QVZ_API
    echo "Local demo server at $QVZ_API; sign in as demo@quorvane.test / pellory-demo-2026"
fi

exec "$build/app/Pellory_artefacts/RelWithDebInfo/Pellory"
