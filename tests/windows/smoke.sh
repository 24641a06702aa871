#!/usr/bin/env bash
# Smoke test of the Windows program: Pellory.exe under Wine (in a fresh prefix of its own) and a
# display, driven with real input events against the local API server, which runs as a Linux
# program on 127.0.0.1. Signs in with the demo account, checks that the catalogue of the
# Windows platform is shown, installs a plug-in into Program Files, checks its record in the
# roaming AppData folder, uninstalls it, quits and starts again to find the session kept in the
# Credential Manager (the prefix's), signs out and quits with the close cross.
#
#   smoke.sh PELLORY_EXE DEV_API WORK_DIR [WINE_PREFIX]
#
# With WINE_PREFIX the hub runs in that prefix (one it was installed into, PELLORY_EXE then being
# its Windows path there) with the caller's HOME, instead of a fresh one.
# Screenshots go to WORK_DIR/shots; the signed-in screen is WORK_DIR/shots/signed-in.png.
set -euo pipefail

hub="$1" server="$2" work="$3" prefix="${4:-}"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../e2e/e2e-lib.sh"

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }

run="$work/run"
shots="$work/shots"
rm -rf "$run" "$shots"
mkdir -p "$run/home" "$shots"

# Everything Wine writes stays in the work folder (or the caller's prefix).
if [ -n "$prefix" ]; then
    export WINEPREFIX="$prefix"
else
    export WINEPREFIX="$run/prefix" HOME="$run/home"
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installers
unset QVZ_API QVZ_LANG

if [ -z "$prefix" ]; then
    step "a fresh Wine prefix"
    wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
fi
user_dir="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)"
[ -n "$user_dir" ] || fail "the prefix has no user folder"
registry="$user_dir/AppData/Roaming/Quorvane/Hub/installed.json"
vst3="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"

start_server "$server" "$run/server.log"
trap 'cleanup; wineserver -k 2>/dev/null || true' EXIT

start_windows_hub()
{
    wid=""
    QVZ_API="$base" QVZ_LANG=fr wine "$hub" > "$run/hub.log" 2>&1 &
    hub_pid=$!
    wait_for "the hub's window" windows_hub_window
}

windows_hub_window()
{
    kill -0 "$hub_pid" 2>/dev/null || fail "the hub ended at start"
    wid="$(xdotool search --onlyvisible --name '^Pellory$' 2>/dev/null | head -n 1 || true)"
    [ -n "$wid" ]
}

quit_windows_hub()
{
    click 978 22
    # Closing a window under Wine can take a while.
    WAIT_LIMIT=60 wait_for "the hub to end" hub_exited
    wait "$hub_pid" || fail "the hub ended with a failure status"
    hub_pid=""
}

step "start the hub"
start_windows_hub
wait_for_pixel 350 440 "$COLOUR_TEXT" "the sign-in button"
shot "signed-out"

step "sign in with the demo account"
click 500 352; type_text "$DEMO_EMAIL"
click 500 398; type_text "$DEMO_PASSWORD"
click 500 449
wait_for "the sign-in" server_count POST /v1/auth/login 200
wait_for "the catalogue request" server_count GET /v1/products 200
wait_for "the news request" server_count GET /v1/news 200
wait_for_pixel 100 400 "$COLOUR_SIDEBAR" "the sidebar"
wait_for_pixel 250 360 "$COLOUR_TEXT" "the first card's button"
shot "signed-in"

step "install a plug-in"
save_card_state vardune-before 0
click 374 360  # the first card's only button: "Installer"
wait_for "the Windows download descriptor" server_count GET /v1/download/vardune/win 200
wait_for "Vardune in the registry" registry_has "$registry" vardune
[ -d "$vst3/Vardune.vst3" ] || fail "Vardune.vst3 is not in $vst3"
[ -f "$vst3/Vardune.vst3/Contents/x86_64-win/Vardune.vst3" ] || fail "the Windows binary is missing"
python3 - "$registry" <<'PY' || fail "installed.json does not hold the Windows path"
import json, sys
paths = json.load(open(sys.argv[1], encoding="utf-8"))["vardune"]["paths"]
sys.exit(0 if paths == ["C:\\Program Files\\Common Files\\VST3\\Vardune.vst3"] else 1)
PY
wait_for "the first card out of its job" card_idle 0
wait_for_change vardune-before "the first card showing Vardune installed"
shot "installed"

step "uninstall it"
click 374 360  # now "Désinstaller"
wait_for "Vardune gone from the registry" registry_lacks "$registry" vardune
[ ! -e "$vst3/Vardune.vst3" ] || fail "Vardune.vst3 is still installed"

step "quit signed in, start again: signed in without typing"
quit_windows_hub
control DELETE /dev/requests >/dev/null
start_windows_hub
wait_for "the stored session renewed" server_count POST /v1/auth/refresh 200
wait_for_pixel 100 400 "$COLOUR_SIDEBAR" "the sidebar"
server_count POST /v1/auth/login 200 && fail "the second start signed in with the password"

step "sign out"
click 100 651
wait_for_pixel 350 440 "$COLOUR_TEXT" "the sign-in form"

step "quit with the cross"
quit_windows_hub
echo "PASS: Windows smoke test"
