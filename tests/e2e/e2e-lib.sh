# Helpers for e2e.sh: the server, the hub's window, input, pixels and files.

DEMO_EMAIL="demo@quorvane.test"
DEMO_PASSWORD="pellory-demo-2026"
COLOUR_WINDOW="0b0c0f"
COLOUR_SIDEBAR="090b10"
COLOUR_LINE="252936"
COLOUR_TEXT="eceff5"
COLOUR_FIELD="1d2028"

server_pid="" hub_pid="" base="" wid="" step_name=""

step() { step_name="$1"; echo "== $1"; }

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

start_server()
{
    "$1" --port 0 > "$2" 2>&1 &
    server_pid=$!

    for _ in $(seq 1 100); do
        base="$(sed -n 's/^pellory-dev-api listening on \(http:[^ ]*\)$/\1/p' "$2" | head -n 1)"
        [ -n "$base" ] && return 0
        sleep 0.1
    done

    fail "the local API server did not start"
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

    for _ in $(seq 1 100); do
        wid="$(xdotool search --onlyvisible --pid "$hub_pid" 2>/dev/null | head -n 1 || true)"
        [ -n "$wid" ] && break
        sleep 0.1
    done

    [ -n "$wid" ] || fail "the hub's window did not appear"
    sleep 0.5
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

wait_for()  # description, command...
{
    local what="$1"; shift
    for _ in $(seq 1 100); do
        "$@" && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what"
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

keys()  # key, count
{
    for _ in $(seq 1 "$2"); do xdotool key "$1"; sleep 0.08; done
}
