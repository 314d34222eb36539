#!/usr/bin/env bash
# Runs bench_effects from a release build under Xvfb and prints the two comparisons: the fade
# plus palette conversion of a 256 x 256 surface against memcpy of the same bytes (target: at
# least 0.25 of memcpy's rate for the smooth flows 1 and 12; exit 1 below it; flow 17, whose
# sources jump about at random, is printed as the worst case), and a frame of the sample with
# the CRT effect against one without (printed only: on llvmpipe the effect's cost is CPU time in
# the driver). Each figure is the best of five runs, every run pinned to one processor, so that
# other work on a shared machine disturbs both sides of a comparison as little as it can.
# The yardstick is memcpy at cache speed: 320 KiB copied between two buffers that stay in the L2
# cache from one copy to the next (tens of GB/s, several times what memory gives), as the fade's
# own surface and texels stay there; the output states its rate.
# The frames run on the content tree the build lays out (fonts included, build qor_runtime); a
# frame benchmark that wrote an assertion line fails, and so does this script.
#   bench/effects.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build="${1:-build/release}"
out="$(mktemp)"
frames="$(mktemp)"
trap 'rm -f "$out" "$frames"' EXIT
# The surface work on one processor (QOR_BENCH_CPU, else the first this shell may use); the frames
# unpinned, since the GL driver draws with threads of its own.
cpu="${QOR_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')}"
taskset -c "$cpu" "$build/bench/bench_effects" --benchmark_filter='Fade|Palette|Memcpy' \
  --benchmark_repetitions=5 --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$build/bench/bench_effects" --benchmark_filter='Frame' \
  --benchmark_format=json --benchmark_out="$frames" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$out" "$frames" <<'PY'
import json, sys
# The best of the repetitions of each benchmark.
runs = {}
failed = [b for b in json.load(open(sys.argv[1]))["benchmarks"] + json.load(open(sys.argv[2]))["benchmarks"]
          if b.get("error_occurred")]
for b in failed:
    print("%s failed: %s" % (b["name"], b.get("error_message", "")))
if failed:
    sys.exit("a benchmark failed; no figures")
for b in json.load(open(sys.argv[1]))["benchmarks"] + json.load(open(sys.argv[2]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"]
    if name not in runs or b["real_time"] < runs[name]["real_time"]:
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
off = runs["BM_Frame/crt:0/min_time:3.000/real_time"]["real_time"]
on = runs["BM_Frame/crt:1/min_time:3.000/real_time"]["real_time"]
print("frame of the sample at 1280x720: %.2f ms without CRT, %.2f ms with: ratio %.2f" % (off, on, on / off))
if worst < 0.25:
    sys.exit("fade + palette conversion below 0.25 x memcpy in cache")
PY
