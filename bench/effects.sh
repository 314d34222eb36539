#!/usr/bin/env bash
# Runs bench_effects from a release build under Xvfb and prints the two comparisons: the fade
# plus palette conversion of a 256 x 256 surface against memcpy of the same bytes (target: at
# least 0.25 of memcpy's rate for the smooth flows 1 and 12; exit 1 below it; flow 17, whose
# sources jump about at random, is printed as the worst case), and a frame of the sample with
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
# frame benchmark that wrote an assertion line fails, and so does this script.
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
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
taskset -c "$cpu" "$build/bench/bench_effects" --benchmark_filter='Fade|Palette|Memcpy' \
  --benchmark_repetitions=5 --benchmark_format=json --benchmark_out="$work/surface.json" \
  --benchmark_out_format=json >/dev/null
for round in $(seq "$rounds"); do
  for crt in 0 1; do
    taskset -c "$cpu" "$build/bench/bench_effects" --benchmark_filter="Frame/crt:$crt/" --benchmark_format=json \
      --benchmark_out="$work/frame_${round}_$crt.json" --benchmark_out_format=json >/dev/null 2>&1
  done
done
python3 - "$work" "$rounds" "$cpu" <<'PY'
import glob, json, os, statistics, sys
work, rounds, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3]
files = [os.path.join(work, "surface.json")] + sorted(glob.glob(os.path.join(work, "frame_*.json")))
benchmarks = [b for f in files for b in json.load(open(f))["benchmarks"]]
failed = [b for b in benchmarks if b.get("error_occurred")]
for b in failed:
    print("%s failed: %s" % (b["name"], b.get("error_message", "")))
if failed:
    sys.exit("a benchmark failed; no figures")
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
memcpy = runs["BM_Memcpy"]["bytes_per_second"]
print("yardstick: memcpy of 320 KiB between two buffers that stay in the L2 cache, %.2f GB/s "
      "(cache speed, not memory speed)" % (memcpy / 1e9))
worst = None
for name in ("BM_FadeAndPalette/1", "BM_FadeAndPalette/12", "BM_FadeAndPalette/17"):
    rate = runs[name]["bytes_per_second"]
    ratio = rate / memcpy
    if not name.endswith("/17"):
        worst = ratio if worst is None else min(worst, ratio)
    print("%-22s %8.1f us/frame  %7.2f GB/s  = %.3f x memcpy (%.2f GB/s)" %
          (name, runs[name]["real_time"], rate / 1e9, ratio, memcpy / 1e9))
for name in ("BM_FadeAndPalettePlain/1", "BM_FadeAndPalettePlain/12", "BM_FadeAndPalettePlain/17"):
    rate = runs[name]["bytes_per_second"]
    print("%-26s %8.1f us/frame  %7.2f GB/s  = %.3f x memcpy (plain loops, no target)" %
          (name, runs[name]["real_time"], rate / 1e9, rate / memcpy))
print("of which the fade alone %.1f us, the palette conversion alone %.1f us" %
      (runs["BM_FadeOnly"]["real_time"], runs["BM_PaletteOnly"]["real_time"]))
off = frames["BM_Frame/crt:0/min_time:3.000/real_time"]
on = frames["BM_Frame/crt:1/min_time:3.000/real_time"]
print("frame of the sample at 1280x720, %d rounds pinned to core %s (load average %.1f):" % (rounds, cpu, os.getloadavg()[0]))
for label, v in (("without CRT", off), ("with CRT", on)):
    print("  %-12s median %.2f ms, best %.2f ms, spread %.2f-%.2f ms" % (label, statistics.median(v), min(v), min(v), max(v)))
print("  ratio of the medians %.2f (no target)" % (statistics.median(on) / statistics.median(off)))
if worst < 0.25:
    sys.exit("fade + palette conversion below 0.25 x memcpy in cache")
PY
