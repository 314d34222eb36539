#!/usr/bin/env bash
# What an empty program costs, whole process from start to end: `xaprun` on an empty .xap file
# against `lua5.4 -e ''`, `duk -e ''` and mujs on an empty file. Each engine runs QOR_BENCH_RUNS
# times in a row per round, the engines in alternation, every process pinned to the same core;
# the table gives, per process, the processor time the kernel charged (user and system) and the
# time from start to end, each the least over the rounds, and our processor time over each
# peer's. The target: at most 2 against every peer. Then, with valgrind, the instructions of
# each process under callgrind, which the load does not change and the kernel's share of a
# process start does not hide; the figure to keep: xaprun at most 0.75x Lua's. Each target
# prints met or MISSED (an engine that failed has no figure: MISSED); the exit status is 1 when
# one is missed (QOR_BENCH_CALLGRIND=0 leaves the instructions out).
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

. bench/common.sh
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
broken = {}
for _ in range(rounds):
    for name, argv in engines:
        if name in broken:
            continue
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        for _ in range(runs):
            status = subprocess.run(argv, stdout=subprocess.DEVNULL).returncode
            if status != 0:
                broken[name] = status
                break
        wall = (time.perf_counter() - start) / runs
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) / runs
        if name not in broken:
            best[name][0] = min(best[name][0], cpu)
            best[name][1] = min(best[name][1], wall)
for name, _ in engines:
    if name in broken:
        print(name, "failed", broken[name])
    else:
        print(name, "%.3f" % (best[name][0] * 1000), "%.3f" % (best[name][1] * 1000))
PY
taskset -c "$cpu" python3 "$work/measure.py" "$rounds" "$runs" "$xaprun" "$work/empty.xap" \
  "$work/empty.js" >"$work/times"

status=0
python3 - "$work/times" "$rounds" "$runs" <<'PY' || status=$?
import sys
import verdict
lines = [l.split() for l in open(sys.argv[1])]
print("an empty program, ms per process (least of %s rounds of %s):" % (sys.argv[2], sys.argv[3]))
print("  %-8s %10s %10s %14s" % ("engine", "processor", "start-end", "xaprun over it"))
cpu = {w[0]: (None if w[1] == "failed" else float(w[1])) for w in lines}
ratios = {}
for w in lines:
    if w[1] == "failed":
        print("  %-8s failed (exit status %s)" % (w[0], w[2]))
        continue
    if w[0] == "xaprun":
        print("  %-8s %10.2f %10.2f" % (w[0], float(w[1]), float(w[2])))
        continue
    ratios[w[0]] = verdict.ratio(cpu.get("xaprun"), cpu[w[0]])
    print("  %-8s %10.2f %10.2f %14s" % (w[0], float(w[1]), float(w[2]), verdict.shown(ratios[w[0]])))
targets = verdict.Targets()
for peer in ("lua5.4", "duk", "mujs"):
    targets.check("xaprun over %s (processor time)" % peer, ratios.get(peer), "at most", 2)
sys.exit(targets.status())
PY

# The instructions each process runs from its start to its end, under callgrind (the dynamic
# loader included): they do not depend on the load, and they show what the processor times
# hide, since the kernel's share of starting a process is the same for every engine.
if [ "${QOR_BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  for engine in xaprun lua5.4 duk mujs; do
    case $engine in
      xaprun) argv=("$xaprun" "$work/empty.xap") ;;
      mujs) argv=(mujs "$work/empty.js") ;;
      *) argv=("$engine" -e '') ;;
    esac
    count=$(taskset -c "$cpu" valgrind --tool=callgrind --callgrind-out-file=/dev/null "${argv[@]}" 2>&1 >/dev/null |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    echo "$engine ${count:-none}" >>"$work/instructions"
  done
  python3 - "$work/instructions" <<'PY' || status=$?
import sys
import verdict
counts = dict(line.split() for line in open(sys.argv[1]))
print("instructions per process under callgrind, millions:")
for engine, n in counts.items():
    print("  %-8s %8s" % (engine, verdict.shown(verdict.ratio(n, 1e6))))
targets = verdict.Targets()
# Below 2x in processor time is met with room to spare, and the kernel's share hides growth:
# the figure to keep is the one reached, about 0.6 of Lua's instructions, with a margin.
targets.check("xaprun over lua5.4 (instructions)", verdict.ratio(counts.get("xaprun"), counts.get("lua5.4")), "at most", 0.75)
sys.exit(targets.status())
PY
fi
exit $status
