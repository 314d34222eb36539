#!/usr/bin/env bash
# The start-up chooser's window in the running program, as a user meets it:
# - Ctrl+Q ends the program there with status 0, as it does everywhere else, on the main screen
#   and on "Dashboard Mode Could Not Start";
# - after a click on "Development Mode", Escape leads back to a main screen whose "Dashboard
#   Mode" has the focus: Return starts the dashboard;
# - a window made 800 x 600 while the chooser asks shows the dashboard filling it: its title
#   along the top, centred, and its clock in the lower right corner;
# - with line 40 of Q/Xips/default.xap broken (the start-up class dashboard mode loads; the
#   extracted copy in Q/Xips/default/ still compiles), "Development Mode" on the failure screen
#   opens the XAP editor on Q/Xips/default.xap at line 40 with the error.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_CHOOSER_WINDOW_OWN_X "$0" "$@"
prepare_run_folder
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
startup="$work/run/xboxfs/Q/Xips/default.xap"
cp "$startup" "$work/startup.xap"

failure_said() { await_lines 1 '^\[InitApp\] The start-up class did not compile: Q:\\Xips\\default\.xap, line 40: '; }

# Ctrl+Q on the chooser's main screen.
launch_program run
await asks chooser_shown || fail "no chooser (button colour: $(mean asks 300 20 490 258))"
xdotool windowfocus --sync "$wid" key ctrl+q
ends_with_0 "Ctrl+Q at the chooser"

# A click on "Development Mode", Escape, then Return: the main screen's first button has the focus
# again, however the screen was reached.
launch_program run
await asks chooser_shown || fail "no chooser"
click 640 330
await development development_screen_shown || fail "the click did not lead to the development screen"
xdotool windowfocus --sync "$wid" key Escape
await back chooser_shown || fail "Escape did not lead back to the main screen"
xdotool windowfocus --sync "$wid" key Return
await_true grep -q 'InitApp() succeeded' "$work/run.out" || fail "Return after a click and Escape did not start the dashboard"
stop_program

# The window made 800 x 600 at the chooser, then "Dashboard Mode" (focused: Return takes it).
launch_program run
await asks chooser_shown || fail "no chooser"
xdotool windowsize --sync "$wid" 800 600
# The chooser centred in the smaller window: its first button 110 pixels higher and 240 further left.
small_chooser_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 300 20 250 198)"
  [ "$g" -gt $((r + 30)) ] && [ "$g" -gt $((b + 30)) ]
}
await small small_chooser_shown || fail "the chooser did not follow the window to 800 x 600"
xdotool windowfocus --sync "$wid" key Return
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive"
new_pictures menu 2 || fail "no frames after the main menu arrived"
# A view of 800 x 600: the title (the sample's XBOXgreen) in the band 50 to 121 pixels from the
# top, within 204 pixels of the middle; the two-column line and the clock (NavType orange)
# in the lower right quarter.
filled() {
  local title clock
  title="$(count_near "$1" 440 80 180 45 250 210 120)"
  clock="$(count_near "$1" 320 110 480 490 200 90 20)"
  why="$title title pixels, $clock clock pixels"
  [ "$title" -gt 1500 ] && [ "$clock" -gt 800 ]
}
await sized filled || fail "the dashboard does not fill the 800 x 600 window: $why"
stop_program

# Line 40 of the start-up class broken: dashboard mode cannot start; Ctrl+Q on its failure screen.
sed '40s/.*/    ticks = = 1;/' "$work/startup.xap" >"$startup"
launch_program run
await asks chooser_shown || fail "no chooser"
xdotool windowfocus --sync "$wid" key Return
failure_said || fail "dashboard mode did not fail on line 40"
xdotool windowfocus --sync "$wid" key ctrl+q
ends_with_0 "Ctrl+Q on the failure screen"

# "Development Mode" there (focused: Return takes it) opens the broken file at its line.
launch_program run
await asks chooser_shown || fail "no chooser"
xdotool windowfocus --sync "$wid" key Return
failure_said || fail "dashboard mode did not fail on line 40"
xdotool windowfocus --sync "$wid" key Return
await_lines 1 '^\[XAP Editor\] default\.xap: Parse error! Line 40: ' ||
  fail "the XAP editor did not open Q/Xips/default.xap at line 40: $(grep -a 'XAP Editor' "$work/run.err" | tail -n 3)"
[ "$(xdotool getwindowname "$wid")" = "QOR Desktop - Development Mode" ] || fail "not in development mode"
stop_program
echo ok
