#!/usr/bin/env bash
# Nothing typed into the XAP editor is lost and a broken scene file never locks the user out, in
# the running program as a user meets it (keys typed with xdotool, screenshots read back):
# 1. Development mode: a line typed into the editor, then Ctrl+Q: the program stays and asks.
#    SIGTERM then ends it with status 0 and the typed text kept in "default.xap.unsaved" beside
#    the file, with a line saying where. Started again, the editor offers the kept text: Return
#    restores it, Ctrl+Q asks again, and Return ("Save and Quit") saves it and quits. Ctrl+C
#    twice in a row (two SIGINTs back to back) ends it, the text kept all the same.
# 2. An imported file that does not compile (text/text.xap with an unknown property): dashboard
#    mode ends and names the file, the line and --development; development mode comes up with
#    the editor on that file at the error's line; the line deleted with keys and Ctrl+R build
#    the scene. An Inline sub-scene that does not compile as the scene first draws opens the
#    same way and is rebuilt once mended.
# 3. "Extract XIPs from Archives" twice in the start-up chooser: a file the user changed after
#    the first extraction is kept by the second, with a line saying so.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_XAP_UNSAVED_OWN_X "$0" "$@"

# Lines of the run's standard error matching an extended regular expression.
said() { grep -acE "$1" "$work/run.err" 2>/dev/null || true; }
await_said() {  # PATTERN
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until [ "$(said "$1")" -gt 0 ]; do
    [ "$SECONDS" -lt "$end" ] || fail "no line matching '$1' on standard error"
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for '$1'"
    sleep 0.1
  done
}
# Waits for the program to end; fails unless with status $1.
ends_with() {
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq "$1" ] || fail "the program ended with status $status, not $1"
}

# ---- 1. Ctrl+Q asks; SIGTERM keeps the text; the next start offers it back ----
prepare_run_folder
scene="$work/run/xboxfs/Q/Xips/default/default.xap"
recovery="$scene.unsaved"
original="$(cat "$scene")"
run_program --development
await editor editor_shown_any || fail "development mode did not open the editor"
# The click into the code view, the keys, the text and Ctrl+Q go in as one sequence: the program
# takes them in order.
click 700 300
keys ctrl+End Return
xdotool type --delay 20 "# typed in the editor"
keys ctrl+q
await_said 'Quit held back: the editor has changes that are not saved'
# Still drawing frames after it said so: the quit was held back, not only put off.
new_pictures held 3 || fail "Ctrl+Q ended the program although the editor's text was not saved"
kill -0 "$pid" 2>/dev/null || fail "Ctrl+Q ended the program although the editor's text was not saved"
[ "$(cat "$scene")" = "$original" ] || fail "the file changed before an answer"
kill -TERM "$pid"
ends_with 0
grep -q '^# typed in the editor$' "$recovery" || fail "the typed text is not in $recovery"
grep -q "was not saved: kept in .*default.xap.unsaved" "$work/run.err" || fail "no line says where the text went"
[ "$(cat "$scene")" = "$original" ] || fail "SIGTERM changed the file itself"

run_program --development
await_said 'has text that was not saved when the program last ended'
# The question opens with the editor's first frame and takes Return from its second on: two
# pictures after the line, the frame after that has been drawn.
new_pictures asked 2 || fail "the window drew no frames after the recovered text was offered"
keys Return  # "Restore It"
await_said 'Recovered text restored'
keys ctrl+q
await_said 'Quit held back'
keys Return  # "Save and Quit"
ends_with 0
grep -q '^# typed in the editor$' "$scene" || fail "the restored text was not saved"
[ ! -e "$recovery" ] || fail "the recovery file stayed after its text was saved"

# ---- Ctrl+C twice in a row: the program ends with the signal, but only once the text is kept ----
# (One round: the order of the two signals and the keeping is shown by the quit-signal tests.)
for round in 1; do
  run_program --development
  await "twice$round" editor_shown_any || fail "development mode did not open the editor (Ctrl+C round $round)"
  click 700 300
  keys ctrl+End Return
  xdotool type --delay 20 "# typed before Ctrl+C $round"
  # Ctrl+Q asking shows the typed text has reached the editor (a loaded machine draws slowly).
  keys ctrl+q
  await_said 'Quit held back: the editor has changes that are not saved'
  kill -INT "$pid"
  kill -INT "$pid"
  # The second ends it with the signal, unless the orderly end the first began is done before.
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 130 ] || [ "$status" -eq 0 ] || fail "Ctrl+C twice (round $round) ended the program with status $status"
  grep -q "^# typed before Ctrl+C $round\$" "$recovery" || fail "Ctrl+C twice (round $round): the text is not in $recovery"
  rm -f "$recovery"
done

# ---- 2. A broken import: dashboard mode says where, development mode opens it ----
imported="$work/run/xboxfs/Q/Xips/text/text.xap"
sed -i '14a\    bogusField 1' "$imported"
[ "$(sed -n 15p "$imported")" = "    bogusField 1" ] || fail "the broken line is not line 15"
: >"$work/run.err"
set +e
"$work/run/qor-desktop" --dashboard >"$work/run.out" 2>"$work/run.err"
status=$?
set -e
[ "$status" -eq 1 ] || fail "dashboard mode on a broken import ended with status $status"
grep -qxF '[InitApp] The start-up class did not compile: text/text.xap, line 15: Unknown property: bogusField' \
  "$work/run.err" || fail "dashboard mode did not name the file and line"
grep -q -- '--development to open the XAP editor on it' "$work/run.err" || fail "dashboard mode did not name --development"

run_program --development
await broken editor_focused || fail "development mode did not come up with the editor on a broken import"
grep -q '^\[XAP Editor\] text/text.xap: Parse error! Line 15: Unknown property: bogusField$' "$work/run.err" ||
  fail "the editor is not on text/text.xap at line 15"
grep -q 'The scene did not build' "$work/run.err" || fail "no line says the scene did not build"
shot empty
click 700 300
keys ctrl+Home
for _ in $(seq 14); do keys Down; done
keys Home shift+End Delete ctrl+r
await_said 'Scene reloaded from .*which imports this file'
await_said '^Shell: main menu$'
# Left of the editor the empty scene shows its bare sky until the scene builds.
differs_from_empty() { [ "$(mean empty 280 560 10 100)" != "$(mean "$1" 280 560 10 100)" ]; }
await built differs_from_empty ||
  fail "the picture did not change once the scene built ($(mean empty 280 560 10 100), now $(mean built 280 560 10 100))"
grep -q 'bogusField' "$imported" && fail "the mended file was not saved"
stop_program

# An Inline sub-scene that does not compile when the scene first draws: the editor opens its
# file at the error's line; mended, Ctrl+R rebuilds the inline.
sed -i '14a\DEF BrokenPart Inline { url "broken/inline.xap" }' "$scene"
mkdir -p "$work/run/xboxfs/Q/Xips/broken"
printf 'Group { bogusField 1 }\n' >"$work/run/xboxfs/Q/Xips/broken/inline.xap"
run_program --development
await_said '^\[XAP Editor\] broken/inline.xap: Parse error! Line 1: Unknown property: bogusField$'
await inline editor_focused || fail "the editor did not show the inline's error"
click 700 300
keys ctrl+Home shift+End
xdotool type --delay 20 "Group { }"
keys ctrl+r
await_said 'Inline reloaded: broken/inline.xap'
grep -q bogusField "$work/run/xboxfs/Q/Xips/broken/inline.xap" && fail "the mended inline was not saved"
stop_program

# ---- 3. A second extraction keeps what the user changed since the first ----
launch_program chooser
await chooser chooser_shown || fail "no chooser without a start-up mode"
extracted="$work/run/xboxfs/Q/Xips/default/sample.txt"
# The extraction's record of what it wrote: written last, once the archive is out.
recorded() { grep -q ' sample.txt$' "$work/run/xboxfs/Q/Xips/default/.extracted" 2>/dev/null; }
keys Tab Return  # "Development Mode"
await development development_screen_shown || fail "\"Development Mode\" did not show its screen"
keys Return  # "Extract XIPs from Archives"
await_true recorded || fail "the first extraction did not finish"
[ -f "$extracted" ] || fail "the first extraction did not write sample.txt"
printf 'my notes\n' >"$extracted"
keys Escape
await again chooser_shown || fail "Escape did not go back to the chooser's first screen"
keys Tab Return
await development2 development_screen_shown || fail "\"Development Mode\" did not show its screen again"
keys Return
await_lines 1 "Kept .*default/sample.txt: changed since it was extracted \(delete it to take the archive's copy\)" ||
  fail "the second extraction did not say it kept the changed file"
[ "$(cat "$extracted")" = "my notes" ] || fail "the second extraction replaced the user's edit"
[ "$(grep -c '^\[Extract\] default.xip$' "$work/chooser.out")" -eq 2 ] || fail "not extracted twice"
stop_program
echo ok
