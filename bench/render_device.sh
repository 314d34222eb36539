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
# libraries they call). Instruction counts do not depend on the machine's load. The target is
# on our own instructions: at N = 2000 the device's at most 4x the baseline's. The total
# is shown beside it, not judged: the driver's part, the same work on both sides, is most of
# every frame and would hide a layer that grew many times over.
#
#   bench/render_device.sh [BUILD_DIR]   (default build/release, an existing Release build
#                                         folder with bench_render_device)
#   QOR_BENCH_CPU=N     the core both sides are pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 5); each round measures each side and size once, in a
#                       process of its own
#
# Needs an X server and valgrind; without DISPLAY it runs itself under xvfb-run. Prints the
# target met or MISSED (a failed measurement is MISSED); exits 1 when it is missed or the pixels
# differ.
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
. bench/common.sh
times=$(mktemp)
trap 'rm -f "$times" "$times.cg"' EXIT

for round in $(seq "$rounds"); do
  for n in "${sizes[@]}"; do
    for side in BM_DeviceFrame BM_DirectGLFrame; do
      taskset -c "$cpu" "$bench" --benchmark_filter="^$side/$n/" --benchmark_format=csv 2>/dev/null |
        awk -F, -v side="$side" -v n="$n" '/^"BM_/ && !/_(mean|median|stddev|cv)"/ { print side, n, $3 }' >>"$times" || true
    done
  done
done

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
    return (statistics.median(v), min(v), max(v)) if v else (float("nan"),) * 3
d, b = side("BM_DeviceFrame"), side("BM_DirectGLFrame")
print("%.3f (%.3f-%.3f)  %.3f (%.3f-%.3f)  %.2f" % (d[0], d[1], d[2], b[0], b[1], b[2], d[0] / b[0] if b[0] else float("nan")))
PY
)
  read -r dm dspread bm bspread ratio <<<"$line"
  printf "%6s  %-24s  %-24s  %s\n" "$n" "$dm $dspread" "$bm $bspread" "$ratio"
done
echo "(processor time, load average $load: on llvmpipe mostly the driver's; no target)"
echo
cg_frames="${QOR_BENCH_CG_FRAMES:-10}"
for n in "${sizes[@]}"; do
  for side in BM_DeviceFrame BM_DirectGLFrame; do
    if counts=$(QOR_BENCH_FRAMES="$cg_frames" taskset -c "$cpu" python3 bench/own_instructions.py \
                --collect '*MeasuredFrames*' -- "$bench" --benchmark_filter="^$side/$n/"); then
      echo "$side $n $counts" >>"$times.cg"
    else
      echo "$side $n failed" >>"$times.cg"
    fi
  done
done
pixels=$("$bench" --benchmark_filter='^BM_PixelsIdentical/' 2>/dev/null | grep -E '^N = ' || true)

python3 - "$times.cg" "$cg_frames" "$pixels" <<'PY'
import sys
import verdict
rows = [l.split() for l in open(sys.argv[1])]
frames, pixels = int(sys.argv[2]), sys.argv[3]
# "<side> <n> total <t> own <o> driver <d>" per measurement, "<side> <n> failed" for a failed one
counts = {(r[0], int(r[1])): dict(zip(r[2::2], (verdict.number(v) for v in r[3::2]))) for r in rows}
per_frame = lambda v: None if v is None else v / frames
print("main-thread instructions per frame under callgrind (%d measured frames), millions:" % frames)
print("%6s  %-10s  %9s  %9s  %9s  %14s" % ("N", "side", "total", "ours", "driver", "ours per object"))
for (side, n), c in sorted(counts.items(), key=lambda kv: (kv[0][1], kv[0][0])):
    mil = lambda k: verdict.shown(verdict.ratio(per_frame(c.get(k)), 1e6))
    print("%6d  %-10s  %9s  %9s  %9s  %14s" % (n, "device" if side == "BM_DeviceFrame" else "direct GL", mil("total"),
                                             mil("own"), mil("driver"), verdict.shown(verdict.ratio(per_frame(c.get("own")), n), "%.0f")))
device, baseline = counts.get(("BM_DeviceFrame", 2000), {}), counts.get(("BM_DirectGLFrame", 2000), {})
targets = verdict.Targets()
print("N = 2000, the device's frame over the baseline's, all instructions: %s (for information: the driver's "
      "share of the device's frame is %s)" % (verdict.shown(verdict.ratio(device.get("total"), baseline.get("total"))),
                                              verdict.shown(verdict.ratio(device.get("driver"), device.get("total")))))
targets.check("N = 2000, the device's own instructions over the baseline's own",
              verdict.ratio(device.get("own"), baseline.get("own")), "at most", 4)
print(pixels)
if not pixels or "DIFFERENT" in pixels:
    targets.missed_because("identical pixels", "the two sides drew different pixels" if pixels else "no comparison ran")
sys.exit(targets.status())
PY
