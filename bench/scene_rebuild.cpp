// The XAP editor's live reload of a 5,000-line start-up class: the time from the reload request
// to the next frame drawn (compile, release of the old scene, the new root instance built and
// sent "initialize", one Advance and Draw finished on the GPU), against compiling the same text
// alone (what the class-compiler benchmark measures). Both run in the same iterations on the
// same state; the target is a rebuild within 3x the compile alone.
//
// Counters: rebuild_ms and compile_ms per iteration, ratio = rebuild / compile, lines, and
// scene_ms, the part of the rebuild before the frame (compile, old scene released, new one
// built and initialised). Times are wall-clock: the frame waits for the GPU (llvmpipe's threads).
// bench/scene_rebuild.sh runs it pinned, in several processes, and gives the verdict.
#include "host/dashapp.h"
#include "host/dashinit.h"
#include "host/scene_rebuild.h"
#include "render/device.h"
#include "platform/diag_sink.h"
#include "script/class.h"
#include "support/app_on_gl.h"
#include "platform/gl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 360;

double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One 25-line unit of a scene: a placed box with its material and a child transform, a handler,
// and a function with a loop, a condition and calls.
std::string Unit(int i) {
  const std::string n = std::to_string(i);
  return "DEF Item" + n + " Transform\n"
         "{\n"
         "    translation " + std::to_string(i % 20 - 10) + " " + std::to_string(i / 20 - 5) + " -20\n"
         "    rotation 0 1 0 0.5\n"
         "    children\n"
         "    [\n"
         "        Shape\n"
         "        {\n"
         "            appearance Appearance { material Material { diffuseColor 0.2 0.6 0.9 } }\n"
         "            geometry Box { size 0.5 0.5 0.5 }\n"
         "        }\n"
         "        Transform { translation 0 0 1 }\n"
         "    ]\n"
         "    function OnActivate() { translation = new Vector(0, 0, 0); }\n"
         "}\n"
         "function Update" + n + "(count, step)\n"
         "{\n"
         "    var total = 0;\n"
         "    for (var i = 0; i < count; i = i + step) {\n"
         "        if (i % 3 == 0) total += i * 2; else total -= 1;\n"
         "    }\n"
         "    return total;\n"
         "}\n"
         "\n"
         "\n";
}

// About `lines` lines: the units, a viewpoint and an "initialize" that calls every tenth
// unit's function.
std::string SceneText(int lines) {
  std::string text = "Viewpoint { position 0 0 10 }\nBackground { skyColor 0.1 0.1 0.2 }\nvar sum;\n";
  int units = 0;
  while (units * 25 < lines - 10) text += Unit(units++);
  text += "function initialize()\n{\n    sum = 0;\n";
  for (int i = 0; i < units; i += 10) text += "    sum += Update" + std::to_string(i) + "(30, 1);\n";
  text += "}\n";
  return text;
}

void BM_RebuildAgainstCompile(benchmark::State& state) {
  qortest::AppOnGL app;
  const std::string text = SceneText(static_cast<int>(state.range(0)));
  int64_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  bool started;
  {
    diag::Capture quiet;
    started = app.Open(kWidth, kHeight) && app.Start("Group { }\n");
  }
  if (!started) {
    state.SkipWithError(app.gl.error().empty() ? "the application did not start" : app.gl.error().c_str());
    return;
  }
  double rebuild = 0, compile = 0, scene = 0;
  // The program's messages are kept, not printed, and shown when a step failed: a figure for a
  // reload that did not happen would be no figure at all.
  diag::Capture messages;
  for (auto _ : state) {
    messages.Clear();
    // The reload: from the request to the frame drawn.
    const double t0 = Seconds();
    const bool rebuilt = RebuildStartupScene(text.c_str()).ok;
    scene += Seconds() - t0;
    app.Frame();
    glFinish();
    const double t1 = Seconds();
    // The same text compiled alone, as the class-compiler benchmark does it.
    CClass* pClass = new CClass;
    const bool compiled = pClass->ParseFile(kStartupClassPath, text.c_str());
    benchmark::DoNotOptimize(pClass->m_pConstructor);
    pClass->Release();
    const double t2 = Seconds();
    rebuild += t1 - t0;
    compile += t2 - t1;
    if (!rebuilt || !compiled) {
      const std::string why =
          std::string(rebuilt ? "the text alone did not compile: " : "the reload failed: ") + messages.error();
      state.SkipWithError(why.c_str());
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["rebuild_ms"] = rebuild / n * 1e3;
  state.counters["compile_ms"] = compile / n * 1e3;
  state.counters["scene_ms"] = scene / n * 1e3;
  state.counters["ratio"] = compile > 0 ? rebuild / compile : 0;
  app.Close();
}
// QOR_BENCH_ITERATIONS fixes the number of iterations, for a run under callgrind, where two
// seconds are one iteration and the first pays for the driver compiling its shaders.
BENCHMARK(BM_RebuildAgainstCompile)->Arg(5000)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
  const char* env = std::getenv("QOR_BENCH_ITERATIONS");
  if (env && std::atoi(env) > 0) {
    b->Iterations(std::atoi(env));
  } else {
    b->MinTime(2.0);
  }
});

}  // namespace
