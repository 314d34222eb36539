#!/usr/bin/env bash
# The window a restart hands the new run (QOR_RESTART_WINDOW, "X,Y,W,H") comes up on the screen
# and no larger than it, as a tool window restored from the layout file stays inside the
# program's window: on a 1280 x 720 screen, a window handed at (5000, 5000) comes up where it
# fits, its size kept, and one handed as 16384 x 16384 comes up the size of the screen.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
QOR_X_SCREEN=1280x720x24
own_x_server QOR_RESTART_WINDOW_ON_SCREEN_OWN_X "$0" "$@"
prepare_run_folder

comes_up() {  # HANDED X Y WIDTH HEIGHT
  export QOR_RESTART_WINDOW="$1"
  run_program
  unset QOR_RESTART_WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$X,$Y,$WIDTH,$HEIGHT" = "$2,$3,$4,$5" ] ||
    fail "handed $1, the window came up at ($X, $Y) as $WIDTH x $HEIGHT, not at ($2, $3) as $4 x $5"
  stop_program
}
comes_up 5000,5000,800,600 480 120 800 600
comes_up 0,0,16384,16384 0 0 1280 720
echo ok
