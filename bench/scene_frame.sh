#!/usr/bin/env bash
# A frame of a scene of N Transform + Shape nodes (Advance + Draw of the application core)
# against the floor the scene graph can reach, the hand-written loop drawing the same picture
# through the device (bench_scene_frame; both sides run frame for frame in one process).
#
# First the main-thread processor time per frame of both sides, pinned to one core, for N = 100,
# 500 and 2000 (on a software GL driver mostly the driver's rasterising on the calling thread:
# printed, no target). Then, at N = 2000, each side's measured frames run under callgrind
# (bench/own_instructions.py; QOR_BENCH_CG_FRAMES frames, default 5) and their main-thread
# instructions per frame are split into the driver's (the GL and X libraries and what they
# call) and our own (the scene graph, the device layer and the C libraries they call).
# Instruction counts do not depend on the machine's load. The target, on them: the scene's
# frame at most 1.5x the floor's instructions (ours and the driver's together).
#
#   bench/scene_frame.sh [BUILD_DIR]   (default build/release, an existing Release build folder
#                                      with bench/bench_scene_frame)
#   QOR_BENCH_CPU=N   the core it is pinned to (default: the last one)
# Needs an X server and valgrind; without DISPLAY it runs itself under xvfb-run. Exits 1 when
# the target is missed or a benchmark fails (the two pictures must be equal).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_scene_frame"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON and build bench_scene_frame" >&2; exit 1; }
for tool in valgrind taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$0" "$@"
fi
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
cg_frames="${QOR_BENCH_CG_FRAMES:-5}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

taskset -c "$cpu" "$bench" --benchmark_out="$work/time.json" --benchmark_out_format=json >/dev/null 2>&1
for side in Scene Floor; do
  QOR_BENCH_FRAMES="$cg_frames" taskset -c "$cpu" python3 bench/own_instructions.py --collect "*Measured${side}Frame*" \
    -- "$bench" --benchmark_filter='/2000/' --benchmark_out="$work/cg_$side.json" --benchmark_out_format=json \
    >"$work/cg_$side"
done

python3 - "$work" "$cpu" "$cg_frames" <<'PY'
import json, os, sys
work, cpu, cg_frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
def benchmarks(name):
    runs = json.load(open(os.path.join(work, name)))["benchmarks"]
    for b in runs:
        if b.get("error_occurred"):
            sys.exit("%s failed: %s" % (b["name"], b.get("error_message", "")))
    return runs
print("processor ms per frame of the main thread, core %s (load average %.1f; on llvmpipe mostly the driver's, no target):"
      % (cpu, os.getloadavg()[0]))
print("%6s  %9s  %9s  %6s" % ("N", "scene", "floor", "ratio"))
for b in benchmarks("time.json"):
    n = b["name"].split("/")[1]
    print("%6s  %9.3f  %9.3f  %6.2f" % (n, b["scene_us"] / 1000, b["floor_us"] / 1000, b["ratio"]))
print()
print("main-thread instructions per frame under callgrind, N = 2000 (%d measured frames), millions:" % cg_frames)
print("%-6s  %9s  %9s  %9s  %14s" % ("side", "total", "ours", "driver", "ours per node"))
counts = {}
for side in ("Scene", "Floor"):
    frames = benchmarks("cg_%s.json" % side)[0]["frames"]
    words = open(os.path.join(work, "cg_" + side)).read().split()
    total, own, driver = (int(words[i]) / frames for i in (1, 3, 5))
    counts[side] = total
    print("%-6s  %9.2f  %9.2f  %9.2f  %14.0f" % (side.lower(), total / 1e6, own / 1e6, driver / 1e6, own / 2000))
ratio = counts["Scene"] / counts["Floor"]
print("the scene's frame at %.2f x the floor's instructions (target at most 1.5): %s"
      % (ratio, "met" if ratio <= 1.5 else "MISSED"))
sys.exit(0 if ratio <= 1.5 else 1)
PY
