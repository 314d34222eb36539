#!/usr/bin/env bash
# The tool windows in the running program at 4:3 (800x600 and 1024x768), 16:9 (1280x720) and
# 21:9 (2560x1080), the program's window resized to each with xdotool. At 800x600 the Help menu
# (clicked) and F1 to F5 (typed) open Keyboard Shortcuts, About, the Inspector, the XAP editor,
# the title maker, Settings and the disk browser for the first time; the program's window then
# grows to 1024x768, 1280x720 and 2560x1080 and shrinks to 800x600 again. At every size each
# window lies inside the program's window below its menu bar, with the place and size it is first
# given wherever they fit, and moved in and made smaller just as far as they do not. Where the
# windows are is read back from the layout file the program keeps (imgui.ini), which follows
# every move within a few seconds.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
# An X screen of the largest size, on a server of its own.
if [ -z "${QOR_TOOL_WINDOWS_OWN_X:-}" ]; then
  exec env QOR_TOOL_WINDOWS_OWN_X=1 xvfb-run -a -s "-screen 0 2560x1080x24 -noreset" bash "$0" "$@"
fi
MENU=19  # the menu bar's height (the default font's frame height)

# Where each window goes at each size: its first place and size (2560x1080 has room for all),
# fitted below the menu bar into the others. Name, then X Y W H at 800x600, 1024x768, 1280x720
# and 2560x1080.
expected=(
  "Inspector|60 19 420 581|60 60 420 600|60 60 420 600|60 60 420 600"
  "XAP Editor|0 19 800 581|224 50 800 600|300 50 800 600|300 50 800 600"
  "QOR Title Maker|20 19 720 581|20 20 720 740|20 19 720 701|20 20 720 740"
  "Settings|60 60 500 450|60 60 500 450|60 60 500 450|60 60 500 450"
  "Xbox HDD Browser|40 40 720 560|40 40 720 560|40 40 720 560|40 40 720 560"
  "Keyboard Shortcuts|480 60 320 280|540 60 320 280|540 60 320 280|540 60 320 280"
  "About QOR Desktop|60 60 460 520|60 60 460 520|60 60 460 520|60 60 460 520"
)
column_of() {  # SIZE: its column in the table above
  case "$1" in 800x600) echo 2 ;; 1024x768) echo 3 ;; 1280x720) echo 4 ;; 2560x1080) echo 5 ;; esac
}

# "X Y W H" of a window in the copy of the program's layout file taken last, or nothing.
placed() {
  awk -v want="[Window][$1]" '
    $0 == want { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && /^Pos=/ { split(substr($0, 5), p, ",") }
    inside && /^Size=/ { split(substr($0, 6), s, ","); print p[1], p[2], s[1], s[2]; exit }
  ' "$work/layout.ini" 2>/dev/null
}
# Every window where the table puts it at SIZE; the first that is not, on standard error.
layout_is() {
  local column row name want got
  column="$(column_of "$1")"
  for row in "${expected[@]}"; do
    name="${row%%|*}"
    want="$(cut -d'|' -f"$column" <<<"$row")"
    got="$(placed "$name")"
    [ "$got" = "$want" ] || { echo "$name at ${got:-nowhere}, not $want" >&2; return 1; }
  done
}
# Every window inside the program's window (WIDTH x HEIGHT) below the menu bar: a check of its
# own, apart from the table.
all_inside() {
  local row name x y w h
  for row in "${expected[@]}"; do
    name="${row%%|*}"
    read -r x y w h <<<"$(placed "$name")"
    [ "$x" -ge 0 ] && [ "$y" -ge "$MENU" ] && [ $((x + w)) -le "$1" ] && [ $((y + h)) -le "$2" ] ||
      { echo "$name at ($x, $y) $w x $h runs off the $1x$2 window" >&2; return 1; }
  done
}
# Resizes the program's window and waits until the layout file shows every window in its place.
resize_and_check() {
  local size="$1" w="${1%x*}" h="${1#*x}" end
  xdotool windowsize --sync "$wid" "$w" "$h"
  W="$w"
  H="$h"
  end=$((SECONDS + QOR_AWAIT_SECONDS))
  # Both checks read one copy of the file, taken anew each time round.
  until cp "$work/run/imgui.ini" "$work/layout.ini" 2>/dev/null && layout_is "$size" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || { layout_is "$size" 2>&1 | sed 's/^/FAIL: at '"$size"': /'; fail "the windows are not in their places"; }
    sleep 0.5
  done
  all_inside "$w" "$h" || fail "at $size"
  # QOR_TOOL_WINDOWS_SHOT keeps a screenshot of each size (for a look at it).
  if [ -n "${QOR_TOOL_WINDOWS_SHOT:-}" ]; then
    shot "$size"
    cp "$work/$size.png" "${QOR_TOOL_WINDOWS_SHOT%.png}-$size.png"
  fi
}

near() { [ $(($1 - $2)) -le "$3" ] && [ $(($2 - $1)) -le "$3" ]; }
# The title bar of the window in front (its colour when focused, (0.15, 0.30, 0.15)) in a
# rectangle (W H X Y) of screenshot NAME, away from its title.
active_title() {
  local r g b
  read -r r g b <<<"$(mean "$1" "$2" "$3" "$4" "$5")"
  near "$r" 38 3 && near "$g" 77 3 && near "$b" 38 3
}
shortcuts_in_front() { active_title "$1" 60 12 700 63; }
about_in_front() { active_title "$1" 200 12 250 63; }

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
echo ok
