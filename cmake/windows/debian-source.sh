#!/usr/bin/env bash
# Unpacks Debian's source package $1 into the empty folder $2 and prints the path of the
# unpacked tree. Tries the available versions newest first: a mirror may lack the newest
# one's files for a while.
set -euo pipefail
package="$1"
destination="$2"

versions="$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -u -r -V)"
if [ -z "$versions" ]; then
    echo "no source package $package: scripts/install-windows-deps.sh enables the deb-src lines" >&2
    exit 1
fi

for version in $versions; do
    rm -rf "$destination"
    mkdir -p "$destination"
    if (cd "$destination" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
        tree="$(find "$destination" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
        if [ -n "$tree" ]; then
            echo "$tree"
            exit 0
        fi
    fi
done

echo "no version of the source package $package could be fetched" >&2
exit 1
