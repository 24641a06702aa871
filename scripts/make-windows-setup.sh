#!/usr/bin/env bash
# Makes the Windows setup program, Pellory-Setup-<version>.exe, with NSIS from the programs of a
# Windows build folder (packaging/windows/Setup.nsi). pellory-cli.exe goes in when the build has it.
#
#   make-windows-setup.sh BUILD_WIN [--version V] [--exe PELLORY_EXE] [--out FILE] [--fast]
#
# --fast compresses with zlib instead of LZMA: a larger file made several times faster (tests).
# The version is the project's (CMakeLists.txt) unless given; the setup goes into BUILD_WIN.
# Prints the setup's path. An up-to-date setup is not made again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build_win="$(cd "$1" && pwd)"
shift

version="$(sed -n 's/^project(Pellory VERSION \([0-9][0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
exe="$build_win/app/Pellory_artefacts/Release/Pellory.exe"
out="" compressor=()
while [ $# -gt 0 ]; do
    case "$1" in
        --version) version="$2"; shift 2 ;;
        --exe) exe="$2"; shift 2 ;;
        --out) out="$2"; shift 2 ;;
        --fast) compressor=(-DPELLORY_FAST_COMPRESSION); shift ;;
        *) echo "make-windows-setup.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$version" ] || { echo "make-windows-setup.sh: no project version in CMakeLists.txt" >&2; exit 1; }
[ -n "$out" ] || out="$build_win/Pellory-Setup-$version.exe"
icon="$build_win/app/windows-resources/pellory.ico"
[ -f "$exe" ] || { echo "make-windows-setup.sh: $exe is missing" >&2; exit 1; }
[ -f "$icon" ] || { echo "make-windows-setup.sh: $icon is missing" >&2; exit 1; }

defines=(
    "-DPELLORY_VERSION=$version"
    "-DPELLORY_EXE=$exe"
    "-DPELLORY_ICON=$icon"
    "-DPELLORY_OUTFILE=$out"
)
cli="$(find "$build_win" -maxdepth 4 -name pellory-cli.exe -type f -print -quit)"
[ -z "$cli" ] || defines+=("-DPELLORY_CLI=$cli")

# Made again only when something it is made from is newer.
inputs=("$exe" "$icon" "$here/CMakeLists.txt" "$here/packaging/windows/Setup.nsi"
        "$here/packaging/windows/SetupStrings.nsh" "$0")
[ -z "$cli" ] || inputs+=("$cli")
if [ -f "$out" ] && [ -z "$(find "${inputs[@]}" -newer "$out" -print -quit)" ]; then
    echo "$out"
    exit 0
fi

log="$out.log"
if ! makensis -V2 -WX -INPUTCHARSET UTF8 "${defines[@]}" "${compressor[@]}" "$here/packaging/windows/Setup.nsi" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
echo "$out"
