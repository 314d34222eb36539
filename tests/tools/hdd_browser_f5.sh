#!/usr/bin/env bash
# The hard-disk browser in the running program, as a user meets it: F5 (typed with xdotool)
# opens the "Xbox HDD Browser" window, a typed image path and a click on "Open" list the image's
# partitions with the one holding the saves selected, "New Dir" with a name typed and Escape
# makes nothing, again with Return makes the directory (of that name alone: the dismissed
# dialog's text is gone), and F5 closes the window again. Each step is checked on a screenshot,
# the image with hddtool at the end.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_HDD_BROWSER_OWN_X "$0" "$@"
start_program
image="$work/disk.qcow2"
"$QOR_TOOLS_DIR/hddtool" create "$image" 2>/dev/null || fail "hddtool create"
"$QOR_TOOLS_DIR/hddtool" mkdir "$image" E: /UDATA 2>/dev/null || fail "hddtool mkdir"

# The window's title bar (placed at 40,40 the first time): away from its text, the title colour
# of a focused window, (0.15, 0.30, 0.15).
title_bar_shown() { mean_near "$1" 300 3 400 47 38 77 38 3; }

title_bar_gone() { ! title_bar_shown "$1"; }

await closed0 menu_bar_shown || fail "no frame with the menu bar before F5"
title_bar_shown closed0 && fail "the window shows before F5"
xdotool windowfocus --sync "$wid" key F5
await open title_bar_shown || fail "F5 did not open the window (title bar colour: $(mean open 300 3 400 47))"

# The image path into the field, then "Open".
click 270 76
xdotool type --delay 10 "$image"
click 552 76
# The selected partition row (E:, the one with UDATA, fifth in the list) is highlighted green.
row_selected() { green_at "$1" 150 6 120 204; }
await opened row_selected || fail "no selected partition row (colour $(mean opened 150 6 120 204))"
grep -q "\[HDD Browser\] Opening: '$image'" "$work/run.err" || fail "the image was not opened"
read -r r0 g0 b0 <<<"$(mean open 150 6 120 204)"
[ "$g0" -le $((r0 + 15)) ] || fail "the partition row's place was green before the image opened"
grep -q "^QcowPath=$image\$" "$work/run/xboxfs/C/QOR Configs/desktop.ini" || fail "QcowPath not saved"

# "New Dir" (its dialog opens below the button): a name typed, then Escape; again, then Return.
rows_below() { count_near "$1" 300 16 262 216 255 255 255; }
shot before
# The dialog drawn below the button: keys typed before it is there (a loaded machine draws
# slowly) would go elsewhere; drawn, its field has the keyboard.
dialog_open() {
  local changed
  changed="$(compare -metric AE -fuzz 4% "$work/before.png[300x100+420+160]" "$work/$1.png[300x100+420+160]" \
    null: 2>&1 || true)"
  [ "${changed%% *}" -gt 300 ]
}
dialog_gone() { ! dialog_open "$1"; }
click 550 147
await dialog1 dialog_open || fail "New Dir opened no dialog"
xdotool type --delay 20 SAVES
xdotool key Escape
# Gone before the next click, or the wait below would see the first dialog still there.
await escaped dialog_gone || fail "Escape did not close the New Dir dialog"
click 550 147
await dialog2 dialog_open || fail "New Dir opened no dialog the second time"
xdotool type --delay 20 SAVES
xdotool key Return
# A second row of names below UDATA's.
second_row() { [ "$(rows_below "$1")" -gt 20 ]; }
await made second_row || fail "no second directory listed after Return"
[ "$(rows_below before)" -le 20 ] || fail "a second row was there before"

xdotool windowfocus --sync "$wid" key F5
await closed1 title_bar_gone || fail "F5 did not close the window"

stop_program
listing="$("$QOR_TOOLS_DIR/hddtool" ls "$image" E: / 2>/dev/null)"
grep -q ' SAVES$' <<<"$listing" || fail "no SAVES on the image: $listing"
[ "$(grep -c '^d' <<<"$listing")" -eq 2 ] || fail "Escape made a directory, or the name was doubled: $listing"
echo ok
