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
# both are printed. Both programs must compute the same number.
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

work, xaprun, bench, cpu, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
pin = ["taskset", "-c", cpu]
best = {}
results = set()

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
        sys.exit("%s failed:\n%s" % (" ".join(argv), out))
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
    for run in json.loads(out[out.index("{"):])["benchmarks"]:
        kind = {"BM_LongFunctionCompile": "compile", "BM_LongFunctionFirstRun": "first",
                "BM_LongFunctionLaterRun": "later"}.get(run["name"])
        if kind:
            keep(("ours", kind), float(run["cpu_time"]))
    _, _, out = child(["lua5.4", "inside.lua", "long.lua"])
    for kind, value in re.findall(r"(compile|first|later) (\S+)", out):
        keep(("lua", kind), float(value))
    results.update(line for line in out.splitlines() if not line.startswith("compile"))

if len(results) != 1:
    sys.exit("the two programs computed different results: %s" % sorted(results))
print("a 60,000-line function run once, least of %d rounds, core %s, ms of processor time" % (rounds, cpu))
print("%-34s %9s %9s %7s" % ("", "ours", "Lua 5.4", "ratio"))
rows = [("whole process (start to end)", "whole"), ("  page faults", "faults"), ("compile", "compile"),
        ("first run", "first"), ("later run", "later")]
status = 0
for label, kind in rows:
    ours, lua = best[("ours", kind)], best[("lua", kind)]
    ratio = ours / lua if lua > 0 else float("inf")
    print("%-34s %9.2f %9.2f %7.2f" % (label, ours, lua, ratio))
whole = best[("ours", "whole")] / best[("lua", "whole")]
print("target: the whole process at most 2x Lua's: %s (%.2f)" % ("met" if whole <= 2 else "MISSED", whole))
sys.exit(0 if whole <= 2 else 1)
PY
