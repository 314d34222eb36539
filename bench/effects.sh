#!/usr/bin/env bash
# Runs bench_effects from a release build under Xvfb and prints the two comparisons: the fade
# plus palette conversion of a 256 x 256 surface against memcpy of the same bytes (target: at
# least 0.25 of memcpy's rate; exit 1 below it), and a frame of the sample with the CRT effect
# against one without (printed only: on llvmpipe the effect's cost is CPU time in the driver).
#   bench/effects.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build="${1:-build/release}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$build/bench/bench_effects" \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
memcpy = runs["BM_Memcpy"]["bytes_per_second"]
worst = None
for name in ("BM_FadeAndPalette/1", "BM_FadeAndPalette/12"):
    rate = runs[name]["bytes_per_second"]
    ratio = rate / memcpy
    worst = ratio if worst is None else min(worst, ratio)
    print("%-22s %8.1f us/frame  %7.2f GB/s  = %.3f x memcpy (%.2f GB/s)" %
          (name, runs[name]["real_time"], rate / 1e9, ratio, memcpy / 1e9))
print("of which the fade alone %.1f us, the palette conversion alone %.1f us" %
      (runs["BM_FadeOnly"]["real_time"], runs["BM_PaletteOnly"]["real_time"]))
off = runs["BM_Frame/crt:0/min_time:3.000/real_time"]["real_time"]
on = runs["BM_Frame/crt:1/min_time:3.000/real_time"]["real_time"]
print("frame of the sample at 1280x720: %.2f ms without CRT, %.2f ms with: ratio %.2f" % (off, on, on / off))
if worst < 0.25:
    sys.exit("fade + palette conversion below 0.25 x memcpy")
PY
