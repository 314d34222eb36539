// The whole life of a scene of N boxes, each a Shape in a Transform, as the program lives it:
// the start-up class compiled and its scene built and sent "initialize" (InitApp), one frame
// advanced and drawn (every box's buffers made and uploaded), and the scene ended again
// (CleanupApp: every node and buffer released). Each of those steps must cost the same per node
// whatever the number of nodes; the benchmark runs N = 1,000 to 32,000 and lets the library fit
// the growth (BM_SceneLifetime_BigO: N for linear growth, and the RMS of the fit), and the
// counter us_per_node shows it directly.
//
// Main-thread CPU time of the whole life less that of a scene of one box; a GL context of its own
// is made once per N. Run a release build under an X server:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_scene_lifetime
// bench/scene_lifetime.sh times the same life of 4,000 and 32,000 boxes, whole processes, through
// the xapshot tool, which takes the program's own start-up path.
#include "host/dashapp.h"
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "support/app_on_gl.h"
#include "thread_seconds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 320, kHeight = 180;

// N small boxes on a grid that fills the view of a viewpoint 12 units back.
std::string BoxesText(int n) {
  const int columns = static_cast<int>(std::ceil(std::sqrt(n * 16.0 / 9.0)));
  const int rows = (n + columns - 1) / columns;
  const float cell = std::min(16.0f / static_cast<float>(columns), 9.0f / static_cast<float>(rows));
  std::string s = "Viewpoint { position 0 0 12 }\n";
  char line[256];
  for (int i = 0; i < n; ++i) {
    const float x = (static_cast<float>(i % columns) - static_cast<float>(columns - 1) / 2.0f) * cell;
    const float y = (static_cast<float>(i / columns) - static_cast<float>(rows - 1) / 2.0f) * cell;
    std::snprintf(line, sizeof(line),
                  "Transform { translation %g %g 0 children [ Shape { appearance Appearance { material "
                  "MaxMaterial { name \"FlatSurfaces\" } } geometry Box { size %g %g %g } } ] }\n",
                  x, y, cell * 0.6, cell * 0.6, cell * 0.6);
    s += line;
  }
  return s;
}

void BM_SceneLifetime(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qortest::AppOnGL app;
  if (!app.Open(kWidth, kHeight)) {
    state.SkipWithError(app.gl.error().c_str());
    return;
  }
  const std::string text = BoxesText(n);
  const std::string one = BoxesText(1);
  // The whole life of the scene, less the life of a scene of one box in the same iteration (the
  // application's own start-up and end: device, skin, sound; the driver's first program for the
  // boxes' vertex format), so what is timed is what the nodes cost.
  auto life = [&](const std::string& scene, bool* pStarted) {
    const double t0 = ThreadSeconds();
    *pStarted = app.Start(scene);
    glFinish();
    app.Stop();
    return ThreadSeconds() - t0;
  };
  double seconds = 0;
  for (auto _ : state) {
    diag::Capture quiet;  // a line a box as each is built
    bool startedOne = false, started = false;
    const double t = life(text, &started) - life(one, &startedOne);
    if (!started || !startedOne) {
      state.SkipWithError("the scene did not start");
      break;
    }
    seconds += t;
    state.SetIterationTime(t > 0 ? t : 0);
  }
  state.SetComplexityN(n);
  state.counters["us_per_node"] = seconds / static_cast<double>(state.iterations()) / (n - 1) * 1e6;
}
BENCHMARK(BM_SceneLifetime)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
