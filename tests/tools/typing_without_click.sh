#!/usr/bin/env bash
# Typing lands where the cursor or the focus frame is, with no click before it, in the running
# program as a user meets it (keys typed with xdotool, the file on disk read back):
# - development mode started on a scene that does not compile (an imported file, text/text.xap,
#   with an unknown property on line 15) opens the XAP editor on that line with the keys in the
#   text: End, BackSpace and a letter edit the line, Ctrl+S saves the edited text; after Escape
#   the keys are still the text's; F2 closes the editor and F2 opens it again, typed into at once;
# - Ctrl+O opens the media picker with the keys in its location field: a folder typed there and
#   Return show it, Down goes to its first file and Return opens it (the build has no playback,
#   which it says on standard error).
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_TYPING_WITHOUT_CLICK_OWN_X "$0" "$@"
prepare_run_folder
imported="$work/run/xboxfs/Q/Xips/text/text.xap"
sed -i '14a\    bogusField 1' "$imported"
[ "$(sed -n 15p "$imported")" = "    bogusField 1" ] || fail "the broken line is not line 15"
mkdir "$work/media"
: >"$work/media/song.mp3"

run_program --development --muted
await_lines 1 '\[XAP Editor\] text/text.xap: Parse error! Line 15: Unknown property: bogusField' ||
  fail "the editor did not open on the broken line"
# The editor's title bar (placed at 300,50) no longer in the colour of the window with the focus.
editor_gone() { ! editor_focused "$1"; }
await opened editor_focused || fail "the editor did not show"

# The file is saved whole through a temporary file renamed over it: a new inode each save.
inode() { stat -c %i "$imported"; }
saved_since() { [ "$(inode)" != "$1" ]; }
# Keys (KEYS, as xdotool's key takes them, then the letter TYPED), Ctrl+S, and line 15 of the
# saved file.
edit_and_save() {  # STEP EXPECTED-LINE KEYS TYPED
  local before
  before="$(inode)"
  [ -z "$3" ] || xdotool windowfocus --sync "$wid" key $3
  xdotool windowfocus --sync "$wid" type "$4"
  xdotool windowfocus --sync "$wid" key ctrl+s
  await_true saved_since "$before" || fail "$1: Ctrl+S saved nothing"
  [ "$(sed -n 15p "$imported")" = "$2" ] || fail "$1: line 15 of the saved file is '$(sed -n 15p "$imported")', not '$2'"
}
edit_and_save "opened on the error" "    bogusField 2" "End BackSpace" 2
edit_and_save "after Escape" "    bogusField 23" Escape 3
xdotool windowfocus --sync "$wid" key F2
await closed editor_gone || fail "F2 did not close the editor"
xdotool windowfocus --sync "$wid" key F2
await reopened editor_focused || fail "F2 did not open the editor again"
edit_and_save "opened again with F2" "    bogusField 234" "" 4

# The media picker, by keys alone. Its title bar (640 x 420, centred below the menu bar) with the
# focus.
picker_open() { mean_near "$1" 200 3 600 167 38 77 38 3; }
xdotool windowfocus --sync "$wid" key ctrl+o
await picker picker_open || fail "Ctrl+O opened no picker"
xdotool windowfocus --sync "$wid" type "$work/media"
xdotool windowfocus --sync "$wid" key Return Down Return
await_lines 1 '\[MediaPlayer\] Not available' || fail "song.mp3 was not opened from the picker by keys"
stop_program
echo ok
