#!/usr/bin/env bash
# scripts/run.sh without a display, ended the ways a user ends it: SIGTERM to its PID, Ctrl+C
# (SIGINT to its whole process group, as a terminal sends it), a hang-up, or the program quitting
# by itself. Each time the real program ends first, in its own orderly way (status 0, its window
# layout written, its X connection whole to the end), then the virtual X server, and nothing is
# left behind: no process, no temporary folder. A signal during the build stops the whole build.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
make_work_folder

repo="$work/repo"
mkdir -p "$repo/scripts" "$work/bin" "$work/tmp"
cp "$QOR_SOURCE_DIR/scripts/run.sh" "$repo/scripts/"
copy_program_to "$repo/build/release"
: >"$repo/build/release/CMakeCache.txt"  # the tree exists: run.sh only builds it
printf '#!/usr/bin/env bash\n' >"$repo/scripts/install-deps.sh"
# The build has nothing to do, unless SLOW_BUILD asks for a compiler that takes its time.
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
if [ -n "\${SLOW_BUILD:-}" ]; then
  ( exec -a "$work/compiler" sleep 300 ) &
  wait
fi
EOF
chmod +x "$repo/scripts/"*.sh "$work/bin/cmake"

# run.sh in a session of its own, as a terminal starts a command: $run is its PID and its group.
# A hang-up reaches it as from a terminal also when the test itself runs under nohup.
start() {  # NAME [VARIABLE=VALUE]... -- ARGUMENTS...
  local name="$1"
  shift
  local vars=()
  while [ "$1" != "--" ]; do vars+=("$1"); shift; done
  shift
  (cd "$repo" && exec setsid env --default-signal=HUP -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u QOR_HEADLESS \
    PATH="$work/bin:$PATH" TMPDIR="$work/tmp" "${vars[@]}" scripts/run.sh "$@" \
    >"$work/$name.out" 2>"$work/$name.err") &
  run=$!
  pids+=("$run")
}

# Waits for run.sh to end and checks that it ended with STATUS and left nothing behind.
ended() {  # NAME STATUS
  process_ends_within "$run" 600 || fail "$1: run.sh did not end within a minute"
  local status=0
  wait "$run" || status=$?
  [ "$status" -eq "$2" ] || fail "$1: run.sh ended with status $status, not $2"
  [ -z "$(processes_naming "$work")" ] || fail "$1: left running: $(processes_naming "$work" | tr '\n' ' ')"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$1: left in the temporary folder: $(ls -A "$work/tmp")"
}

# The program ended in its own way before the X server went.
orderly() {  # NAME
  ! grep -q 'X connection to .* broken' "$work/$1.err" || fail "$1: the X server went before the program"
  ! grep -q 'did not come round' "$work/$1.err" || fail "$1: the quit watchdog ended the program"
  [ -s "$repo/build/release/imgui.ini" ] || fail "$1: the program did not write its window layout at the end"
  rm -f "$repo/build/release/imgui.ini"
}

# At the start-up chooser, once it has gone quiet (a waiting screen nobody sees slows down; the
# signal must still end it at once), and in the dashboard.
for row in "TERM chooser" "INT chooser" "HUP chooser" "INT dashboard" "TERM dashboard"; do
  read -r how screen <<<"$row"
  name="$how-$screen"
  if [ "$screen" = chooser ]; then
    start "$name" -- --muted
    await_line_or_exit 'QOR Desktop - SDL/OpenGL Preview Tool' "$work/$name.out" "$run"
    # The time is what is waited for: a chooser nobody sees goes quiet after a second without
    # input, which no line says. Should a loaded machine take longer to get there, the signal
    # ends a chooser at the full rate, which the dashboard rows show as well.
    sleep 2
  else
    start "$name" -- --dashboard --muted
    await_line_or_exit 'InitApp() succeeded' "$work/$name.out" "$run"
  fi
  kill -0 "$run" 2>/dev/null || fail "$name: run.sh ended before it was asked to"
  if [ "$how" = INT ]; then kill -INT -- "-$run"; else kill "-$how" "$run"; fi
  ended "$name" 0
  orderly "$name"
done

# The program quits by itself.
start quits QOR_EXIT_AFTER_FRAMES=20 -- --dashboard --muted
ended quits 0
orderly quits
grep -qx 'InitApp() succeeded - entering main loop' "$work/quits.out" || fail "quits: the dashboard did not run"

# During the build: the build stops as a whole and run.sh ends as the signal asks.
for row in "TERM 143" "INT 130"; do
  read -r how status <<<"$row"
  start "build-$how" SLOW_BUILD=1 --
  for _ in $(seq 1 300); do
    [ -z "$(processes_naming "$work/compiler")" ] || break
    sleep 0.1
  done
  [ -n "$(processes_naming "$work/compiler")" ] || fail "build-$how: the build did not start"
  if [ "$how" = INT ]; then kill -INT -- "-$run"; else kill -TERM "$run"; fi
  ended "build-$how" "$status"
done
echo ok
