#!/usr/bin/env bash
# End-to-end test: the window on screens smaller than it and at the desktop's 2x scale. Each
# case runs the hub on an X server of its own (Xvfb at the case's size and DPI, with Xft.dpi
# set as `xrdb -merge` sets it, or GDK_SCALE); the window must lie wholly on the screen, at the
# size the scale gives, and be usable there: signed in with clicks scaled like the window.
#
#   e2e-screens.sh HUB SERVER WORK_DIR
#
# Screenshots of the whole screen go to WORK_DIR/shots-screen-CASE.
set -euo pipefail

hub="$1" server="$2" work="$3"
here="$(cd "$(dirname "$0")" && pwd)"

if [ -z "${SCREEN_CASE:-}" ]; then
    [ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }
    command -v xprop >/dev/null && command -v xwininfo >/dev/null || { echo "SKIP: xprop/xwininfo missing"; exit 0; }

    # name, screen, dpi, Xft.dpi (0: none), GDK_SCALE (empty: none), language, window width and height
    cases=(
        "small-fr       1024x600  96  0   '' fr 882  600"
        "small-en       1024x600  96  0   '' en 882  600"
        "xft2x-fr       2560x1600 96  192 '' fr 2000 1360"
        "xft2x-small-en 1024x600  96  192 '' en 882  600"
        "gdk2x-en       2560x1600 96  0   2  en 2000 1360"
        "dpi192-fr      2560x1600 192 0   '' fr 2000 1360"
    )

    for c in "${cases[@]}"; do
        eval "set -- $c"
        echo "== case $1: screen $2 at $3 dpi, Xft.dpi $4, GDK_SCALE '${5}', $6"
        SCREEN_CASE="$c" xvfb-run -a -s "-screen 0 ${2}x24 -dpi $3 -noreset" bash "$0" "$hub" "$server" "$work" \
            || { echo "FAIL: case $1" >&2; exit 1; }
    done

    echo "PASS: end-to-end (small and sharp screens)"
    exit 0
fi

source "$here/e2e-lib.sh"
eval "set -- $SCREEN_CASE"
name="$1" screen="$2" xft="$4" gdk="$5" lang="$6" want_w="$7" want_h="$8"
screen_w="${screen%x*}" screen_h="${screen#*x}"

# The server keeps the resources (-noreset) when xprop, the only client so far, leaves.
[ "$xft" != 0 ] && xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$xft"
[ -n "$gdk" ] && export GDK_SCALE="$gdk" || unset GDK_SCALE

setup_run "$server" "$work" "screen-$name"
root_shot() { import -window root "$shots/$1.png"; }

start_hub "$hub" "$hub_home" "$run/tmp" "$lang"
step "the window lies on the $screen screen at ${want_w}x${want_h}"
geometry() { xwininfo -id "$wid" | awk -F: '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /Width/ { w = $2 } /Height/ { h = $2 } END { print x + 0, y + 0, w + 0, h + 0 }'; }
read -r x y w h < <(geometry)
echo "window at $x,$y size ${w}x${h}"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $(( x + w )) -le "$screen_w" ] && [ $(( y + h )) -le "$screen_h" ] \
    || fail "the window ($x,$y ${w}x${h}) is not wholly on the ${screen} screen"
[ $(( w - want_w )) -ge -1 ] && [ $(( w - want_w )) -le 1 ] && [ $(( h - want_h )) -ge -1 ] && [ $(( h - want_h )) -le 1 ] \
    || fail "the window is ${w}x${h}, not ${want_w}x${want_h}"

# Window coordinates of the 1000 x 680 layout, scaled like the window.
at() { echo "$(( $1 * w / 1000 )) $(( $2 * h / 680 ))"; }
click_at() { read -r cx cy < <(at "$1" "$2"); click "$cx" "$cy"; }

step "the sign-in form, then signed in"
sleep 1
root_shot "01-sign-in"
click_at 500 352; type_text "$DEMO_EMAIL"
click_at 500 398; type_text "$DEMO_PASSWORD"; key Return
wait_for "the catalogue request" server_count GET /v1/products 200
sleep 1.5
root_shot "02-signed-in"

step "the close cross is on the screen and answers"
read -r qx qy < <(at 978 22)
[ $(( x + qx )) -lt "$screen_w" ] && [ $(( y + qy )) -ge 0 ] || fail "the cross is off the screen"
click_at 374 180  # the first card's artwork: the detail panel
sleep 1
root_shot "03-detail-panel"
click_at 978 22
wait_for "the hub to end" hub_exited
status=0
wait "$hub_pid" || status=$?
hub_pid=""
[ "$status" -eq 0 ] || fail "the hub ended with status $status"
echo "PASS: case $name"
