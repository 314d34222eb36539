#!/usr/bin/env bash
# The start-up chooser in the running program, as a user meets it: started without a start-up
# mode the program shows the chooser (and nothing of the dashboard yet); a click on "Dashboard
# Mode" (xdotool) starts the dashboard and its scene shows. With "Remember my choice" ticked the
# choice is saved and the next start goes straight to the dashboard. SIGTERM during the chooser
# and QOR_EXIT_AFTER_FRAMES end the program with status 0 without starting the dashboard.
# In the dashboard F4 opens the Settings window and F10 hides the menu bar. Each step is checked
# on a screenshot.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_CHOOSER_OWN_X "$0" "$@"
prepare_run_folder
settings="$work/run/xboxfs/C/QOR Configs/desktop.ini"

# The sample scene's night sky in the upper right: blue well above red and green.
scene_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 200 60 1000 100)"
  [ "$b" -gt $((r + 40)) ] && [ "$b" -gt $((g + 40)) ]
}
# The check mark of "Remember my choice" (its box is centred below the buttons): light green.
remember_ticked() { [ "$(count_near "$1" 40 30 530 368 102 255 102)" -gt 5 ]; }
start() { launch_program "$1"; }  # NAME: the program without arguments
wait_for_main_loop() {
  for _ in $(seq 600); do
    grep -q 'InitApp() succeeded' "$work/$1.out" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

# 1. No start-up mode: the chooser asks; "Dashboard Mode" starts the dashboard.
start ask
await ask chooser_shown || fail "no chooser (button colour: $(mean ask 300 20 490 258))"
grep -q 'InitApp() succeeded' "$work/ask.out" && fail "the dashboard started before a choice"
scene_shown ask && fail "the scene shows behind the chooser"
grep -q 'Waiting at the start-up chooser' "$work/ask.err" && fail "a chooser on a display said that nobody sees it"
click 640 268
wait_for_main_loop ask || fail "the dashboard did not start after the click"
await scene scene_shown || fail "no scene after the click (sky colour: $(mean scene 200 60 1000 100))"
chooser_shown scene && fail "the chooser still shows"
[ ! -e "$settings" ] || fail "a choice not to be remembered was saved"
# The menu bar along the top (grey), the Settings window's title bar (placed at 60,60 the first
# time) with F4, the menu bar gone with F10.
near() {  # NAME W H X Y R G B: the rectangle's mean colour within 3 of R G B
  local r g b
  read -r r g b <<<"$(mean "$1" "$2" "$3" "$4" "$5")"
  [ $((r - $6)) -le 3 ] && [ $(($6 - r)) -le 3 ] && [ $((g - $7)) -le 3 ] && [ $(($7 - g)) -le 3 ] &&
    [ $((b - $8)) -le 3 ] && [ $(($8 - b)) -le 3 ]
}
menu_bar_shown() { near "$1" 800 12 400 3 36 36 36; }
menu_bar_gone() { ! menu_bar_shown "$1"; }
settings_shown() { near "$1" 300 3 200 66 38 77 38; }
menu_bar_shown scene || fail "no menu bar (colour: $(mean scene 800 12 400 3))"
settings_shown scene && fail "the Settings window shows before F4"
xdotool windowfocus --sync "$wid" key F4
await settings settings_shown || fail "F4 did not open Settings (title bar colour: $(mean settings 300 3 200 66))"
xdotool windowfocus --sync "$wid" key F10
await nobar menu_bar_gone || fail "F10 did not hide the menu bar"
stop_program

# 2. "Remember my choice", then "Dashboard Mode": saved, and the next start does not ask.
start remember
await remember chooser_shown || fail "no chooser on the second start"
remember_ticked remember && fail "Remember my choice is ticked before the click"
click 549 383
# Both clicks within one frame would leave only the second: the tick shows first.
await ticked remember_ticked || fail "the click did not tick Remember my choice"
click 640 268
wait_for_main_loop remember || fail "the dashboard did not start after the remembered click"
grep -qx 'StartupMode=dashboard' "$settings" || fail "the choice was not saved: $(cat "$settings" 2>/dev/null)"
stop_program
start remembered
wait_for_main_loop remembered || fail "the remembered choice did not start the dashboard by itself"
await remembered scene_shown || fail "no scene on the remembered start"
stop_program

# 3. Ending the program while the chooser asks: status 0, no dashboard.
rm -f "$settings"
start term
await term chooser_shown || fail "no chooser before SIGTERM"
stop_program
grep -q 'InitApp' "$work/term.out" && fail "SIGTERM during the chooser started the dashboard"
set +e
QOR_EXIT_AFTER_FRAMES=5 "$work/run/qor-desktop" >"$work/frames.out" 2>"$work/frames.err"
status=$?
set -e
[ "$status" -eq 0 ] || fail "QOR_EXIT_AFTER_FRAMES in the chooser ended with status $status"
grep -q 'InitApp' "$work/frames.out" && fail "QOR_EXIT_AFTER_FRAMES in the chooser started the dashboard"
echo ok
