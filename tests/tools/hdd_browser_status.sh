#!/usr/bin/env bash
# A failure longer than the hard-disk browser's window is wide, in the running program as a user
# meets it: opening an image under a long path that does not exist puts "Failed to open: ..." in
# the status line, cut at the window's edge; the mouse moved onto it (with xdotool, as a pointer
# that is not a physical mouse moves: remote desktops, tablets) shows the whole text, wrapped, in
# a tooltip. Checked on screenshots.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_HDD_STATUS_OWN_X "$0" "$@"
start_program
missing="$work/a-folder-that-is-not-there/with-a-long-name-below-it/and-one-more-below-that/xbox_hdd.qcow2"

browser_shown() { mean_near "$1" 300 3 400 47 38 77 38 3; }
# Something new below the status line (where the lists stand once an image is open), against
# the screenshot taken with the failure shown and the mouse elsewhere.
below_changed() {  # NAME Y: a 500x12 band at height Y
  local changed
  changed="$(compare -metric AE -fuzz 4% "$work/failed.png[500x12+150+$2]" "$work/$1.png[500x12+150+$2]" \
    null: 2>&1 || true)"
  [ "${changed%% *}" -gt 150 ]
}
tooltip_shown() { below_changed "$1" 110 && below_changed "$1" 135; }
tooltip_gone() { ! below_changed "$1" 110; }
# The status line in the error colour (red above green and blue) at the window's right edge:
# the message runs to it.
failure_shown() { [ "$(count_near "$1" 80 10 670 92 255 115 102)" -gt 10 ]; }

xdotool windowfocus --sync "$wid" key F5
await open browser_shown || fail "F5 did not open the window"
# The click into the path field, the path and the click on "Open" go in as one sequence: the
# program takes them in order.
click 270 76
xdotool type --delay 10 "$missing"
click 552 76
await failed failure_shown || fail "no failure at the status line's end"
grep -qF "[HDD Browser] Failed to open: $missing - " "$work/run.err" || fail "the whole line is not on standard error"
xdotool mousemove --window "$wid" 120 97
await hovered tooltip_shown || fail "no tooltip with the whole failure under the status line"
failure_shown hovered || fail "the failure went"
# Away from it, the tooltip goes.
xdotool mousemove --window "$wid" 400 400
await away tooltip_gone || fail "the tooltip stayed with the mouse away"
stop_program
echo ok
