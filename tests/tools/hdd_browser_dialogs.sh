#!/usr/bin/env bash
# The hard-disk browser's Rename and Delete dialogs in the running program, as a user meets them
# (clicks and keys with xdotool, the image checked with hddtool after each step): Rename opens
# with the selected name selected, so the typed name replaces it, the second time as the first
# (a file renamed to first.txt and then to second.txt is called second.txt, not
# first.txtsecond.txt), and Return confirms the Delete dialog as it does the others, unless the
# arrow keys highlighted its Cancel: Right and Return delete nothing.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_HDD_DIALOGS_OWN_X "$0" "$@"
prepare_run_folder
image="$work/disk.qcow2"
hdd() { "$QOR_TOOLS_DIR/hddtool" "$@" 2>/dev/null; }
hdd create "$image" || fail "hddtool create"
hdd mkdir "$image" E: /UDATA || fail "hddtool mkdir"
echo "kept" >"$work/a.txt"
hdd put "$image" E: "$work/a.txt" /a.txt || fail "hddtool put a.txt"
hdd put "$image" E: "$work/a.txt" /zz.txt || fail "hddtool put zz.txt"
mkdir -p "$work/run/xboxfs/C/QOR Configs"
printf '[Desktop]\nQcowPath=%s\n' "$image" >"$work/run/xboxfs/C/QOR Configs/desktop.ini"
run_program

# The names in E:'s root, one a line.
names() { hdd ls "$image" E: / | awk '{ print $NF }' | sort | tr '\n' ' '; }
# Waits for the root to hold exactly these names.
names_are() { [ "$(names)" = "$1" ]; }
await_names() { await_true names_are "$1"; }  # EXPECTED (as names prints them)
# The window's title bar (placed at 40,40 the first time) in a focused window's colour.
browser_shown() { mean_near "$1" 300 3 400 47 38 77 38 3; }
# The row at height Y of the listing, selected: green.
row_selected() { green_at "$1" 200 6 300 "$2"; }
first_row_selected() { row_selected "$1" 222; }
second_row_selected() { row_selected "$1" 239; }
# A dialog below the action buttons (its region differs from the window without it).
dialog_open() {
  local changed
  changed="$(compare -metric AE -fuzz 4% "$work/listed.png[260x60+590+155]" "$work/$1.png[260x60+590+155]" \
    null: 2>&1 || true)"
  [ "${changed%% *}" -gt 300 ]
}
dialog_gone() { ! dialog_open "$1"; }

xdotool windowfocus --sync "$wid" key F5
await open browser_shown || fail "F5 did not open the window"
click 552 76
# The partition holding the saves (E:, fifth in the list) selected: the listing is there.
partition_selected() { green_at "$1" 150 6 120 204; }
await listed partition_selected || fail "the image's partitions were not listed"
grep -q "\[HDD Browser\] Opening: '$image'" "$work/run.err" || fail "the image was not opened"

rename_first_row() {  # NEW NAME, STEP
  click 320 225
  await "$2-row" first_row_selected || fail "$2: the first file's row was not selected"
  click 611 147
  # Drawn, the dialog's field has the keyboard.
  await "$2-dialog" dialog_open || fail "$2: Rename opened no dialog"
  xdotool type --delay 40 "$1"
  xdotool key Return
  await "$2-done" dialog_gone || fail "$2: the dialog stayed after Return"
}
rename_first_row first.txt first
await_names "UDATA first.txt zz.txt " || fail "the first rename: $(names)"
rename_first_row second.txt second
await_names "UDATA second.txt zz.txt " || fail "the second rename did not replace the name: $(names)"

# Delete, answered with Cancel highlighted (Right) and Return: nothing is deleted.
click 320 242
await victim second_row_selected || fail "zz.txt's row was not selected"
click 669 147
# The dialog opens where the click was: its text and buttons below the action buttons (which
# look otherwise once it is answered, whatever the answer), against the window before it opened.
asked() {
  local changed
  changed="$(compare -metric AE -fuzz 4% "$work/victim.png[200x30+670+165]" "$work/$1.png[200x30+670+165]" \
    null: 2>&1 || true)"
  [ "${changed%% *}" -gt 300 ]
}
answered() { ! asked "$1"; }
await cancel-dialog asked || fail "Delete opened no dialog"
xdotool key Right Return
await cancelled answered || fail "the Delete dialog stayed after Right and Return"
names_are "UDATA second.txt zz.txt " || fail "Return on the highlighted Cancel deleted: $(names)"

# Delete, confirmed with Return.
click 669 147
await delete-dialog dialog_open || fail "Delete opened no dialog"
xdotool key Return
await_names "UDATA second.txt " || fail "Return did not confirm the Delete dialog: $(names)"
await deleted dialog_gone || fail "the Delete dialog stayed"

stop_program
[ "$(hdd get "$image" E: /second.txt "$work/back.txt" && cat "$work/back.txt")" = "kept" ] ||
  fail "the renamed file lost its content"
echo ok
