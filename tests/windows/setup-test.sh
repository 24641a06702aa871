#!/usr/bin/env bash
# The Windows setup program under Wine, in a fresh prefix of its own: a silent install of an
# older version; an upgrade refused, with nothing replaced, while one of its files is held; an
# upgrade while that version's hub runs (asked to quit first); the files, shortcuts and each
# value of the uninstall entry; the installed hub driven through the smoke test from its
# installed place, and pellory-cli.exe list --json there; the setup's pages in the system's
# language, and cancelling; a silent uninstall that leaves the user's plug-ins, applications,
# installed.json and log; /D=, then an upgrade into another folder, which takes the program
# out of the older one and nothing else.
# Prints each step's wall time at the end.
#
#   setup-test.sh BUILD_WIN SETUP_EXE DEV_API WORK_DIR
#
# The older setup is made here from the same build, with version 0.0.1 and a Pellory.exe that
# differs (a byte added at its end), so that a replaced file can be told from a kept one.
set -euo pipefail

build_win="$1" setup="$2" server="$3" work="$4"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../e2e/e2e-lib.sh"

[ -n "${DISPLAY:-}" ] || { echo "SKIP: no DISPLAY (run under xvfb-run)"; exit 0; }

mkdir -p "$work"
work="$(cd "$work" && pwd)" build_win="$(cd "$build_win" && pwd)"   # Wine wants full paths
run="$work/run"
shots="$work/shots"
rm -rf "$run" "$shots"
mkdir -p "$run/home" "$shots"

export WINEPREFIX="$run/prefix" HOME="$run/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installers
unset QVZ_API QVZ_LANG LC_ALL LC_MESSAGES
export LANG=C.UTF-8

new_exe="$build_win/app/Pellory_artefacts/Release/Pellory.exe"
new_version="$(sed -n 's/^project(Pellory VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
old_version=0.0.1

install_dir='C:\Program Files\Quorvane\Pellory'
program_files="$WINEPREFIX/drive_c/Program Files"
installed="$program_files/Quorvane/Pellory"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pellory.lnk"
desktop="$WINEPREFIX/drive_c/users/Public/Desktop/Pellory.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# Each step's wall time, printed at the end.
step_started=0 timings=()
timed_step()
{
    end_step
    step_started=$(date +%s%3N)
    step "$1"
}
end_step()
{
    [ "$step_started" -eq 0 ] && return 0
    local took=$(( $(date +%s%3N) - step_started ))
    timings+=("$(printf '%6.1f s  %s' "$(awk -v ms="$took" 'BEGIN { print ms / 1000 }')" "$step_name")")
    step_started=0
}

# The Windows path Wine gives a file of this machine (its Z: drive).
windows_path() { printf 'Z:%s' "$(tr / '\\' <<<"$1")"; }

# One value of the uninstall entry, as `reg query` prints it ("" when it is missing).
reg_value()  # name
{
    wine reg query "$uninstall_key\\Pellory" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# The number of uninstall entries, in both registry views, that show Pellory.
pellory_entries()
{
    { wine reg query "$uninstall_key" /s 2>/dev/null
      wine reg query 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null; } |
        tr -d '\r' | grep -c '^ *DisplayName *REG_SZ *Pellory$' || true
}

run_setup()  # expected exit status, setup, arguments...
{
    local expected="$1" status=0; shift
    timeout "$(( $(stretched 120000) / 1000 ))" wine "$@" </dev/null >>"$run/setup.log" 2>&1 || status=$?
    [ "$status" -eq "$expected" ] || fail "$(basename "$1") $* ended with status $status, not $expected"
}

windows_hub_window()
{
    kill -0 "$hub_pid" 2>/dev/null || fail "the hub ended at start: $(cat "$run/old-hub.log")"
    wid="$(xdotool search --onlyvisible --name '^Pellory$' 2>/dev/null | head -n 1 || true)"
    [ -n "$wid" ]
}

setup_window()
{
    kill -0 "$setup_pid" 2>/dev/null || fail "the setup ended at start"
    wid="$(xdotool search --onlyvisible --name 'Pellory Setup|Installation|Instalación' 2>/dev/null | head -n 1 || true)"
    [ -n "$wid" ]
}

setup_exited() { ! kill -0 "$setup_pid" 2>/dev/null; }

leftovers() { find "$installed" -name '*.qvznew' -o -name '*.qvzold' 2>/dev/null | head -n 1; }

# The shortcut's target, as the link file holds it (Wine writes the path as plain text too).
links_to_hub() { [ -f "$1" ] && grep -aq 'Quorvane\\Pellory\\Pellory.exe' "$1"; }

timed_step "a fresh Wine prefix"
wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
start_server "$server" "$run/server.log"
trap 'cleanup; wineserver -k 2>/dev/null || true' EXIT

timed_step "an older setup, and a helper that holds a file"
old_exe="$run/old/Pellory.exe"
mkdir -p "$run/old"
cp "$new_exe" "$old_exe"
printf 'older' >>"$old_exe"    # past the image's end: still the same program
old_setup="$(bash "$root/scripts/make-windows-setup.sh" "$build_win" --version "$old_version" \
    --exe "$old_exe" --out "$run/old/Pellory-Setup-$old_version.exe" --fast)"
x86_64-w64-mingw32-gcc-posix -municode -O1 -o "$run/hold-file.exe" "$here/hold-file.c"

timed_step "silent install of version $old_version"
run_setup 0 "$old_setup" /S
[ "$(reg_value DisplayVersion)" = "$old_version" ] || fail "DisplayVersion is '$(reg_value DisplayVersion)'"
cmp -s "$old_exe" "$installed/Pellory.exe" || fail "the installed Pellory.exe is not the older one"

timed_step "an upgrade refused while the uninstaller is held: nothing replaced"
# The uninstaller is the last file placed: a setup that replaced as it went would have replaced
# Pellory.exe already.
release="$run/release"
wine "$run/hold-file.exe" "$install_dir\\Uninstall.exe" "$(windows_path "$release")" >"$run/hold.log" 2>&1 &
holder=$!
wait_for "the file held" grep -q '^held' "$run/hold.log"
run_setup 2 "$setup" /S
touch "$release"
wait "$holder" || fail "the holding helper failed: $(cat "$run/hold.log")"
cmp -s "$old_exe" "$installed/Pellory.exe" || fail "Pellory.exe was replaced by a refused upgrade"
[ "$(reg_value DisplayVersion)" = "$old_version" ] || fail "the refused upgrade changed DisplayVersion"
[ -z "$(leftovers)" ] || fail "the refused upgrade left $(leftovers)"

timed_step "silent upgrade to $new_version while version $old_version's hub runs"
QVZ_API="$base" QVZ_LANG=fr wine "$install_dir\\Pellory.exe" >"$run/old-hub.log" 2>&1 &
hub_pid=$!
wait_for "the older hub's window" windows_hub_window
run_setup 0 "$setup" /S /DESKTOP
WAIT_LIMIT=60 wait_for "the older hub to end" hub_exited
wait "$hub_pid" || fail "the older hub ended with a failure status when asked to quit"
hub_pid="" wid=""
cmp -s "$new_exe" "$installed/Pellory.exe" || fail "Pellory.exe is not the new one"
[ -z "$(leftovers)" ] || fail "the upgrade left $(leftovers)"
[ "$(pellory_entries)" -eq 1 ] || fail "$(pellory_entries) entries show Pellory in the uninstall list"

timed_step "files, shortcuts and the uninstall entry"
[ -f "$installed/Uninstall.exe" ] || fail "no Uninstall.exe"
links_to_hub "$start_menu" || fail "no Start-menu entry to Pellory.exe at $start_menu"
links_to_hub "$desktop" || fail "no desktop shortcut to Pellory.exe with /DESKTOP"
size_kib=$(( ($(du -sb "$installed" | cut -f1) + 1023) / 1024 ))
estimated=$(( $(reg_value EstimatedSize) ))
[ "$estimated" -ge $(( size_kib * 9 / 10 )) ] && [ "$estimated" -le $(( size_kib * 11 / 10 + 8 )) ] ||
    fail "EstimatedSize is $estimated KiB for $size_kib KiB of files"
while IFS='|' read -r name expected; do
    actual="$(reg_value "$name")"
    [ "$actual" = "$expected" ] || fail "$name is '$actual', not '$expected'"
done <<EOF
DisplayName|Pellory
DisplayVersion|$new_version
Publisher|Quorvane
DisplayIcon|$install_dir\\Pellory.exe,0
InstallLocation|$install_dir
UninstallString|"$install_dir\\Uninstall.exe"
QuietUninstallString|"$install_dir\\Uninstall.exe" /S
NoModify|0x1
NoRepair|0x1
EOF

timed_step "the installed hub through the smoke test"
bash "$here/smoke.sh" "$install_dir\\Pellory.exe" "$server" "$work/smoke" "$WINEPREFIX" ||
    fail "the smoke test of the installed hub failed"
user_dir="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)"
hub_files="$user_dir/AppData/Roaming/Quorvane/Hub"
[ -f "$hub_files/pellory.log" ] || fail "the installed hub wrote no log"

timed_step "pellory-cli.exe list --json from its installed place: one JSON document"
cli_exe="$install_dir\\pellory-cli.exe"
cli_limit="$(( $(stretched 60000) / 1000 ))"
printf '%s\n' "$DEMO_PASSWORD" | QVZ_API="$base" timeout "$cli_limit" \
    wine "$cli_exe" sign-in --email "$DEMO_EMAIL" --password-stdin >"$run/cli-sign-in.log" 2>&1 ||
    fail "pellory-cli.exe sign-in failed: $(cat "$run/cli-sign-in.log")"
QVZ_API="$base" timeout "$cli_limit" wine "$cli_exe" list --json </dev/null >"$run/list.json" 2>"$run/list.err" ||
    fail "pellory-cli.exe list --json failed: $(cat "$run/list.err")"
python3 - "$run/list.json" <<'PY' || fail "list --json did not print one JSON document of products: $(head -c 400 "$run/list.json")"
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    products = json.loads(f.read())["products"]   # the whole output, nothing before or after
assert products and all(isinstance(p, dict) and p.get("id") for p in products)
PY
QVZ_API="$base" timeout "$cli_limit" wine "$cli_exe" sign-out </dev/null >>"$run/cli-sign-in.log" 2>&1 ||
    fail "pellory-cli.exe sign-out failed"

timed_step "the setup's pages in the system's language; Cancel ends with status 1"
# Wine takes the user's locale from LANG, which needs the locale compiled (here, not system-wide;
# kept from one run to the next).
locales="$work/locales"
mkdir -p "$locales"
while IFS='|' read -r locale title; do
    [ "$locale" = C.UTF-8 ] || [ -f "$locales/$locale/LC_CTYPE" ] || localedef -i "${locale%.UTF-8}" -f UTF-8 "$locales/$locale" 2>/dev/null ||
        fail "localedef could not make $locale"
    LOCPATH="$locales" LANG="$locale" wine "$setup" </dev/null >>"$run/setup.log" 2>&1 &
    setup_pid=$!
    wid=""
    wait_for "the setup's window in $locale" setup_window
    [ "$(xdotool getwindowname "$wid")" = "$title" ] ||
        fail "the setup in $locale is titled '$(xdotool getwindowname "$wid")', not '$title'"
    shot "setup-$locale"
    # (Xvfb without a window manager makes xdotool complain about the focus: not a failure.)
    xdotool key --window "$wid" Escape 2>/dev/null
    sleep 0.5
    xdotool key Return 2>/dev/null    # "Yes" to the question whether to quit
    WAIT_LIMIT=20 wait_for "the cancelled setup to end" setup_exited
    status=0
    wait "$setup_pid" || status=$?
    [ "$status" -eq 1 ] || fail "the cancelled setup ($locale) ended with status $status, not 1"
done <<'EOF'
fr_FR.UTF-8|Installation de Pellory
de_DE.UTF-8|Installation von Pellory
es_ES.UTF-8|Instalación de Pellory
C.UTF-8|Pellory Setup
EOF
wid=""

timed_step "silent uninstall with the hub open: the program goes, the user's plug-ins, apps and records stay"
# What the hub installed for the user, as it leaves them (the hub's own log included).
kept_plugin="$program_files/Common Files/VST3/Kept.vst3/Contents/x86_64-win/Kept.vst3"
kept_app="$program_files/Quorvane/Kept App/Kept.exe"
mkdir -p "$(dirname "$kept_plugin")" "$(dirname "$kept_app")"
echo plug-in >"$kept_plugin"
echo app >"$kept_app"
printf '{"kept":{"version":"1.0.0","paths":["C:\\\\Program Files\\\\Common Files\\\\VST3\\\\Kept.vst3"]}}' \
    >"$hub_files/installed.json"
cp "$hub_files/installed.json" "$run/installed.json.before"
cp "$hub_files/pellory.log" "$run/pellory.log.before"

quiet="$(reg_value QuietUninstallString)"
uninstaller="$(sed -n 's/^"\([^"]*\)" .*/\1/p' <<<"$quiet")"
[ -n "$uninstaller" ] && [ "${quiet#\""$uninstaller"\" }" = /S ] || fail "cannot read '$quiet'"
QVZ_API="$base" QVZ_LANG=fr wine "$install_dir\\Pellory.exe" >"$run/old-hub.log" 2>&1 &
hub_pid=$!
wait_for "the hub's window" windows_hub_window
run_setup 0 "$uninstaller" /S
WAIT_LIMIT=60 wait_for "the hub to end, asked by the uninstaller" hub_exited
wait "$hub_pid" || fail "the hub ended with a failure status when asked to quit"
hub_pid="" wid=""
# The uninstaller runs on from a copy of itself, as on Windows: wait for its work.
gone() { [ ! -e "$installed" ] && [ -z "$(reg_value DisplayName)" ]; }
wait_for "the program folder and its entry gone" gone
timeout "$(( $(stretched 60000) / 1000 ))" wineserver -w || fail "Wine did not settle after the uninstall"
[ ! -e "$start_menu" ] || fail "the Start-menu entry is left"
[ ! -e "$desktop" ] || fail "the desktop shortcut is left"
[ "$(pellory_entries)" -eq 0 ] || fail "an uninstall entry is left"
[ -f "$kept_plugin" ] || fail "the uninstaller removed the user's plug-in"
[ -f "$kept_app" ] || fail "the uninstaller removed an application the hub installed"
cmp -s "$run/installed.json.before" "$hub_files/installed.json" || fail "installed.json changed"
# The hub open during the uninstall adds to its log; what was there stays.
head -c "$(stat -c %s "$run/pellory.log.before")" "$hub_files/pellory.log" 2>/dev/null |
    cmp -s - "$run/pellory.log.before" || fail "the hub's log is gone or rewritten"

timed_step "/D= installs elsewhere; that uninstall leaves nothing"
run_setup 0 "$setup" /S '/D=C:\Tools\Pellory'
elsewhere="$WINEPREFIX/drive_c/Tools/Pellory"
cmp -s "$new_exe" "$elsewhere/Pellory.exe" || fail "no Pellory.exe in C:\\Tools\\Pellory"
[ ! -e "$installed" ] || fail "/D= was not followed"
[ "$(reg_value InstallLocation)" = 'C:\Tools\Pellory' ] || fail "InstallLocation is '$(reg_value InstallLocation)'"
links_to_hub "$start_menu" && fail "the Start-menu entry points to the default folder"
grep -aq 'Tools\\Pellory\\Pellory.exe' "$start_menu" || fail "the Start-menu entry does not point to C:\\Tools\\Pellory"
[ ! -e "$desktop" ] || fail "a desktop shortcut without /DESKTOP"

timed_step "an upgrade with /D= to another folder: the old folder loses the program, nothing else"
echo "the user's" >"$elsewhere/notes.txt"
run_setup 0 "$setup" /S '/D=C:\Apps\Pellory'
moved="$WINEPREFIX/drive_c/Apps/Pellory"
cmp -s "$new_exe" "$moved/Pellory.exe" || fail "no Pellory.exe in C:\\Apps\\Pellory"
[ -f "$moved/pellory-cli.exe" ] && [ -f "$moved/Uninstall.exe" ] || fail "C:\\Apps\\Pellory lacks a program file"
left="$(cd "$elsewhere" && ls -A)"
[ "$left" = notes.txt ] || fail "C:\\Tools\\Pellory holds '$(tr '\n' ' ' <<<"$left")', not only the user's notes.txt"
[ "$(reg_value InstallLocation)" = 'C:\Apps\Pellory' ] || fail "InstallLocation is '$(reg_value InstallLocation)'"
[ "$(pellory_entries)" -eq 1 ] || fail "$(pellory_entries) entries show Pellory in the uninstall list"
grep -aq 'Apps\\Pellory\\Pellory.exe' "$start_menu" || fail "the Start-menu entry does not point to C:\\Apps\\Pellory"
[ ! -e "$desktop" ] || fail "a desktop shortcut without /DESKTOP"

run_setup 0 'C:\Apps\Pellory\Uninstall.exe' /S
gone_elsewhere() { [ ! -e "$moved" ] && [ -z "$(reg_value DisplayName)" ]; }
wait_for "C:\\Apps\\Pellory and its entry gone" gone_elsewhere
[ ! -e "$start_menu" ] || fail "the Start-menu entry is left"
[ -d "$WINEPREFIX/drive_c/Apps" ] || fail "the uninstaller removed the folder above its own"
[ -f "$elsewhere/notes.txt" ] || fail "the user's file in the older folder is gone"

end_step
echo "== step times"
printf '    %s\n' "${timings[@]}"
echo "PASS: Windows setup test ($(du -k "$setup" | cut -f1) KiB setup)"
