// A long straight-line function run once, as a scene's start-up class runs its "initialize":
// 60,000 lines that read and write the member variables of one instance, each line with a
// number of its own. What a first run costs beyond the instructions it runs (tables made for
// the whole code, memory touched for the first time) shows here and in no loop.
//
//   BM_LongFunctionCompile    compiling the class
//   BM_LongFunctionFirstRun   the first run of "run" on a class compiled for it (not timed)
//   BM_LongFunctionLaterRun   a later run of the same function, in the steady state
//
// bench_long_function --write DIR writes the program as DIR/long.xap and, line for line, as
// DIR/long.lua (a table with the same three fields), for bench/long_function.sh, which sets
// both against Lua 5.4. The result of "run" is the counter "result"; both languages compute
// the same number.
#include "script_bench.h"
#include "support/engine_registration.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 60000;

// One line of the body in each language: four kinds in turn, each with its own constant, so
// the values stay small whatever the number of lines.
std::string Line(int i, bool bLua) {
  const std::string k = std::to_string(i % 1000);
  const char* end = bLua ? "\n" : ";\n";
  switch (i % 4) {
    case 0: return "  o.a = o.b + " + k + end;
    case 1: return "  o.b = o.a - " + k + end;
    case 2: return "  o.c = o.a * 2" + std::string(end);
    default: return "  o.a = o.c - o.a" + std::string(end);
  }
}

std::string XapText() {
  std::string text = "class Rec { var a; var b; var c; }\nfunction run() {\n  var o = new Rec();\n"
                     "  o.a = 1; o.b = 2; o.c = 3;\n";
  for (int i = 0; i < kLines; ++i) text += Line(i, false);
  return text + "  return o.a + o.b + o.c;\n}\n";
}

std::string LuaText() {
  std::string text = "function run()\n  local o = {a = 1, b = 2, c = 3}\n";
  for (int i = 0; i < kLines; ++i) text += Line(i, true);
  return text + "  return o.a + o.b + o.c\nend\n";
}

using scriptbench::Program;
using scriptbench::QuietOutput;
using scriptbench::ScriptEngine;

// The long function's result.
double Run(const Program& program) { return scriptbench::RunForResult(program.root(), "run"); }

void BM_LongFunctionCompile(benchmark::State& state) {
  QuietOutput quiet;
  ScriptEngine engine;
  const std::string text = XapText();
  for (auto _ : state) {
    auto program = std::make_unique<Program>(text, "long.xap");
    state.PauseTiming();
    const bool bOk = program->ok();
    program.reset();  // the release is not timed
    state.ResumeTiming();
    if (!bOk) {
      state.SkipWithError("the program did not compile");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_LongFunctionFirstRun(benchmark::State& state) {
  QuietOutput quiet;
  ScriptEngine engine;
  const std::string text = XapText();
  double result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto program = std::make_unique<Program>(text, "long.xap");
    if (!program->ok()) {
      state.SkipWithError("the program did not compile");
      break;
    }
    state.ResumeTiming();
    result = Run(*program);
    state.PauseTiming();
    program.reset();
    state.ResumeTiming();
  }
  state.counters["result"] = result;
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_LongFunctionLaterRun(benchmark::State& state) {
  QuietOutput quiet;
  ScriptEngine engine;
  Program program(XapText(), "long.xap");
  if (!program.ok()) {
    state.SkipWithError("the program did not compile");
    return;
  }
  // The first run goes through the compiled code, the second makes the copy with fused
  // instructions, the third decodes the chains: the steady state begins after them.
  for (int i = 0; i < 3; ++i) Run(program);
  double result = 0;
  for (auto _ : state) result = Run(program);
  state.counters["result"] = result;
  state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_LongFunctionCompile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFunctionFirstRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFunctionLaterRun)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::string dir = argv[2];
    std::ofstream xap(dir + "/long.xap", std::ios::binary);
    xap << XapText() << "function initialize() { log(\"> \" + run()); }\n";
    std::ofstream lua(dir + "/long.lua", std::ios::binary);
    lua << LuaText() << "print(run())\n";
    return xap && lua ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  support::RegisterEngine();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
