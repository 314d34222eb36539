#!/usr/bin/env bash
# Runs ten programs in our script engine (bench_script_exec) and in three peer interpreters,
# duktape ("duk"), Lua 5.4 and (the first five only) mujs, and prints our time over each peer's:
#
#   fib        recursive fib(24)
#   loop       a 1e6-iteration numeric loop
#   strings    20,000 one-character concatenations, then indexOf and substring
#   instances  100,000 instances of a script class, member variables written and read
#   arrays     an array of 100,000 elements filled by index, then summed
#   methods    300,000 calls of a method on one instance that updates a member
#   msort      a merge sort written in script of 20,000 numbers in an array
#   matrix     a 120x120 matrix product through arrays of arrays held by an object
#   trees      four binary trees of depth 14 made of objects, built and counted
#   textscan   a text of about 1 MB cut into its words with indexOf and substring
#
#   bench/compare_scripts.sh [BUILD_DIR]   (default build/release, an existing Release build
#                                           folder with bench_script_exec)
#   QOR_BENCH_CPU=N     the core every engine is pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 7)
#   QOR_BENCH_REPS=N    runs of each program per process (default 3, at least 2)
#
# Each program is timed alone (no start-up, no compilation, no preparation of its data) in
# processor time, so that other load on the core counts as little as it can; how each engine is
# timed is said where the rounds run (below). Every round runs each engine in processes of its
# own, in alternation, pinned to the same core, and each program runs QOR_BENCH_REPS times in a
# row in a process. The first run of a program pays for touching fresh memory (page faults); the
# later ones run in memory the process has used already: the steady state. The tables give the
# steady state and, separately, the first run, each the least over all rounds. A ratio below 1
# means we are faster. Every engine's result of a program must be the same number (below, to a
# tolerance that fits our 32-bit floats), otherwise the comparison is void, every target reads
# MISSED and the exit status is 2.
#
# The targets, on the steady state: at most 0.5 against mujs and below 1 against duktape on the
# first five, at most 1.5 against Lua on fib and loop; at most 0.75 against duktape and at most
# 2 against Lua on the other five. Each prints met or MISSED; an engine that failed, a figure that is missing or not
# a number is MISSED. The exit status is 1 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_script_exec"
rounds="${QOR_BENCH_ROUNDS:-7}"
reps="${QOR_BENCH_REPS:-3}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
[ "$reps" -ge 2 ] || { echo "QOR_BENCH_REPS must be at least 2 (a first run and a steady one)" >&2; exit 1; }
for tool in mujs duk lua5.4 taskset python3 cc; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_script_exec" >&2; exit 1; }

. bench/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same programs as bench/script_exec.cpp, written the way each language writes them: the
# JavaScript is line for line ours; the Lua keeps the same operations (a while loop where we
# loop with a condition, a table with a metatable as the class, global functions, arrays that
# start at 1 where ours start at 0).
cat >"$work/programs.js" <<'JS'
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
function loop() { var s = 0; for (var i = 0; i < 1000000; i = i + 1) { s = s + i; } return s; }
function strings() {
  var s = "";
  for (var i = 0; i < 20000; i = i + 1) { s = s + "x"; }
  var k = s.indexOf("y");
  var t = s.substring(100, 150);
  return k;
}
function Point() { this.x = null; this.y = null; }
function instances() {
  var sum = 0;
  for (var i = 0; i < 100000; i = i + 1) {
    var p = new Point();
    p.x = i; p.y = p.x + 1;
    sum = sum + p.y - p.x;
  }
  return sum;
}
function arrays() {
  var a = new Array();
  for (var i = 0; i < 100000; i = i + 1) { a[i] = i; }
  var sum = 0;
  for (var j = 0; j < 100000; j = j + 1) { sum = sum + a[j]; }
  return sum;
}
function Counter() { this.n = null; }
Counter.prototype.add = function (k) { this.n = this.n + k; return this.n; };
function methods() {
  var c = new Counter();
  c.n = 0;
  var s = 0;
  for (var i = 0; i < 300000; i = i + 1) { s = c.add(1); }
  return s;
}
function msortRange(a, tmp, lo, hi) {
  if (hi - lo < 2) return 0;
  var mid = (lo + hi) >> 1;
  msortRange(a, tmp, lo, mid);
  msortRange(a, tmp, mid, hi);
  var i = lo; var j = mid; var k = lo;
  while (i < mid && j < hi) {
    if (a[j] < a[i]) { tmp[k] = a[j]; j = j + 1; } else { tmp[k] = a[i]; i = i + 1; }
    k = k + 1;
  }
  while (i < mid) { tmp[k] = a[i]; i = i + 1; k = k + 1; }
  while (j < hi) { tmp[k] = a[j]; j = j + 1; k = k + 1; }
  for (k = lo; k < hi; k = k + 1) { a[k] = tmp[k]; }
  return 0;
}
function msort() {
  var n = 20000;
  var a = new Array(n);
  var tmp = new Array(n);
  var x = 1;
  for (var i = 0; i < n; i = i + 1) { x = (x * 75 + 74) % 65537; a[i] = x; }
  msortRange(a, tmp, 0, n);
  var bad = 0;
  for (var j = 1; j < n; j = j + 1) { if (a[j - 1] > a[j]) bad = bad + 1; }
  return bad * 1000000 + a[0] + a[n >> 1] + a[n - 1];
}
function Matrices() { this.a = null; this.b = null; this.c = null; }
function matrix() {
  var n = 120; var i; var j; var k;
  var m = new Matrices();
  m.a = new Array(n); m.b = new Array(n); m.c = new Array(n);
  for (i = 0; i < n; i = i + 1) {
    m.a[i] = new Array(n); m.b[i] = new Array(n); m.c[i] = new Array(n);
    for (j = 0; j < n; j = j + 1) { m.a[i][j] = (i + j) % 7; m.b[i][j] = (i * j) % 5; }
  }
  for (i = 0; i < n; i = i + 1) {
    for (j = 0; j < n; j = j + 1) {
      var s = 0;
      for (k = 0; k < n; k = k + 1) { s = s + m.a[i][k] * m.b[k][j]; }
      m.c[i][j] = s;
    }
  }
  return m.c[7][9] + m.c[n - 1][n - 1];
}
function TreeNode() { this.left = null; this.right = null; }
function make(d) {
  var t = new TreeNode();
  if (d > 0) { t.left = make(d - 1); t.right = make(d - 1); }
  return t;
}
function check(t) {
  if (t.left == null) return 1;
  return 1 + check(t.left) + check(t.right);
}
function trees() {
  var total = 0;
  for (var i = 0; i < 4; i = i + 1) { total = total + check(make(14)); }
  return total;
}
var text = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ";
while (text.length < 1000000) { text = text + text; }
function textscan() {
  var s = text;
  var n = s.length;
  var pos = 0; var words = 0; var letters = 0;
  while (pos < n) {
    var e = s.indexOf(" ", pos);
    if (e < 0) e = n;
    var w = s.substring(pos, e);
    letters = letters + w.length;
    words = words + 1;
    pos = e + 1;
  }
  return words * 10 + letters;
}
// The driver appended to this file names the program and how often it runs.
var PROGRAMS = { fib: function () { return fib(24); }, loop: loop, strings: strings, instances: instances,
                 arrays: arrays, methods: methods, msort: msort, matrix: matrix, trees: trees, textscan: textscan };
JS

cat >"$work/programs.lua" <<LUA
local REPS = $reps
LUA
cat >>"$work/programs.lua" <<'LUA'
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function loop() local s = 0 local i = 0 while i < 1000000 do s = s + i i = i + 1 end return s end
function strings()
  local s = ""
  local i = 0
  while i < 20000 do s = s .. "x" i = i + 1 end
  local k = string.find(s, "y", 1, true)
  local t = string.sub(s, 101, 150)
  return k or -1
end
Point = {}
Point.__index = Point
function Point.new() return setmetatable({x = nil, y = nil}, Point) end
function instances()
  local sum = 0
  local i = 0
  while i < 100000 do
    local p = Point.new()
    p.x = i p.y = p.x + 1
    sum = sum + p.y - p.x
    i = i + 1
  end
  return sum
end
function arrays()
  local a = {}
  local i = 0
  while i < 100000 do a[i + 1] = i i = i + 1 end
  local sum = 0
  local j = 0
  while j < 100000 do sum = sum + a[j + 1] j = j + 1 end
  return sum
end
Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({n = nil}, Counter) end
function Counter:add(k) self.n = self.n + k return self.n end
function methods()
  local c = Counter.new()
  c.n = 0
  local s = 0
  local i = 0
  while i < 300000 do s = c:add(1) i = i + 1 end
  return s
end
function msortRange(a, tmp, lo, hi)
  if hi - lo < 2 then return 0 end
  local mid = (lo + hi) >> 1
  msortRange(a, tmp, lo, mid)
  msortRange(a, tmp, mid, hi)
  local i = lo local j = mid local k = lo
  while i < mid and j < hi do
    if a[j] < a[i] then tmp[k] = a[j] j = j + 1 else tmp[k] = a[i] i = i + 1 end
    k = k + 1
  end
  while i < mid do tmp[k] = a[i] i = i + 1 k = k + 1 end
  while j < hi do tmp[k] = a[j] j = j + 1 k = k + 1 end
  k = lo
  while k < hi do a[k] = tmp[k] k = k + 1 end
  return 0
end
function msort()
  local n = 20000
  local a = {}
  local tmp = {}
  local x = 1
  local i = 1
  while i <= n do x = (x * 75 + 74) % 65537 a[i] = x i = i + 1 end
  msortRange(a, tmp, 1, n + 1)
  local bad = 0
  local j = 2
  while j <= n do if a[j - 1] > a[j] then bad = bad + 1 end j = j + 1 end
  return bad * 1000000 + a[1] + a[(n >> 1) + 1] + a[n]
end
function matrix()
  local n = 120
  local m = {a = {}, b = {}, c = {}}
  local i = 1
  while i <= n do
    m.a[i] = {} m.b[i] = {} m.c[i] = {}
    local j = 1
    while j <= n do m.a[i][j] = (i - 1 + j - 1) % 7 m.b[i][j] = ((i - 1) * (j - 1)) % 5 j = j + 1 end
    i = i + 1
  end
  i = 1
  while i <= n do
    local j = 1
    while j <= n do
      local s = 0
      local k = 1
      while k <= n do s = s + m.a[i][k] * m.b[k][j] k = k + 1 end
      m.c[i][j] = s
      j = j + 1
    end
    i = i + 1
  end
  return m.c[8][10] + m.c[n][n]
end
TreeNode = {}
TreeNode.__index = TreeNode
function TreeNode.new() return setmetatable({left = nil, right = nil}, TreeNode) end
function make(d)
  local t = TreeNode.new()
  if d > 0 then t.left = make(d - 1) t.right = make(d - 1) end
  return t
end
function check(t)
  if t.left == nil then return 1 end
  return 1 + check(t.left) + check(t.right)
end
function trees()
  local total = 0
  local i = 0
  while i < 4 do total = total + check(make(14)) i = i + 1 end
  return total
end
local text = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
while #text < 1000000 do text = text .. text end
function textscan()
  local s = text
  local n = #s
  local pos = 1 local words = 0 local letters = 0
  while pos <= n do
    local e = string.find(s, " ", pos, true)
    if e == nil then e = n + 1 end
    local w = string.sub(s, pos, e - 1)
    letters = letters + #w
    words = words + 1
    pos = e + 1
  end
  return words * 10 + letters
end
local function time(name, f)
  local first, best, result = 0, -1, nil
  for r = 1, REPS do
    local t0 = os.clock()
    result = f()
    local t = (os.clock() - t0) * 1000
    if r == 1 then first = t elseif best < 0 or t < best then best = t end
  end
  print(name .. " " .. first .. " " .. best .. " " .. result)
end
time("fib", function() return fib(24) end)
time("loop", loop)
time("strings", strings)
time("instances", instances)
time("arrays", arrays)
time("methods", methods)
time("msort", msort)
time("matrix", matrix)
time("trees", trees)
time("textscan", textscan)
LUA


# One round after another: ours, Lua, duktape, mujs, each pinned to the same core, each timing
# every run inside its process with a processor clock, so that whatever else the core runs counts
# as little as it can: ours the benchmark library's per-thread clock, Lua os.clock(). mujs and
# duktape have no processor clock of their own; their Date.now() reads gettimeofday, which a
# small library loaded before them (cpuclock.so, built here) answers with the process's
# processor time, scaled so that Date.now() counts microseconds. Of every measurement the least
# over the rounds counts.
cat >"$work/cpuclock.c" <<'C'
#include <sys/time.h>
#include <time.h>
/* The process's processor time in place of the time of day, a thousand times slower: a
   JavaScript Date.now() (milliseconds) then reads processor microseconds. */
int gettimeofday(struct timeval* tv, void* tz) {
  struct timespec t;
  long long ns;
  (void)tz;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return -1;
  ns = (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
  tv->tv_sec = (time_t)(ns / 1000000);
  tv->tv_usec = (suseconds_t)(ns % 1000000);
  return 0;
}
C
cc -O2 -shared -fPIC -o "$work/cpuclock.so" "$work/cpuclock.c"

cat >"$work/measure.py" <<'PY'
import csv, io, os, subprocess, sys

work, bench, cpu, rounds, reps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
programs = ["fib", "loop", "strings", "instances", "arrays", "methods", "msort", "matrix", "trees", "textscan"]
ours_names = {"BM_Fib24": "fib", "BM_NumericLoop": "loop", "BM_StringConcat": "strings", "BM_Instances": "instances",
              "BM_ArraySum": "arrays", "BM_MethodCalls": "methods", "BM_MergeSort": "msort", "BM_Matrix": "matrix",
              "BM_BinaryTrees": "trees", "BM_TextScan": "textscan"}
pin = ["taskset", "-c", cpu]
# mujs runs the first five only: its strings index by walking from the start, so the text scan
# alone would take it many minutes a round, and the other five have no target against it.
peer_programs = {"duk": programs, "mujs": programs[:5]}
best = {}     # (engine, program, kind) -> ms
results = {}  # (engine, program) -> set of result texts

def keep(engine, program, kind, ms):
    key = (engine, program, kind)
    if ms >= 0 and (key not in best or ms < best[key]):
        best[key] = ms

def note(engine, program, result):
    results.setdefault((engine, program), set()).add(result.strip())

with open(os.path.join(work, "programs.js")) as f:
    js = f.read()
drivers = {}
for engine, names in peer_programs.items():
    path = os.path.join(work, "%s.js" % engine)
    with open(path, "w") as f:
        f.write(js + """
function time(name, f) {
  var first = 0, best = -1, result = null;
  for (var r = 1; r <= %d; r = r + 1) {
    var t0 = Date.now();
    result = f();
    var t = (Date.now() - t0) / 1000;
    if (r == 1) first = t; else if (best < 0 || t < best) best = t;
  }
  print(name + " " + first + " " + best + " " + result);
}
""" % reps + "".join('time("%s", PROGRAMS.%s);\n' % (p, p) for p in names))
    drivers[engine] = path
clock = dict(os.environ, LD_PRELOAD=os.path.join(work, "cpuclock.so"))

broken = {}  # engine -> why its figures are missing

def run(engine, argv, **kw):
    """The engine's standard output, or None (noted in `broken`) when it failed."""
    if engine in broken:
        return None
    done = subprocess.run(pin + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if done.returncode != 0:
        last = done.stderr.decode(errors="replace").strip().splitlines()[-1:]
        broken[engine] = "exit status %d%s" % (done.returncode, (": " + last[0]) if last else "")
        return None
    return done.stdout.decode(errors="replace")

def read_times(engine, out):
    if out is None:
        return
    try:
        for line in out.splitlines():
            program, first, steady, result = line.split()
            keep(engine, program, "first", float(first))
            keep(engine, program, "steady", float(steady))
            note(engine, program, result)
    except ValueError:
        broken[engine] = "unreadable output: %r" % out[:200]

def read_ours(out):
    if out is None:
        return
    try:
        rows = csv.reader(io.StringIO(out[out.index("name,"):]))
        header = next(rows)
        seen = {}
        for row in rows:
            program = ours_names.get(row[0].split("/")[0])
            if not program:
                continue  # the mean, median, ... of the repetitions
            if row[header.index("error_occurred")] == "true":
                broken["ours"] = "%s failed: %s" % (row[0], row[header.index("error_message")])
                return
            seen[program] = seen.get(program, 0) + 1
            keep("ours", program, "first" if seen[program] == 1 else "steady", float(row[header.index("cpu_time")]))
            note("ours", program, row[header.index("result")])
    except (ValueError, IndexError, StopIteration):
        broken["ours"] = "unreadable output: %r" % out[:200]

flt = "^(" + "|".join(ours_names) + ")$"
for _ in range(rounds):
    read_ours(run("ours", [bench, "--benchmark_filter=" + flt, "--benchmark_min_time=0",
                           "--benchmark_repetitions=%d" % reps, "--benchmark_format=csv"]))
    read_times("lua", run("lua", ["lua5.4", os.path.join(work, "programs.lua")]))
    for engine in ("duk", "mujs"):
        read_times(engine, run(engine, [engine, drivers[engine]], env=clock))

for (engine, program, kind), ms in sorted(best.items()):
    if kind in ("first", "steady"):
        print("time", engine, program, kind, "%.3f" % ms)
for (engine, program), texts in sorted(results.items()):
    print("result", engine, program, " ".join(sorted(texts)))
for engine, why in sorted(broken.items()):
    print("broken", engine, why)
PY

python3 "$work/measure.py" "$work" "$bench" "$cpu" "$rounds" "$reps" >"$work/times"

python3 - "$work/times" "$cpu" "$rounds" <<'PY'
import sys
import verdict

times, cpu, rounds = sys.argv[1], sys.argv[2], sys.argv[3]
programs = ["fib", "loop", "strings", "instances", "arrays", "methods", "msort", "matrix", "trees", "textscan"]
first_five = programs[:5]
best, results, broken = {}, {}, {}
for line in open(times):
    words = line.split()
    if words[0] == "time":
        best[tuple(words[1:4])] = float(words[4])
    elif words[0] == "result":
        results[(words[1], words[2])] = words[3:]
    elif words[0] == "broken":
        broken[words[1]] = " ".join(words[2:])

def ms(engine, program, kind):
    return best.get((engine, program, kind))

# Every engine must have computed the same result for every program. Ours prints six digits,
# so most agree to 1e-5. The sums of loop and arrays pass 2^24, beyond which our numbers (32-bit
# floats) round where the peers' do not: ours end 1.2e-4 and 1.2e-5 away from the exact sums,
# so those two agree to 1e-3, which still tells a wrong sum or a NaN from a rounded one. An
# engine that failed has no results to compare: its missing figures make the verdict.
tolerance = {"loop": 1e-3, "arrays": 1e-3}
mismatch = []
for p in programs:
    engines = [e for e in ("ours", "lua", "duk") + (("mujs",) if p in first_five else ()) if e not in broken]
    values = [v for e in engines for v in results.get((e, p), [None])]
    if engines and not verdict.same(values, tolerance.get(p, 1e-5)):
        mismatch.append((p, engines))

def table(kind):
    print("%-10s %9s %9s %9s %9s %8s %8s %8s" % ("program", "ours", "mujs", "duk", "lua", "/mujs", "/duk", "/lua"))
    for p in programs:
        o = ms("ours", p, kind)
        peers = [ms(e, p, kind) for e in ("mujs", "duk", "lua")]
        print("%-10s %9s %9s %9s %9s %8s %8s %8s" % ((p, verdict.shown(o)) + tuple(verdict.shown(v) for v in peers) +
                                                  tuple(verdict.shown(verdict.ratio(o, v)) for v in peers)))

print("each engine pinned to core %s; least of %s rounds; processor ms; ratio = ours / peer" % (cpu, rounds))
for engine, why in sorted(broken.items()):
    print("%s gave no figures: %s" % (engine, why))
print()
print("steady state (a run after the first in the same process):")
table("steady")
print()
print("first run in a fresh process (fresh memory; for information, no target):")
table("first")
print()

targets = verdict.Targets()
for p in programs:
    o = ms("ours", p, "steady")
    # "Below 1" is met several times over against mujs, and with room to spare against duktape
    # on the other five: the figures to keep are the ones reached (at most 0.40 and 0.62), with
    # a margin for the load.
    if p in first_five:
        limits = [("mujs", "at most", 0.5), ("duk", "below", 1)] + ([("lua", "at most", 1.5)] if p in ("fib", "loop") else [])
    else:
        limits = [("duk", "at most", 0.75), ("lua", "at most", 2)]
    for peer, bound, limit in limits:
        targets.check("%-10s over %s" % (p, peer), verdict.ratio(o, ms(peer, p, "steady")), bound, limit)
print()
for p, engines in mismatch:
    print("%s: the engines did not all compute the same result:" % p)
    for e in engines:
        print("  %-5s %s" % (e, " ".join(results.get((e, p), ["(none)"]))))
if mismatch:
    print("results: MISMATCH in %s (the comparison is void)" % ", ".join(p for p, _ in mismatch))
    print("targets: MISSED (no verdict on results that differ)")
    sys.exit(2)
print("results: every engine computed the same")
print("targets: %s" % ("MISSED" if targets.missed else "met"))
sys.exit(targets.status())
PY
