#!/usr/bin/env bash
# Runs five programs in our script engine (bench_script_exec) and in three peer interpreters,
# mujs, duktape ("duk") and Lua 5.4, and prints our time over each peer's:
#
#   fib        recursive fib(24)
#   loop       a 1e6-iteration numeric loop
#   strings    20,000 one-character concatenations, then indexOf and substring
#   instances  100,000 instances of a script class, member variables written and read
#   arrays     an array of 100,000 elements filled by index, then summed
#
#   bench/compare_scripts.sh [BUILD_DIR]   (default build/release, an existing Release build
#                                           folder with bench_script_exec)
#   QOR_BENCH_CPU=N     the core every engine is pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 7)
#
# Each engine times each program by its own clock around the program alone (no start-up, no
# compilation): ours with the benchmark library (one iteration per process), mujs and duktape
# with Date.now() (performance.now() where it exists), Lua with os.clock(). Every round runs
# each engine once, in alternation, each in a process of its own pinned to the same core; the
# fastest of the rounds counts, which keeps other load on the machine out of the comparison as
# far as possible. Lua's os.clock() counts processor time, so our processor time is set against
# it; the JavaScript engines count wall time, and so does our column set against them.
# A ratio below 1 means we are faster. The targets: below 1 against mujs and duktape on every
# program, at most 1.5 against Lua on fib and loop; the exit status is 1 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_script_exec"
rounds="${QOR_BENCH_ROUNDS:-7}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
for tool in mujs duk lua5.4 taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_script_exec" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same programs as bench/script_exec.cpp, written the way each language writes them: the
# JavaScript is line for line ours; the Lua keeps the same operations (a while loop where we
# loop with a condition, a table with a metatable as the class, global functions).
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
var now = (typeof performance !== "undefined" && performance.now) ? function () { return performance.now(); }
                                                                   : function () { return Date.now(); };
function time(name, f) { var t0 = now(); f(); print(name + " " + (now() - t0)); }
time("fib", function () { fib(24); });
time("loop", loop);
time("strings", strings);
time("instances", instances);
time("arrays", arrays);
JS

cat >"$work/programs.lua" <<'LUA'
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
function loop() local s = 0 local i = 0 while i < 1000000 do s = s + i i = i + 1 end return s end
function strings()
  local s = ""
  local i = 0
  while i < 20000 do s = s .. "x" i = i + 1 end
  local k = string.find(s, "y", 1, true)
  local t = string.sub(s, 101, 150)
  return k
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
local function time(name, f) local t0 = os.clock() f() print(name .. " " .. (os.clock() - t0) * 1000) end
time("fib", function() fib(24) end)
time("loop", loop)
time("strings", strings)
time("instances", instances)
time("arrays", arrays)
LUA

programs=(fib loop strings instances arrays)
filter='BM_(Fib24|NumericLoop|StringConcat|Instances|ArraySum)$'
pin=(taskset -c "$cpu")
: >"$work/times"
for round in $(seq "$rounds"); do
  # Ours: "name wall cpu" per program, one iteration each.
  "${pin[@]}" "$bench" --benchmark_filter="$filter" --benchmark_min_time=0 --benchmark_format=csv 2>/dev/null |
    awk -F, 'BEGIN { n["BM_Fib24"] = "fib"; n["BM_NumericLoop"] = "loop"; n["BM_StringConcat"] = "strings";
                     n["BM_Instances"] = "instances"; n["BM_ArraySum"] = "arrays" }
      /^"BM_/ { gsub(/"/, "", $1); sub(/\/.*/, "", $1); print "ours", n[$1], $3; print "ours_cpu", n[$1], $4 }' \
      >>"$work/times"
  "${pin[@]}" mujs "$work/programs.js" | sed 's/^/mujs /' >>"$work/times"
  "${pin[@]}" duk "$work/programs.js" | sed 's/^/duk /' >>"$work/times"
  "${pin[@]}" lua5.4 "$work/programs.lua" | sed 's/^/lua /' >>"$work/times"
done

best() { awk -v e="$1" -v p="$2" '$1 == e && $2 == p && (m == "" || $3 < m) { m = $3 } END { print m }' "$work/times"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "fastest of $rounds rounds, each engine pinned to core $cpu; times in ms; ratio = ours / peer"
printf "%-10s %9s %9s %9s %9s %9s %8s %8s %8s\n" program ours ours-cpu mujs duk lua /mujs /duk /lua
missed=0
for p in "${programs[@]}"; do
  o=$(best ours "$p"); oc=$(best ours_cpu "$p"); m=$(best mujs "$p"); d=$(best duk "$p"); l=$(best lua "$p")
  rm_=$(ratio "$o" "$m"); rd=$(ratio "$o" "$d"); rl=$(ratio "$oc" "$l")
  printf "%-10s %9.2f %9.2f %9.2f %9.2f %9.2f %8s %8s %8s\n" "$p" "$o" "$oc" "$m" "$d" "$l" "$rm_" "$rd" "$rl"
  awk -v a="$rm_" -v b="$rd" 'BEGIN { exit !(a == "n/a" || b == "n/a" || a >= 1 || b >= 1) }' && missed=1
  if [ "$p" = fib ] || [ "$p" = loop ]; then
    awk -v c="$rl" 'BEGIN { exit !(c == "n/a" || c > 1.5) }' && missed=1
  fi
done
if [ "$missed" = 1 ]; then
  echo "targets: MISSED (below 1 against mujs and duk everywhere; at most 1.5 against Lua on fib and loop)"
  exit 1
fi
echo "targets: met"
