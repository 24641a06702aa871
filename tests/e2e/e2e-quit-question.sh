#!/usr/bin/env bash
# End-to-end test of what a hurried user does: a double click on "Installer" installs once, and
# closing the window while a download runs asks first; "Rester" goes on, "Quitter" ends the hub
# with status 0 and keeps the downloaded part, which the next start continues.
#
#   e2e-quit-question.sh HUB SERVER WORK_DIR LANGUAGE
set -euo pipefail

hub="$1" server="$2" work="$3" lang="${4:-fr}"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e-lib.sh"

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }

setup_run "$server" "$work" "quit-question-$lang"
downloads="$hub_home/.cache/Quorvane/Downloads"

# A window manager's close protocol, which a bare X server lacks, for the whole run.
python3 "$here/wm-close.py" --hold 280 > "$run/atoms.log" &
atoms_pid=$!
trap 'kill "$atoms_pid" 2>/dev/null || true; cleanup' EXIT
wait_for "the close protocol's atoms" grep -q "atoms made" "$run/atoms.log"
start_hub "$hub" "$hub_home" "$run/tmp" "$lang"

part_size() { stat -c %s "$downloads/"*.part 2>/dev/null | head -n 1; }
has_part() { [ "$(part_size)" -gt 0 ] 2>/dev/null; }
# The second card's progress bar lit beyond its first sliver: bytes of the archive have arrived
# (the hub may still hold it in its write buffer: the part's size tells nothing before it closes).
second_card_half_way() { is_pixel $(( CARD_X[1] + 40 )) 302 "$COLOUR_TEXT"; }
count_requests()  # method, path prefix
{
    requests_json | python3 -c '
import json, sys
print(sum(1 for r in json.load(sys.stdin)["requests"] if r["method"] == sys.argv[1] and r["path"].startswith(sys.argv[2])))' "$1" "$2"
}

# The question's box is 440 × 164, centred in the 1000 × 680 window; "Quitter" left of "Rester".
QUIT_X=488 STAY_X=628 ANSWER_Y=377
# A point of the box between the question and the answers; without it, the gap between cards.
question_shown() { is_pixel 530 350 15171d; }
question_gone() { is_pixel 530 350 "$COLOUR_WINDOW"; }

step "sign in"
sign_in_demo

step "a double click on Installer installs once"
xdotool mousemove --window "$wid" 374 360 click --repeat 2 --delay 90 1
wait_for "the first product installed" registry_has "$registry" vardune
wait_for "the first card out of its job" card_idle 0
[ "$(count_requests GET /v1/download/vardune)" -eq 1 ] || fail "the descriptor was asked for $(count_requests GET /v1/download/vardune) times"
[ "$(count_requests GET /files/)" -eq 1 ] || fail "the archive was fetched $(count_requests GET /files/) times"
shot "01-double-click-installed"

step "nothing asks while nothing runs"
question_gone || fail "a question with nothing running"

step "the window's cross during a stalled download asks first"
control POST /dev/fault '{"path":"/files/","count":1,"stall_body_ms":120000}' >/dev/null
click 686 360  # the second card's "Installer"
wait_for "the first half of the archive" second_card_half_way
click 978 22
wait_for "the quit question" question_shown
xdotool mousemove --window "$wid" 950 660
sleep 0.3
shot "02-quit-question"
import -window root "$shots/02-quit-question-root.png"

step "Rester goes on"
click "$STAY_X" "$ANSWER_Y"
wait_for "the question gone" question_gone
hub_exited && fail "the hub ended after Rester"
card_running 1 || fail "the download no longer runs after Rester"
shot "03-stayed"

step "Escape stays too; the window manager's close asks the same"
python3 "$here/wm-close.py" "$wid"
wait_for "the quit question after the window manager's close" question_shown
key Escape
wait_for "the question gone after Escape" question_gone
hub_exited && fail "the hub ended after Escape"

step "Quitter ends the hub with status 0 and keeps the part"
python3 "$here/wm-close.py" "$wid"
wait_for "the quit question" question_shown
click "$QUIT_X" "$ANSWER_Y"
wait_for "the hub to end" hub_exited
status=0
wait "$hub_pid" || status=$?
hub_pid=""
[ "$status" -eq 0 ] || fail "the hub ended with status $status"
grep -qi "killing thread\|exception not rethrown" "$run/hub.log" && fail "a thread was killed: $(cat "$run/hub.log")"
has_part || fail "the downloaded part was not kept"
kept="$(part_size)"
echo "kept a part of $kept bytes"

step "the next start continues the download"
start_hub "$hub" "$hub_home" "$run/tmp" "$lang"
sign_in_demo
[ "$(part_size)" = "$kept" ] || fail "the part did not stay as it was at start"
control DELETE /dev/requests >/dev/null
click 686 360
wait_for "the second product installed" registry_has "$registry" vardune-quen
requests_json | python3 -c '
import json, sys
ranges = [r["range"] for r in json.load(sys.stdin)["requests"] if r["path"].startswith("/files/")]
sys.exit(0 if ranges == ["bytes=" + sys.argv[1] + "-"] else "archive requests: %r" % ranges)' "$kept" \
    || fail "the download did not continue from the kept part"
ls "$downloads/"*.part >/dev/null 2>&1 && fail "a .part file was left after the install"
quit_hub
echo "PASS: end-to-end (double click, quit question, kept part) in $lang"
