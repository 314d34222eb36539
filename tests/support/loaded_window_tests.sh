#!/usr/bin/env bash
# Runs the program-window tests (every test script that starts the real program: those that
# source program_window.sh or start qor-desktop or scripts/run.sh themselves) side by side with
# `ctest -j4`, ROUNDS times in a row, beside BUSY loops that keep as many cores busy: the check
# that these tests wait for events, not for guessed times. Stops at the first round that fails.
#
#   tests/support/loaded_window_tests.sh [BUILD_DIR [ROUNDS [BUSY]]]   # build/test 5 8
#
# Run from the source folder after a build; the tests get a temporary, runtime and cache folder
# of their own, as scripts/test.sh gives them.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/test}"
rounds="${2:-5}"
busy="${3:-8}"

names=()
for script in tests/*/*.sh; do
  case "$script" in tests/support/*) continue ;; esac
  grep -qE 'program_window\.sh|qor-desktop|copy_program_to|scripts/run\.sh' "$script" || continue
  sub="$(basename "$(dirname "$script")")"
  names+=("$sub.$(basename "$script" .sh)")
done
regex="^($(IFS='|'; echo "${names[*]}"))\$"
echo "${#names[@]} program-window tests: ${names[*]}"

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/qor-loaded.XXXXXXXX")"
loops=()
stop_loops() {
  local p
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${loops[@]}"; do wait "$p" 2>/dev/null || true; done
  loops=()
}
trap 'stop_loops; rm -rf "$run_dir"' EXIT
mkdir -m 700 "$run_dir/tmp" "$run_dir/runtime" "$run_dir/cache"

for _ in $(seq "$busy"); do
  (while :; do :; done) &
  loops+=("$!")
done
echo "$busy busy loops: ${loops[*]}"
for round in $(seq "$rounds"); do
  started=$SECONDS
  status=0
  env TMPDIR="$run_dir/tmp" XDG_RUNTIME_DIR="$run_dir/runtime" XDG_CACHE_HOME="$run_dir/cache" \
    xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
    ctest --test-dir "$build" -j4 -R "$regex" --output-on-failure || status=$?
  echo "round $round: status $status after $((SECONDS - started)) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
  [ "$status" -eq 0 ] || exit "$status"
done
echo "$rounds rounds passed"
