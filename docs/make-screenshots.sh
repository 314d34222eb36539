#!/usr/bin/env bash
# Makes the pictures of README.md and the manual again, from the sample, in docs/images/: the
# program (built in BUILD, default build/release, as scripts/run.sh builds it) runs on a copy of
# sample/xboxfs under a virtual X server of its own at 1280 x 720, keys typed with xdotool open
# each tool window, and each picture is the window, scaled to 960 x 540 and stored as a small
# palette PNG. Needs xvfb-run, xdotool and ImageMagick (scripts/install-deps.sh all).
#
#   docs/make-screenshots.sh [BUILD]
#
# Every wait follows what the program says on standard error or what its window shows, up to a
# deadline (QOR_AWAIT_SECONDS, 120 s unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"
build="${1:-build/release}"

if [ -z "${QOR_SCREENSHOTS_OWN_X:-}" ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=OFF -DQOR_BENCH=OFF
  fi
  cmake --build "$build" -j"$(nproc)" --target qor_runtime
  exec env QOR_SCREENSHOTS_OWN_X=1 xvfb-run -a -s "-screen 0 1280x720x24 -noreset" bash "$0" "$@"
fi

await_seconds="${QOR_AWAIT_SECONDS:-120}"
# Without a sound device the program runs silent and its music library stays empty; SDL's dummy
# driver plays into nothing, so the music room lists the sample's songs.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
work="$(mktemp -d /tmp/qor-screenshots-XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "make-screenshots: $*" >&2; [ -f "$work/run.err" ] && tail -n 20 "$work/run.err" >&2; exit 1; }

# The program beside a fresh copy of the sample (with the fonts the build makes), the screen
# saver put off and no desktop settings, so every picture shows the sample as it ships.
mkdir -p "$work/run"
cp "$build/qor-desktop" "$work/run/"
cp -r sample/xboxfs "$work/run/xboxfs"
[ -d "$build/xboxfs/Q/Fonts" ] && cp -r "$build/xboxfs/Q/Fonts" "$work/run/xboxfs/Q/"
mkdir -p "$work/run/xboxfs/E/TDATA/QOR Sample"
printf '[ScreenSaver]\nDelay=3600\n' >"$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p docs/images

wid=""
start() {  # ARGUMENTS...: starts the program and finds its window
  : >"$work/run.err"
  (cd "$work" && exec "$work/run/qor-desktop" --muted "$@" >"$work/run.out" 2>"$work/run.err") &
  pid=$!
  local end=$((SECONDS + await_seconds))
  wid=""
  until [ -n "$wid" ]; do
    [ "$SECONDS" -lt "$end" ] || fail "no window named QOR Desktop"
    kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
    wid="$(xdotool search --name '^QOR Desktop' 2>/dev/null | head -n 1 || true)"
    sleep 0.2
  done
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=""
}
await_line() {  # PATTERN: until standard error has a line matching it
  local end=$((SECONDS + await_seconds))
  until grep -aqE "$1" "$work/run.err"; do
    [ "$SECONDS" -lt "$end" ] || fail "no line matching '$1'"
    sleep 0.1
  done
}
# Screenshots of the window until COUNT of them differ from the one before: the scene moves
# all the time, so that many new frames have been drawn since (a window opened by a key has
# come up and settled).
settle() {  # COUNT
  local seen=0 last="" sum end=$((SECONDS + await_seconds))
  while [ "$seen" -lt "$1" ]; do
    [ "$SECONDS" -lt "$end" ] || fail "the window stopped drawing"
    import -window "$wid" "$work/settle.png" 2>/dev/null || continue
    sum="$(convert "$work/settle.png" -format '%#' info:)"
    [ -n "$last" ] && [ "$sum" != "$last" ] && seen=$((seen + 1))
    last="$sum"
    sleep 0.3
  done
}
picture() {  # NAME: the window as docs/images/NAME.png
  import -window "$wid" "$work/$1.png"
  convert "$work/$1.png" -resize 960x540 -colors 192 -define png:compression-level=9 \
    -strip "PNG8:docs/images/$1.png"
  echo "docs/images/$1.png ($(stat -c %s "docs/images/$1.png") bytes)"
}
key() { xdotool windowfocus --sync "$wid" key "$@"; }
# Taps a key until the shell says what it did: a short press, so a loaded machine does not see
# it held past the 0.3 s after which a direction repeats; a press no poll saw is tapped again.
tap() {  # KEY PATTERN
  local before end _
  before="$(grep -acE "$2" "$work/run.err" || true)"
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdotool windowfocus --sync "$wid" keydown "$1" sleep 0.12 keyup "$1"
    end=$((SECONDS + 3))
    while [ "$SECONDS" -lt "$end" ]; do
      [ "$(grep -acE "$2" "$work/run.err" || true)" -gt "$before" ] && return 0
      sleep 0.05
    done
  done
  fail "$1 did not lead to '$2'"
}

# The start-up chooser, as a first start without a mode shows it.
start
settle 3
picture chooser
stop

# The dashboard: the main menu once the level has faded in (a change of level takes a second).
start --dashboard
await_line '^Shell: main menu$'
settle 4
picture dashboard

# Each tool window opened by its key over the running shell, and closed again.
for tool in "F1 inspector" "F2 xap-editor" "F3 title-maker" "F4 settings" "F5 hdd-browser"; do
  set -- $tool
  key "$1"
  settle 3
  if [ "$2" = inspector ]; then
    # A click into the turntable picks the node drawn there, as the inspector shows it.
    xdotool mousemove --window "$wid" 640 420 click 1
    settle 3
  fi
  picture "$2"
  key "$1"
  settle 2
done

# The music room: the second item of the main menu. Should a busy machine still see a tap as a
# repeat, the highlight goes one item too far and the other direction brings it back.
item() {
  local last
  last="$(grep -aE '^Shell: item [0-9]+$' "$work/run.err" | tail -n 1 || true)"
  last="${last##* }"
  echo "${last:-0}"
}
for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do
  [ "$(item)" = 1 ] && break
  if [ "$(item)" -lt 1 ]; then tap Down '^Shell: item '; else tap Up '^Shell: item '; fi
done
[ "$(item)" = 1 ] || fail "the highlight did not come to the music room's item"
tap Return '^Shell: music room$'
settle 4
picture music-room
stop
