// Speed of the script stack machine and the instance builder:
//   Fib24            recursive fib(24) in one call
//   NumericLoop      a 1e6-iteration loop adding numbers
//   StringConcat     20,000 one-character concatenations, then indexOf and substring
//   Instances        100,000 instances of a script class, their member variables written and read
//   ArraySum         an array of 100,000 elements filled by index, then summed
//   CallFunction     1e5 events sent from native code to a script handler
//   BehaviourNodes   1,000 nodes whose behaviours run and sleep, over 1,000 frames
//   BuildInstance    building an instance of a 1,000-node class, 100 times
// bench/compare_scripts.sh runs the first five in mujs, duktape and Lua 5.4 as well and prints
// our time over each peer's; it runs each of them once per process (--benchmark_min_time=0).
#include "platform/diag_sink.h"
#include "script/class.h"
#include "render/corvane.h"
#include "script/instance.h"
#include "script/runner.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Scripts print nothing here, but errors would: keep the benchmark's output clean.
class QuietOutput {
 public:
  QuietOutput() : m_prev(diag::SetErrorSink([](const char*, size_t) {})) {}
  ~QuietOutput() { diag::SetErrorSink(m_prev); }

 private:
  diag::Sink m_prev;
};

// A compiled class and its root instance.
class Program {
 public:
  explicit Program(const std::string& text) {
    Class_Init();
    m_pClass = new CClass;
    m_bOk = m_pClass->ParseFile("bench.xap", text.c_str());
    m_pRoot = m_bOk ? m_pClass->CreateNode() : nullptr;
  }
  ~Program() {
    if (m_pRoot) m_pRoot->Release();
    m_pClass->Release();
    Class_Exit();
  }
  bool ok() const { return m_bOk && m_pRoot; }
  CObject* root() const { return m_pRoot; }
  CClass* cls() const { return m_pClass; }

 private:
  CClass* m_pClass;
  CObject* m_pRoot;
  bool m_bOk;
};

void RunProgram(benchmark::State& state, const char* szText) {
  QuietOutput quiet;
  Program program(szText);
  if (!program.ok()) {
    state.SkipWithError("the program did not compile");
    return;
  }
  for (auto _ : state) CallFunction(program.root(), "run");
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

void BM_Fib24(benchmark::State& state) { RunProgram(state, kFib); }
void BM_NumericLoop(benchmark::State& state) { RunProgram(state, kLoop); }
void BM_StringConcat(benchmark::State& state) { RunProgram(state, kStrings); }
void BM_Instances(benchmark::State& state) { RunProgram(state, kInstances); }
void BM_ArraySum(benchmark::State& state) { RunProgram(state, kArrays); }

void BM_CallFunction(benchmark::State& state) {
  QuietOutput quiet;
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
BENCHMARK(BM_CallFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BehaviourNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildInstance)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
