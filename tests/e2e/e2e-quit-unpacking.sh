#!/usr/bin/env bash
# End-to-end test: closing the window in the middle of a long unpack (gigabytes of zeros from an
# archive of a few megabytes) ends the hub within two seconds with status 0, no thread killed,
# nothing placed or recorded.
#
#   e2e-quit-unpacking.sh HUB SERVER WORK_DIR
set -euo pipefail

hub="$1" server="$2" work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e-lib.sh"

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }

setup_run "$server" "$work" quit-unpacking
vst3="$hub_home/.vst3"
now_ms() { date +%s%3N; }

# Some bytes unpacked into the hidden folder beside the bundle, far from all of them.
unpacking()
{
    local f
    for f in "$vst3"/.*/Contents/Resources/Zeros/*.bin; do
        [ -s "$f" ] && return 0
    done
    return 1
}

step "publish a bundle of 3 x 500 MiB of zeros"
control POST /dev/publish '{"id":"vardune","version":"9.0.0","zero_files":3,"zero_mib":500}' >/dev/null
start_hub "$hub" "$hub_home" "$run/tmp" fr

step "sign in"
sign_in_demo

step "install, then close the window in the middle of the unpack"
click 374 360  # first card: "Installer"
WAIT_LIMIT=120 wait_for "the unpack under way" unpacking
shot "01-unpacking"
quit_through_question
[ -e "$vst3/Vardune.vst3" ] && fail "the bundle was placed"
[ -f "$registry" ] && registry_has "$registry" vardune && fail "the cancelled product was recorded"
leftovers="$(find "$vst3" -mindepth 1 2>/dev/null | head -n 3 || true)"
[ -z "$leftovers" ] || fail "left behind: $leftovers"
echo "PASS: end-to-end (quit during an unpack)"
