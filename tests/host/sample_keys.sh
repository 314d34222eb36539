#!/usr/bin/env bash
# The sample shell driven by the keyboard in the running program, as a user meets it: keys typed
# into the window with xdotool move the main menu's highlight (Down, Up), Enter goes to the
# chosen sub-level, Backspace comes back, and while an ImGui text field (the hard-disk
# browser's path) is typed into, the arrows stay in the field. A second run with a short
# screen-saver delay in the shell's settings file shows the curtain, and the first key only
# lifts it. Each step is checked on a screenshot of the window.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_SAMPLE_KEYS_OWN_X "$0" "$@"
prepare_run_folder
# The shell's screen saver waits a minute by default; a slow machine can take that long here.
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
run_program --muted

near() {  # R G B  R0 G0 B0: each channel within 12
  [ $(($1 - $4)) -le 12 ] && [ $(($4 - $1)) -le 12 ] && [ $(($2 - $5)) -le 12 ] && [ $(($5 - $2)) -le 12 ] &&
    [ $(($3 - $6)) -le 12 ] && [ $(($6 - $3)) -le 12 ]
}
# The menu's highlight (orange, 1 0.55 0.15) shows as a band left of the item it surrounds.
highlight_on() {  # SHOT ITEM (0 or 1)
  local r g b
  read -r r g b <<<"$(mean "$1" 4 40 55 $((122 + 80 * $2)))"
  near "$r" "$g" "$b" 255 140 38
}
first_item() { highlight_on "$1" 0 && ! highlight_on "$1" 1; }
second_item() { highlight_on "$1" 1 && ! highlight_on "$1" 0; }
# The first item's face (0.2 0.26 0.5) in the menu panel, at its right end (clear of a label).
menu_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 8 30 288 125)"
  near "$r" "$g" "$b" 51 66 127
}
menu_gone() { ! menu_shown "$1" && ! highlight_on "$1" 0 && ! highlight_on "$1" 1; }
# A key held as a person holds it, long enough for the controller's polls (20 a second) to see
# it however slowly frames come.
press() {  # a tap: released before the first repeat of a held direction (0.3 s)
  xdotool windowfocus --sync "$wid" keydown "$1"
  sleep 0.2
  xdotool keyup "$1"
}
# Presses the key until the check holds, at most three times: a press that comes while the shell
# is between levels (no control node has input for that second) goes to no one, as it would
# for a person. An extra press is harmless in every step it is used for.
press_until() {  # NAME CHECK KEY
  for _ in 1 2 3; do
    press "$3"
    for _ in $(seq 20); do
      shot "$1"
      "$2" "$1" && return 0
      sleep 0.5
    done
  done
  return 1
}
colours() { echo "item bands: $(mean "$1" 4 40 55 122) / $(mean "$1" 4 40 55 202), face: $(mean "$1" 8 30 288 125)"; }

await start first_item || fail "the main menu with the first item highlighted did not show ($(colours start))"
press_until down second_item Down || fail "Down did not move the highlight ($(colours down))"
press_until up first_item Up || fail "Up did not move the highlight back ($(colours up))"
press_until down2 second_item Down || fail "Down did not move the highlight again ($(colours down2))"
press_until entered menu_gone Return || fail "Enter did not leave the main menu ($(colours entered))"
press_until back second_item BackSpace || fail "Backspace did not come back to the main menu ($(colours back))"
menu_shown back || fail "the menu is not whole again ($(colours back))"

# The hard-disk browser's path field takes the arrows while it is typed into.
xdotool windowfocus --sync "$wid" key F5
sleep 1
xdotool mousemove --window "$wid" 270 76 click 1
sleep 0.5
press Up
press Up
xdotool windowfocus --sync "$wid" key F5
sleep 1
await field second_item || fail "keys typed into the text field moved the menu ($(colours field))"
press_until after first_item Up || fail "Up did not move the highlight once the field was closed ($(colours after))"

stop_program

# The screen saver after 3 s without input: the curtain darkens the whole view. The window has
# the keyboard before the screen saver starts, so the key below is the first input it sees.
printf '[ScreenSaver]\nDelay=3\n' >"$settings"
run_program --muted
xdotool windowfocus --sync "$wid"
# The menu fades in first (the level's arrival); the curtain comes after it.
await arrived first_item || fail "the main menu did not show in the second run ($(colours arrived))"
curtain() {
  local r g b
  read -r r g b <<<"$(mean "$1" 8 30 288 125)"
  [ "$r" -lt 20 ] && [ "$g" -lt 20 ] && [ "$b" -lt 35 ]
}
await saver curtain || fail "no screen saver after 3 s ($(colours saver))"
press Down
await woken first_item || fail "the key that ended the screen saver moved the menu or left the curtain ($(colours woken))"
menu_shown woken || fail "the curtain did not lift ($(colours woken))"
press_until moved second_item Down || fail "Down after the screen saver did not move the highlight ($(colours moved))"
stop_program
echo ok
