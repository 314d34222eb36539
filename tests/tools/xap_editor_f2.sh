#!/usr/bin/env bash
# The XAP editor in the running program, as a user meets it: F2 (typed with xdotool) opens the
# "XAP Editor" window on the start-up scene file with its text coloured; the sky colour edited in
# the code view and Ctrl+R rebuild the scene, and the next frames show the new sky (the file is
# saved too). Then "--development" with an extracted start-up folder opens the editor on that
# folder's scene file and builds the scene from it. Last, started without a mode on the sample
# as it ships (its extracted start-up folder Q/Xips/default beside the archive), the chooser's
# "Development Mode" and "Start Development Mode" (clicked) open the editor on the sample's
# scene. Each step is checked on a screenshot.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_XAP_EDITOR_OWN_X "$0" "$@"

# Share of a rectangle's pixels (W H X Y) that have (nearly) the colour R G B.
share() {
  convert "$work/$1.png" -crop "${2}x${3}+${4}+${5}" +repage -fuzz 6% -fill white -opaque "rgb($6,$7,$8)" \
    -fill black +opaque white -format '%[fx:mean]' info:
}
near() { [ $(($1 - $2)) -le "$3" ] && [ $(($2 - $1)) -le "$3" ]; }
# The code view's background beside the text, and node types in their colour in the text.
code_view_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 20 20 1040 580)"
  near "$r" 22 3 && near "$g" 22 3 && near "$b" 26 3 &&
    awk -v s="$(share "$1" 700 400 310 120 90 210 200)" 'BEGIN { exit !(s > 0.0005) }'
}
# The sky right of the editor, where no window and no part of the sample covers it.
sky_red() {
  local r g b
  read -r r g b <<<"$(mean "$1" 40 40 1180 300)"
  [ "$r" -gt 180 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ]
}

# The sample's extracted start-up folder holds the start-up class as the archive folder's
# extraction would: the same text as the start-up class file beside the archive.
cmp -s "$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/default.xap" "$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/default/default.xap" ||
  fail "sample/xboxfs/Q/Xips/default/default.xap differs from the start-up class; copy it again with
  cp sample/xboxfs/Q/Xips/default.xap sample/xboxfs/Q/Xips/default/default.xap"

start_program
scene="$work/run/xboxfs/Q/Xips/default/default.xap"
sky_line="$(grep -n 'skyColor' "$scene" | head -n 1 | cut -d: -f1)"
backdrop_line="$(grep -n 'backdrop ImageTexture' "$scene" | head -n 1 | cut -d: -f1)"
[ "$backdrop_line" -eq $((sky_line + 1)) ] || fail "the sample's backdrop no longer follows its sky colour"

await closed menu_bar_shown || fail "no frame with the menu bar before F2"
editor_focused closed && fail "the editor shows before F2"
xdotool windowfocus --sync "$wid" key F2
await open editor_focused || fail "F2 did not open the editor (title bar colour: $(mean open 300 3 500 57))"
await text code_view_shown || fail "no coloured text in the code view (background $(mean text 20 20 1040 580))"

# The sky colour line gets a red sky and the backdrop line after it goes: a click into the code
# view, then keys as a user types them (the program takes them in order).
click 700 300
xdotool key --delay 30 ctrl+Home
for _ in $(seq $((sky_line - 1))); do xdotool key --delay 20 Down; done
# Home stops at the indentation first, so the selection leaves the line's indentation as it was.
xdotool key --delay 30 End shift+Home
xdotool type --delay 20 "skyColor 0.9 0.1 0.1"
xdotool key --delay 30 Down Home shift+End Delete
sky_red text && fail "the sky was red before the reload"
xdotool key --delay 30 ctrl+r
await reloaded sky_red || fail "Ctrl+R did not rebuild the scene with the red sky (beside the editor $(mean reloaded 40 40 1180 300))"
grep -q '^    skyColor 0.9 0.1 0.1' "$scene" || fail "the reload did not save the file"
grep -q 'backdrop ImageTexture' "$scene" && fail "the backdrop line is still in the saved file"
grep -q 'restart skipped' "$work/run.err" || fail "the host did not keep its restart away from the reload"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
stop_program

# Development mode on the extracted start-up folder: the scene comes from its file, not from the
# start-up class beside the archive.
sed -e 's/skyColor .*/skyColor 0.9 0.1 0.1/' -e '/backdrop ImageTexture/d' \
  "$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/default.xap" >"$scene"
run_program --development  # after the --dashboard it adds: the last mode given counts
await devmode editor_unfocused || fail "development mode did not open the editor, without the focus (title bar $(mean devmode 300 3 500 57))"
await devsky sky_red || fail "development mode did not build the scene from the extracted file"
grep -q 'Scene built!' "$work/run.err" || fail "no scene build reported"
stop_program

# The sample as it ships, started without a mode: the chooser's development screen offers
# "Start Development Mode", which opens the editor on the sample's scene (its night sky).
cp "$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/default/default.xap" "$scene"
sky_night() {
  local r g b
  read -r r g b <<<"$(mean "$1" 40 40 1180 300)"
  [ "$b" -gt $((r + 40)) ] && [ "$b" -gt $((g + 40)) ]
}
launch_program run
await chooser chooser_shown || fail "no chooser without a start-up mode"
xdotool mousemove --window "$wid" 640 330 click 1
await devscreen development_screen_shown || fail "\"Start Development Mode\" is not offered on the sample (button $(mean devscreen 300 20 490 322))"
grep -q 'InitApp' "$work/run.out" && fail "the dashboard started before the choice"
xdotool mousemove --window "$wid" 640 331 click 1
end=$((SECONDS + QOR_AWAIT_SECONDS))
while [ "$SECONDS" -lt "$end" ]; do
  grep -q 'InitApp() succeeded' "$work/run.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the choice"
  sleep 0.1
done
await sampledev editor_unfocused || fail "development mode on the sample did not open the editor (title bar $(mean sampledev 300 3 500 57))"
await samplesky sky_night || fail "no night sky of the sample in development mode ($(mean samplesky 40 40 1180 300))"
[ "$(xdotool getwindowname "$wid")" = "QOR Desktop - Development Mode" ] || fail "window title: $(xdotool getwindowname "$wid")"
grep -q 'Scene built!' "$work/run.err" || fail "the scene was not built from the sample's extracted file"
stop_program
echo ok
