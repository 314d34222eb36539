#!/usr/bin/env bash
# Sound through SDL's own choice of driver (not the tests' dummy one): on a machine without a
# sound card ALSA's library would print its own lines while SDL probes it; they go to the
# debugger output, so standard error holds no "ALSA lib" line unless QOR_DEBUG_OUTPUT=1 asks for
# them. On a machine with sound there are none either way.
# Without a sound card the output is tried once and its failure said once: nothing of SDL's
# audio stays to look for devices again (ALSA's driver did so every five seconds, printing its 35
# lines each time while the main menu stood idle), so once the scene is up no "ALSA lib" line
# comes, in a run of 660 frames (11 s or more at 60 frames a second or fewer).
set -euo pipefail
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
work="$(mktemp -d)"
pid=""
trap '[ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

mkdir -p "$work/run"
cp "$build/qor-desktop" "$work/run/"
cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/run/xboxfs"
set +e
env -u SDL_AUDIODRIVER -u QOR_DEBUG_OUTPUT SDL_VIDEODRIVER=offscreen QOR_EXIT_AFTER_FRAMES=3 \
  "$work/run/qor-desktop" --dashboard >"$work/run.out" 2>"$work/run.err"
status=$?
set -e
[ "$status" -eq 0 ] || fail "ended with status $status"
! grep -a -q '^ALSA lib' "$work/run.err" || fail "ALSA's own lines reached standard error"

env -u SDL_AUDIODRIVER SDL_VIDEODRIVER=offscreen QOR_DEBUG_OUTPUT=1 QOR_EXIT_AFTER_FRAMES=660 \
  "$work/run/qor-desktop" --dashboard >"$work/idle.out" 2>"$work/idle.err" &
pid=$!
until grep -qs 'InitApp() succeeded' "$work/idle.out"; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its main loop: $(cat "$work/idle.out")"
  sleep 0.1
done
# What the start-up said (the debugger output reaches standard error at once).
at_start="$(grep -ac '^ALSA lib' "$work/idle.err" || true)"
failed="$(grep -ac '^\[Audio\] Mix_OpenAudio failed' "$work/idle.err" || true)"
if [ "$failed" -gt 0 ]; then
  [ "$failed" -eq 1 ] || fail "the output's failure was said $failed times"
  # The threads SDL's audio keeps while its driver stands: the device's and the driver's search
  # for new devices ("SDLHotplugALSA").
  threads="$(cat /proc/"$pid"/task/*/comm 2>/dev/null | grep -E '^SDL(Audio|Hotplug)' || true)"
  [ -z "$threads" ] || fail "SDL's audio still runs without an output: threads $(echo $threads)"
fi
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the idle run ended with status $status"
if [ "$failed" -gt 0 ]; then
  after=$(($(grep -ac '^ALSA lib' "$work/idle.err" || true) - at_start))
  [ "$after" -eq 0 ] || fail "$after ALSA lines while the scene ran: the devices were looked for again"
else
  echo "a sound device opened here: the run without one is not seen"
fi
echo ok
