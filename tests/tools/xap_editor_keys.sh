#!/usr/bin/env bash
# One press acts once however long the frames are, in the running program as a user meets it in
# development mode: with the frame after each key press made 300 ms longer
# (QOR_TEST_FRAME_DELAY_MS, as the frame that carries out what a key asked for is on a busy
# machine), Ctrl+R held through the reload reloads the scene once, and BackSpace tapped five
# times (150 ms each) deletes five characters. (A key repeats only once it has been held longer
# than the repeat delay, whatever the frames' length; Ctrl+R never does. Where frames take longer
# than a tap, no tap is seen down in two frames, and the taps test nothing more than presses.)
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_EDITOR_KEYS_OWN_X "$0" "$@"
prepare_run_folder
# The sample's screen saver would still the picture the test counts frames by.
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
scene="$work/run/xboxfs/Q/Xips/default/default.xap"
cp "$scene" "$work/original.xap"

export QOR_TEST_FRAME_DELAY_MS=300
run_program --development
reloads() { lines 'XAP Editor\] Scene (built|reloaded)!'; }
await_lines 1 'XAP Editor\] Scene built!' || fail "development mode did not build the scene"

# Ctrl+R held through the reload and the slow frame after it (the host leaves the key to the
# editor, which has a file loaded): that frame sees the key still down, over 0.3 s after it
# went down. It reloads once.
xdotool windowfocus --sync "$wid" keydown ctrl+r
await_lines 2 'XAP Editor\] Scene (built|reloaded)!' || fail "Ctrl+R did not reload the scene"
new_pictures held 1 || fail "the window drew no new frame after the reload"
xdotool keyup ctrl+r
# A second reload would come from that frame: a few frames later it has been made.
new_pictures frames 3 || fail "the window drew no new frames after Ctrl+R"
[ "$(reloads)" -eq 2 ] || fail "Ctrl+R held through the reload reloaded the scene $(($(reloads) - 1)) times"

# BackSpace at the end of the text, tapped five times 150 ms each (half a second apart, so each
# tap comes after the slow frame of the one before), then Ctrl+S. A click into the text gives the
# editor the keys; the keys after it reach the window in later frames, in their order.
xdotool mousemove --window "$wid" 700 300 click 1
xdotool key ctrl+End sleep 0.5 \
  keydown BackSpace sleep 0.15 keyup BackSpace sleep 0.5 \
  keydown BackSpace sleep 0.15 keyup BackSpace sleep 0.5 \
  keydown BackSpace sleep 0.15 keyup BackSpace sleep 0.5 \
  keydown BackSpace sleep 0.15 keyup BackSpace sleep 0.5 \
  keydown BackSpace sleep 0.15 keyup BackSpace sleep 0.5 \
  key ctrl+s
end=$((SECONDS + QOR_AWAIT_SECONDS))
until ! cmp -s "$scene" "$work/original.xap"; do
  [ "$SECONDS" -lt "$end" ] || fail "Ctrl+S did not save the file"
  sleep 0.1
done
head -c -5 "$work/original.xap" >"$work/expected.xap"
cmp -s "$scene" "$work/expected.xap" ||
  fail "five BackSpace taps deleted $(($(wc -c <"$work/original.xap") - $(wc -c <"$scene"))) characters: ends with '$(tail -c 30 "$scene" | tr '\n' '|')'"
stop_program
echo ok
