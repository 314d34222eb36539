#!/usr/bin/env bash
# A restart keeps the window and the folder the user started in, in the running program as a
# user meets it: started from a folder of the user's, its window made 1000 x 700 and moved to
# (60, 10), Ctrl+R brings the new run up in a window of that size at that place, and its media
# picker (Ctrl+O) opens in the same folder as before the restart (the pickers' first folder is the
# one the program was started in; its path heads the picker).
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_RESTART_WINDOW_OWN_X "$0" "$@"
prepare_run_folder
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
home="$work/home"
mkdir -p "$home/music"

runs() { grep -ac 'InitApp() succeeded' "$work/run.out" 2>/dev/null || true; }
await_runs() {  # COUNT
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until [ "$(runs)" -ge "$1" ]; do
    [ "$SECONDS" -lt "$end" ] || fail "no run number $1"
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    sleep 0.1
  done
}
: >"$work/run.out"
: >"$work/run.err"
(cd "$home" && exec "$work/run/qor-desktop" --dashboard) >"$work/run.out" 2>"$work/run.err" &
pid=$!
await_runs 1
wid="$(xdotool search --sync --name '^QOR Desktop' | head -n 1)"
xdotool windowsize --sync "$wid" 1000 700
# Wholly on the 1280 x 720 screen: a window sticking out of it comes back moved onto it.
xdotool windowmove --sync "$wid" 60 10

# The picker (640 x 420, centred below the menu bar) with the focus: its title bar in the focused
# colour; the folder's path in the field below it.
picker_open() { mean_near "$1" 200 3 600 155 38 77 38 3; }
location() {  # NAME: the path's field, cut out of a screenshot
  convert "$work/$1.png" -crop 600x15+190+179 +repage "$work/$1-location.png"
}
xdotool windowfocus --sync "$wid" key ctrl+o
await before picker_open || fail "Ctrl+O opened no picker"
location before
xdotool key Escape

xdotool key ctrl+r
await_runs 2
grep -q '^\[Desktop\] Restarting preview\.\.\.$' "$work/run.out" || fail "no restart line"
wid="$(xdotool search --sync --name '^QOR Desktop' | head -n 1)"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" -eq 1000 ] && [ "$HEIGHT" -eq 700 ] || fail "the new run's window is $WIDTH x $HEIGHT, not 1000 x 700"
[ "$X" -eq 60 ] && [ "$Y" -eq 10 ] || fail "the new run's window is at ($X, $Y), not (60, 10)"

xdotool windowfocus --sync "$wid" key ctrl+o
await after picker_open || fail "Ctrl+O opened no picker after the restart"
location after
# The field has the keys, its path selected: the text cursor after the path blinks, a line of 11
# pixels that one picture may show and the other not. Another folder's path differs in far more.
changed="$(compare -metric AE "$work/before-location.png" "$work/after-location.png" null: 2>&1 || true)"
[ "${changed%% *}" -le 20 ] || fail "the picker opened in another folder after the restart ($changed pixels differ)"
stop_program
echo ok
