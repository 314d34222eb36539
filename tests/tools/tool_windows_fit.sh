#!/usr/bin/env bash
# The tool windows in the running program at 4:3, 4:3 wider, 16:9 and 21:9 (800x600, 1024x768,
# 1280x720, 2560x1080), each on an X screen of that size with the program's window resized to
# fill it: F1 to F5 (typed with xdotool) and the Help menu (clicked) open the Inspector, the
# XAP editor, the title maker, Settings, the disk browser, Keyboard Shortcuts and About, and
# every one lies inside the program's window below its menu bar. Where they are is read back
# from the layout file the program keeps (imgui.ini). At 2560x1080 every window has its first
# place and size; shrinking the program's window to 800x600 then brings every one inside.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"

# Each size on an X server of its own, of that size.
if [ -z "${QOR_TOOL_WINDOWS_SIZE:-}" ]; then
  for size in 800x600 1024x768 1280x720 2560x1080; do
    QOR_TOOL_WINDOWS_SIZE="$size" xvfb-run -a -s "-screen 0 ${size}x24 -noreset" bash "$0" ||
      { echo "FAIL at $size"; exit 1; }
  done
  echo ok
  exit 0
fi
W="${QOR_TOOL_WINDOWS_SIZE%x*}"
H="${QOR_TOOL_WINDOWS_SIZE#*x}"
MENU=19  # the menu bar's height (the default font's frame height)

windows=("Inspector" "XAP Editor" "QOR Title Maker" "Settings" "Xbox HDD Browser" "Keyboard Shortcuts"
  "About QOR Desktop")

# "X Y W H" of a window in the program's layout file, or nothing.
placed() {
  awk -v want="[Window][$1]" '
    $0 == want { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && /^Pos=/ { split(substr($0, 5), p, ",") }
    inside && /^Size=/ { split(substr($0, 6), s, ","); print p[1], p[2], s[1], s[2]; exit }
  ' "$work/run/imgui.ini" 2>/dev/null
}
near() { [ $(($1 - $2)) -le "$3" ] && [ $(($2 - $1)) -le "$3" ]; }
# The title bar of the window in front (its colour when focused, (0.15, 0.30, 0.15)) in a
# rectangle (W H X Y) of screenshot NAME, away from its title.
active_title() {
  local r g b
  read -r r g b <<<"$(mean "$1" "$2" "$3" "$4" "$5")"
  near "$r" 38 3 && near "$g" 77 3 && near "$b" 38 3
}
about_in_front() { active_title "$1" 200 12 250 63; }
shortcuts_in_front() { active_title "$1" 60 12 700 63; }
hdd_in_front() { active_title "$1" 200 12 300 43; }
# The XAP editor in front, filling an 800x600 window below the menu bar.
editor_fills_800x600() { active_title "$1" 120 12 160 22; }
# Every window inside the program's window (WIDTH x HEIGHT) below the menu bar.
expect_inside() {
  local width="$1" height="$2" name x y w h
  for name in "${windows[@]}"; do
    read -r x y w h <<<"$(placed "$name")"
    [ "$x" -ge 0 ] && [ "$y" -ge "$MENU" ] && [ $((x + w)) -le "$width" ] && [ $((y + h)) -le "$height" ] ||
      fail "$name at ($x, $y) $w x $h runs off the ${width}x${height} window"
  done
}

# The runs of columns (or rows) of a screenshot's rectangle that hold white text, as
# "FIRST LAST" lines: the words of the menu bar, the items of an open menu.
text_runs() {  # NAME W H X Y columns|rows
  convert "$work/$1.png" -crop "${2}x${3}+${4}+${5}" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk -v by="$6" '$3 > 200 && $4 > 200 && $5 > 200 { hit[by == "columns" ? $1 : $2] = 1 }
      END {
        start = -1
        for (i = 0; i <= 4000; i++) {
          if (i in hit) { if (start < 0) start = i; last = i }
          else if (start >= 0 && i - last > 6) { print start, last; start = -1 }
        }
      }'
}
# Clicks the menu bar's menu NUMBER (from 1), then its item NUMBER (from 1), and waits until
# CHECK holds on a screenshot. An open menu shows its first item's text in white just below the
# bar; the items are the rows of white text in the menu (its separators are green).
choose() {
  local menu="$1" item="$2" check="$3" first last top bottom
  bar_drawn() { [ "$(text_runs "$1" "$W" 14 0 3 columns | wc -l)" -eq 4 ]; }
  await bar bar_drawn || fail "no menu bar with four menus"
  read -r first last <<<"$(text_runs bar "$W" 14 0 3 columns | sed -n "${menu}p")"
  xdotool mousemove --window "$wid" $(((first + last) / 2)) 10 click 1
  menu_open() { [ "$(count_near "$1" 110 10 $((first + 8)) 28 255 255 255)" -gt 100 ]; }
  await menu menu_open || fail "menu $menu did not open"
  read -r top bottom <<<"$(text_runs menu 120 50 $((first + 4)) "$MENU" rows | sed -n "${item}p")"
  [ -n "$bottom" ] || fail "no item $item in menu $menu"
  xdotool mousemove --window "$wid" $((first + 20)) $((MENU + (top + bottom) / 2)) click 1
  await chosen "$check" || fail "item $item of menu $menu: nothing happened"
}

# Opens every window: Keyboard Shortcuts and About from the Help menu, then F1 to F5 with the
# mouse in the far corner (the Inspector labels what is under the mouse, beside it).
open_windows() {
  choose 4 1 shortcuts_in_front  # Help > Keyboard Shortcuts
  choose 4 2 about_in_front      # Help > About QOR Desktop
  xdotool mousemove --window "$wid" $((W - 1)) $((H - 1))
  xdotool windowfocus --sync "$wid"
  for key in F1 F2 F3 F4 F5; do
    xdotool key "$key"
    sleep 0.2
  done
  await tools hdd_in_front || fail "F5 did not bring the disk browser to the front"
}
# Every window as the program saved it when it ended, inside the program's window.
expect_inside_after_end() {
  stop_program  # the layout file is written whole as the program ends
  local name
  for name in "${windows[@]}"; do [ -n "$(placed "$name")" ] || fail "$name is not in the layout file"; done
  expect_inside "$@"
}

start_program
xdotool windowmove --sync "$wid" 0 0
xdotool windowsize --sync "$wid" "$W" "$H"
read -r gw gh <<<"$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')"
[ "$gw" = "$W" ] && [ "$gh" = "$H" ] || fail "the program's window is ${gw}x${gh}, not ${W}x${H}"
open_windows
# QOR_TOOL_WINDOWS_SHOT keeps a screenshot of each size (for a look at it).
[ -n "${QOR_TOOL_WINDOWS_SHOT:-}" ] && cp "$work/tools.png" "${QOR_TOOL_WINDOWS_SHOT%.png}-$W.png"
expect_inside_after_end "$W" "$H"
if [ "$W" -lt 2560 ]; then
  echo "ok ${W}x${H}"
  exit 0
fi

# With room for all of them, each has the place and size it is first given.
expected=("Inspector 60 60 420 600" "XAP Editor 300 50 800 600" "QOR Title Maker 20 20 720 740"
  "Settings 60 60 500 450" "Xbox HDD Browser 40 40 720 560" "Keyboard Shortcuts 540 60 320 280"
  "About QOR Desktop 60 60 460 520")
for row in "${expected[@]}"; do
  read -r -a f <<<"$row"
  n=$((${#f[@]} - 4))
  name="${f[*]:0:n}"
  got="$(placed "$name")"
  [ "$got" = "${f[*]:n:4}" ] || fail "$name is at $got, not ${f[*]:n:4}"
done

# Again, from the places saved: the program's window shrinks to 800x600 with every window open
# (the editor, opened last, in front), and every window comes inside.
run_program
xdotool windowmove --sync "$wid" 0 0
xdotool windowsize --sync "$wid" "$W" "$H"
open_windows
xdotool key F2
sleep 0.3
xdotool key F2
sleep 0.3
xdotool windowsize --sync "$wid" 800 600
await shrunk editor_fills_800x600 || fail "the editor did not come to the top left (there: $(mean shrunk 120 12 160 22))"
expect_inside_after_end 800 600
[ "$(placed "XAP Editor")" = "0 19 800 581" ] || fail "the editor is at $(placed "XAP Editor"), not the whole 800x600 window"
echo "ok ${W}x${H}, then 800x600"
