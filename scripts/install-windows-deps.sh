#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12 (as root or through sudo): the MinGW-w64
# cross compilers, zlib for MinGW, Wine to run the results, rsvg-convert for the icon, NSIS
# (makensis) for the setup program, and the source lines of the same archive (in a list file of
# its own), so that libpng, libjpeg-turbo and cpp-httplib can be built for MinGW from Debian's
# own sources.
# Only what is missing is installed, so running it again costs nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

bash "$here/scripts/install-deps.sh"

packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev
    wine wine64
    dpkg-dev
    librsvg2-bin
    nsis
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=false

apt_update()
{
    if [ "$updated" = false ]; then
        "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
        updated=true
    fi
}

# Debian's source lines in a list file of our own (the system's lists are left as they are),
# for the same archives and suites as the binary lines.
sources=/etc/apt/sources.list.d/debian.sources
own_sources=/etc/apt/sources.list.d/pellory-deb-src.sources
if [ -f "$sources" ] && [ ! -f "$own_sources" ]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb( |$|\n)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
        "$sources" | "${sudo_cmd[@]}" tee "$own_sources" >/dev/null
    apt_update
fi

missing=()
for p in "${packages[@]}"; do
    # Installed with its triggers still to run counts as installed: CI installs the Windows
    # packages beside the build, and a new compiler leaves ccache "triggers-pending" a moment.
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eq "^install ok (installed|triggers-pending|triggers-awaited)$" \
        || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt_update
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
