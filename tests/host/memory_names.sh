#!/usr/bin/env bash
# The memory screen's game names read at 800x600, as a user sees them: the current title's
# name, dark on its light bar, is at least 10 pixels high (capitals, "Lantern Maze") and stands
# inside its bar with room above and below it, found on screenshots by the bar's colour.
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

# In the list's half of the window: the rows where the light bar (XBOXgreen, 250 210 120) runs
# more than 150 pixels wide, and within them the dark text's rows.
measure() {  # NAME: "barTop barBottom textTop textBottom", or nothing
  convert "$work/$1.png" -crop 400x500+0+100 +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\):[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk '{ if ($3 > 230 && $4 > 190 && $4 < 230 && $5 > 100 && $5 < 140) { n[$2]++; if (!($2 in l) || $1 < l[$2]) l[$2] = $1; if ($1 > r[$2]) r[$2] = $1 }
           else if ($3 < 90 && $4 < 90 && $5 < 90) { dx[++k] = $1; dy[k] = $2 } }
         END { for (y = 0; y < 500; y++) if (n[y] > 150) { if (top == "") { top = y; left = l[y]; right = r[y] } bottom = y }
               if (top == "") exit
               for (i = 1; i <= k; i++) if (dy[i] >= top && dy[i] <= bottom && dx[i] > left && dx[i] < right) {
                 if (t == "" || dy[i] < t) t = dy[i]; if (b == "" || dy[i] > b) b = dy[i] }
               if (t != "") print top + 100, bottom + 100, t + 100, b + 100 }'
}
names_read() {
  local barTop barBottom textTop textBottom
  read -r barTop barBottom textTop textBottom <<<"$(measure "$1")"
  why="no light bar with a dark name found on the left"
  [ -n "${textBottom:-}" ] || return 1
  why="bar from row $barTop to $barBottom, its name from $textTop to $textBottom"
  [ $((textBottom - textTop + 1)) -ge 10 ] && [ $((textTop - barTop)) -ge 3 ] && [ $((barBottom - textBottom)) -ge 3 ]
}
new_pictures memory 2 || fail "the window drew no new frames"
await memory names_read || fail "the current title's name does not read: $why"
echo "ok: $why"
stop_program
