#!/usr/bin/env bash
# Without any display SDL slips onto its offscreen driver: the program says once that nothing
# will be shown and how to run it under a virtual display, then runs on as usual. Without a
# runtime folder Wayland's library has complained first, on SDL's way there: the line explains
# that line, which comes before it. When SDL_VIDEODRIVER asked for the offscreen driver, or a
# display is there, it says nothing. The command it gives, run as written, is one where the
# program knows that nobody sees its window: it says that it waits at the start-up chooser and
# how to end it, and ends so.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
work="$(mktemp -d)"
given_pid=""
# A run left going by a failed check goes as a whole (the program, its X server and xvfb-run,
# whose temporary folder lies in $work).
cleanup() {
  if [ -n "$given_pid" ]; then
    kill -TERM -- "-$given_pid" 2>/dev/null || true
    wait "$given_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
copy_program_to "$work/run"
notice='^\[Desktop\] No usable display: .*nothing will be shown.*\. To run under a virtual display: .*xvfb-run .*/run/qor-desktop'

# Runs the program for a few frames with the given environment changes (env's -u and NAME=VALUE);
# it must end normally.
run() {
  local name="$1"
  shift
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" QOR_EXIT_AFTER_FRAMES=3 \
    "$work/run/qor-desktop" --dashboard --muted >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  set -e
  [ "$status" -eq 0 ] || fail "$name: ended with status $status"
  grep -qx 'InitApp() succeeded - entering main loop' "$work/$name.out" || fail "$name: did not reach the main loop"
}

wayland_line='XDG_RUNTIME_DIR is invalid or not set'
explained="the line \"$wayland_line\" before this one is Wayland's"

run unasked -u XDG_RUNTIME_DIR
[ "$(grep -c "$notice" "$work/unasked.err")" -eq 1 ] || fail "no display: the notice is not there exactly once"
grep "$notice" "$work/unasked.err" | grep -qF "$explained" || fail "no display: the notice does not explain Wayland's line"
# Wayland's line, where it is printed, comes before the notice that explains it.
if grep -q "$wayland_line" "$work/unasked.err"; then
  [ "$(grep -n "$wayland_line" "$work/unasked.err" | head -1 | cut -d: -f1)" -lt \
    "$(grep -n "$notice" "$work/unasked.err" | cut -d: -f1)" ] || fail "no display: Wayland's line follows the notice"
fi

mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
run runtime_folder XDG_RUNTIME_DIR="$work/runtime"
[ "$(grep -c "$notice" "$work/runtime_folder.err")" -eq 1 ] || fail "runtime folder: the notice is not there exactly once"
! grep -q "$wayland_line" "$work/runtime_folder.err" || fail "runtime folder: Wayland complained all the same"
! grep -qF "$explained" "$work/runtime_folder.err" || fail "runtime folder: the notice explains a line that is not there"

# The notice's command as it stands, without a start-up mode, so the chooser asks: there the
# program draws for nobody, and says once that it waits and how it ends (only an unseen window
# does; it then draws a frame a second), and SIGTERM ends it with status 0.
given="$(sed -n 's/.*To run under a virtual display: \(.*\) (scripts\/run\.sh starts one by itself)$/\1/p' \
  "$work/runtime_folder.err")"
[ -n "$given" ] || fail "the notice gives no command"
waiting='^\[Desktop\] Waiting at the start-up chooser, where nobody can see it: Ctrl\+C or SIGTERM ends the program'
# A process group of its own (setsid does not fork for a background job, so $! leads it).
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u QOR_HEADLESS XDG_RUNTIME_DIR="$work/runtime" \
  TMPDIR="$work" setsid bash -c "$given" >"$work/given.out" 2>"$work/given.err" &
given_pid=$!
await_line_or_exit 'Waiting at the start-up chooser' "$work/given.err" "$given_pid"
program=""
for p in $(processes_naming "$work/run/qor-desktop"); do
  [ "$(cat "/proc/$p/comm" 2>/dev/null)" = qor-desktop ] && program=$p
done
[ -n "$program" ] || fail "the notice's command: the program is not running"
[ "$(grep -cE "$waiting" "$work/given.err")" -eq 1 ] ||
  fail "the notice's command ($given): no line, or more than one, says that the chooser waits unseen"
kill -TERM "$program"
status=0
wait "$given_pid" || status=$?
given_pid=""
[ "$status" -eq 0 ] || fail "the notice's command: SIGTERM during the chooser ended it with status $status"
! grep -q 'InitApp' "$work/given.out" || fail "the notice's command: the dashboard started without a choice"

run asked SDL_VIDEODRIVER=offscreen
! grep -q 'No usable display' "$work/asked.err" || fail "SDL_VIDEODRIVER=offscreen: the notice was printed"

if [ -n "${DISPLAY:-}" ]; then
  run display DISPLAY="$DISPLAY"
  ! grep -q 'No usable display' "$work/display.err" || fail "with a display: the notice was printed"
fi
echo ok
