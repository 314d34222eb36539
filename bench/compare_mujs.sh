#!/usr/bin/env bash
# Runs the script engine's fib, loop and string programs (bench_script_exec) and the same
# programs in the mujs JavaScript interpreter, and prints our time over theirs for each.
#
#   bench/compare_mujs.sh [BUILD_DIR]     (default build/release; needs bench_script_exec there)
#
# Each side is timed by its own clock around the program alone (no start-up). Both sides run
# several times in alternation and the fastest run of each counts, which keeps other load on
# the machine out of the comparison as far as possible. A ratio below 1 means we are faster.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_script_exec"
command -v mujs >/dev/null || { echo "mujs is not installed (Debian package mujs)" >&2; exit 1; }
[ -x "$bench" ] || { echo "missing $bench: build with -DCMAKE_BUILD_TYPE=Release -DQOR_BENCH=ON" >&2; exit 1; }

runs=7
js=$(mktemp --suffix=.js)
trap 'rm -f "$js"' EXIT
cat >"$js" <<JS
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
function loop() { var s = 0; for (var i = 0; i < 1000000; i = i + 1) { s = s + i; } return s; }
function strings() {
  var s = "";
  for (var i = 0; i < 20000; i = i + 1) { s = s + "x"; }
  var k = s.indexOf("y");
  var t = s.substring(100, 150);
  return k;
}
function best(f) {
  var min = 1e9;
  for (var r = 0; r < $runs; r = r + 1) {
    var t0 = Date.now(); f(); var ms = Date.now() - t0;
    if (ms < min) min = ms;
  }
  return min;
}
print("fib " + best(function () { fib(24); }));
print("loop " + best(loop));
print("strings " + best(strings));
JS
rounds=3
theirs=""
ours=""
for round in $(seq $rounds); do
  theirs+=$(mujs "$js")$'\n'
  ours+=$("$bench" --benchmark_filter='BM_(Fib24|NumericLoop|StringConcat)$' \
    --benchmark_repetitions=$runs --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_/ && !/_(mean|median|stddev|cv)"/ { gsub(/"/, "", $1); sub(/\/.*/, "", $1); print $1, $3 }')$'\n'
done

printf "%-10s %12s %12s %8s\n" program "ours (ms)" "mujs (ms)" ratio
for pair in "fib:BM_Fib24" "loop:BM_NumericLoop" "strings:BM_StringConcat"; do
  name=${pair%%:*}
  bm=${pair#*:}
  mine=$(echo "$ours" | awk -v b="$bm" '$1 == b && (m == "" || $2 < m) { m = $2 } END { print m }')
  their=$(echo "$theirs" | awk -v n="$name" '$1 == n && (m == "" || $2 < m) { m = $2 } END { print m }')
  ratio=$(awk -v a="$mine" -v b="$their" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  printf "%-10s %12.2f %12s %8s\n" "$name" "$mine" "$their" "$ratio"
done
