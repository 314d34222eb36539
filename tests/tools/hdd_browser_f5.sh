#!/usr/bin/env bash
# The hard-disk browser in the running program, as a user meets it: F5 (typed with xdotool)
# opens the "Xbox HDD Browser" window, a typed image path and a click on "Open" list the image's
# partitions with the one holding the saves selected, and F5 closes the window again. Each step
# is checked on a screenshot.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
# Its own X server: on the shared one of a parallel test run, other tests' windows may cover
# this one and take its clicks and keys.
if [ -z "${QOR_HDD_BROWSER_OWN_X:-}" ]; then
  exec env QOR_HDD_BROWSER_OWN_X=1 xvfb-run -a -s "-screen 0 1280x720x24 -noreset" bash "$0" "$@"
fi
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
work="$(mktemp -d /tmp/qor-hddbrowser-XXXXXX)"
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
image="$work/disk.qcow2"
"$QOR_TOOLS_DIR/hddtool" create "$image" 2>/dev/null || fail "hddtool create"
"$QOR_TOOLS_DIR/hddtool" mkdir "$image" E: /UDATA 2>/dev/null || fail "hddtool mkdir"

"$work/run/qor-desktop" >"$work/run.out" 2>"$work/run.err" &
pid=$!
for _ in $(seq 300); do
  grep -q 'InitApp() succeeded' "$work/run.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
  sleep 0.1
done
grep -q 'InitApp() succeeded' "$work/run.out" || fail "no InitApp() succeeded"
wid="$(xdotool search --sync --name '^QOR Desktop' | head -n 1)"
[ -n "$wid" ] || fail "no window named QOR Desktop"

# Mean colour of a rectangle (W H X Y) of a screenshot of the program's window, as "R G B".
shot() { import -window "$wid" "$work/$1.png"; }
mean() {
  convert "$work/$1.png" -crop "${2}x${3}+${4}+${5}" +repage -scale '1x1!' \
    -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:
}
# The window's title bar (placed at 40,40 the first time): away from its text, the title colour
# of a focused window, (0.15, 0.30, 0.15).
title_bar_shown() {
  read -r r g b <<<"$(mean "$1" 300 3 400 47)"
  [ $((r - 38)) -le 3 ] && [ $((38 - r)) -le 3 ] && [ $((g - 77)) -le 3 ] && [ $((77 - g)) -le 3 ] &&
    [ $((b - 38)) -le 3 ] && [ $((38 - b)) -le 3 ]
}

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
title_bar_gone() { ! title_bar_shown "$1"; }

sleep 0.5
shot closed0
title_bar_shown closed0 && fail "the window shows before F5"
xdotool windowfocus --sync "$wid" key F5
await open title_bar_shown || fail "F5 did not open the window (title bar colour: $(mean open 300 3 400 47))"

# The image path into the field, then "Open".
xdotool mousemove --window "$wid" 270 76 click 1
sleep 0.2
xdotool type --delay 10 "$image"
sleep 0.2
xdotool mousemove --window "$wid" 552 76 click 1
# The selected partition row (E:, the one with UDATA, fifth in the list) is highlighted green.
row_selected() {
  local r g b
  read -r r g b <<<"$(mean "$1" 150 6 120 204)"
  [ "$g" -gt $((r + 15)) ] && [ "$g" -gt $((b + 15)) ]
}
await opened row_selected || fail "no selected partition row (colour $(mean opened 150 6 120 204))"
grep -q "\[HDD Browser\] Opening: '$image'" "$work/run.err" || fail "the image was not opened"
read -r r0 g0 b0 <<<"$(mean open 150 6 120 204)"
[ "$g0" -le $((r0 + 15)) ] || fail "the partition row's place was green before the image opened"
grep -q "^QcowPath=$image\$" "$work/run/xboxfs/C/QOR Configs/desktop.ini" || fail "QcowPath not saved"

xdotool windowfocus --sync "$wid" key F5
await closed1 title_bar_gone || fail "F5 did not close the window"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo ok
