#!/usr/bin/env bash
# A long straight-line function run once against Lua 5.4: a class whose one function has 60,000
# lines that read and write the member variables of an instance (bench/long_function.cpp writes
# it, and the same program line for line in Lua).
#
#   whole    the class run by xaprun against lua5.4 on the Lua program: each a process from its
#            start to its end (reading, compiling, the one run, the end), processor time (user
#            and system) and page faults of the child
#   compile  inside one process: the class compiled (bench_long_function) against Lua's load of
#            the program (loadfile, timed with os.clock in the same process)
#   first    the first run of the compiled function against Lua's run of the loaded chunk
#   later    a later run of the same function (Lua: the same again)
#
# Every side is pinned to the same core; the sides alternate within each round and the least of
# QOR_BENCH_ROUNDS rounds (default 7) counts. Target: the whole process at most 2x Lua's. A page
# fault is expensive on the machines this runs on (a virtual machine maps the page on its first
# touch), so the memory a run touches for the first time weighs as much as its instructions:
# both are printed. Both programs must compute the same number. The verdict prints met or
# MISSED (a failed run or different results are MISSED); exits 1 when missed.
#
#   bench/long_function.sh [BUILD_DIR]   (default build/release, an existing Release build
#                                         folder with xaprun and bench_long_function)
#   QOR_BENCH_CPU=N      the core (default: the last one)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build/release}")"
xaprun="$build/tools/xaprun"
bench="$build/bench/bench_long_function"
rounds="${QOR_BENCH_ROUNDS:-7}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
for tool in lua5.4 taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
for f in "$xaprun" "$bench"; do
  [ -x "$f" ] || { echo "missing $f: configure $build with -DCMAKE_BUILD_TYPE=Release and build it" >&2; exit 1; }
done

. bench/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/xboxfs/Q/Xips"
"$bench" --write "$work"
# Lua's load and runs timed inside one process, as ours are.
cat >"$work/inside.lua" <<'LUA'
local path = ...
local t0 = os.clock()
local chunk = assert(loadfile(path))
local t1 = os.clock()
chunk()  -- defines run and prints its result
local t2 = os.clock()
run()
local t3 = os.clock()
print(string.format("compile %.3f first %.3f later %.3f", (t1 - t0) * 1000, (t2 - t1) * 1000, (t3 - t2) * 1000))
LUA

python3 - "$work" "$xaprun" "$bench" "$cpu" "$rounds" <<'PY'
import json, os, re, subprocess, sys
import verdict

work, xaprun, bench, cpu, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
pin = ["taskset", "-c", cpu]
best = {}
results = set()
targets = verdict.Targets()

def keep(key, value):
    if key not in best or value < best[key]:
        best[key] = value

def child(argv):
    """Runs argv in the work folder; returns (processor ms, page faults, standard output and error)."""
    with subprocess.Popen(pin + argv, cwd=work, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL if argv[0] == bench else subprocess.STDOUT) as p:
        out = p.stdout.read().decode()
        _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        print(out[-2000:])
        targets.missed_because("the whole process over Lua's", "%s failed" % " ".join(argv))
        sys.exit(1)
    return (usage.ru_utime + usage.ru_stime) * 1000.0, usage.ru_minflt, out

for _ in range(rounds):
    ms, faults, out = child([xaprun, "long.xap"])
    keep(("ours", "whole"), ms)
    keep(("ours", "faults"), faults)
    results.update(re.findall(r"^> (\S+)$", out, re.M))
    ms, faults, out = child(["lua5.4", "long.lua"])
    keep(("lua", "whole"), ms)
    keep(("lua", "faults"), faults)
    results.add(out.strip())
    _, _, out = child([bench, "--benchmark_min_time=0", "--benchmark_format=json"])
    runs, failed = verdict.benchmarks(out)
    for why in failed:
        targets.missed_because("a benchmark", why)
    for run in runs:
        kind = {"BM_LongFunctionCompile": "compile", "BM_LongFunctionFirstRun": "first",
                "BM_LongFunctionLaterRun": "later"}.get(run["name"])
        if kind:
            keep(("ours", kind), float(run["cpu_time"]))
    _, _, out = child(["lua5.4", "inside.lua", "long.lua"])
    for kind, value in re.findall(r"(compile|first|later) (\S+)", out):
        keep(("lua", kind), float(value))
    results.update(line for line in out.splitlines() if not line.startswith("compile"))

print("a 60,000-line function run once, least of %d rounds, core %s (load average %.1f), ms of processor time"
      % (rounds, cpu, os.getloadavg()[0]))
print("%-34s %9s %9s %7s" % ("", "ours", "Lua 5.4", "ratio"))
rows = [("whole process (start to end)", "whole"), ("  page faults", "faults"), ("compile", "compile"),
        ("first run", "first"), ("later run", "later")]
for label, kind in rows:
    ours, lua = best.get(("ours", kind)), best.get(("lua", kind))
    print("%-34s %9s %9s %7s" % (label, verdict.shown(ours), verdict.shown(lua), verdict.shown(verdict.ratio(ours, lua))))
if len(results) != 1 or verdict.number(next(iter(results))) is None:
    targets.missed_because("the comparison", "the two programs computed different results: %s" % sorted(results))
targets.check("target: the whole process over Lua's", verdict.ratio(best.get(("ours", "whole")), best.get(("lua", "whole"))),
              "at most", 2)
sys.exit(targets.status())
PY
