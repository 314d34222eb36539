#!/usr/bin/env bash
# Keys and the mouse in the tool windows of the running program, as a user meets them (keys typed
# and clicks made with xdotool): with the title maker opened (F3) and clicked into, Down moves
# through the title maker and leaves the shell's main menu where it is; a click into the
# dashboard's picture gives the keys back and Down moves the menu. Then, in a second run with the
# shell's screen saver set to come on after 20 seconds, the XAP editor (F2) is typed into for
# longer than that: the screen saver stays off while the typing goes on and comes on once it has
# stopped. What the shell does is read from what it says on standard error ("Shell: item 1",
# "Shell: screen saver on"). The first run keeps the screen saver an hour away: on a loaded
# machine its steps can take longer than 20 seconds, and a first key after the curtain fell only
# lifts it.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_TOOL_INPUT_OWN_X "$0" "$@"
prepare_run_folder
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
run_program --muted
xdotool windowmove --sync "$wid" 0 0
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive"

# The title maker's title bar (placed at 20,20): the colour of a window with the focus,
# (0.15, 0.30, 0.15).
title_maker_focused() { mean_near "$1" 300 3 400 27 38 77 38 3; }
# Holds Down for a second or two and a few frames (the controller polls 20 times a second),
# then lets go and waits a few frames more: a move would have been said by then.
hold_down() {
  xdotool windowfocus --sync "$wid" keydown Down
  new_pictures_over held 3 2 || { xdotool keyup Down; fail "the window stopped drawing"; }
  xdotool keyup Down
  new_pictures released 3 || fail "the window stopped drawing"
}

xdotool windowfocus --sync "$wid" key F3
await opened title_maker_focused || fail "F3 did not open the title maker with the focus ($(mean opened 300 3 400 27))"
click 500 30  # taken before the key below: the program keeps their order
moves="$(lines '^Shell: item [0-9]+$')"
hold_down
[ "$(lines '^Shell: item [0-9]+$')" -eq "$moves" ] || fail "Down in the title maker moved the shell's menu as well"

# A click into the picture, right of the title maker: the keys are the dashboard's again.
xdotool mousemove --window "$wid" 1100 400 click 1
title_maker_unfocused() { ! title_maker_focused "$1"; }
await released title_maker_unfocused || fail "the title maker kept the focus after a click beside it"
xdotool windowfocus --sync "$wid" keydown Down
await_lines $((moves + 1)) '^Shell: item [0-9]+$' || { xdotool keyup Down; fail "Down did not move the menu after the click"; }
xdotool keyup Down
stop_program

# The editor, clicked into and typed into for longer than the screen saver's delay. Should the
# curtain fall before the typing starts, the first key lifts it, and the count below starts
# after that key.
delay=20
printf '[ScreenSaver]\nDelay=%d\n' "$delay" >"$settings"
run_program --muted
xdotool windowmove --sync "$wid" 0 0
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive in the second run"
xdotool windowfocus --sync "$wid" key F2
await editor editor_focused || fail "F2 did not open the editor ($(mean editor 300 3 500 57))"
click 700 400
xdotool type --delay 20 "# "
started=$SECONDS
on="$(lines '^Shell: screen saver on$')"
# A key a second for one and a half times the delay: the time between keys is what is tested.
while [ $((SECONDS - started)) -lt $((delay * 3 / 2)) ]; do
  xdotool type --delay 20 "x"
  sleep 1
done
[ "$(lines '^Shell: screen saver on$')" -eq "$on" ] ||
  fail "the screen saver came on while the editor was typed into for $((SECONDS - started)) s (delay $delay s)"
stopped=$SECONDS
await_lines $((on + 1)) '^Shell: screen saver on$' || fail "the screen saver did not come on after the typing stopped"
# The last key restarted the delay: had the typing only held the screen saver off, it would come
# on at once. The delay counts on the clock of the frame that saw the key, which on a loaded
# machine can lag it by seconds (a frame takes that long there), so half the delay is asked for.
[ $((SECONDS - stopped)) -ge $((delay / 2)) ] || fail "the screen saver came on $((SECONDS - stopped)) s after the typing stopped"
stop_program
echo ok
