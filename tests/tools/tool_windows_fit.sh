#!/usr/bin/env bash
# The tool windows in the running program at 4:3 (800x600 and 1024x768), 16:9 (1280x720) and
# 21:9 (2560x1080), the program's window resized to each with xdotool. At 800x600 the Help menu
# (clicked) and F1 to F5 (typed) open Keyboard Shortcuts, About, the Inspector, the XAP editor,
# the title maker, Settings and the disk browser for the first time; the program's window then
# grows to 1024x768, 1280x720 and 2560x1080 and shrinks to 800x600 again. Where the windows go is
# checked in the running program by the ToolWindows tests; here the layout file the program keeps
# (imgui.ini, which follows every change within a few seconds) is read back: at every size it
# keeps each window's own place and size, not the smaller ones a small program window forced on
# it. A run at 800x600 followed by one at 1280x720 then opens the title maker as tall as it fits
# (seen on a screenshot), not at the height the 800x600 window allowed.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
# An X screen of the largest size, on a server of its own.
if [ -z "${QOR_TOOL_WINDOWS_OWN_X:-}" ]; then
  exec env QOR_TOOL_WINDOWS_OWN_X=1 xvfb-run -a -s "-screen 0 2560x1080x24 -noreset" bash "$0" "$@"
fi
MENU=19  # the menu bar's height (the default font's frame height)

# Each window's own place and size (where it first opens; 2560x1080 has room for all). The layout
# file keeps them at every size. About takes the size of its ten lines.
expected=(
  "Inspector|60 60 420 600"
  "XAP Editor|300 50 800 600"
  "QOR Title Maker|20 20 720 740"
  "Settings|60 60 500 450"
  "Xbox HDD Browser|40 40 720 560"
  "Keyboard Shortcuts|540 60 320 280"
  "About QOR Desktop|60 60 304 209"
)
# "X Y W H" of a window in the copy of the program's layout file taken last, or nothing.
placed() {
  awk -v want="[Window][$1]" '
    $0 == want { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && /^Pos=/ { split(substr($0, 5), p, ",") }
    inside && /^Size=/ { split(substr($0, 6), s, ","); print p[1], p[2], s[1], s[2]; exit }
  ' "$work/layout.ini" 2>/dev/null
}
# Every window where the table puts it; the first that is not, on standard error.
layout_is() {
  local row name want got
  for row in "${expected[@]}"; do
    name="${row%%|*}"
    want="${row#*|}"
    got="$(placed "$name")"
    [ "$got" = "$want" ] || { echo "$name at ${got:-nowhere}, not $want" >&2; return 1; }
  done
}
# The layout file as written last: each write puts a new file in its place.
layout_written() { stat -c '%i %y' "$work/run/imgui.ini" 2>/dev/null || true; }
layout_written_since() { [ "$(layout_written)" != "$1" ]; }  # EARLIER
layout_kept() { cp "$work/run/imgui.ini" "$work/layout.ini" 2>/dev/null && layout_is 2>/dev/null; }
# Resizes the program's window and waits until the layout file shows every window in its place.
resize_and_check() {
  local size="$1" w="${1%x*}" h="${1#*x}" before
  before="$(layout_written)"
  xdotool windowsize --sync "$wid" "$w" "$h"
  W="$w"
  H="$h"
  # Each size moves or squeezes some window, which the file follows a few seconds later (ImGui's
  # saving rate): read before that, it would still be the one of the size before.
  await_true layout_written_since "$before" || fail "at $size: the layout file was not written again"
  await_true layout_kept || {
    layout_is 2>&1 | sed 's/^/FAIL: at '"$size"': /'
    fail "the layout file does not keep the windows' own places"
  }
  # QOR_TOOL_WINDOWS_SHOT keeps a screenshot of each size (for a look at it).
  if [ -n "${QOR_TOOL_WINDOWS_SHOT:-}" ]; then
    shot "$size"
    cp "$work/$size.png" "${QOR_TOOL_WINDOWS_SHOT%.png}-$size.png"
  fi
}

# The title bar of the window in front (its colour when focused, (0.15, 0.30, 0.15)) in a
# rectangle (W H X Y) of screenshot NAME, away from its title.
active_title() { mean_near "$@" 38 77 38 3; }
shortcuts_in_front() { active_title "$1" 60 12 700 63; }
# About is as wide as its lines (300 pixels at 62): its title bar right of the title.
about_in_front() { active_title "$1" 140 12 210 63; }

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

start_program
xdotool windowmove --sync "$wid" 0 0
W=800
H=600
xdotool windowsize --sync "$wid" "$W" "$H"
read -r gw gh <<<"$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')"
[ "$gw" = "$W" ] && [ "$gh" = "$H" ] || fail "the program's window is ${gw}x${gh}, not ${W}x${H}"

# Every window opened for the first time at 800x600: Keyboard Shortcuts and About from the Help
# menu, then F1 to F5 with the mouse in the far corner (the Inspector labels what is under the
# mouse, beside it). The first check waits until the layout file holds every window.
choose 4 1 shortcuts_in_front  # Help > Keyboard Shortcuts
choose 4 2 about_in_front      # Help > About QOR Desktop
xdotool mousemove --window "$wid" $((W - 1)) $((H - 1))
xdotool windowfocus --sync "$wid"
xdotool key F1 F2 F3 F4 F5
resize_and_check 800x600
for size in 1024x768 1280x720 2560x1080 800x600; do resize_and_check "$size"; done
stop_program

# The next run, in the program's own 1280x720: F3 opens the title maker from the file, 701 pixels
# tall (all there is below the menu bar), not the 581 the 800x600 window allowed. Below y 600, in
# its editor's column, the window's own background shows, not the scene.
run_program
xdotool windowmove --sync "$wid" 0 0
xdotool mousemove --window "$wid" 1279 719
xdotool windowfocus --sync "$wid" key F3
tall() { mean_near "$1" 400 30 300 605 13 20 13 2; }
await second tall || fail "the title maker does not reach below y 600 (mean colour there: $(mean second 400 30 300 605))"
stop_program
echo ok
