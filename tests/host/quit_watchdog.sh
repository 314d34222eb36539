#!/usr/bin/env bash
# One SIGTERM ends the real program even while its main thread is stuck where it never looks at
# the quit request: here a start-up script logs without end into a standard error that nobody
# reads, so the main thread waits in write() once the pipe is full. The watchdog ends the
# process with status 0 a few seconds after the signal. Needs a display (ctest runs under
# xvfb-run).
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
make_work_folder

copy_program_to "$work/run"
printf '%s\n' 'function initialize()' '{' '    while (1) { log("filling the error stream"); }' '}' \
  >"$work/run/xboxfs/Q/Xips/default.xap"
mkfifo "$work/errors"
exec 3<>"$work/errors"  # the pipe's reading end stays open and is never read
"$work/run/qor-desktop" --dashboard >"$work/run.out" 2>"$work/errors" &
pid=$!
pids+=("$pid")

# Bytes waiting in the pipe.
waiting() {
  python3 -c 'import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0])' "$work/errors"
}
full=""
for _ in $(seq 1 600); do
  [ "$(waiting)" -ge 65000 ] && { full=1; break; }
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its error stream filled"
  sleep 0.1
done
[ -n "$full" ] || fail "the error stream did not fill"

kill -TERM "$pid"
process_ends_within "$pid" 300 || fail "one SIGTERM did not end the stuck program within 30 seconds"
set +e
wait "$pid"
status=$?
set -e
pid=""
[ "$status" -eq 0 ] || fail "the stuck program ended with status $status"
echo ok
