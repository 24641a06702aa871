#!/usr/bin/env bash
# Unpacks version $2 of Debian's source package $1 into the empty folder $3 and prints the path
# of the unpacked tree. The version is pinned (cmake/windows/DebianSource.cmake), so that every
# build compiles the same sources; a pin the archive no longer carries is an error, never a
# silent switch to another version.
set -euo pipefail
package="$1"
version="$2"
destination="$3"

listed="$(apt-cache showsrc "$package" 2>/dev/null || true)"
if ! grep -qxF "Version: $version" <<<"$listed"; then
    echo "Debian's archive has no source package $package=$version (scripts/install-windows-deps.sh" \
         "enables the source lines); update the pin in cmake/windows/DebianSource.cmake" >&2
    exit 1
fi

rm -rf "$destination"
mkdir -p "$destination"
if ! (cd "$destination" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
    echo "the source package $package=$version could not be fetched" >&2
    exit 1
fi

tree="$(find "$destination" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
[ -n "$tree" ] || { echo "the source package $package=$version unpacked to nothing" >&2; exit 1; }
echo "$tree"
