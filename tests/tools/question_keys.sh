#!/usr/bin/env bash
# Return on what the keys highlighted in the running program, as a user meets it (clicks and keys
# with xdotool, screenshots read back, the files checked after each step):
# - the title maker's Delete, asked after a click: Right highlights "Cancel" and Return presses
#   it; the title stays in games.ini;
# - Settings (F4): Down from the checkbox the mouse used last highlights "Save All Settings" and
#   Return presses it: the desktop settings file is written;
# - the XAP editor's "Unsaved changes" at Ctrl+Q: Right highlights "Quit without Saving" and
#   Return presses it: the program ends with status 0 and the file keeps its bytes.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_QUESTION_KEYS_OWN_X "$0" "$@"
prepare_run_folder
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
configs="$work/run/xboxfs/C/QOR Configs"
mkdir -p "$configs"
rm -f "$configs/desktop.ini"
two_games >"$configs/games.ini"
cp "$configs/games.ini" "$work/games.ini"

# Whether a region (W H X Y) of two screenshots differs in more than 300 pixels.
differs() {  # BEFORE AFTER W H X Y
  local changed
  changed="$(compare -metric AE -fuzz 4% "$work/$1.png[$3x$4+$5+$6]" "$work/$2.png[$3x$4+$5+$6]" null: 2>&1 || true)"
  [ "${changed%% *}" -gt 300 ]
}

run_program --muted
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive"

# ---- The title maker's Delete: Cancel highlighted, Return ----
# Its title bar (placed at 20,20) in a focused window's colour.
title_maker_focused() { mean_near "$1" 300 3 400 27 38 77 38 3; }
keys F3
await maker title_maker_focused || fail "F3 did not open the title maker"
# "Beta Placeholder", the list's second row, clicked: the editor shows it with its red Delete.
click 100 197
delete_shown() { mean_near "$1" 14 8 532 307 128 26 26 12; }
await row delete_shown || fail "no Delete button for the selected title ($(mean row 14 8 532 307))"
click 569 311
# The question opens where the click was, over the editor's empty part (the region stays inside
# the window: the dashboard beside it moves all the time).
asked() { differs row "$1" 160 50 570 320; }
answered() { ! asked "$1"; }
await asked asked || fail "Delete asked nothing"
keys Right Return
await answered answered || fail "the question stayed after Right and Return"
[ "$(cat "$configs/games.ini")" = "$(cat "$work/games.ini")" ] ||
  fail "Return on the highlighted Cancel deleted the title: $(grep '^\[' "$configs/games.ini" | tr '\n' ' ')"
keys F3
await closed menu_bar_shown || fail "no frame after F3"

# ---- Settings: "Save All Settings" highlighted, Return ----
settings_focused() { mean_near "$1" 300 3 200 68 38 77 38 3; }
keys F4
await settings settings_focused || fail "F4 did not open Settings"
# "Mute Audio (Ctrl+M)" ticked and unticked: the mouse used it last.
click 77 251
click 77 251
new_pictures clicked 2 || fail "no frames after the clicks"
[ ! -e "$configs/desktop.ini" ] || fail "the settings were written before Return"
keys Down Return
await_true test -e "$configs/desktop.ini" || fail "Return on the highlighted \"Save All Settings\" wrote no settings"
stop_program

# ---- The XAP editor's question at Ctrl+Q: "Quit without Saving" highlighted, Return ----
scene="$work/run/xboxfs/Q/Xips/default/default.xap"
cp "$scene" "$work/scene.before"
run_program --development
await_lines 1 '^Shell: main menu$' || fail "development mode did not start the scene"
click 700 300
keys ctrl+End Return
xdotool type --delay 20 "# typed in the editor"
keys ctrl+q
await_lines 1 'Quit held back: the editor has changes that are not saved' || fail "Ctrl+Q did not ask"
# The question takes keys from its second frame on.
new_pictures asked 2 || fail "no frames after the question"
keys Right Return
ends_with_0 "Right and Return on the question"
cmp -s "$scene" "$work/scene.before" || fail "\"Quit without Saving\" highlighted, Return saved the file"
echo ok
