#!/usr/bin/env bash
# Installs what the program needs, builds the program and what it loads at run time (no tests,
# no benchmarks) in build/release, and runs it on the sample content beside it. Arguments go to
# the program. Without a display it runs on a virtual X server of its own and says so.
#
# However this script is ended (SIGTERM or SIGHUP to its PID, Ctrl+C), the build stops, or the
# program is asked to end and ends in its own orderly way; only then does the virtual X server
# go, and with it the temporary folder of its key. Nothing of the run is left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh program

# From here on, what this script starts runs in a session of its own, so that the terminal's
# Ctrl+C and hang-up reach this script alone, which hands each on once: the build stops as a
# whole, the program ends before the X server it draws on (which the terminal's Ctrl+C would
# otherwise end at the same moment), and a signal is never delivered twice (the program ends at
# once on a second one).
child=""         # what a signal is handed on to
child_group=no   # yes: to its whole process group, as SIGTERM (the build and its compilers)
asked=""         # the first signal that asked this script to end
hand_on() {  # SIGNAL  the one received: TERM, INT or HUP
  asked="${asked:-$1}"
  [ -n "$child" ] || return 0
  if [ "$child_group" = yes ]; then
    kill -TERM -- "-$child" 2>/dev/null || true
  else
    # The program ends in order on each of the three.
    kill -"$1" "$child" 2>/dev/null || true
  fi
}
trap 'hand_on TERM' TERM
trap 'hand_on INT' INT
trap 'hand_on HUP' HUP
signal_status() { case "$1" in HUP) echo 129 ;; INT) echo 130 ;; *) echo 143 ;; esac; }

# Runs a command apart (above) and waits until it has ended, whatever signals come meanwhile;
# its exit status is left in $status.
run_apart() {  # group|process COMMAND...
  child_group=no
  [ "$1" = group ] && child_group=yes
  shift
  # A background job of a script is never a process group leader, so setsid does not fork:
  # $! is the command itself.
  setsid "$@" &
  child=$!
  [ -z "$asked" ] || hand_on "$asked"
  local ended
  while :; do
    ended=""
    status=0
    wait -n -p ended "$child" || status=$?
    [ -z "${ended:-}" ] || break  # else a signal interrupted the wait (and unset it)
  done
  child=""
}

# Builds as run_apart does; a build that failed or was asked to stop ends this script.
build_step() {
  run_apart group "$@"
  [ -z "$asked" ] || exit "$(signal_status "$asked")"
  [ "$status" -eq 0 ] || exit "$status"
}

build=build/release
# A new build tree leaves the tests and benchmarks out; one that exists keeps its options (a
# developer's release tree may build the benchmarks too). Either way only the program and its
# run-time content are built.
if [ ! -f "$build/CMakeCache.txt" ]; then
  build_step cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=OFF -DQOR_BENCH=OFF
fi
build_step cmake --build "$build" -j"$(nproc)" --target qor_runtime

# The build keeps a copy of sample/xboxfs beside the program, which finds it there.
program=("$build/qor-desktop" "$@")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "${program[@]}"
fi

# No display: a virtual X server (Xvfb) of our own, reached with a key of its own, in a
# temporary folder that goes when the server has gone.
tmp="$(mktemp -d "${TMPDIR:-/tmp}/qor-run.XXXXXXXX")"
xvfb=""
stop_x() {
  if [ -n "$xvfb" ]; then
    kill -TERM "$xvfb" 2>/dev/null || true
    while kill -0 "$xvfb" 2>/dev/null; do wait "$xvfb" 2>/dev/null || true; done
  fi
  rm -rf "$tmp"
}
trap stop_x EXIT
cookie="$(mcookie)"
# The server takes every key of its file, whatever display the entry names; the program's
# entry for the display the server chose follows once it is known.
xauth -q -f "$tmp/key" add :0 . "$cookie" 2>/dev/null
mkfifo "$tmp/display"
# -displayfd: the server picks a free display and writes its number once it takes connections.
setsid Xvfb -displayfd 3 -auth "$tmp/key" -nolisten tcp -screen 0 1280x720x24 -noreset \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
number=""
read -r number <"$tmp/display" || true
[ -z "$asked" ] || exit "$(signal_status "$asked")"
if [ -z "$number" ]; then
  echo "run.sh: the virtual X server (Xvfb) did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$tmp/key" add ":$number" . "$cookie" 2>/dev/null
# Without a session's runtime folder (a login through su, some SSH set-ups) the sound library
# makes one of its own in /tmp and leaves it there: the program gets one inside ours instead.
runtime=()
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$tmp/runtime"
  runtime=(XDG_RUNTIME_DIR="$tmp/runtime")
fi
echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the program on a virtual X server (Xvfb, display :$number), where nothing is shown; Ctrl+C ends it, and QOR_EXIT_AFTER_FRAMES=N ./scripts/run.sh --dashboard runs the dashboard for N frames and ends" >&2
# QOR_HEADLESS: nobody sees the window, so a screen that waits draws only a few frames a second.
run_apart process env DISPLAY=":$number" XAUTHORITY="$tmp/key" QOR_HEADLESS=1 "${runtime[@]}" "${program[@]}"
exit "$status"
