#!/usr/bin/env bash
# End-to-end test of the session kept between runs: the built hub in a real window (under
# Xvfb) against the local API server and a real Secret Service of the test's own (a private
# session bus started by dbus-run-session, gnome-keyring-daemon unlocked with a test
# password), everything inside WORK_DIR/stored-session. The user's keyring is never reached.
#
#   stored-session.sh HUB SERVER WORK_DIR
#
# Sign in, quit, start again: signed in without typing. Sign out, start again: signed out.
# A revoked token at start: the form, with the address filled in. No secret in any file.
set -euo pipefail

hub="$1" server="$2" work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
run="$work/stored-session"
keyring_password="pellory-e2e-keyring"

if [ -z "${STORED_SESSION_INSIDE_BUS:-}" ]; then
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }
    for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
    done

    rm -rf "$run"
    mkdir -p "$run/home/.config" "$run/home/.cache" "$run/home/.local/share" "$run/home/Documents" \
             "$run/tmp" "$run/runtime"
    chmod 700 "$run/runtime"

    # A bus that listens inside the sandbox and starts no service of the machine's.
    cat > "$run/bus.conf" <<EOF
<busconfig><type>session</type><listen>unix:dir=$run/runtime</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
    export STORED_SESSION_INSIDE_BUS=1
    export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_CACHE_HOME="$run/home/.cache"
    export XDG_DATA_HOME="$run/home/.local/share" XDG_RUNTIME_DIR="$run/runtime" TMPDIR="$run/tmp"
    exec dbus-run-session --config-file="$run/bus.conf" -- bash "$0" "$@"
fi

source "$here/e2e-lib.sh"
shots="$run/shots"
mkdir -p "$shots"
keyring_pid=""

# The keyring goes first: the shared cleanup waits for every child.
cleanup_all()
{
    [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null || true
    cleanup
}
trap cleanup_all EXIT

step "private keyring"
printf '%s' "$keyring_password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    > "$run/keyring.log" 2>&1 &
keyring_pid=$!
secrets_owned()
{
    dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
wait_for "the Secret Service on the private bus" secrets_owned
[ -f "$XDG_DATA_HOME/keyrings/login.keyring" ] || fail "the login keyring is not in the sandbox"

HUB_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" HUB_RUNTIME_DIR="$XDG_RUNTIME_DIR"
stored() { timeout 10 secret-tool lookup xdg:schema com.quorvane.Pellory.Session key "$1" 2>/dev/null || true; }
stored_label() { timeout 10 secret-tool search xdg:schema com.quorvane.Pellory.Session key "$1" 2>/dev/null | sed -n 's/^label = //p'; }
has_stored() { [ -n "$(stored "$1")" ]; }
signed_in() { is_pixel 100 400 "$COLOUR_SIDEBAR"; }
sign_in_form() { is_pixel 350 440 "$COLOUR_TEXT"; }

# No file under the sandbox holds the text.
assert_nowhere_on_disk()  # text, what
{
    local found
    found="$(grep -rlF -- "$1" "$run/home" "$run/tmp" 2>/dev/null || true)"
    [ -z "$found" ] || fail "$2 in clear in: $found"
}

start_server "$server" "$run/server.log"

step "first start: signed out, sign in"
start_hub "$hub" "$run/home" "$run/tmp" fr
wait_for "the sign-in form" sign_in_form
shot "01-first-start"
click 500 352; type_text "  Demo@Quorvane.TEST"
click 500 398; type_text "$DEMO_PASSWORD"; key Return
wait_for "the catalogue request" server_count GET /v1/products 200
wait_for "the signed-in screen" signed_in
wait_for "the stored session" has_stored refresh
token="$(stored refresh)"
[ "$(stored email)" = "demo@quorvane.test" ] || fail "stored e-mail is '$(stored email)'"
[ "$(stored_label refresh)" = "Pellory: Quorvane account session" ] || fail "label '$(stored_label refresh)'"
assert_nowhere_on_disk "$token" "the refresh token"
assert_nowhere_on_disk "$DEMO_PASSWORD" "the password"
shot "02-signed-in"

step "quit and start again: signed in without typing"
quit_hub
assert_nowhere_on_disk "$token" "the refresh token"
control DELETE /dev/requests >/dev/null
# The renewal is held a moment, so that the restore is seen.
control POST /dev/fault '{"path":"/v1/auth/refresh","count":1,"delay_ms":3000}' >/dev/null
start_hub "$hub" "$run/home" "$run/tmp" fr
wait_for_any_pixel_in 0 564 1000 20 "\"Connexion…\" while the session is resumed"
shot "03-resuming"
wait_for "the signed-in screen" signed_in
server_count POST /v1/auth/refresh 200 || fail "no renewal"
! server_count POST /v1/auth/login 200 || fail "the second start signed in with the password"
renewed="$(stored refresh)"
[ -n "$renewed" ] && [ "$renewed" != "$token" ] || fail "the renewed token was not stored"
shot "04-signed-in-again"

step "a start without the server: signed in offline, online again after a click on the note"
quit_hub
control POST /dev/fault '{"path":"/v1/auth/refresh","count":1000,"status":503}' >/dev/null
start_hub "$hub" "$run/home" "$run/tmp" fr
wait_for "the signed-in screen, offline" signed_in
sign_in_form && fail "the sign-in form came instead"
[ "$(stored refresh)" = "$renewed" ] || fail "the session was not kept"
shot "04b-offline-start"
control DELETE /dev/fault >/dev/null
control DELETE /dev/requests >/dev/null
click 850 27
wait_for "the renewal once the server is back" server_count POST /v1/auth/refresh 200
wait_for "the catalogue fetched again" server_count GET /v1/products 200
wait_for "the new session stored" eval '[ "$(stored refresh)" != "$renewed" ]'
shot "04c-back-online"

step "sign out forgets, the next start is signed out"
click 100 651
wait_for "the sign-in form" sign_in_form
has_stored refresh && fail "the token is still stored after sign-out"
has_stored email && fail "the e-mail is still stored after sign-out"
quit_hub
control DELETE /dev/requests >/dev/null
start_hub "$hub" "$run/home" "$run/tmp" fr
wait_for "the sign-in form" sign_in_form
sleep 1
sign_in_form || fail "the hub left the sign-in form"
[ "$(requests_json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["requests"]))')" = 0 ] \
    || fail "a signed-out start sent requests"
shot "05-signed-out-start"
quit_hub

step "a revoked token at start: the form with the address filled in"
printf '%s' "revoked-token" | secret-tool store --label="Pellory: Quorvane account session" \
    xdg:schema com.quorvane.Pellory.Session key refresh
printf '%s' "demo@quorvane.test" | secret-tool store --label="Pellory: Quorvane account e-mail" \
    xdg:schema com.quorvane.Pellory.Session key email
start_hub "$hub" "$run/home" "$run/tmp" fr
wait_for "the refused renewal" server_count POST /v1/auth/refresh 401
wait_for "the token forgotten" eval '! has_stored refresh'
wait_for "the e-mail forgotten" eval '! has_stored email'
wait_for "the sign-in form" sign_in_form
shot "06-revoked-prefilled"
# Only the password is typed: the address is already there.
click 500 398; type_text "$DEMO_PASSWORD"; key Return
wait_for "the signed-in screen" signed_in
wait_for "the new session stored" has_stored refresh
token="$(stored refresh)"
quit_hub
assert_nowhere_on_disk "$token" "the refresh token"
assert_nowhere_on_disk "$DEMO_PASSWORD" "the password"

echo "PASS: stored session"
