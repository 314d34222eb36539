#!/usr/bin/env bash
# Start-up to the first presented frame: runs qor-desktop on the sample content (it ends after
# its first frame, QOR_EXIT_AFTER_FRAMES=1) and the floor, a minimal SDL + OpenGL program that
# opens the same window and presents one cleared frame (tools/gl_window_floor), several times
# each, alternating, and prints the medians and their ratio (target: at most 1.5). Both times
# run from process start to process end. Then prints the per-frame CPU time of Advance + Draw
# on the sample scene (bench_host_frame).
#
#   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON -DQOR_BENCH=ON
#   cmake --build build/release -j4
#   bench/startup.sh [build/release] [runs]
# Without a display it starts itself again under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${2:-15}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$build" "$runs"
fi
program="$build/qor-desktop"
floor="$build/tools/gl_window_floor"
frame="$build/bench/bench_host_frame"
for f in "$program" "$floor" "$frame"; do
  [ -x "$f" ] || { echo "missing $f (build $build with tests and benchmarks)"; exit 1; }
done

ms_now() { date +%s%N; }
measure() {  # prints the milliseconds one run takes
  local t0 t1
  t0=$(ms_now)
  "$@" >/dev/null 2>&1 || { echo "run failed: $*" >&2; exit 1; }
  t1=$(ms_now)
  echo $(( (t1 - t0) / 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One warm-up run of each, so both start from the same file-system cache.
QOR_EXIT_AFTER_FRAMES=1 "$program" --dashboard >/dev/null 2>&1 || true
"$floor" >/dev/null 2>&1 || true
program_us=()
floor_us=()
for _ in $(seq 1 "$runs"); do
  program_us+=("$(measure env QOR_EXIT_AFTER_FRAMES=1 "$program" --dashboard)")
  floor_us+=("$(measure env "$floor")")
done
p=$(printf '%s\n' "${program_us[@]}" | median)
f=$(printf '%s\n' "${floor_us[@]}" | median)
printf 'start-up to first frame, median of %d runs\n' "$runs"
awk -v p="$p" -v f="$f" 'BEGIN {
  printf "  qor-desktop (sample content): %8.1f ms\n", p / 1000
  printf "  SDL+GL floor (one clear):     %8.1f ms\n", f / 1000
  printf "  ratio: %.2f (target: at most 1.50)\n", p / f
}' 
echo
"$frame" --benchmark_counters_tabular=true
