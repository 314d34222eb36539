// The XAP editor's live reload of a 5,000-line start-up class: the time from the reload request
// to the next frame drawn (compile, release of the old scene, the new root instance built and
// sent "initialize", one Advance and Draw finished on the GPU), against compiling the same text
// alone (what the class-compiler benchmark measures). Both run in the same iterations on the
// same state; the target is a rebuild within 3x the compile alone.
//
// Counters: rebuild_ms and compile_ms per iteration, ratio = rebuild / compile, lines, and
// scene_ms, the part of the rebuild before the frame (compile, old scene released, new one
// built and initialised). Times are wall-clock: the frame waits for the GPU (llvmpipe's threads).
// Run a release build under an X server:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_scene_rebuild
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
  bool ok = true;
  diag::SetErrorSink([](const char*, size_t) {});
  for (auto _ : state) {
    // The reload: from the request to the frame drawn.
    const double t0 = Seconds();
    ok = RebuildStartupScene(text.c_str()).ok && ok;
    scene += Seconds() - t0;
    app.Frame();
    glFinish();
    const double t1 = Seconds();
    // The same text compiled alone, as the class-compiler benchmark does it.
    CClass* pClass = new CClass;
    ok = pClass->ParseFile(kStartupClassPath, text.c_str()) && ok;
    benchmark::DoNotOptimize(pClass->m_pConstructor);
    pClass->Release();
    const double t2 = Seconds();
    rebuild += t1 - t0;
    compile += t2 - t1;
  }
  diag::SetErrorSink({});
  if (!ok) state.SkipWithError("the scene text did not compile");
  const double n = static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["rebuild_ms"] = rebuild / n * 1e3;
  state.counters["compile_ms"] = compile / n * 1e3;
  state.counters["scene_ms"] = scene / n * 1e3;
  state.counters["ratio"] = compile > 0 ? rebuild / compile : 0;
  std::printf("rebuild of %lld lines to the next frame: %.2f ms; compile alone: %.2f ms; ratio %.2f (target <= 3)\n",
              static_cast<long long>(lines), rebuild / n * 1e3, compile / n * 1e3, compile > 0 ? rebuild / compile : 0.0);

  diag::Capture quiet;
  app.Close();
}
BENCHMARK(BM_RebuildAgainstCompile)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
