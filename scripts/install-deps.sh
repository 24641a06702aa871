#!/usr/bin/env bash
# Installs every system package the hub, its tests and its demo need (Debian 12, as root or
# through sudo). Only what is missing is installed, so running it again costs nothing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache
    juce-modules-source
    libcurl4-gnutls-dev libssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libpng-dev libjpeg-dev zlib1g-dev libzip-dev
    libsecret-1-dev
    libgtest-dev libcpp-httplib-dev
    dbus gnome-keyring libsecret-tools
    xvfb xdotool imagemagick x11-utils fonts-dejavu-core curl python3
    # the install benchmark's anchors
    aria2 unzip
    # the fuzz programs: clang, its libFuzzer and sanitizer runtimes, llvm-symbolizer
    clang llvm libclang-rt-dev
    # the format check
    clang-format-19
)

missing=()
for p in "${packages[@]}"; do
    # Installed with its triggers still to run counts as installed: CI installs the Windows
    # packages beside the build, and a new compiler leaves ccache "triggers-pending" a moment.
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eq "^install ok (installed|triggers-pending|triggers-awaited)$" \
        || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
