#!/usr/bin/env bash
# The memory screen as a user sees it at 800x600 and 1280x720, found on screenshots by the
# sample's colours:
# - the game names read: the current title's name, dark on its light bar (XBOXgreen), is at least
#   10 pixels high (capitals, "Lantern Maze") and stands inside its bar with room above and below;
# - the list starts at the top of its panel: with the first title selected, its bar stands in the
#   panel's upper part (the panel's top is 206 units above the view's centre, in units of a view
#   720 pixels high), not a third of the panel lower;
# - the ring round the selected title's icon ends above the next title's bar: between its lowest
#   row and the next name's first row lie at least 5 pixels of a 600-pixel view;
# - the panel ends above the window's bottom edge: there, below the list's half, the view looks
#   the same as beside the panel.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_MEMORY_NAMES_OWN_X "$0" "$@"
prepare_run_folder
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=3600\n' >"$settings"
run_program --muted
xdotool windowmove "$wid" 0 0
xdotool windowsize "$wid" 800 600
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive"
item() { grep -aE '^Shell: item [0-9]+$' "$work/run.err" | tail -n 1 | sed 's/.* //'; }
for _ in 1 2 3; do [ "$(item)" = 2 ] && break; press Down '^Shell: item'; done
[ "$(item)" = 2 ] || fail "the menu did not reach the memory screen's item"
press Return '^Shell: memory$'

# In the list's half of the window (W x H): the rows where the light bar runs more than 150
# pixels of a 600-pixel view wide, the dark text's rows within it, the rows of the ring round the
# icon below it (XBOXgreen near the bar's left end), and the first row of the next title's light
# name below the ring.
measure() {  # NAME: "barTop barBottom textTop textBottom ringTop ringBottom nameTop", or less
  convert "$work/$1.png" -crop "$((W / 2))x$H+0+0" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\):[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk -v H="$H" '
      { if ($3 > 230 && $4 > 190 && $4 < 230 && $5 > 100 && $5 < 140) {
          n[$2]++; gx[++m] = $1; gy[m] = $2
          if (!($2 in l) || $1 < l[$2]) l[$2] = $1; if ($1 > r[$2]) r[$2] = $1
        } else if ($3 < 90 && $4 < 90 && $5 < 90) { dx[++k] = $1; dy[k] = $2 }
        else if ($3 > 90 && $4 > 90 && $5 > 90) { lx[++j] = $1; ly[j] = $2 } }
      END { u = H / 600; wide = 150 * u
            for (y = 0; y < H; y++) if (n[y] > wide) { top = y; break }
            if (top == "") exit
            left = l[top]; right = r[top]
            for (y = top; y < top + 40 * u; y++) if (n[y] > wide / 2) bottom = y
            for (i = 1; i <= k; i++) if (dy[i] >= top && dy[i] <= bottom && dx[i] > left && dx[i] < right) {
              if (t == "" || dy[i] < t) t = dy[i]; if (b == "" || dy[i] > b) b = dy[i] }
            if (t == "") exit
            out = top " " bottom " " t " " b
            for (i = 1; i <= m; i++) if (gy[i] > bottom && gx[i] >= left && gx[i] <= left + 80 * u) ring[gy[i]]++
            # The ring starts with its top side, a run as wide as the icon, clear of the bar.
            for (y = bottom + int(3 * u); y < H; y++) if (ring[y] > 20 * u) { rtop = y; break }
            if (rtop == "") { print out; exit }
            for (y = rtop; ring[y]; y++) rbottom = y
            for (i = 1; i <= j; i++) if (ly[i] > rbottom && lx[i] >= left && lx[i] <= left + 100 * u) c[ly[i]]++
            for (y = rbottom + 1; y < H; y++) if (c[y] >= 2) { name = y; break }
            print out, rtop, rbottom, name }'
}
# The mean colour of a strip of rows at the window's bottom (the ImGui notice of a muted program
# stands in its lower left corner, left of these columns): "R G B".
bottom_strip() {  # NAME X0 X1
  convert "$work/$1.png" -crop "$(($3 - $2))x6+$2+$((H - 8))" +repage -alpha off -scale 1x1! -depth 8 txt:- |
    sed -n 's/^0,0:[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p'
}
# Pixel column or row of layout units (720 to a view's height, from its centre).
ux() { awk -v u="$1" -v w="$W" -v h="$H" 'BEGIN { printf "%d", w / 2 + u * h / 720 }'; }
uy() { awk -v u="$1" -v h="$H" 'BEGIN { printf "%d", h / 2 - u * h / 720 }'; }
laid_out() {
  local barTop barBottom textTop textBottom ringTop ringBottom nameTop inside outside a b c d e f
  read -r barTop barBottom textTop textBottom ringTop ringBottom nameTop <<<"$(measure "$1")"
  why="no light bar with a dark name found on the left"
  [ -n "${textBottom:-}" ] || return 1
  why="the bar from row $barTop to $barBottom, its name from $textTop to $textBottom"
  [ $((textBottom - textTop + 1)) -ge 10 ] && [ $((textTop - barTop)) -ge 3 ] && [ $((barBottom - textBottom)) -ge 3 ] ||
    return 1
  why="the list's first bar at row $barTop, below row $(uy 150): the panel's upper part stands empty"
  [ "$barTop" -le "$(uy 150)" ] || return 1
  why="no ring round the first title's icon, or no next title, below row $barBottom"
  [ -n "${nameTop:-}" ] || return 1
  why="the icon's ring from row $ringTop to $ringBottom, the next title's name from row $nameTop: the ring reaches its bar"
  [ $((nameTop - ringBottom)) -ge $((5 * H / 600)) ] || return 1
  inside="$(bottom_strip "$1" "$(ux -250)" "$(ux -100)")"
  outside="$(bottom_strip "$1" "$(ux -40)" "$(ux 40)")"
  why="at the window's bottom the list's half is $inside, beside the panel $outside: the panel runs on past the edge"
  read -r a b c <<<"$inside"
  read -r d e f <<<"$outside"
  [ $((a - d)) -le 2 ] && [ $((d - a)) -le 2 ] && [ $((b - e)) -le 2 ] && [ $((e - b)) -le 2 ] &&
    [ $((c - f)) -le 2 ] && [ $((f - c)) -le 2 ] || return 1
  why="bar rows $barTop-$barBottom (name $textTop-$textBottom), ring rows $ringTop-$ringBottom, next name from row $nameTop, bottom $inside as beside the panel"
}
for size in 800x600 1280x720; do
  W=${size%x*} H=${size#*x}
  xdotool windowsize "$wid" "$W" "$H"
  new_pictures "memory-$size" 2 || fail "the window drew no new frames"
  await "memory-$size" laid_out || fail "$size: $why"
  echo "ok $size: $why"
done
stop_program
