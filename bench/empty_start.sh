#!/usr/bin/env bash
# What an empty program costs, whole process from start to end: `xaprun` on an empty .xap file
# against `lua5.4 -e ''`, `duk -e ''` and mujs on an empty file. Each engine runs QOR_BENCH_RUNS
# times in a row per round, the engines in alternation, every process pinned to the same core;
# the table gives, per process, the processor time the kernel charged (user and system) and the
# time from start to end, each the least over the rounds, and our processor time over each
# peer's. The target: at most 2 against every peer; the exit status is 1 when it is missed.
#
#   bench/empty_start.sh [BUILD_DIR]   (default build/release, a Release build folder with
#                                       tools/xaprun: configure it with -DQOR_TESTS=ON)
#   QOR_BENCH_CPU=N     the core (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 7)
#   QOR_BENCH_RUNS=N    processes of each engine per round (default 100)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
xaprun="$build/tools/xaprun"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
rounds="${QOR_BENCH_ROUNDS:-7}"
runs="${QOR_BENCH_RUNS:-100}"
for tool in mujs duk lua5.4 taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$xaprun" ] || { echo "missing $xaprun: configure $build with -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON and build xaprun" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/empty.xap"
: >"$work/empty.js"

cat >"$work/measure.py" <<'PY'
import os, resource, subprocess, sys, time
rounds, runs = int(sys.argv[1]), int(sys.argv[2])
engines = [
    ("xaprun", [sys.argv[3], sys.argv[4]]),
    ("lua5.4", ["lua5.4", "-e", ""]),
    ("duk", ["duk", "-e", ""]),
    ("mujs", ["mujs", sys.argv[5]]),
]
best = {name: [float("inf"), float("inf")] for name, _ in engines}
for _ in range(rounds):
    for name, argv in engines:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        for _ in range(runs):
            subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
        wall = (time.perf_counter() - start) / runs
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) / runs
        best[name][0] = min(best[name][0], cpu)
        best[name][1] = min(best[name][1], wall)
for name, _ in engines:
    print(name, "%.3f" % (best[name][0] * 1000), "%.3f" % (best[name][1] * 1000))
PY
taskset -c "$cpu" python3 "$work/measure.py" "$rounds" "$runs" "$xaprun" "$work/empty.xap" \
  "$work/empty.js" >"$work/times"

awk -v rounds="$rounds" -v runs="$runs" '
  { cpu[$1] = $2; wall[$1] = $3; order[NR] = $1 }
  END {
    printf "an empty program, ms per process (least of %d rounds of %d):\n", rounds, runs
    printf "  %-8s %10s %10s %14s\n", "engine", "processor", "start-end", "xaprun over it"
    missed = 0
    for (i = 1; i <= NR; i++) {
      e = order[i]
      if (e == "xaprun") { printf "  %-8s %10.2f %10.2f\n", e, cpu[e], wall[e]; continue }
      r = cpu["xaprun"] / cpu[e]
      if (r > 2) missed = 1
      printf "  %-8s %10.2f %10.2f %14.2f\n", e, cpu[e], wall[e], r
    }
    print "target: at most 2 against every peer (processor time)" (missed ? ": MISSED" : ": met")
    exit missed
  }' "$work/times"
