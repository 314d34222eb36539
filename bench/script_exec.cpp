// Speed of the script stack machine and the instance builder:
//   Fib24            recursive fib(24) in one call
//   NumericLoop      a 1e6-iteration loop adding numbers
//   StringConcat     20,000 one-character concatenations, then indexOf and substring
//   Instances        100,000 instances of a script class, their member variables written and read
//   ArraySum         an array of 100,000 elements filled by index, then summed
//   MethodCalls      300,000 calls of a script method on one instance, which updates a member
//   MergeSort        a merge sort written in script of 20,000 numbers in an array
//   Matrix           a 120x120 matrix product through arrays of arrays held by an instance
//   BinaryTrees      four binary trees of depth 14 made of instances, built and counted
//   TextScan         a text of about 1 MB cut into its words with indexOf and substring
//   CallFunction     1e5 events sent from native code to a script handler
//   BehaviourNodes   1,000 nodes whose behaviours run and sleep, over 1,000 frames
//   BuildInstance    building an instance of a 1,000-node class, 100 times
// bench/compare_scripts.sh runs the first ten in mujs, duktape and Lua 5.4 as well and prints
// our time over each peer's; it runs each of them once per repetition (--benchmark_min_time=0)
// and reads the program's result from the counter "result" to check that every engine computed
// the same. A program's "initialize", when it has one, prepares its data outside the timing.
#include "script_bench.h"

#include "render/corvane.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using scriptbench::Program;
using scriptbench::QuietOutput;
using scriptbench::RunForResult;
using scriptbench::ScriptEngine;

void RunProgram(benchmark::State& state, const char* szText) {
  QuietOutput quiet;
  ScriptEngine engine;
  Program program(szText);
  if (!program.ok()) {
    state.SkipWithError("the program did not compile");
    return;
  }
  CallFunction(program.root(), "initialize");
  double result = 0;
  for (auto _ : state) result = RunForResult(program.root(), "run");
  state.counters["result"] = result;
}

const char kFib[] =
    "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
    "function run() { return fib(24); }\n";

const char kLoop[] =
    "function run() { var s = 0; for (var i = 0; i < 1000000; i = i + 1) { s = s + i; } return s; }\n";

const char kStrings[] =
    "function run() {\n"
    "  var s = \"\";\n"
    "  for (var i = 0; i < 20000; i = i + 1) { s = s + \"x\"; }\n"
    "  var k = s.indexOf(\"y\");\n"
    "  var t = s.substring(100, 150);\n"
    "  return k;\n"
    "}\n";

const char kInstances[] =
    "class Point { var x; var y; }\n"
    "function run() {\n"
    "  var sum = 0;\n"
    "  for (var i = 0; i < 100000; i = i + 1) {\n"
    "    var p = new Point();\n"
    "    p.x = i; p.y = p.x + 1;\n"
    "    sum = sum + p.y - p.x;\n"
    "  }\n"
    "  return sum;\n"
    "}\n";

const char kArrays[] =
    "function run() {\n"
    "  var a = new Array();\n"
    "  for (var i = 0; i < 100000; i = i + 1) { a[i] = i; }\n"
    "  var sum = 0;\n"
    "  for (var j = 0; j < 100000; j = j + 1) { sum = sum + a[j]; }\n"
    "  return sum;\n"
    "}\n";

const char kMethodCalls[] =
    "class Counter { var n; function add(k) { n = n + k; return n; } }\n"
    "function run() {\n"
    "  var c = new Counter();\n"
    "  c.n = 0;\n"
    "  var s = 0;\n"
    "  for (var i = 0; i < 300000; i = i + 1) { s = c.add(1); }\n"
    "  return s;\n"
    "}\n";

// Pseudo-random numbers below 65537 (x = (75 x + 74) mod 65537): exact in every engine's numbers.
const char kMergeSort[] =
    "function msort(a, tmp, lo, hi) {\n"
    "  if (hi - lo < 2) return 0;\n"
    "  var mid = (lo + hi) >> 1;\n"
    "  msort(a, tmp, lo, mid);\n"
    "  msort(a, tmp, mid, hi);\n"
    "  var i = lo; var j = mid; var k = lo;\n"
    "  while (i < mid && j < hi) {\n"
    "    if (a[j] < a[i]) { tmp[k] = a[j]; j = j + 1; } else { tmp[k] = a[i]; i = i + 1; }\n"
    "    k = k + 1;\n"
    "  }\n"
    "  while (i < mid) { tmp[k] = a[i]; i = i + 1; k = k + 1; }\n"
    "  while (j < hi) { tmp[k] = a[j]; j = j + 1; k = k + 1; }\n"
    "  for (k = lo; k < hi; k = k + 1) { a[k] = tmp[k]; }\n"
    "  return 0;\n"
    "}\n"
    "function run() {\n"
    "  var n = 20000;\n"
    "  var a = new Array(n);\n"
    "  var tmp = new Array(n);\n"
    "  var x = 1;\n"
    "  for (var i = 0; i < n; i = i + 1) { x = (x * 75 + 74) % 65537; a[i] = x; }\n"
    "  msort(a, tmp, 0, n);\n"
    "  var bad = 0;\n"
    "  for (var j = 1; j < n; j = j + 1) { if (a[j - 1] > a[j]) bad = bad + 1; }\n"
    "  return bad * 1000000 + a[0] + a[n >> 1] + a[n - 1];\n"
    "}\n";

const char kMatrix[] =
    "class Matrices { var a; var b; var c; }\n"
    "function run() {\n"
    "  var n = 120; var i; var j; var k;\n"
    "  var m = new Matrices();\n"
    "  m.a = new Array(n); m.b = new Array(n); m.c = new Array(n);\n"
    "  for (i = 0; i < n; i = i + 1) {\n"
    "    m.a[i] = new Array(n); m.b[i] = new Array(n); m.c[i] = new Array(n);\n"
    "    for (j = 0; j < n; j = j + 1) { m.a[i][j] = (i + j) % 7; m.b[i][j] = (i * j) % 5; }\n"
    "  }\n"
    "  for (i = 0; i < n; i = i + 1) {\n"
    "    for (j = 0; j < n; j = j + 1) {\n"
    "      var s = 0;\n"
    "      for (k = 0; k < n; k = k + 1) { s = s + m.a[i][k] * m.b[k][j]; }\n"
    "      m.c[i][j] = s;\n"
    "    }\n"
    "  }\n"
    "  return m.c[7][9] + m.c[n - 1][n - 1];\n"
    "}\n";

const char kBinaryTrees[] =
    "class TreeNode { var left; var right; }\n"
    "function make(d) {\n"
    "  var t = new TreeNode();\n"
    "  if (d > 0) { t.left = make(d - 1); t.right = make(d - 1); }\n"
    "  return t;\n"
    "}\n"
    "function check(t) {\n"
    "  if (t.left == null) return 1;\n"
    "  return 1 + check(t.left) + check(t.right);\n"
    "}\n"
    "function run() {\n"
    "  var total = 0;\n"
    "  for (var i = 0; i < 4; i = i + 1) { total = total + check(make(14)); }\n"
    "  return total;\n"
    "}\n";

const char kTextScan[] =
    "var text;\n"
    "function initialize() {\n"
    "  var s = \"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor \";\n"
    "  while (s.length() < 1000000) { s = s + s; }\n"
    "  text = s;\n"
    "}\n"
    "function run() {\n"
    "  var s = text;\n"
    "  var n = s.length();\n"
    "  var pos = 0; var words = 0; var letters = 0;\n"
    "  while (pos < n) {\n"
    "    var e = s.indexOf(\" \", pos);\n"
    "    if (e < 0) e = n;\n"
    "    var w = s.substring(pos, e);\n"
    "    letters = letters + w.length();\n"
    "    words = words + 1;\n"
    "    pos = e + 1;\n"
    "  }\n"
    "  return words * 10 + letters;\n"
    "}\n";

void BM_Fib24(benchmark::State& state) { RunProgram(state, kFib); }
void BM_NumericLoop(benchmark::State& state) { RunProgram(state, kLoop); }
void BM_StringConcat(benchmark::State& state) { RunProgram(state, kStrings); }
void BM_Instances(benchmark::State& state) { RunProgram(state, kInstances); }
void BM_ArraySum(benchmark::State& state) { RunProgram(state, kArrays); }
void BM_MethodCalls(benchmark::State& state) { RunProgram(state, kMethodCalls); }
void BM_MergeSort(benchmark::State& state) { RunProgram(state, kMergeSort); }
void BM_Matrix(benchmark::State& state) { RunProgram(state, kMatrix); }
void BM_BinaryTrees(benchmark::State& state) { RunProgram(state, kBinaryTrees); }
void BM_TextScan(benchmark::State& state) { RunProgram(state, kTextScan); }

void BM_CallFunction(benchmark::State& state) {
  QuietOutput quiet;
  ScriptEngine engine;
  Program program("var n;\nfunction OnEvent() { n = n + 1; }\nfunction initialize() { n = 0; }\n");
  if (!program.ok()) {
    state.SkipWithError("the program did not compile");
    return;
  }
  CallFunction(program.root(), "initialize");
  for (auto _ : state)
    for (int i = 0; i < 100000; ++i) CallFunction(program.root(), "OnEvent");
  state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_BehaviourNodes(benchmark::State& state) {
  QuietOutput quiet;
  ScriptEngine engine;
  std::string text = "var ticks;\nfunction initialize() { ticks = 0; }\n";
  for (int i = 0; i < 1000; ++i)
    text += "Group { behavior { ticks = ticks + 1; sleep " + std::to_string(0.02 + (i % 7) * 0.01) + "; } }\n";
  Program program(text);
  if (!program.ok()) {
    state.SkipWithError("the program did not compile");
    return;
  }
  CallFunction(program.root(), "initialize");
  auto* pRoot = static_cast<CCorvaneNode*>(program.root());
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k) {
      g_now = static_cast<float>(k / 60.0);
      pRoot->Advance(1.0f / 60);
    }
  }
  g_now = 0;
  state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}

void BM_BuildInstance(benchmark::State& state) {
  QuietOutput quiet;
  ScriptEngine engine;
  // 100 groups of 9 children with properties, DEF names and a function each: 1,000 nodes.
  std::string text;
  for (int i = 0; i < 100; ++i) {
    text += "DEF G" + std::to_string(i) + " Group {\n  visible true\n  children [\n";
    for (int j = 0; j < 9; ++j) text += "    TimeDepNode { startTime " + std::to_string(j) + " loop true }\n";
    text += "  ]\n  function OnTouch() { }\n}\n";
  }
  Program program(text);
  if (!program.ok()) {
    state.SkipWithError("the program did not compile");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      CObject* pInstance = program.cls()->CreateNode();
      pInstance->Release();
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

}  // namespace

BENCHMARK(BM_Fib24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryTrees)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BehaviourNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildInstance)->Unit(benchmark::kMillisecond);
