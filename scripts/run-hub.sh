#!/usr/bin/env bash
# Builds the hub and the local API server, starts the server on a free loopback port with its
# demo catalogue, and runs the hub against it with a demo home folder inside the build tree,
# so a demo never installs into your real plug-in folders.
#
# To run the hub against the real service instead, start the built program directly:
#   build/app/Pellory_artefacts/RelWithDebInfo/Pellory   (or run this script with QVZ_API set)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLORY_BUILD_DIR:-$here/build}"

PELLORY_BUILD_TARGETS="Pellory pellory-dev-api" bash "$here/scripts/build.sh"

hub="$build/app/Pellory_artefacts/RelWithDebInfo/Pellory"

# An API given by the caller: a plain start, with the user's own folders.
if [ -n "${QVZ_API:-}" ]; then
    exec "$hub"
fi

server="$build/dev-api/pellory-dev-api"
demo_home="$build/demo-home"
mkdir -p "$demo_home/.config" "$demo_home/.cache" "$demo_home/.local/share" "$demo_home/Documents"

log="$build/demo-api.log"
"$server" --port 0 --parent-watch > "$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT

base=""
for _ in $(seq 1 100); do
    base="$(sed -n 's/^pellory-dev-api listening on \(http:[^ ]*\)$/\1/p' "$log" | head -n 1)"
    [ -n "$base" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$log"; echo "The local API server did not start." >&2; exit 1; }
    sleep 0.1
done
[ -n "$base" ] || { echo "The local API server did not answer in time." >&2; exit 1; }

cat <<MSG
Local API server: $base
Demo account:     demo@quorvane.test
Password:         pellory-demo-2026
Demo home:        $demo_home
MSG

# The hub's files and install folders go into the demo home; the display keeps its credentials.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
HOME="$demo_home" \
XDG_CONFIG_HOME="$demo_home/.config" \
XDG_CACHE_HOME="$demo_home/.cache" \
XDG_DATA_HOME="$demo_home/.local/share" \
QVZ_API="$base" \
    "$hub"
