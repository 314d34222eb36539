#!/usr/bin/env bash
# The title maker in the running program, as a user meets it: F3 (typed with xdotool) opens the
# "QOR Title Maker" window listing the library of games.ini (a title with a launch command in
# green, one without in grey), and F3 closes it again. Each step is checked on a screenshot.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_TITLE_MAKER_OWN_X "$0" "$@"
start_program
# The window reads the library when it opens.
configs="$work/run/xboxfs/C/QOR Configs"
mkdir -p "$configs"
two_games >"$configs/games.ini"

# The window's title bar (placed at 20,20 the first time): away from its text, the title colour
# of a focused window, (0.15, 0.30, 0.15).
title_bar_shown() {
  read -r r g b <<<"$(mean "$1" 300 3 400 27)"
  [ $((r - 38)) -le 3 ] && [ $((38 - r)) -le 3 ] && [ $((g - 77)) -le 3 ] && [ $((77 - g)) -le 3 ] &&
    [ $((b - 38)) -le 3 ] && [ $((38 - b)) -le 3 ]
}
title_bar_gone() { ! title_bar_shown "$1"; }
# The list's first row (left, below the filter line) is in the launchable green (0.4, 1, 0.4);
# the second, without a launch command, is not.
green_row_shown() { [ "$(count_near "$1" 250 14 30 176 102 255 102)" -gt 20 ]; }
second_row_green() { [ "$(count_near "$1" 250 14 30 193 102 255 102)" -gt 0 ]; }

await closed0 menu_bar_shown || fail "no frame with the menu bar before F3"
title_bar_shown closed0 && fail "the window shows before F3"
xdotool windowfocus --sync "$wid" key F3
await open title_bar_shown || fail "F3 did not open the window (title bar colour: $(mean open 300 3 400 27))"
ok_listed=0
await listed green_row_shown && ok_listed=1
# QOR_TITLE_MAKER_SHOT keeps the screenshot of the open window (for a look at it).
[ -n "${QOR_TITLE_MAKER_SHOT:-}" ] && cp "$work/listed.png" "$QOR_TITLE_MAKER_SHOT"
[ "$ok_listed" = 1 ] || fail "no green row in the list ($(count_near listed 250 14 30 176 102 255 102) green pixels)"
second_row_green listed && fail "the title without a launch command is listed in green"
grep -q "Loaded 2 virtual games from games.ini" "$work/run.out" || fail "games.ini was not read"

xdotool windowfocus --sync "$wid" key F3
await closed1 title_bar_gone || fail "F3 did not close the window"
stop_program
echo ok
