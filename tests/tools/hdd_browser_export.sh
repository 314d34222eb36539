#!/usr/bin/env bash
# The hard-disk browser's Export onto a desktop file that exists, in the running program as a
# user meets it (clicks and keys with xdotool, the files checked after each step): the first
# Export asks for the folder (the picker starts where the program was started) and writes the
# file; once the user has changed that file, Export asks before it is replaced: Escape leaves
# it, Return keeps both (the export goes to "save (2).txt"), "Replace" replaces it.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_HDD_EXPORT_OWN_X "$0" "$@"
prepare_run_folder
image="$work/disk.qcow2"
out="$work/export"
mkdir -p "$out"
hdd() { "$QOR_TOOLS_DIR/hddtool" "$@" 2>/dev/null; }
hdd create "$image" || fail "hddtool create"
hdd mkdir "$image" E: /UDATA || fail "hddtool mkdir"
echo "from the image" >"$work/save.txt"
hdd put "$image" E: "$work/save.txt" /save.txt || fail "hddtool put"
mkdir -p "$work/run/xboxfs/C/QOR Configs"
printf '[Desktop]\nQcowPath=%s\n' "$image" >"$work/run/xboxfs/C/QOR Configs/desktop.ini"
# Started in the export folder: the folder picker opens there.
cd "$out"
run_program
cd - >/dev/null

browser_shown() { mean_near "$1" 300 3 400 47 38 77 38 3; }
partition_selected() { green_at "$1" 150 6 120 204; }
row_selected() { green_at "$1" 200 6 300 222; }
# The folder picker and the question, each by its title bar (focused: (0.15, 0.30, 0.15)); the
# picker is centred at 640x420, the question in the middle of the window below the menu bar.
picker_shown() { mean_near "$1" 300 4 550 162 38 77 38 3; }
picker_gone() { ! picker_shown "$1"; }
question_shown() { mean_near "$1" 300 4 550 329 38 77 38 3; }
question_gone() { ! question_shown "$1"; }
files() { (cd "$out" && ls | tr '\n' ' '); }

xdotool windowfocus --sync "$wid" key F5
await open browser_shown || fail "F5 did not open the window"
click 552 76
await listed partition_selected || fail "the image's partitions were not listed"
click 320 225
await selected row_selected || fail "save.txt's row was not selected"

# The first export asks for the folder, which the picker shows first; "Select" takes it (the
# picker drawn takes the click).
click 288 147
await picker picker_shown || fail "Export opened no folder picker"
click 868 561
await_text "$out/save.txt" "from the image" || fail "the first export wrote nothing: $(files)"
await exported picker_gone || fail "the picker stayed"

# The user changes the exported file; Export now asks first.
echo "changed by the user" >"$out/save.txt"
ask() {  # STEP: the question drawn takes the next key or click
  click 288 147
  await "$1" question_shown || {
    [ "$(cat "$out/save.txt")" = "changed by the user" ] || fail "$1: the changed file was replaced without asking"
    fail "$1: Export asked nothing"
  }
}
ask escape
xdotool key Escape
await escaped question_gone || fail "Escape did not close the question"
[ "$(cat "$out/save.txt")" = "changed by the user" ] || fail "Escape: the changed file was replaced"
[ "$(files)" = "save.txt " ] || fail "Escape wrote something: $(files)"

ask keep
xdotool key Return
await_text "$out/save (2).txt" "from the image" || fail "Return did not keep both: $(files)"
[ "$(cat "$out/save.txt")" = "changed by the user" ] || fail "keep both: the changed file was replaced"
await kept question_gone || fail "the question stayed after Return"

# "Replace", the question's second button. The question is as wide as its longest line, which
# may be the one naming the file, as long as the temporary folder's path makes it: the button is
# found from the question's left edge.
ask replace
left="$(first_near replace 330 38 77 38)"
[ -n "$left" ] || fail "no left edge of the question's title bar"
click $((left + 114)) 395
await_text "$out/save.txt" "from the image" || fail "\"Replace\" did not replace the file: $(files)"
[ "$(files)" = "save (2).txt save.txt " ] || fail "Replace wrote another file: $(files)"
await replaced question_gone || fail "the question stayed after Replace"
stop_program
echo ok
