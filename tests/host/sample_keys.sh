#!/usr/bin/env bash
# The sample shell driven by the keyboard in the running program, as a user meets it: keys typed
# into the window with xdotool move the main menu's highlight (Down, Up), Enter goes to the
# chosen sub-level, Backspace comes back, and while an ImGui text field (the hard-disk
# browser's path) is typed into, the arrows stay in the field. Each step is checked on a
# screenshot of the window.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
# Its own X server: on the shared one of a parallel test run, other tests' windows may take the
# keys.
if [ -z "${QOR_SAMPLE_KEYS_OWN_X:-}" ]; then
  exec env QOR_SAMPLE_KEYS_OWN_X=1 xvfb-run -a -s "-screen 0 1280x720x24 -noreset" bash "$0" "$@"
fi
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
work="$(mktemp -d /tmp/qor-samplekeys-XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; tail -n 30 "$f"; }; done; exit 1; }

mkdir -p "$work/run"
cp "$build/qor-desktop" "$work/run/"
cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/run/xboxfs"

"$work/run/qor-desktop" --muted >"$work/run.out" 2>"$work/run.err" &
pid=$!
for _ in $(seq 600); do
  grep -q 'InitApp() succeeded' "$work/run.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
  sleep 0.1
done
grep -q 'InitApp() succeeded' "$work/run.out" || fail "no InitApp() succeeded"
wid="$(xdotool search --sync --name '^QOR Desktop' | head -n 1)"
[ -n "$wid" ] || fail "no window named QOR Desktop"

shot() { import -window "$wid" "$work/$1.png"; }
# Mean colour of a rectangle (W H X Y) of a screenshot, as "R G B".
mean() {
  convert "$work/$1.png" -crop "${2}x${3}+${4}+${5}" +repage -scale '1x1!' \
    -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:
}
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
# A loaded machine draws slowly: each expected picture is awaited for up to 30 s.
await() {  # NAME CHECK...: takes screenshots until CHECK NAME succeeds
  local name="$1"
  shift
  for _ in $(seq 60); do
    shot "$name"
    "$@" "$name" && return 0
    sleep 0.5
  done
  return 1
}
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

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo ok
