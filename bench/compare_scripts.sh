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
# means we are faster. Every engine's result of a program must be the same number (below),
# otherwise the comparison is void and the exit status is 2.
#
# The targets, on the steady state: below 1 against mujs and duktape on the first five, at most
# 1.5 against Lua on fib and loop; at most 1 against duktape and at most 2 against Lua on the
# other five. The exit status is 1 when one is missed.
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

def read_times(engine, out):
    for line in out.splitlines():
        program, first, steady, result = line.split()
        keep(engine, program, "first", float(first))
        keep(engine, program, "steady", float(steady))
        note(engine, program, result)

flt = "^(" + "|".join(ours_names) + ")$"
for _ in range(rounds):
    out = subprocess.run(pin + [bench, "--benchmark_filter=" + flt, "--benchmark_min_time=0",
                                "--benchmark_repetitions=%d" % reps, "--benchmark_format=csv"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout.decode()
    rows = csv.reader(io.StringIO(out[out.index("name,"):]))
    header = next(rows)
    seen = {}
    for row in rows:
        program = ours_names.get(row[0].split("/")[0])
        if not program:
            continue  # the mean, median, ... of the repetitions
        seen[program] = seen.get(program, 0) + 1
        keep("ours", program, "first" if seen[program] == 1 else "steady", float(row[header.index("cpu_time")]))
        note("ours", program, row[header.index("result")])
    out = subprocess.run(pin + ["lua5.4", os.path.join(work, "programs.lua")], stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    read_times("lua", out)
    for engine in ("duk", "mujs"):
        out = subprocess.run(pin + [engine, drivers[engine]], stdout=subprocess.PIPE, env=clock,
                             check=True).stdout.decode()
        read_times(engine, out)

for (engine, program, kind), ms in sorted(best.items()):
    if kind in ("first", "steady"):
        print("time", engine, program, kind, "%.3f" % ms)
for (engine, program), texts in sorted(results.items()):
    print("result", engine, program, " ".join(sorted(texts)))
PY

python3 "$work/measure.py" "$work" "$bench" "$cpu" "$rounds" "$reps" >"$work/times"

programs=(fib loop strings instances arrays methods msort matrix trees textscan)
get() { awk -v e="$1" -v p="$2" -v k="$3" '$1 == "time" && $2 == e && $3 == p && $4 == k { print $5 }' "$work/times"; }
ms() { awk -v a="$1" 'BEGIN { if (a != "") printf "%.2f", a; else print "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Every engine must have computed the same result for every program (to the six digits our
# benchmark library prints). The sums of loop and arrays pass 2^24, beyond which our numbers
# (32-bit floats) round where the peers' do not: those two are not compared.
mismatch=0
for p in "${programs[@]}"; do
  [ "$p" = loop ] || [ "$p" = arrays ] && continue
  engines=4
  case "$p" in fib | strings | instances) ;; *) engines=3 ;; esac  # the other five without mujs
  if ! awk -v p="$p" -v engines="$engines" '$1 == "result" && $3 == p { for (i = 4; i <= NF; ++i) { v = $i + 0; n++
                          if (n == 1) ref = v; else if (v - ref > 1e-5 * (ref < 0 ? -ref : ref) + 1e-9 ||
                                                       ref - v > 1e-5 * (ref < 0 ? -ref : ref) + 1e-9) bad = 1 } }
                      END { exit bad || n < engines }' "$work/times"; then
    echo "$p: the engines did not all compute the same result:" >&2
    awk -v p="$p" '$1 == "result" && $3 == p { print "  " $0 }' "$work/times" >&2
    mismatch=1
  fi
done

table() {
  local kind="$1"
  printf "%-10s %9s %9s %9s %9s %8s %8s %8s\n" program ours mujs duk lua /mujs /duk /lua
  for p in "${programs[@]}"; do
    o=$(get ours "$p" "$kind"); m=$(get mujs "$p" "$kind"); d=$(get duk "$p" "$kind"); l=$(get lua "$p" "$kind")
    printf "%-10s %9s %9s %9s %9s %8s %8s %8s\n" "$p" "$(ms "$o")" "$(ms "$m")" "$(ms "$d")" "$(ms "$l")" \
      "$(ratio "$o" "$m")" "$(ratio "$o" "$d")" "$(ratio "$o" "$l")"
  done
}

echo "each engine pinned to core $cpu; least of $rounds rounds; processor ms; ratio = ours / peer"
echo
echo "steady state (a run after the first in the same process):"
table steady
echo
echo "first run in a fresh process (fresh memory; for information, no target):"
table first
echo

missed=0
for p in "${programs[@]}"; do
  o=$(get ours "$p" steady)
  rm_=$(ratio "$o" "$(get mujs "$p" steady)"); rd=$(ratio "$o" "$(get duk "$p" steady)")
  rl=$(ratio "$o" "$(get lua "$p" steady)")
  case "$p" in
    fib | loop | strings | instances | arrays)
      awk -v a="$rm_" -v b="$rd" 'BEGIN { exit !(a == "n/a" || b == "n/a" || a >= 1 || b >= 1) }' && missed=1
      if [ "$p" = fib ] || [ "$p" = loop ]; then
        awk -v c="$rl" 'BEGIN { exit !(c == "n/a" || c > 1.5) }' && missed=1
      fi
      ;;
    *)
      awk -v b="$rd" -v c="$rl" 'BEGIN { exit !(b == "n/a" || c == "n/a" || b > 1 || c > 2) }' && missed=1
      ;;
  esac
done
if [ "$mismatch" = 1 ]; then
  echo "results: MISMATCH (the comparison is void)"
  exit 2
fi
echo "results: every engine computed the same"
if [ "$missed" = 1 ]; then
  echo "targets: MISSED (first five: below 1 against mujs and duk, at most 1.5 against Lua on fib and loop;"
  echo "         the other five: at most 1 against duk and at most 2 against Lua)"
  exit 1
fi
echo "targets: met"
