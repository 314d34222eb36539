#!/usr/bin/env bash
# The real program on a copy of the sample tree: banner and start-up lines, a normal end after a
# few frames, a clean end on SIGTERM, SIGHUP and SIGINT, and status 1 with its message when start-up
# fails. Needs a display (ctest runs under xvfb-run).
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
make_work_folder

# The program looks for xboxfs/ beside itself: give it its own copy to run in.
copy_program_to "$work/run"

# 1. A normal run of a few frames, started from another folder.
set +e
# The debugger output is on, for the network line below.
(cd "$work" && QOR_DEBUG_OUTPUT=1 QOR_EXIT_AFTER_FRAMES=5 ./run/qor-desktop --dashboard --muted >"$work/run1.out" 2>"$work/run1.err")
status=$?
set -e
[ "$status" -eq 0 ] || fail "normal run ended with status $status"
head -n 4 "$work/run1.out" | sed -n 1p | grep -qx 'QOR Desktop - SDL/OpenGL Preview Tool' || fail "banner title"
sed -n 2p "$work/run1.out" | grep -q '^OpenGL: ' || fail "banner GL version"
sed -n 3p "$work/run1.out" | grep -q '^Renderer: ' || fail "banner renderer"
sed -n 4p "$work/run1.out" | grep -qx 'F1: Toggle Debug Tools | F2: XAP Editor | F10: Toggle Menu Bar' || fail "banner keys"
grep -qx '\[InitApp\] Done!' "$work/run1.out" || fail "no [InitApp] Done!"
grep -qx 'InitApp() succeeded - entering main loop' "$work/run1.out" || fail "no main-loop line"
[ "$(grep -n 'InitApp\] Done' "$work/run1.out" | cut -d: -f1)" -lt \
  "$(grep -n 'entering main loop' "$work/run1.out" | cut -d: -f1)" ] || fail "start-up lines out of order"
grep -qx 'Network Up. IP: 0.0.0.0' "$work/run1.err" || fail "no network line"
# The sample's start-up archive opens (a missing or unreadable one prints this line).
! grep -q 'CXipFile::Open' "$work/run1.err" || fail "the start-up archive did not open"
# The sample's start-up class: "initialize" logs once, its behaviour logs once, in the first frame.
grep -qx 'QOR Desktop sample: initialize' "$work/run1.err" || fail "the sample's initialize did not run"
grep -qx 'QOR Desktop sample: running' "$work/run1.err" || fail "the sample's behaviour did not run"
[ "$(grep -c 'QOR Desktop sample' "$work/run1.err")" -eq 2 ] || fail "the sample prints more than two lines"
[ -d "$work/run/xboxfs/E/TDATA/fffe0000/music" ] || [ -d "$work/run/xboxfs/e/TDATA/fffe0000/music" ] ||
  fail "the data folders were not made inside xboxfs"

# 2. SIGTERM, SIGHUP and SIGINT end the loop; the program shuts down and exits 0.
for sig in TERM HUP INT; do
  out="$work/sig$sig.out"
  # A background job of a script starts with SIGINT ignored, and under nohup SIGHUP is ignored
  # too; give the program the defaults back.
  env --default-signal=INT,HUP "$work/run/qor-desktop" --dashboard >"$out" 2>"$work/sig$sig.err" &
  pid=$!
  pids+=("$pid")
  # In the loop: the sample's behaviour says so in the first frame.
  await_line_or_exit '^QOR Desktop sample: running$' "$work/sig$sig.err" "$pid"
  grep -q 'entering main loop' "$out" || fail "SIG$sig run did not reach the main loop"
  grep -q '^QOR Desktop sample: running$' "$work/sig$sig.err" || fail "SIG$sig run drew no frame"
  kill -"$sig" "$pid"
  set +e
  wait "$pid"
  status=$?
  set -e
  [ "$status" -eq 0 ] || fail "SIG$sig ended with status $status"
done

# 3. A start-up script that never returns: SIGTERM still ends the program, in order and with
# status 0 (the script stops with a runtime error at its next backward jump, so a signal that
# comes before the loop starts stops it as well). The stop comes at once; the deadlines leave
# room for a machine busy with other tests and for the sanitizers' shut-down, which alone can
# take seconds.
copy_program_to "$work/spin"
printf '%s\n' 'function initialize()' '{' '    log("spinning");' '    while (1) { }' '}' \
  >"$work/spin/xboxfs/Q/Xips/default.xap"
"$work/spin/qor-desktop" --dashboard >"$work/spin.out" 2>"$work/spin.err" &
pid=$!
pids+=("$pid")
await_line_or_exit '^spinning$' "$work/spin.err" "$pid"
grep -q '^spinning$' "$work/spin.err" || fail "the spinning start-up script did not start"
kill -TERM "$pid"
await_line_or_exit 'script stopped: the program is quitting' "$work/spin.err" "$pid"
grep -q 'script stopped: the program is quitting' "$work/spin.err" || fail "SIGTERM did not stop a spinning start-up script"
process_ends_within "$pid" 300 || fail "the program did not end within 30 seconds of stopping its start-up script"
set +e
wait "$pid"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the spinning run ended with status $status"
grep -q 'script stopped: the program is quitting' "$work/spin.err" || fail "no runtime error for the stopped script"

# 4. Start-up failures end with status 1 and their message.
mkdir -p "$work/empty"
cp "$build/qor-desktop" "$work/empty/"
set +e
QOR_EXIT_AFTER_FRAMES=5 "$work/empty/qor-desktop" --dashboard >"$work/empty.out" 2>"$work/empty.err"
status=$?
set -e
[ "$status" -eq 1 ] || fail "run without content ended with status $status"
grep -q 'Q:\\Xips\\default.xap' "$work/empty.err" || fail "no alert naming the start-up class"
grep -qx 'InitApp() failed!' "$work/empty.err" || fail "no InitApp() failed! line"

set +e
SDL_VIDEODRIVER=no-such-driver QOR_EXIT_AFTER_FRAMES=5 "$work/run/qor-desktop" --dashboard >"$work/sdl.out" 2>"$work/sdl.err"
status=$?
set -e
[ "$status" -eq 1 ] || fail "run without a video driver ended with status $status"
grep -q '^SDL_Init failed: ' "$work/sdl.err" || fail "no SDL_Init failed line"
echo ok
