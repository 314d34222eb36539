#!/usr/bin/env bash
# The sample shell driven by the keyboard in the running program, as a user meets it: keys typed
# into the window with xdotool move the main menu's highlight (Down, Up), Enter goes to the
# chosen sub-level, Backspace comes back, and while an ImGui text field (the hard-disk
# browser's path) is typed into, the arrows stay in the field. Each step is checked on a
# screenshot of the window.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_SAMPLE_KEYS_OWN_X "$0" "$@"
start_program --muted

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
# The first item's face (0.2 0.26 0.5) in the menu panel.
menu_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 200 30 80 125)"
  near "$r" "$g" "$b" 51 66 127
}
menu_gone() { ! menu_shown "$1" && ! highlight_on "$1" 0 && ! highlight_on "$1" 1; }
# A key held as a person holds it, long enough for the controller's polls (20 a second) to see
# it however slowly frames come.
press() {
  xdotool windowfocus --sync "$wid" keydown "$1"
  sleep 0.5
  xdotool keyup "$1"
}
colours() { echo "item bands: $(mean "$1" 4 40 55 122) / $(mean "$1" 4 40 55 202), face: $(mean "$1" 200 30 80 125)"; }

await start first_item || fail "the main menu with the first item highlighted did not show ($(colours start))"
press Down
await down second_item || fail "Down did not move the highlight ($(colours down))"
press Up
await up first_item || fail "Up did not move the highlight back ($(colours up))"
press Down
await down2 second_item || fail "Down did not move the highlight again ($(colours down2))"
press Return
await entered menu_gone || fail "Enter did not leave the main menu ($(colours entered))"
press BackSpace
await back second_item || fail "Backspace did not come back to the main menu ($(colours back))"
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
press Up
await after first_item || fail "Up did not move the highlight once the field was closed ($(colours after))"

stop_program
echo ok
