#!/usr/bin/env bash
# Runs the end-to-end test in French, English and German under Xvfb and copies its screenshots
# into docs/screenshots, where the README shows them. The hub runs with its home seen as
# /home/demo (a private mount namespace), so no developer's folder appears in the footer.
# Then paints a sheet of product artworks and the two signed-out forms into
# docs/screenshots/components, for a person to look at.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELLORY_BUILD_DIR:-$here/build}"

bash "$here/scripts/build.sh"
(cd "$build" && xvfb-run -a -s "-screen 0 1280x800x24" ctest -L e2e --output-on-failure)

for lang in fr en de; do
    mkdir -p "$here/docs/screenshots/$lang"
    for shot in 01-sign-in 02-sign-in-error 03-plugins 04-detail-panel 05b-search 07-ensemble-installed 08-updates 08b-update-all 09-installing 10b-damaged 11-news; do
        cp "$build/e2e/shots-$lang/$shot.png" "$here/docs/screenshots/$lang/$shot.png"
    done
done

for lang in fr en; do
    cp "$build/e2e/shots-quit-question-$lang/02-quit-question.png" "$here/docs/screenshots/$lang/12-quit-question.png"
done

# The pictures program runs in a sandboxed home, as the tests do.
unset QVZ_API QVZ_LANG
scratch="$build/test-scratch"
mkdir -p "$scratch/home" "$scratch/tmp"
HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_DATA_HOME="$scratch/home/.local/share" \
    DBUS_SESSION_BUS_ADDRESS="" \
    xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/pellory_ui_pictures" screenshots "$here/docs/screenshots/components"
