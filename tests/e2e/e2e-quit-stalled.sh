#!/usr/bin/env bash
# End-to-end test: a download stalled by the archive host is cancelled at once, and quitting
# while another one stalls ends the hub cleanly within two seconds.
#
#   e2e-quit-stalled.sh HUB SERVER WORK_DIR
set -euo pipefail

hub="$1" server="$2" work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e-lib.sh"

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }

run="$work/run-quit-stalled"
rm -rf "$run"
mkdir -p "$run/home/.config" "$run/home/.cache" "$run/home/.local/share" "$run/home/Documents" "$run/tmp"
shots="$work/shots-quit-stalled"
rm -rf "$shots"
mkdir -p "$shots"

start_server "$server" "$run/server.log"
trap cleanup EXIT

hub_home="$run/home"
downloads="$hub_home/.cache/Quorvane/Downloads"
registry="$hub_home/.config/Quorvane/Hub/installed.json"
start_hub "$hub" "$hub_home" "$run/tmp" fr

has_part() { ls "$downloads/"*.part >/dev/null 2>&1; }
no_part() { ! has_part; }
now_ms() { date +%s%3N; }

step "sign in"
wait_for_pixel 350 440 "$COLOUR_TEXT" "the primary sign-in button"
click 500 352; type_text "$DEMO_EMAIL"
click 500 398; type_text "$DEMO_PASSWORD"; key Return
wait_for "the catalogue request" server_count GET /v1/products 200
wait_for_pixel 100 400 "$COLOUR_SIDEBAR" "the sidebar"
sleep 0.5

step "cancel a download stalled half-way"
control POST /dev/fault '{"path":"/files/","count":1,"stall_body_ms":120000}' >/dev/null
click 374 360  # first card: "Installer"
wait_for "the first half of the archive on disk" has_part
sleep 0.5
shot "01-stalled"
start=$(now_ms)
click 374 360  # "Annuler"
wait_for "the .part file removed" no_part
elapsed=$(( $(now_ms) - start ))
echo "cancel took ${elapsed} ms"
[ "$elapsed" -le 1500 ] || fail "cancel took ${elapsed} ms"
registry_has "$registry" vardune && fail "the cancelled product was recorded"
sleep 0.5
shot "02-cancelled"

step "quit while the archive host sends nothing"
control POST /dev/fault '{"path":"/files/","count":1,"stall_ms":120000}' >/dev/null
click 374 360
wait_for "the stalled archive request" server_pending_or_seen /files/
sleep 1.0
start=$(now_ms)
click 978 22  # the close cross
for _ in $(seq 1 50); do
    hub_exited && break
    sleep 0.05
done
elapsed=$(( $(now_ms) - start ))
hub_exited || fail "the hub still runs ${elapsed} ms after the close request"
status=0
wait "$hub_pid" || status=$?
hub_pid=""
echo "quit took ${elapsed} ms, exit status ${status}"
[ "$elapsed" -le 2000 ] || fail "quitting took ${elapsed} ms"
[ "$status" -eq 0 ] || fail "the hub ended with status $status"
grep -qi "killing thread\|exception not rethrown" "$run/hub.log" && fail "a thread was killed: $(cat "$run/hub.log")"
no_part || fail "a .part file was left behind"
echo "PASS: end-to-end (stalled download, cancel, quit)"
