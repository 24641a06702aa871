# Helpers for the end-to-end tests: the server, the hub's window, input, pixels and files.
# Every wait has a time limit and names what it waited for when it fails; PELLORY_TEST_TIME_SCALE
# (a positive number) stretches every limit, as it does the C++ tests' (a machine busy with
# other work).

DEMO_EMAIL="demo@quorvane.test"
DEMO_PASSWORD="pellory-demo-2026"
COLOUR_WINDOW="0b0c0f"
COLOUR_SIDEBAR="090b10"
COLOUR_LINE="252936"
COLOUR_TEXT="eceff5"
COLOUR_FIELD="1d2028"

server_pid="" hub_pid="" base="" wid="" step_name=""

step() { step_name="$1"; echo "== $1"; }

stretched()  # milliseconds
{
    awk -v ms="$1" -v scale="${PELLORY_TEST_TIME_SCALE:-1}" 'BEGIN { if (scale + 0 <= 0) scale = 1; printf "%d\n", ms * scale }'
}

fail()
{
    echo "FAIL ($step_name): $*" >&2
    [ -n "$wid" ] && import -window "$wid" "$shots/failure.png" 2>/dev/null || true
    exit 1
}

cleanup()
{
    [ -n "$hub_pid" ] && kill "$hub_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}

# The run's folders under WORK_DIR (run-NAME: a fresh home and temporary folder; shots-NAME:
# screenshots), and the local API server, stopped with the hub when the script ends.
setup_run()  # server program, work dir, name
{
    run="$2/run-$3"
    rm -rf "$run"
    mkdir -p "$run/home/.config" "$run/home/.cache" "$run/home/.local/share" "$run/home/Documents" "$run/tmp"
    shots="$2/shots-$3"
    rm -rf "$shots"
    mkdir -p "$shots"
    hub_home="$run/home"
    registry="$hub_home/.config/Quorvane/Hub/installed.json"
    start_server "$1" "$run/server.log"
    trap cleanup EXIT
}

start_server()
{
    "$1" --port 0 > "$2" 2>&1 &
    server_pid=$!
    wait_for "the local API server's ready line" server_ready "$2"
}

server_ready()  # log
{
    kill -0 "$server_pid" 2>/dev/null || fail "the local API server ended at start: $(cat "$1")"
    base="$(sed -n 's/^pellory-dev-api listening on \(http:[^ ]*\)$/\1/p' "$1" | head -n 1)"
    [ -n "$base" ]
}

# Language: "de" is chosen the way a German desktop does it (LANG, no QVZ_LANG); others by QVZ_LANG.
# The home folder is seen as /home/demo, in a private mount namespace, so that screenshots show a
# neutral home; without user namespaces the folder is used as it is. Every step execs the next,
# so the hub keeps the process id that $! gives.
start_hub()
{
    local program="$1" home="$2" tmp="$3" language="$4" seen="$2"
    local lang_env=(QVZ_LANG="$language") wrap=()
    [ "$language" = "de" ] && lang_env=(-u QVZ_LANG -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8)

    if unshare -rm true 2>/dev/null; then
        seen=/home/demo
        wrap=(unshare -rm sh -c 'mount -t tmpfs tmpfs /home && mkdir /home/demo && mount --bind "$0" /home/demo && exec "$@"' "$home")
    fi

    # The session bus is the test's own (HUB_BUS_ADDRESS) or none: never the user's keyring.
    "${wrap[@]}" env "${lang_env[@]}" HOME="$seen" XDG_CONFIG_HOME="$seen/.config" \
        XDG_CACHE_HOME="$seen/.cache" XDG_DATA_HOME="$seen/.local/share" TMPDIR="$tmp" QVZ_API="$base" \
        DBUS_SESSION_BUS_ADDRESS="${HUB_BUS_ADDRESS:-}" XDG_RUNTIME_DIR="${HUB_RUNTIME_DIR:-$tmp}" \
        "$program" > "$run/hub.log" 2>&1 &
    hub_pid=$!
    wait_for "the hub's window" hub_window
}

hub_window()
{
    kill -0 "$hub_pid" 2>/dev/null || fail "the hub ended at start: $(cat "$run/hub.log")"
    wid="$(xdotool search --onlyvisible --pid "$hub_pid" 2>/dev/null | head -n 1 || true)"
    [ -n "$wid" ]
}

hub_exited() { ! kill -0 "$hub_pid" 2>/dev/null; }

# Closes the window; the hub must end by itself with status 0 (a crash on the way out fails).
quit_hub()
{
    click 978 22
    wait_for "the hub to end" hub_exited
    local status=0
    wait "$hub_pid" || status=$?
    hub_pid=""
    [ "$status" -eq 0 ] || fail "the hub ended with status $status"
}

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.15; }
type_text() { xdotool type --delay 15 "$1"; }
key() { xdotool key "$1"; sleep 0.1; }
shot() { import -window "$wid" "$shots/$1.png"; }

# A window area as ImageMagick text, one pixel a line.
area_pixels()  # x, y, width, height
{
    import -window "$wid" "$run/capture.png" 2>/dev/null || return 0
    convert "$run/capture.png" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- 2>/dev/null | grep -v '^#'
}

# The colour of a window pixel as six hex digits.
pixel()
{
    area_pixels "$1" "$2" 1 1 | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1 | tr 'A-F' 'a-f'
}

wait_for()  # description, command... (at most WAIT_LIMIT seconds, 30 by default, stretched)
{
    local what="$1"; shift
    local limit_ms
    limit_ms="$(stretched $(( ${WAIT_LIMIT:-30} * 1000 )))"
    local deadline=$(( $(date +%s%3N) + limit_ms ))
    while :; do
        "$@" && return 0
        [ "$(date +%s%3N)" -lt "$deadline" ] || break
        sleep 0.1
    done
    fail "timed out after $(( limit_ms / 1000 )) s waiting for $what"
}

is_pixel() { [ "$(pixel "$1" "$2")" = "$3" ]; }
is_not_pixel() { [ "$(pixel "$1" "$2")" != "$3" ]; }
wait_for_pixel() { wait_for "$4" is_pixel "$1" "$2" "$3"; }
wait_for_not_pixel() { wait_for "$4" is_not_pixel "$1" "$2" "$3"; }

# True when some pixel of the area differs from the window background.
any_pixel_in()
{
    local colours
    colours="$(area_pixels "$@" | awk '{ print $3 }' | sort -u | wc -l)"
    [ "${colours:-0}" -gt 1 ]
}
wait_for_any_pixel_in() { wait_for "$5" any_pixel_in "$1" "$2" "$3" "$4"; }

# A window area's pixels, remembered under a name, so a later wait can tell that it changed.
declare -A saved_areas=() saved_hashes=()
area_hash()  # x, y, width, height
{
    import -window "$wid" "$run/capture.png" 2>/dev/null || return 0
    convert "$run/capture.png" -crop "$3x$4+$1+$2" +repage -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}
save_area()  # name, x, y, width, height
{
    local name="$1"; shift
    saved_areas[$name]="$*"
    saved_hashes[$name]="$(area_hash "$@")"
}
# True when the area differs from what was saved and holds still over two looks (no paint
# half-done, no animation under way).
area_changed_and_still()  # name
{
    local geometry="${saved_areas[$1]}" now
    now="$(area_hash $geometry)"
    [ "$now" != "${saved_hashes[$1]}" ] || return 1
    sleep 0.15
    [ "$(area_hash $geometry)" = "$now" ]
}
# True when the area shows again exactly what was saved.
area_as_saved() { [ "$(area_hash ${saved_areas[$1]})" = "${saved_hashes[$1]}" ]; }
wait_for_change() { wait_for "$2" area_changed_and_still "$1"; }
wait_for_as_saved() { wait_for "$2" area_as_saved "$1"; }

# Cards: the first row starts at x 224 and 536, y 112; a card's button row is at y 345-373 and a
# running job draws its progress track (the filled part light) at y 300-305.
CARD_X=(224 536)
card_running() { is_pixel $(( CARD_X[$1] + 18 )) 302 "$COLOUR_TEXT"; }
card_idle() { ! card_running "$1"; }
save_card() { save_area "$1" "${CARD_X[$2]}" 112 300 277; }           # name, card index
# A card's status line ("Non installé", "Installé", ...) and its button row, without the line
# between them, which shows the last job's outcome.
save_card_state()  # name, card index
{
    xdotool mousemove --window "$wid" 950 660
    # The status line only: a message (Annulé., an error) starts right under it.
    save_area "$1" $(( CARD_X[$2] + 16 )) 296 268 15
    save_area "$1-buttons" $(( CARD_X[$2] + 24 )) 349 252 20  # inside the rounded corners
}
# A hovered button is drawn brighter: the pointer moves to an empty corner of the grid first.
card_as_saved() { xdotool mousemove --window "$wid" 950 660; area_as_saved "$1" && area_as_saved "$1-buttons"; }
wait_for_card_as_saved() { wait_for "$2" card_as_saved "$1"; }

control()  # method, path, json body
{
    curl -s -X "$1" -H "Content-Type: application/json" --data "${3:-}" "$base$2"
}

requests_json() { curl -s "$base/dev/requests"; }

server_count_at_least()  # method, path prefix, status, minimum
{
    local n
    n="$(requests_json | python3 -c '
import json, sys
method, prefix, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
print(sum(1 for r in json.load(sys.stdin)["requests"]
          if r["method"] == method and r["path"].startswith(prefix) and r["status"] == status))' "$1" "$2" "$3")"
    [ "$n" -ge "$4" ]
}
server_count() { server_count_at_least "$1" "$2" "$3" 1; }

server_pending_or_seen()  # path prefix (a slow answer may not be logged yet)
{
    requests_json | python3 -c '
import json, sys
sys.exit(0 if any(r["path"].startswith(sys.argv[1]) for r in json.load(sys.stdin)["requests"]) else 1)' "$1" \
        || ls "$hub_home/.cache/Quorvane/Downloads/"*.part >/dev/null 2>&1
}

registry_has()
{
    [ -f "$1" ] && python3 -c 'import json, sys; sys.exit(0 if sys.argv[2] in json.load(open(sys.argv[1])) else 1)' "$1" "$2"
}
registry_lacks() { [ -f "$1" ] && ! registry_has "$1" "$2"; }
registry_version_is()
{
    [ -f "$1" ] && python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
sys.exit(0 if r.get(sys.argv[2], {}).get("version") == sys.argv[3] else 1)' "$1" "$2" "$3"
}

# True when the catalogue was asked for in the given language.
catalogue_language_is()
{
    requests_json | python3 -c '
import json, sys
sys.exit(0 if any(r["path"] == "/v1/products" and "lang=" + sys.argv[1] in r["query"]
                  for r in json.load(sys.stdin)["requests"]) else 1)' "$1"
}

# Signs in with the demo account on the signed-out screen and waits for the first row of cards.
sign_in_demo()
{
    wait_for_pixel 350 440 "$COLOUR_TEXT" "the primary sign-in button"
    click 500 352; type_text "$DEMO_EMAIL"
    click 500 398; type_text "$DEMO_PASSWORD"; key Return
    wait_for_signed_in
}

# The catalogue asked for and the grid's first two cards drawn with their buttons.
wait_for_signed_in()
{
    wait_for "the catalogue request" server_count GET /v1/products 200
    wait_for_pixel 100 400 "$COLOUR_SIDEBAR" "the sidebar"
    wait_for_pixel 250 360 "$COLOUR_TEXT" "the first card's button"
    wait_for_pixel 562 360 "$COLOUR_TEXT" "the second card's button"
}

keys()  # key, count
{
    for _ in $(seq 1 "$2"); do xdotool key "$1"; sleep 0.08; done
}

# Closes the window while a job runs, answers "Quitter", and checks the hub ended within 2 s
# (stretched), with status 0 and no thread killed.
quit_through_question()
{
    click 978 22  # the close cross: a job runs, so the hub asks first
    wait_for "the quit question" is_pixel 530 350 15171d
    local start elapsed status=0 deadline
    start=$(now_ms)
    click 488 377  # "Quitter"
    deadline=$(( start + $(stretched 3000) ))
    until hub_exited || [ "$(now_ms)" -ge "$deadline" ]; do
        sleep 0.05
    done
    elapsed=$(( $(now_ms) - start ))
    hub_exited || fail "the hub still runs ${elapsed} ms after the close request"
    wait "$hub_pid" || status=$?
    hub_pid=""
    echo "quit took ${elapsed} ms, exit status ${status}"
    [ "$elapsed" -le "$(stretched 2000)" ] || fail "quitting took ${elapsed} ms"
    [ "$status" -eq 0 ] || fail "the hub ended with status $status"
    grep -qi "killing thread\|exception not rethrown\|malloc" "$run/hub.log" && fail "a thread was killed: $(cat "$run/hub.log")"
    return 0
}
