#!/usr/bin/env bash
# Builds and starts the hub.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLORY_BUILD_DIR:-$here/build}"

bash "$here/scripts/build.sh"
exec "$build/app/Pellory_artefacts/RelWithDebInfo/Pellory"
