#!/usr/bin/env bash
# Runs bench_effects from a release build under Xvfb and prints the two comparisons: the fade
# plus palette conversion of a 256 x 256 surface against memcpy of the same bytes (target: at
# least 0.25 of memcpy's rate for the smooth flows 1 and 12; MISSED and exit 1 below it, or when
# a figure is missing or a benchmark failed; flow 17, whose sources jump about at random, is
# printed as the worst case), and a frame of the sample with
# the CRT effect against one without (printed only: on llvmpipe the effect's cost is CPU time in
# the driver). The surface figures are the best of five repetitions in one process; the frames
# run QOR_BENCH_ROUNDS rounds (default 5), each round one process without the effect and one
# with it, alternating, and print each side's median, best and spread and the ratio of the
# medians. Every run is pinned to one processor (the driver's threads with it), so that other
# work on a shared machine disturbs both sides of a comparison as little as it can.
# The yardstick is memcpy at cache speed: 320 KiB copied between two buffers that stay in the L2
# cache from one copy to the next (tens of GB/s, several times what memory gives), as the fade's
# own surface and texels stay there; the output states its rate.
# The frames run on the content tree the build lays out (fonts included, build qor_runtime); a
# frame benchmark that wrote an assertion line fails, and the verdict reads MISSED.
#   bench/effects.sh [BUILD_DIR]   (default build/release)
#   QOR_BENCH_CPU=N     the processor every run is pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds of the frame comparison (default 5)
# Needs an X server for the frames; without DISPLAY it runs itself under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$0" "$@"
fi
rounds="${QOR_BENCH_ROUNDS:-5}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
. bench/common.sh
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
taskset -c "$cpu" "$build/bench/bench_effects" --benchmark_filter='Fade|Palette|Memcpy' \
  --benchmark_repetitions=5 --benchmark_format=json --benchmark_out="$work/surface.json" \
  --benchmark_out_format=json >/dev/null || true
for round in $(seq "$rounds"); do
  for crt in 0 1; do
    taskset -c "$cpu" "$build/bench/bench_effects" --benchmark_filter="Frame/crt:$crt/" --benchmark_format=json \
      --benchmark_out="$work/frame_${round}_$crt.json" --benchmark_out_format=json >/dev/null 2>&1 || true
  done
done
python3 - "$work" "$rounds" "$cpu" <<'PY'
import glob, os, statistics, sys
import verdict
work, rounds, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3]
targets = verdict.Targets()
benchmarks = []
files = [os.path.join(work, "surface.json")] + sorted(glob.glob(os.path.join(work, "frame_*.json")))
for f in files:
    runs, failed = verdict.benchmarks(open(f).read() if os.path.exists(f) else "")
    benchmarks += runs
    for why in failed:
        targets.missed_because(os.path.basename(f), why)
# The best of the repetitions of each surface benchmark; every frame measurement kept.
runs = {}
frames = {}
for b in benchmarks:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"]
    if name.startswith("BM_Frame/"):
        frames.setdefault(name, []).append(b["real_time"])
    elif name not in runs or b["real_time"] < runs[name]["real_time"]:
        runs[name] = b
def rate(name):
    return runs.get(name, {}).get("bytes_per_second")
memcpy = rate("BM_Memcpy")
print("yardstick: memcpy of 320 KiB between two buffers that stay in the L2 cache, %s GB/s "
      "(cache speed, not memory speed)" % verdict.shown(verdict.ratio(memcpy, 1e9)))
smooth = []
for name in ("BM_FadeAndPalette/1", "BM_FadeAndPalette/12", "BM_FadeAndPalette/17"):
    ratio = verdict.ratio(rate(name), memcpy)
    if not name.endswith("/17"):
        smooth.append(ratio)
    print("%-22s %8s us/frame  %7s GB/s  = %s x memcpy" %
          (name, verdict.shown(runs.get(name, {}).get("real_time"), "%.1f"), verdict.shown(verdict.ratio(rate(name), 1e9)),
           verdict.shown(ratio, "%.3f")))
for name in ("BM_FadeAndPalettePlain/1", "BM_FadeAndPalettePlain/12", "BM_FadeAndPalettePlain/17"):
    print("%-26s %8s us/frame  %7s GB/s  = %s x memcpy (plain loops, no target)" %
          (name, verdict.shown(runs.get(name, {}).get("real_time"), "%.1f"), verdict.shown(verdict.ratio(rate(name), 1e9)),
           verdict.shown(verdict.ratio(rate(name), memcpy), "%.3f")))
print("of which the fade alone %s us, the palette conversion alone %s us" %
      (verdict.shown(runs.get("BM_FadeOnly", {}).get("real_time"), "%.1f"),
       verdict.shown(runs.get("BM_PaletteOnly", {}).get("real_time"), "%.1f")))
off = frames.get("BM_Frame/crt:0/min_time:3.000/real_time", [])
on = frames.get("BM_Frame/crt:1/min_time:3.000/real_time", [])
print("frame of the sample at 1280x720, %d rounds pinned to core %s (load average %.1f):" % (rounds, cpu, os.getloadavg()[0]))
for label, v in (("without CRT", off), ("with CRT", on)):
    if v:
        print("  %-12s median %.2f ms, best %.2f ms, spread %.2f-%.2f ms" % (label, statistics.median(v), min(v), min(v), max(v)))
    else:
        print("  %-12s no figure" % label)
print("  ratio of the medians %s (no target)" %
      verdict.shown(verdict.ratio(statistics.median(on) if on else None, statistics.median(off) if off else None)))
# Both smooth flows must be measured: one missing figure leaves no worst case.
worst = None if None in smooth else min(smooth)
targets.check("fade + palette conversion, the slower smooth flow, over memcpy in cache", worst, "at least", 0.25, "%.3f")
sys.exit(targets.status())
PY
