#!/usr/bin/env bash
# The CRT effect in the running program, switched on in the desktop settings file as a user
# would: with strong curvature the frame is captured and drawn bent, so the window's corners are
# black while its middle shows the scene; with the effect off (the default) the same corners
# show the scene. Checked on screenshots of the window.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
# Its own X server: on a shared one other tests' windows may cover this one.
if [ -z "${QOR_CRT_OWN_X:-}" ]; then
  exec env QOR_CRT_OWN_X=1 xvfb-run -a -s "-screen 0 1280x720x24 -noreset" bash "$0" "$@"
fi
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
work="$(mktemp -d -t qor-crt-XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; tail -n 30 "$f"; }; done; exit 1; }

copy_program_to "$work/run"
settings="$work/run/xboxfs/C/QOR Configs/desktop.ini"
mkdir -p "$(dirname "$settings")"

pixel() {  # pixel FILE X Y: "R G B"
  convert "$1" -crop "1x1+$2+$3" +repage -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:
}

# run NAME CRT_ENABLED: starts the program with that setting, waits for its window and a few
# frames, takes a screenshot NAME.png of the window once the scene is drawn and ends the program.
run() {
  printf '[Desktop]\nStartupMode=dashboard\n\n[CRT]\nCRT_Enabled=%s\nCRT_Scanlines=0\nCRT_Curvature=2\nCRT_Phosphor=0\nCRT_Vignette=0\nCRT_Bloom=0\nCRT_Flicker=0\nCRT_ColorBleed=0\nCRT_Brightness=1\n' \
    "$2" >"$settings"
  "$work/run/qor-desktop" >"$work/$1.out" 2>"$work/$1.err" &
  pid=$!
  local end=$((SECONDS + ${QOR_AWAIT_SECONDS:-300}))
  while [ "$SECONDS" -lt "$end" ]; do
    grep -q 'InitApp() succeeded' "$work/$1.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
    sleep 0.1
  done
  grep -q 'InitApp() succeeded' "$work/$1.out" || fail "no InitApp() succeeded"
  local wid
  wid="$(xdotool search --sync --name '^QOR Desktop' | head -n 1)"
  [ -n "$wid" ] || fail "no window named QOR Desktop"
  # A busy machine draws slowly: screenshots until the scene shows in the middle.
  end=$((SECONDS + ${QOR_AWAIT_SECONDS:-300}))
  while [ "$SECONDS" -lt "$end" ]; do
    import -window "$wid" "$work/$1.png" || true
    [ -f "$work/$1.png" ] && [ "$(pixel "$work/$1.png" 640 300)" != "0 0 0" ] && break
    sleep 0.3
  done
  kill -TERM "$pid"
  wait "$pid" || true
  pid=""
}

run bent 1
run plain 0
for corner in "3 716" "1276 716"; do
  # shellcheck disable=SC2086
  [ "$(pixel "$work/bent.png" $corner)" = "0 0 0" ] || fail "with the effect the corner $corner is $(pixel "$work/bent.png" $corner)"
  # shellcheck disable=SC2086
  [ "$(pixel "$work/plain.png" $corner)" != "0 0 0" ] || fail "without the effect the corner $corner is black"
done
[ "$(pixel "$work/bent.png" 640 300)" != "0 0 0" ] || fail "the middle of the bent frame is black"
grep -q '\[CRT\]' "$work/bent.err" && fail "the effect reported a problem"
echo "ok: corners black with the bent frame, the scene there without"
