#!/usr/bin/env bash
# The sample shell driven by the keyboard in the running program, as a user meets it: keys typed
# into the window with xdotool move the main menu's highlight (Down, Up), Enter goes to the
# chosen sub-level, Backspace comes back, while an ImGui text field (the hard-disk browser's
# path) is typed into the arrows and the stick keys stay in the field, and Ctrl+S and Ctrl+W are
# shortcuts that move nothing. A second run
# with a short screen-saver delay in the shell's settings file shows the curtain, and the first
# key only lifts it. The menu follows a resized window, its labels on their items. Each step is
# checked on a screenshot of the window and on what the shell says on standard error
# ("Shell: item 1", "Shell: music room", ...).
#
# Nothing here waits for a fixed time: keys are held until the shell says what they did, and
# each check waits for what the window shows up to a generous deadline, so a loaded machine
# only makes it slower; the screen saver's run follows what the shell says of the level and of
# the curtain. (Checks that a held key did NOT move the menu wait for a second and a
# few drawn frames, enough for several of the controller's polls.)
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
# The keys held below go through one xdotool that reads them from a pipe: a key is let go
# without a process being started first, which on a loaded machine can take longer than the
# 0.3 s after which a held direction repeats.
mkfifo "$work/keys"
xdotool - <"$work/keys" &
exec {keys}>"$work/keys"

near() {  # R G B  R0 G0 B0: each channel within 12
  [ $(($1 - $4)) -le 12 ] && [ $(($4 - $1)) -le 12 ] && [ $(($2 - $5)) -le 12 ] && [ $(($5 - $2)) -le 12 ] &&
    [ $(($3 - $6)) -le 12 ] && [ $(($6 - $3)) -le 12 ]
}
# The menu's highlight (orange, 1 0.55 0.15) shows as a band left of the item it surrounds.
highlight_on() {  # SHOT ITEM (0 or 1)
  local r g b
  read -r r g b <<<"$(mean "$1" 4 40 181 $((122 + 80 * $2)))"
  near "$r" "$g" "$b" 255 140 38
}
first_item() { highlight_on "$1" 0 && ! highlight_on "$1" 1; }
second_item() { highlight_on "$1" 1 && ! highlight_on "$1" 0; }
# The first item's face (0.2 0.26 0.5) in the menu panel, at its right end (clear of a label).
menu_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 8 30 372 125)"
  near "$r" "$g" "$b" 51 66 127
}
menu_gone() { ! menu_shown "$1" && ! highlight_on "$1" 0 && ! highlight_on "$1" 1; }
colours() { echo "item bands: $(mean "$1" 4 40 181 122) / $(mean "$1" 4 40 181 202), face: $(mean "$1" 8 30 372 125)"; }

# The shell says on standard error where the highlight went ("Shell: item N") and which level
# has arrived; the item is 0 until the first move.
item() {
  local last
  last="$(grep -aE '^Shell: item [0-9]+$' "$work/run.err" | tail -n 1 || true)"
  echo "${last##* }" | sed 's/^$/0/'
}
# Holds the key, as a person does, until the shell says what it did (a new line matching
# PATTERN), then lets it go: however slowly frames come, the controller's polls (20 a second)
# see it. A press that lands while no control node has input (the second of a level change)
# goes to no one: the key is let go once frames have been drawn with it down, seen up by the
# window for a few frames, and pressed again, at most four times. A press that wakes the screen
# saver does nothing else, as for a person: a direction is let go and pressed again as soon as
# the main menu says it is centred ("Shell: centred"), and again for as long as the curtain
# falls before the next press (on a loaded machine the shell's few seconds of rest can pass
# between two presses), up to the deadline.
# Where this is used a repeated press is harmless or put right by the caller.
hold() {  # KEY PATTERN
  local unanswered=0 count centred from said deadline=$((SECONDS + QOR_AWAIT_SECONDS))
  count="$(lines "$2")"
  settle
  while :; do
    centred="$(lines '^Shell: centred$')"
    from="$(wc -l <"$work/run.err")"
    echo "windowfocus --sync $wid keydown $1" >&"$keys"
    # Let go the moment the line is written: a direction held 0.3 s past its move repeats. A
    # press nobody took says nothing: it is let go once the window has drawn a few frames and a
    # second has passed with the key down, time for several of the controller's polls. A key let
    # go ends the counting of frames at once (the file let-go): a wake's curtain must not fall
    # again while the count goes on.
    rm -f "$work/let-go"
    {
      tail --pid="$pid" -n +$((from + 1)) -f "$work/run.err" &
      watcher=$!
      new_pictures_over "pressed-$unanswered" 4 1 "$work/let-go" >/dev/null 2>&1 || true
      kill "$watcher" 2>/dev/null || true
      echo "Test: frames drawn with the key down"
    } | {
      grep -a -m 1 -E "$2|^Shell: screen saver off\$|^Test: frames drawn" >"$work/said" || true
      echo "keyup $1" >&"$keys"
      : >"$work/let-go"
    } || true
    said="$(cat "$work/said")"
    [ "$(lines "$2")" -gt "$count" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    # Woken by the press itself (not by letting go of a key held past the curtain's fall).
    if [ "$said" = "Shell: screen saver off" ] && [[ "$1" =~ ^(Up|Down)$ ]]; then
      await_lines $((centred + 1)) '^Shell: centred$' || return 1
    else
      unanswered=$((unanswered + 1))
      [ "$unanswered" -lt 4 ] || return 1
      new_pictures_over released-"$unanswered" 2 0 || return 1
    fi
  done
}
# Moves the highlight to item N with Down and Up, each press checked to move the way of its key.
# A direction held longer than 0.3 s repeats, and on a loaded machine the key may be let go only
# after that: the highlight then went one item too far, and the next press brings it back.
go_to() {  # N
  local before after key _
  for _ in 1 2 3 4 5 6 7 8; do
    before="$(item)"
    [ "$before" -eq "$1" ] && return 0
    if [ "$before" -lt "$1" ]; then key=Down; else key=Up; fi
    hold "$key" '^Shell: item ' || { echo "$key: no move from item $before"; return 1; }
    after="$(item)"
    if [ "$key" = Down ] && [ "$after" -le "$before" ] || [ "$key" = Up ] && [ "$after" -ge "$before" ]; then
      echo "$key moved from item $before to item $after"
      return 1
    fi
  done
  return 1
}

await start first_item || fail "the main menu with the first item highlighted did not show ($(colours start))"
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive"
go_to 1 || fail "Down did not move the highlight"
await down second_item || fail "the highlight is not on the second item ($(colours down))"
go_to 0 || fail "Up did not move the highlight back"
await up first_item || fail "the highlight is not back on the first item ($(colours up))"
go_to 1 || fail "Down did not move the highlight again"
await down2 second_item || fail "the highlight is not on the second item again ($(colours down2))"
hold Return '^Shell: music room$' || fail "Enter did not go to the music room"
await entered menu_gone || fail "the main menu did not go ($(colours entered))"
hold BackSpace '^Shell: main menu$' || fail "Backspace did not come back to the main menu"
await back second_item || fail "the main menu came back without the highlight on its item ($(colours back))"
menu_shown back || fail "the menu is not whole again ($(colours back))"

# The hard-disk browser's path field takes the keys while it is typed into. Its window opens at
# 40,40 over the menu; the empty field (ImGui's frame colour) holds the click at 270,76.
field() {  # SHOT: the field's mean colour
  mean "$1" 200 8 150 72
}
browser_shown() {
  local r g b
  read -r r g b <<<"$(field "$1")"
  near "$r" "$g" "$b" 28 49 73
}
browser_gone() { ! browser_shown "$1"; }
# Typed into, the field blinks its caret at its left end (x 102) and shows what is typed after it.
bright() {  # SHOT W H X Y: the red channel of that rectangle is well above the field's
  local r g b
  read -r r g b <<<"$(mean "$@")"
  [ "$r" -gt 50 ]
}
caret_shown() { bright "$1" 3 10 101 71; }
w_typed() { bright "$1" 4 10 104 71; }
moves="$(lines '^Shell: item ')"
xdotool windowfocus --sync "$wid" key F5
await browser browser_shown || fail "F5 did not open the hard-disk browser (field: $(field browser))"
xdotool mousemove --window "$wid" 270 76 click 1
await active caret_shown || fail "the click did not put the caret into the path field"
# Up held while "w" (the stick's up key) is typed into the field: once "w" shows, frames have
# run with both keys down; Up stays down for a second and a few frames more, long enough for
# several polls.
xdotool windowfocus --sync "$wid" keydown Up
xdotool key w
await typed w_typed || fail "the path field did not take the typed key"
new_pictures_over typing 3 1 || fail "the window stopped drawing"
xdotool keyup Up
xdotool windowfocus --sync "$wid" key F5
await closed browser_gone || fail "F5 did not close the hard-disk browser"
[ "$(lines '^Shell: item ')" -eq "$moves" ] || fail "keys typed into the text field moved the menu"
await field second_item || fail "the highlight left the second item while the field was typed into ($(colours field))"
go_to 0 || fail "Up did not move the highlight once the field was closed"
await after first_item || fail "the highlight is not on the first item ($(colours after))"

# Ctrl+S and Ctrl+W are shortcuts (the XAP editor saves with Ctrl+S), not the stick's down and
# up: held together for a second and a few frames, and with Ctrl let go before the letter, they
# move nothing.
moves="$(lines '^Shell: item ')"
for letter in s w; do
  xdotool windowfocus --sync "$wid" keydown ctrl keydown "$letter"
  new_pictures_over "ctrl_$letter" 3 1 || fail "the window stopped drawing"
  xdotool keyup ctrl
  new_pictures_over "ctrl_${letter}_up" 3 1 || fail "the window stopped drawing"
  xdotool keyup "$letter"
done
new_pictures_over shortcuts 3 1 || fail "the window stopped drawing"
[ "$(lines '^Shell: item ')" -eq "$moves" ] || fail "Ctrl+S or Ctrl+W moved the menu"
await shortcuts first_item || fail "the highlight left the first item ($(colours shortcuts))"

# The menu grows and shrinks with the window, its labels on their items: at 960 x 540 (three
# quarters of the size) the first item's face spans x 140 to 290 and y 87 to 126, and its label
# lights the middle of it.
xdotool windowsize "$wid" 960 540
small_face() {
  local r g b
  read -r r g b <<<"$(mean "$1" 6 20 276 90)"
  near "$r" "$g" "$b" 51 66 127
}
small_label() {
  local r g b
  read -r r g b <<<"$(mean "$1" 90 24 170 94)"
  [ "$r" -gt 70 ]
}
await resized small_face || fail "the menu did not follow the window to 960 x 540 (face: $(mean resized 6 20 276 90))"
small_label resized || fail "the first item's label is not on its face at 960 x 540 ($(mean resized 90 24 170 94))"

stop_program

# The screen saver after a few seconds without input: the curtain darkens the whole view. The
# window has the keyboard before the screen saver starts, so the key below is the first input
# it sees. Every wait here follows what the shell says ("Shell: main menu", "Shell: screen saver
# on/off"), never the delay: on a loaded machine the curtain may fall before a picture of the
# lit menu is taken, and fall again after it was lifted.
printf '[ScreenSaver]\nDelay=8\n' >"$settings"
run_program --muted
xdotool windowfocus --sync "$wid"
saver_on() { [ "$(lines '^Shell: screen saver on$')" -gt "$(lines '^Shell: screen saver off$')" ]; }
# Down is pressed only to wake the screen saver and let go whenever (a direction held to wake
# it stays still until it is centred again), so these presses never move the menu.
down_held=0
rewake() {
  local offs
  settle
  offs="$(lines '^Shell: screen saver off$')"
  if [ "$down_held" -eq 1 ]; then
    xdotool keyup Down
    down_held=0
  else
    xdotool windowfocus --sync "$wid" keydown Down
    down_held=1
  fi
  await_lines $((offs + 1)) '^Shell: screen saver off$'
}
let_go() {
  if [ "$down_held" -eq 1 ]; then xdotool keyup Down; down_held=0; fi
}
# Takes screenshots until CHECK succeeds on one; whenever the shell says the curtain is down,
# it is lifted first.
await_awake() {  # NAME CHECK
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  while :; do
    shot "$1" || true
    "$2" "$1" && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    if saver_on; then rewake || return 1; else sleep 0.3; fi
  done
}
await_saver() {
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until saver_on; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# The menu fades in first (the level's arrival); the curtain comes after it.
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive in the second run"
await_awake arrived first_item || fail "the main menu did not show in the second run ($(colours arrived))"
let_go
curtain() {
  local r g b
  read -r r g b <<<"$(mean "$1" 8 30 372 125)"
  [ "$r" -lt 20 ] && [ "$g" -lt 20 ] && [ "$b" -lt 35 ]
}
await_saver || fail "no screen saver after 8 s"
# The curtain stays until a key is pressed.
await saver curtain || fail "the screen saver started without its curtain ($(colours saver))"
# Down held from the wake on: the curtain lifts and the highlight stays, while Down is held and
# after it is let go.
lifted() { menu_shown "$1" && first_item "$1"; }
settle
offs="$(lines '^Shell: screen saver off$')"
xdotool windowfocus --sync "$wid" keydown Down
down_held=1
await_lines $((offs + 1)) '^Shell: screen saver off$' || fail "Down did not end the screen saver"
await_awake woken lifted || fail "the curtain did not lift, or the highlight moved ($(colours woken))"
# Held for a second and a few frames more: the controller has polled meanwhile.
new_pictures_over held 3 1 || fail "the window stopped drawing"
[ "$(lines '^Shell: item ')" -eq 0 ] || fail "the direction held since the wake moved the menu"
let_go
new_pictures_over released 3 1 || fail "the window stopped drawing"
[ "$(lines '^Shell: item ')" -eq 0 ] || fail "letting go of the direction that ended the screen saver moved the menu"
# Should the curtain have come back meanwhile, a press only lifts it again and the next one
# moves.
go_to 1 || fail "Down after the screen saver did not move the highlight"
await_awake moved second_item || fail "the highlight is not on the second item ($(colours moved))"
let_go
[ "$(item)" -eq 1 ] || fail "a press that lifted the curtain moved the menu (item $(item))"
stop_program
echo ok
