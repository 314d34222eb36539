# Shell functions for tests that run the built program in a folder of its own. Sourced by the
# test scripts, after they set `set -euo pipefail`:
#
#   . "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
#   copy_program_to DIR   # the built program and a copy of the sample tree beside it in DIR
#   fail MESSAGE          # "FAIL: MESSAGE", then each $work/*.out and *.err, and the test ends
#                         # (a test may define a fail of its own after sourcing this)
#   processes_naming TEXT # the PIDs of the processes whose command line holds TEXT

# The program looks for xboxfs/ beside itself.
copy_program_to() {
  : "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
  local build
  build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
  mkdir -p "$1"
  cp "$build/qor-desktop" "$1/"
  cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$1/xboxfs"
}

fail() { echo "FAIL: $*"; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

# Waits up to a minute for a line of FILE to match the grep PATTERN; gives up early when the
# process PID has ended. The caller checks the file afterwards for what it needs.
await_line_or_exit() {  # PATTERN FILE PID
  for _ in $(seq 1 600); do
    grep -q -- "$1" "$2" && return 0
    kill -0 "$3" 2>/dev/null || return 0
    sleep 0.1
  done
}

# True once the process PID has ended, within TENTHS tenths of a second.
process_ends_within() {  # PID TENTHS
  for _ in $(seq 1 "$2"); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# A scratch folder in $work and the list $pids of programs a test starts: on exit every one of
# them still running is killed and the folder goes.
make_work_folder() {
  work="$(mktemp -d)"
  pids=()
  trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
}

# The PIDs of the processes (but this shell) whose command line holds the text. One grep reads
# them all; the text reaches it through a file, so that its own command line does not hold it.
processes_naming() {  # TEXT
  local pid
  grep -laF -f <(printf '%s\n' "$1") /proc/[0-9]*/cmdline 2>/dev/null |
    while IFS=/ read -r _ _ pid _; do [ "$pid" = "$$" ] || echo "$pid"; done
  return 0
}
