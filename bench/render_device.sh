#!/usr/bin/env bash
# The device layer's CPU cost per frame against the direct-GL baseline (bench_render_device), in
# a steady state: each measurement is 300 frames after a warm-up, each side runs in a process of
# its own, and the sides alternate for several rounds of repetitions. Prints, for N = 100, 500
# and 2000 objects, each side's median and spread (fastest to slowest measurement) in ms per
# frame and the ratio of the medians, then whether both draw identical pixels.
#
# On a software GL driver (llvmpipe) that time is mostly the driver rasterising on the calling
# thread, not our layer. So each side's measured frames also run under callgrind
# (bench/own_instructions.py; QOR_BENCH_CG_FRAMES frames, default 10), and their main-thread
# instructions per frame are split into the driver's (the GL and X libraries and what they
# call) and our own (the rest: the device layer, or the hand-written loop, and the C
# libraries they call). Instruction counts do not depend on the machine's load. The target,
# on them: at N = 2000 the device's frame at most 1.5x the baseline's instructions (ours and
# the driver's together, so that work our layer makes the driver do counts as well).
#
#   bench/render_device.sh [BUILD_DIR]   (default build/release, an existing Release build
#                                         folder with bench_render_device)
#   QOR_BENCH_CPU=N     the core both sides are pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 5); each round measures each side and size once, in a
#                       process of its own
#
# Needs an X server and valgrind; without DISPLAY it runs itself under xvfb-run. Exits 1 when
# the pixels differ or the instruction ratio at N = 2000 is above 1.5.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_render_device"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_render_device" >&2; exit 1; }
for tool in valgrind taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$0" "$@"
fi
rounds="${QOR_BENCH_ROUNDS:-5}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
sizes=(100 500 2000)
times=$(mktemp)
trap 'rm -f "$times" "$times.cg"' EXIT

for round in $(seq "$rounds"); do
  for n in "${sizes[@]}"; do
    for side in BM_DeviceFrame BM_DirectGLFrame; do
      taskset -c "$cpu" "$bench" --benchmark_filter="^$side/$n/" --benchmark_format=csv 2>/dev/null |
        awk -F, -v side="$side" -v n="$n" '/^"BM_/ && !/_(mean|median|stddev|cv)"/ { print side, n, $3 }' >>"$times"
    done
  done
done

status=0
echo "ms per frame (main-thread CPU time, 300 frames per measurement), $rounds measurements per side, core $cpu"
printf "%6s  %-24s  %-24s  %s\n" N "device median (spread)" "direct GL median (spread)" ratio
load=$(cut -d' ' -f1-3 /proc/loadavg)
for n in "${sizes[@]}"; do
  line=$(python3 - "$times" "$n" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
n = sys.argv[2]
def side(name):
    v = [float(r[2]) for r in rows if r[0] == name and r[1] == n]
    return statistics.median(v), min(v), max(v)
d, b = side("BM_DeviceFrame"), side("BM_DirectGLFrame")
print("%.3f (%.3f-%.3f)  %.3f (%.3f-%.3f)  %.2f" % (d[0], d[1], d[2], b[0], b[1], b[2], d[0] / b[0]))
PY
)
  read -r dm dspread bm bspread ratio <<<"$line"
  printf "%6s  %-24s  %-24s  %s\n" "$n" "$dm $dspread" "$bm $bspread" "$ratio"
done
echo "(processor time, load average $load: on llvmpipe mostly the driver's; no target)"
echo
cg_frames="${QOR_BENCH_CG_FRAMES:-10}"
echo "main-thread instructions per frame under callgrind ($cg_frames measured frames), millions:"
printf "%6s  %-10s  %9s  %9s  %9s  %14s\n" N side total ours driver "ours per object"
for n in "${sizes[@]}"; do
  for side in BM_DeviceFrame BM_DirectGLFrame; do
    counts=$(QOR_BENCH_FRAMES="$cg_frames" taskset -c "$cpu" python3 bench/own_instructions.py \
      --collect '*MeasuredFrames*' -- "$bench" --benchmark_filter="^$side/$n/")
    read -r _ total _ own _ driver <<<"$counts"
    echo "$side $n $total $own $driver" >>"$times.cg"
    awk -v n="$n" -v s="$side" -v t="$total" -v o="$own" -v d="$driver" -v f="$cg_frames" 'BEGIN {
      printf "%6s  %-10s  %9.2f  %9.2f  %9.2f  %14.0f\n", n, (s == "BM_DeviceFrame" ? "device" : "direct GL"),
        t / f / 1e6, o / f / 1e6, d / f / 1e6, o / f / n }'
  done
done
ratio=$(awk '$2 == 2000 && $1 == "BM_DeviceFrame" { d = $3 } $2 == 2000 && $1 == "BM_DirectGLFrame" { b = $3 }
             END { if (b > 0) printf "%.2f", d / b; else print "n/a" }' "$times.cg")
if awk -v r="$ratio" 'BEGIN { exit !(r ~ /^[0-9.]+$/ && r + 0 <= 1.5) }'; then
  echo "N = 2000: the device's frame at $ratio x the baseline's instructions (target at most 1.5): met"
else
  echo "N = 2000: the device's frame at $ratio x the baseline's instructions (target at most 1.5): MISSED"
  status=1
fi
pixels=$("$bench" --benchmark_filter='^BM_PixelsIdentical/' 2>/dev/null | grep -E '^N = ' || true)
echo "$pixels"
[ -n "$pixels" ] && ! grep -q DIFFERENT <<<"$pixels" || status=1
exit $status
