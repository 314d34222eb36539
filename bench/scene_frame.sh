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
# Instruction counts do not depend on the machine's load. The target is on our own
# instructions: the scene's at most 1.5x the floor's. The total is shown beside it, not
# judged: the driver's part, the same work on both sides, is most of every frame and would hide
# a scene graph that grew many times over.
#
#   bench/scene_frame.sh [BUILD_DIR]   (default build/release, an existing Release build folder
#                                      with bench/bench_scene_frame)
#   QOR_BENCH_CPU=N   the core it is pinned to (default: the last one)
# Needs an X server and valgrind; without DISPLAY it runs itself under xvfb-run. Prints the
# target met or MISSED; a benchmark that failed (the two pictures must be equal) or a missing
# figure is MISSED; exits 1 when it is missed.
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
. bench/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

taskset -c "$cpu" "$bench" --benchmark_out="$work/time.json" --benchmark_out_format=json >/dev/null 2>&1 || true
for side in Scene Floor; do
  QOR_BENCH_FRAMES="$cg_frames" taskset -c "$cpu" python3 bench/own_instructions.py --collect "*Measured${side}Frame*" \
    -- "$bench" --benchmark_filter='/2000/' --benchmark_out="$work/cg_$side.json" --benchmark_out_format=json \
    >"$work/cg_$side" || true
done

python3 - "$work" "$cpu" "$cg_frames" <<'PY'
import os, sys
import verdict
work, cpu, cg_frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
targets = verdict.Targets()
def benchmarks(name):
    path = os.path.join(work, name)
    runs, failed = verdict.benchmarks(open(path).read() if os.path.exists(path) else "")
    for why in failed:
        targets.missed_because(name, why)
    return runs
print("processor ms per frame of the main thread, core %s (load average %.1f; on llvmpipe mostly the driver's, no target):"
      % (cpu, os.getloadavg()[0]))
print("%6s  %9s  %9s  %6s" % ("N", "scene", "floor", "ratio"))
for b in benchmarks("time.json"):
    n = b["name"].split("/")[1]
    print("%6s  %9s  %9s  %6s" % (n, verdict.shown(verdict.ratio(b.get("scene_us"), 1000), "%.3f"),
                                  verdict.shown(verdict.ratio(b.get("floor_us"), 1000), "%.3f"), verdict.shown(b.get("ratio"))))
print()
print("main-thread instructions per frame under callgrind, N = 2000 (%d measured frames), millions:" % cg_frames)
print("%-6s  %9s  %9s  %9s  %14s" % ("side", "total", "ours", "driver", "ours per node"))
counts = {}
for side in ("Scene", "Floor"):
    runs = benchmarks("cg_%s.json" % side)
    frames = verdict.number(runs[0].get("frames")) if runs else None
    words = open(os.path.join(work, "cg_" + side)).read().split()
    c = dict(zip(words[0::2], (verdict.number(v) for v in words[1::2])))
    counts[side] = {k: verdict.ratio(c.get(k), frames) for k in ("total", "own", "driver")}
    mil = lambda k: verdict.shown(verdict.ratio(counts[side][k], 1e6))
    print("%-6s  %9s  %9s  %9s  %14s" % (side.lower(), mil("total"), mil("own"), mil("driver"),
                                         verdict.shown(verdict.ratio(counts[side]["own"], 2000), "%.0f")))
print("the scene's frame over the floor's, all instructions: %s (for information: the driver's share of the "
      "scene's frame is %s)" % (verdict.shown(verdict.ratio(counts["Scene"]["total"], counts["Floor"]["total"])),
                                verdict.shown(verdict.ratio(counts["Scene"]["driver"], counts["Scene"]["total"]))))
targets.check("the scene's own instructions over the floor's own", verdict.ratio(counts["Scene"]["own"], counts["Floor"]["own"]),
              "at most", 1.5)
sys.exit(targets.status())
PY
