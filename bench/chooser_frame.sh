#!/usr/bin/env bash
# A frame of the start-up chooser against a frame of the dashboard (bench_chooser_frame), both
# at 1280x720 and finished on the GPU, in the process's processor time (every thread: the
# software GL driver rasterises on threads of its own). Target: the chooser's frame costs at
# most the dashboard's (the ratio of the medians at most 1). The chooser's frame with its glow
# drawn as 75 blended circles, as it was before, is shown beside them (no target).
# QOR_BENCH_ROUNDS rounds (default 5), each one process per side, alternating; each process
# measures at least 3 s of frames. Every run is pinned to one processor with the driver's
# threads, so that other work on a shared machine disturbs the sides alike. A benchmark that
# failed or a missing figure reads MISSED; the dashboard's frame fails on an assertion line.
#   bench/chooser_frame.sh [BUILD_DIR]   (default build/release; build the target qor_runtime
#                                         too, for the dashboard's fonts)
#   QOR_BENCH_CPU=N     the processor every run is pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 5)
# Needs an X server; without DISPLAY it runs itself under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_chooser_frame"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON -DQOR_BENCH=ON and build bench_chooser_frame" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$0" "$@"
fi
rounds="${QOR_BENCH_ROUNDS:-5}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
. bench/common.sh
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for round in $(seq "$rounds"); do
  for side in ChooserFrame DashboardFrame ChooserFrameCircles; do
    taskset -c "$cpu" "$bench" --benchmark_filter="^BM_$side/" --benchmark_format=json \
      --benchmark_out="$work/${side}_$round.json" --benchmark_out_format=json >/dev/null 2>"$work/${side}_$round.err" || true
  done
done
python3 - "$work" "$rounds" "$cpu" <<'PY'
import glob, os, statistics, sys
import verdict
work, rounds, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3]
targets = verdict.Targets()
sides = ("ChooserFrame", "DashboardFrame", "ChooserFrameCircles")
cpu_ms = dict((side, []) for side in sides)
for side in sides:
    for f in sorted(glob.glob(os.path.join(work, side + "_*.json"))):
        runs, failed = verdict.benchmarks(open(f).read())
        for why in failed:
            targets.missed_because(os.path.basename(f), why)
        for b in runs:
            if b.get("run_type", "iteration") == "iteration" and b.get("run_name", b.get("name", "")).startswith("BM_%s/" % side):
                v = verdict.number(b.get("cpu_time"))
                if v is not None:
                    cpu_ms[side].append(v)
def median(side):
    v = cpu_ms[side]
    return statistics.median(v) if len(v) == rounds else None
print("processor ms a frame at 1280x720 (every thread), %d rounds pinned to core %s (load average %.1f):" %
      (rounds, cpu, os.getloadavg()[0]))
for side, label in (("ChooserFrame", "chooser"), ("DashboardFrame", "dashboard"),
                    ("ChooserFrameCircles", "chooser, glow of 75 circles (before)")):
    v = cpu_ms[side]
    if v:
        print("  %-38s median %7.2f, spread %.2f-%.2f (%d of %d rounds)" % (label, statistics.median(v), min(v), max(v), len(v), rounds))
    else:
        print("  %-38s no figure" % label)
print("  the glow of 75 circles over the chooser's own: %s x (no target)" %
      verdict.shown(verdict.ratio(median("ChooserFrameCircles"), median("ChooserFrame"))))
targets.check("the chooser's frame over the dashboard's (medians)", verdict.ratio(median("ChooserFrame"), median("DashboardFrame")),
              "at most", 1.0)
sys.exit(targets.status())
PY
