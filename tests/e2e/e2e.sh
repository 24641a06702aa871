#!/usr/bin/env bash
# End-to-end test: the built hub in a real window (under Xvfb), driven with real input events
# against the local API server, with every file written into a sandboxed home folder.
#
#   e2e.sh HUB SERVER WORK_DIR LANG
#
# Screenshots of every step go to WORK_DIR/shots-LANG. LANG "de" starts the hub as a German
# desktop would (LANG=de_DE.UTF-8, QVZ_LANG unset); the others set QVZ_LANG.
set -euo pipefail

hub="$1" server="$2" work="$3" lang="${4:-fr}"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/e2e-lib.sh"

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }

setup_run "$server" "$work" "$lang"
vst3="$hub_home/.vst3"
ensembles="$hub_home/Documents/Native Instruments/Reaktor 6/Ensembles"

start_hub "$hub" "$hub_home" "$run/tmp" "$lang"

step "signed-out screen"
wait_for_pixel 350 440 "$COLOUR_TEXT" "the primary sign-in button"
shot "01-sign-in"

step "wrong password shows an error"
click 500 352; type_text "$DEMO_EMAIL"
click 500 398; type_text "not-the-password"; key Return
wait_for "a refused login" server_count POST /v1/auth/login 401
wait_for_any_pixel_in 340 564 320 20 "the error on the status line"
shot "02-sign-in-error"

step "sign in with the demo account"
click 500 398; key ctrl+a; type_text "$DEMO_PASSWORD"; key Return
wait_for_signed_in
wait_for "the news request" server_count GET /v1/news 200
wait_for "the catalogue asked for in $lang" catalogue_language_is "$lang"
shot "03-plugins"

step "open a card's detail panel and close it with Escape"
click 374 187
wait_for_pixel 560 320 "$COLOUR_LINE" "the panel's left edge"
shot "04-detail-panel"
key Escape
wait_for_not_pixel 560 320 "$COLOUR_LINE" "the panel closed"

step "install a plug-in with the keyboard alone"
# Focus is on "Plugins"; the six other sidebar items, the three filters and the search field
# come first.
save_area card-edge 222 200 6 40
save_card_state vardune-before 0
keys Tab 11  # the first card
wait_for_change card-edge "the focus ring on the first card"
shot "05a-card-focused"
keys Tab 1   # its main button, "Installer"
key Return
wait_for "Vardune in the registry" registry_has "$registry" vardune
[ -d "$vst3/Vardune.vst3" ] || fail "Vardune.vst3 is not in $vst3"
wait_for "the first card out of its job" card_idle 0
wait_for_change vardune-before "the first card showing Vardune installed"
shot "05-plugin-installed"

step "search the plug-ins: one card"
wait_for_pixel 562 360 "$COLOUR_TEXT" "the second card's button"
click 726 67  # the search field, at the right end of the filter row
type_text "QUEN"  # xdotool drops non-ASCII keys at times; accents are unit-tested
wait_for_pixel 562 360 "$COLOUR_WINDOW" "no second card"
wait_for_pixel 250 360 "$COLOUR_TEXT" "the one card found"
shot "05b-search"
key Escape
wait_for_pixel 562 360 "$COLOUR_TEXT" "every card back after Escape"

step "install an ensemble"
save_card plugin-card 0
click 100 285  # "Ensembles Reaktor"
wait_for_change plugin-card "an ensemble's card in place of the plug-in's"
wait_for_pixel 250 360 "$COLOUR_TEXT" "the ensemble's Installer button"
shot "06-ensembles"
save_card_state ensemble-before 0
click 374 360
wait_for "Mirel CAX in the registry" registry_has "$registry" mirel-cax
ls "$ensembles"/*.ens >/dev/null 2>&1 || fail "no ensemble in $ensembles"
wait_for "the first card out of its job" card_idle 0
wait_for_change ensemble-before "the first card showing Mirel CAX installed"
shot "07-ensemble-installed"

step "publish a newer version, sign in again: the card offers it in \"Tous\""
control POST /dev/publish '{"id":"vardune","version":"9.9.0"}' >/dev/null
click 100 651  # "Se déconnecter"
wait_for_pixel 350 440 "$COLOUR_TEXT" "the sign-in form"
# Signing out empties the password (the e-mail stays): it has to be typed again.
click 500 398; type_text "$DEMO_PASSWORD"; key Return
wait_for "a second catalogue request" server_count_at_least GET /v1/products 200 2
click 100 125  # "Plugins", in its "Tous" view
# Two buttons now: "Mettre à jour" (primary, light) and "Désinstaller" (secondary, dark) where
# a single light "Désinstaller" was.
wait_for_pixel 250 360 "$COLOUR_TEXT" "the primary update button"
wait_for_pixel 385 360 "$COLOUR_FIELD" "a second, secondary button"
shot "07b-update-offered"
# Only Vardune has an update: the second card goes, and the title changes.
save_area all-view 224 10 612 390
click 100 161  # "Mises à jour"
wait_for_change all-view "the updates view"
wait_for_pixel 562 360 "$COLOUR_WINDOW" "no second card in the updates view"
wait_for_pixel 250 360 "$COLOUR_TEXT" "the update button"
shot "08-updates"
click 310 360  # first card's first button: "Mettre à jour"
wait_for "Vardune at 9.9.0" registry_version_is "$registry" vardune 9.9.0
grep -q "vardune 9.9.0" "$vst3/Vardune.vst3/Contents/Resources/VERSION.txt" \
    || fail "the placed plug-in is not version 9.9.0"

step "update all: two updates with one button"
control POST /dev/publish '{"id":"vardune","version":"9.9.1"}' >/dev/null
control POST /dev/publish '{"id":"mirel-cax","version":"9.9.1"}' >/dev/null
key F5
# "Tout mettre à jour (2)" at the right end of the filter row, its right edge at the grid's.
wait_for_pixel 826 67 "$COLOUR_TEXT" "the update-all button"
shot "08b-update-all"
click 826 67
wait_for "Vardune at 9.9.1" registry_version_is "$registry" vardune 9.9.1
wait_for "Mirel CAX at 9.9.1" registry_version_is "$registry" mirel-cax 9.9.1
wait_for_pixel 826 67 "$COLOUR_WINDOW" "no update left, no button"

step "cancel a slow install"
save_area updates-view 224 10 612 390
click 100 125  # "Plugins"
wait_for_change updates-view "the plug-ins view"
wait_for_pixel 562 360 "$COLOUR_TEXT" "the second card's Installer button"
control POST /dev/fault '{"path":"/files/","count":1,"delay_ms":20000}' >/dev/null
save_card_state quen-before 1
install_button_of_second_card=(686 360)
click "${install_button_of_second_card[@]}"
wait_for "the slow archive request" server_pending_or_seen /files/
wait_for "the second card's progress" card_running 1
shot "09-installing"
sleep 0.4  # a button made in place of another takes clicks after 400 ms
click "${install_button_of_second_card[@]}"  # "Annuler"
wait_for "the second card out of its job" card_idle 1
wait_for_card_as_saved quen-before "the second card back to \"Non installé\" and its Installer button"
ls "$hub_home/.cache/Quorvane/Downloads/"*.part >/dev/null 2>&1 && fail "a .part file was left behind"
registry_has "$registry" vardune-quen && fail "the cancelled product was recorded"
shot "10-cancelled"

step "delete a plug-in's folder, restart: the card says damaged, and its repair puts it back"
rm -rf "$vst3/Vardune.vst3"
quit_hub
start_hub "$hub" "$hub_home" "$run/tmp" "$lang"
wait_for_pixel 350 440 "$COLOUR_TEXT" "the sign-in form after the restart"
click 500 352; key ctrl+a; type_text "$DEMO_EMAIL"
click 500 398; key ctrl+a; type_text "$DEMO_PASSWORD"; key Return
wait_for_signed_in
# Vardune is recorded at the catalogue's version: a primary button and a secondary one beside
# it can only be "Réparer" and "Désinstaller".
wait_for_pixel 385 360 "$COLOUR_FIELD" "the repair offered beside the uninstall"
shot "10b-damaged"
click 310 360  # "Réparer"
wait_for "Vardune.vst3 placed again" test -d "$vst3/Vardune.vst3"
wait_for "the first card out of its job" card_idle 0
xdotool mousemove --window "$wid" 950 660  # a hovered button is drawn brighter
wait_for_pixel 480 360 "$COLOUR_TEXT" "one light Désinstaller button again, across the row"
# Updated to 9.9.1 by "update all" above.
registry_version_is "$registry" vardune 9.9.1 || fail "the repair changed the recorded version"
grep -q "vardune 9.9.1" "$vst3/Vardune.vst3/Contents/Resources/VERSION.txt" \
    || fail "the repaired plug-in is not version 9.9.1"
shot "10c-repaired"

step "uninstall"
click 374 360  # Vardune: "Désinstaller" is its only button
wait_for "Vardune gone from the registry" registry_lacks "$registry" vardune
[ ! -e "$vst3/Vardune.vst3" ] || fail "Vardune.vst3 is still installed"

step "news view clears the badge"
wait_for_pixel 179 197 "$COLOUR_TEXT" "the Nouveau badge"
save_area plugins-view 224 10 612 390
click 60 197
wait_for_change plugins-view "the news view"
wait_for_not_pixel 179 197 "$COLOUR_TEXT" "the badge gone"
[ -s "$hub_home/.config/Quorvane/Hub/news.seen" ] || fail "news.seen was not written"
shot "11-news"

step "sign out with the panel open: the panel goes"
save_area news-view 224 10 612 390
click 100 125  # "Plugins"
wait_for_change news-view "the plug-ins view"
wait_for_pixel 250 360 "$COLOUR_TEXT" "the first card's button"
click 374 187
wait_for_pixel 560 320 "$COLOUR_LINE" "the panel's left edge"
click 100 651
wait_for_pixel 350 440 "$COLOUR_TEXT" "the sign-in form"
wait_for_pixel 620 440 "$COLOUR_TEXT" "the whole sign-in button, no panel over it"
is_not_pixel 560 320 "$COLOUR_LINE" || fail "the panel's edge is still drawn"
shot "12-signed-out"

step "quit with the cross"
quit_hub
echo "PASS: end-to-end ($lang)"
