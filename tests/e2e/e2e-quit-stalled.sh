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

setup_run "$server" "$work" quit-stalled
downloads="$hub_home/.cache/Quorvane/Downloads"
start_hub "$hub" "$hub_home" "$run/tmp" fr

has_part() { ls "$downloads/"*.part >/dev/null 2>&1; }
no_part() { ! has_part; }
now_ms() { date +%s%3N; }

step "sign in"
sign_in_demo

step "cancel a download stalled half-way"
control POST /dev/fault '{"path":"/files/","count":1,"stall_body_ms":120000}' >/dev/null
save_card_state vardune-before 0
click 374 360  # first card: "Installer"
wait_for "the first half of the archive on disk" has_part
wait_for "the first card's progress" card_running 0
shot "01-stalled"
sleep 0.4  # a button made in place of another takes clicks after 400 ms
start=$(now_ms)
click 374 360  # "Annuler"
wait_for "the .part file removed" no_part
elapsed=$(( $(now_ms) - start ))
echo "cancel took ${elapsed} ms"
[ "$elapsed" -le "$(stretched 1500)" ] || fail "cancel took ${elapsed} ms"
registry_has "$registry" vardune && fail "the cancelled product was recorded"
wait_for "the first card out of its job" card_idle 0
wait_for_card_as_saved vardune-before "the first card back to \"Non installé\" and its Installer button"
shot "02-cancelled"

step "quit while the archive host sends nothing"
control POST /dev/fault '{"path":"/files/","count":1,"stall_ms":120000}' >/dev/null
click 374 360
wait_for "the stalled archive request" server_pending_or_seen /files/
wait_for "the first card's progress" card_running 0
quit_through_question
no_part || fail "a .part file was left behind"
echo "PASS: end-to-end (stalled download, cancel, quit)"
