#!/usr/bin/env bash
# A restart from development mode in the running program, as a user meets it: started with
# --development, File > "Restart Dashboard" (clicked with xdotool) re-runs the program with
# "--preview" added, and the new run is in development mode again (its window's title says so
# and the XAP editor is open), under the program's own name in ps.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_RESTART_MODE_OWN_X "$0" "$@"
prepare_run_folder
# The sample's screen saver would dim the picture under the menu while the test waits.
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"

runs() { grep -ac 'InitApp() succeeded' "$work/dev.out" 2>/dev/null || true; }
await_runs() {  # COUNT
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until [ "$(runs)" -ge "$1" ]; do
    [ "$SECONDS" -lt "$end" ] || fail "no run number $1"
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    sleep 0.1
  done
}

launch_program dev --development
await_runs 1
await first editor_shown_any || fail "development mode did not open the editor"
[ "$(xdotool getwindowname "$wid")" = "QOR Desktop - Development Mode" ] || fail "the first run is not in development mode"

# File > "Restart Dashboard": the menu opens below "File" (its rows differ from what was there).
menu_open() {
  local changed
  changed="$(compare -metric AE -fuzz 4% "$work/first.png[200x70+4+22]" "$work/$1.png[200x70+4+22]" null: 2>&1 || true)"
  [ "${changed%% *}" -gt 1500 ]
}
xdotool mousemove --window "$wid" 25 9 click 1
await menu menu_open || fail "the File menu did not open"
xdotool mousemove --window "$wid" 70 50 click 1
await_runs 2
grep -q '^\[Desktop\] Restarting preview\.\.\.$' "$work/dev.out" || fail "no restart line"
tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- '--development --preview $' ||
  fail "the new run's arguments: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
wid="$(xdotool search --sync --name '^QOR Desktop' | head -n 1)"
[ "$(xdotool getwindowname "$wid")" = "QOR Desktop - Development Mode" ] ||
  fail "the new run is not in development mode: \"$(xdotool getwindowname "$wid")\""
await second editor_shown_any || fail "the new run has no XAP editor"
[ "$(ps -o comm= -p "$pid")" = "qor-desktop" ] || fail "the new run is called \"$(ps -o comm= -p "$pid")\" in ps"
stop_program
echo ok
