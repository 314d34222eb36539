#!/usr/bin/env bash
# The sample shell in the running program at five window shapes, 800 x 600 and 1024 x 768 (4:3),
# 1280 x 720 (16:9), 2560 x 1080 (21:9) and 1000 x 1000 (1:1), as a user resizes the window, and
# the main menu in a portrait window (600 x 900): the main menu's items
# with their labels, the title, the two-column line and the clock, the gallery's thumbnail and the
# memory screen's details all lie inside the view, found on screenshots by the sample's own
# colours where the layout puts them; and the memory screen's list scrolls within its panel,
# never over the title. A window narrower than 4:3 shows the scene in a 4:3 band across its
# middle, black above and below it.
#
# Where things stand: the sample's layers (menu, text, panels) measure in units of a view 720
# pixels high from the view's centre, so a unit is VH / 720 pixels in a view VH pixels high; the
# levels' own views scale the same way. Everything stands within the middle 4:3 of the view.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
QOR_X_SCREEN=2560x1200x24 own_x_server QOR_SAMPLE_SIZES_OWN_X "$0" "$@"
prepare_run_folder
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
run_program --muted
xdotool windowmove "$wid" 0 0

# The sample's colours (solid materials and menu textures draw them exactly).
green="250 210 120"  # XBOXgreen: the title, the menu's labels, the selected item's name
navtype="200 90 20"  # NavType: the two-column line, the clock, the memory screen's details
face="51 66 127"     # a menu item's face
orange="255 140 38"  # the thumbnail's frame

# The view of a W x H window: VW x VH pixels whose top-left corner is VY pixels below the
# window's; the whole window unless it is narrower than 4:3.
view_of_window() {
  VW=$W VH=$H VY=0
  if [ $((W * 3)) -lt $((H * 4)) ]; then
    VH=$(((W * 3 + 2) / 4))
    VY=$((H - (H - VH) / 2 - VH))
  fi
}
# Pixel places of layout units in the current view: x right of the centre, y up.
ux() { awk -v u="$1" -v w="$VW" -v h="$VH" 'BEGIN { printf "%d", w / 2 + u * h / 720 + (u < 0 ? -0.5 : 0.5) }'; }
uy() { awk -v u="$1" -v h="$VH" -v y="$VY" 'BEGIN { printf "%d", y + h / 2 - u * h / 720 + (u > 0 ? -0.5 : 0.5) }'; }
units() { awk -v u="$1" -v h="$VH" 'BEGIN { printf "%d", u * h / 720 }'; }
# Pixels of a screenshot's rectangle (X0 Y0 X1 Y1, cut to the view) of a colour (within a few
# steps of it): "count left top right bottom".
found() {  # NAME X0 Y0 X1 Y1 R G B
  local x0=$(($2 < 0 ? 0 : $2)) y0=$(($3 < 0 ? 0 : $3)) x1=$(($4 >= W ? W - 1 : $4)) y1=$(($5 >= H ? H - 1 : $5))
  local n w h l t
  read -r n w h l t < <(convert "$work/$1.png" -crop "$((x1 - x0 + 1))x$((y1 - y0 + 1))+$x0+$y0" +repage -alpha off \
    -fuzz 3% -fill black +opaque "rgb($6,$7,$8)" -fill white -opaque "rgb($6,$7,$8)" \
    -format '%[fx:int(mean*w*h+0.5)] %@\n' info: 2>/dev/null | tr 'x+' '  ')
  if [ "${n:-0}" -eq 0 ]; then echo "0 0 0 0 0"; else echo "$n $((x0 + l)) $((y0 + t)) $((x0 + l + w - 1)) $((y0 + t + h - 1))"; fi
}
near() {  # R G B  R0 G0 B0: each channel within 12
  [ $(($1 - $4)) -le 12 ] && [ $(($4 - $1)) -le 12 ] && [ $(($2 - $5)) -le 12 ] && [ $(($5 - $2)) -le 12 ] &&
    [ $(($3 - $6)) -le 12 ] && [ $(($6 - $3)) -le 12 ]
}
# A run of pixels of a colour lies within X0..X1 (and inside the view), at least WIDTH wide and
# COUNT pixels large (WIDTH and COUNT in units of a 720-pixel view). Says what it found.
lies_within() {  # WHAT FOUND X0 X1 WIDTH COUNT
  local n l t r b
  read -r n l t r b <<<"$2"
  why="$1: $n pixels from x $l to $r, y $t to $b (wanted within x $3 to $4 of a $W x $H view)"
  [ "$n" -ge "$(awk -v c="$6" -v h="$VH" 'BEGIN { printf "%d", c * h * h / 720 / 720 }')" ] && [ "$l" -ge "$3" ] &&
    [ "$r" -le "$4" ] && [ "$l" -ge 1 ] && [ "$r" -le $((W - 2)) ] && [ $((r - l)) -ge "$(units "$5")" ]
}

# The main menu: the three items' faces whole (200 x 52 units each, 80 apart) with the labels
# inside them; the title centred under the title bar; the two-column line and the clock in the
# lower right.
main_menu_reads() {
  local n l t r b
  # Within the menu's dark panel, where the sky (which has that blue here and there) is not seen.
  read -r n l t r b <<<"$(found "$1" "$(ux -470)" "$(uy 262)" "$(ux -238)" "$(uy 18)" $face)"
  why="the items' faces: $n pixels from x $l to $r, y $t to $b of a $W x $H view"
  [ "$l" -ge 1 ] && [ "$l" -le "$(ux -449)" ] && [ "$l" -ge "$(ux -459)" ] && [ "$r" -ge "$(ux -259)" ] &&
    [ "$r" -le "$(ux -250)" ] && [ "$t" -le "$(uy 239)" ] && [ "$b" -ge "$(uy 37)" ] &&
    [ "$n" -ge "$(awk -v h="$VH" 'BEGIN { printf "%d", 25000 * h * h / 720 / 720 }')" ] || return 1
  lies_within "the items' labels" "$(found "$1" "$(ux -454)" "$(uy 244)" "$(ux -254)" "$(uy 32)" $green)" \
    "$(ux -440)" "$(ux -268)" 80 360 || return 1
  lies_within "the title" "$(found "$1" "$(ux -300)" "$(uy 300)" "$(ux 300)" "$(uy 215)" $green)" \
    "$(ux -245)" "$(ux 245)" 420 4000 || return 1
  lies_within "the two-column line and the clock" "$(found "$1" "$(ux 60)" "$(uy -230)" "$W" "$(uy -360)" $navtype)" \
    "$(ux 100)" "$(ux 470)" 250 1500 || return 1
  bands_black "$1"
}
# Above and below a view narrower than the window, black (below the tools' menu bar, and above
# the notice of a muted program in the window's lower left corner).
bands_black() {
  [ "$VY" -gt 0 ] || return 0
  local lit
  for band in "${W}x$((VY - 30))+0+30" "${W}x$((H - VY - VH - 30))+0+$((VY + VH))"; do
    lit="$(convert "$work/$1.png" -crop "$band" +repage -alpha off -fuzz 2% -fill black -opaque black \
      -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:)"
    why="$lit pixels not black in the band $band around the $VW x $VH view"
    [ "$lit" -le 20 ] || return 1
  done
}
# The gallery's thumbnail: its orange frame whole, 248 x 146 units.
thumbnail_reads() {
  local frame n l t r b
  frame="$(found "$1" "$(ux 190)" "$(uy 215)" "$(ux 480)" "$(uy 45)" $orange)"
  lies_within "the thumbnail's frame" "$frame" "$(ux 200)" "$(ux 460)" 240 1500 || return 1
  read -r n l t r b <<<"$frame"
  [ $((b - t)) -ge "$(units 140)" ] || { why="the thumbnail's frame is $((b - t)) pixels high"; return 1; }
}
# The memory screen's details on their panel right of the list: the selected item's name and
# its size, date and the free space, all inside the view. (The levels' views sway by up to 15
# units, as the console's camera does.)
details_read() {
  lies_within "the selected item's name" "$(found "$1" "$(ux -75)" "$(uy 210)" "$W" "$(uy -100)" $green)" \
    "$(ux -70)" "$(ux 470)" 120 800 || return 1
  lies_within "the details" "$(found "$1" "$(ux -75)" "$(uy 210)" "$W" "$(uy -100)" $navtype)" \
    "$(ux -70)" "$(ux 470)" 250 1000
}

# The menu item the highlight is on: the shell says where it went ("Shell: item 2"); 0 at first.
item() {
  local last
  last="$(grep -aE '^Shell: item [0-9]+$' "$work/run.err" | tail -n 1 || true)"
  echo "${last##* }" | sed 's/^$/0/'
}
# The shell says that a level has arrived (or where a selection went) while the program
# computes the frame that shows it, and the window shows that frame only once it is drawn: a
# screenshot taken at once may still show the frame before. That frame can be the end of the
# level change, where the memory screen's details read already but the main menu's items still
# stand above the list at full strength (a picture without a material keeps its strength while
# its level fades); on a loaded machine a frame takes long enough to be caught. A check is made
# on frames drawn after what was said: its first picture is one that differs from the picture
# at hand (the levels' views sway and the main menu's turntable turns all the time, so each new
# frame is a new picture).
check() {  # NAME CHECK: waits for the check on screenshots of the window
  why=""
  new_pictures "$1" 1 || fail "$W x $H: the window showed no new frame"
  await "$1" "$2" || fail "$W x $H: $why"
  echo "ok $W x $H: $2"
}

await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive"
for size in 800x600 1024x768 1280x720 2560x1080 1000x1000; do
  W=${size%x*} H=${size#*x}
  view_of_window
  xdotool windowsize "$wid" "$W" "$H"
  check "main-$size" main_menu_reads

  # A held direction repeats: the highlight goes on until it reaches the end item.
  [ "$(item)" -eq 0 ] || press Up '^Shell: item 0$'
  press Return '^Shell: gallery$'
  check "gallery-$size" thumbnail_reads
  press BackSpace '^Shell: main menu$'

  [ "$(item)" -eq 2 ] || press Down '^Shell: item 2$'
  press Return '^Shell: memory$'
  check "memory-$size" details_read
  # The last title: the list scrolls, and the titles above the selected one stay within the
  # list's panel: above it (up to the title bar) nothing changes.
  press Down '^Memory: Star Courier$'
  press Right '^Memory: '
  check "memory-save-$size" details_read
  band="$(ux -480)"
  [ "$band" -ge 0 ] || band=0
  band="$(($(ux -60) - band))x$(($(uy 232) - 48))+$band+48"
  convert "$work/memory-$size.png" -crop "$band" +repage "$work/above-first.png"
  convert "$work/memory-save-$size.png" -crop "$band" +repage "$work/above-last.png"
  changed="$(compare -metric AE -fuzz 4% "$work/above-first.png" "$work/above-last.png" null: 2>&1 || true)"
  [ "${changed%% *}" -le 20 ] || fail "$W x $H: the list moved over the title ($changed pixels changed above its panel)"
  press BackSpace '^Shell: main menu$'
done
W=600 H=900
view_of_window
xdotool windowsize "$wid" "$W" "$H"
check "main-600x900" main_menu_reads
stop_program
echo ok
