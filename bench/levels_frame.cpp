// Per-frame main-thread CPU time (Advance + Draw of the application core) of a shell of 20
// levels of 100 Transform + Shape nodes each with one level current, while idle and during a
// transition, against the floor: the same 2,000 shapes in 20 plain groups of which only the one
// the current level stands for is drawn (every group is still advanced, as every level is).
// Levels that are not visible should cost only their advance, so idle should stay close to the
// floor. During a transition two levels are drawn, so that figure is about twice the floor.
//
// Each scene runs in a start-up of its own; the floor and the idle shell take turns, five
// rounds of 300 frames each, and the totals are compared.
//
// Counters: floor_us, idle_us, transition_us per frame; idle_ratio = idle / floor.
// Run a release build under an X server:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_levels_frame
#include "host/dashapp.h"

#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "render/gl_program.h"
#include "scene/level.h"
#include "script/instance.h"
#include "script/runner.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "thread_seconds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr int kWidth = 640, kHeight = 360;
constexpr int kLevels = 20, kShapesPerLevel = 100;
constexpr double kFrameTime = 1.0 / 60;
constexpr int kRounds = 5, kFramesPerRound = 300;
const char* const kRecipes[] = {"XBOXgreen", "FlatSurfaces", "GameHilite", "DarkSurfaces"};

// 20 containers (Level or Group, named L0 ... L19) of 100 boxes on a 10 x 10 grid; every fifth
// box turns on a spinner. Functions go(i) and back(i) move between levels.
std::string ShellText(const char* container) {
  std::string s = "Viewpoint { position 0 0 12 }\n";
  char line[512];
  for (int level = 0; level < kLevels; ++level) {
    s += "DEF L" + std::to_string(level) + " " + container + " { children [\n";
    for (int i = 0; i < kShapesPerLevel; ++i) {
      const float x = static_cast<float>(i % 10) - 4.5f, y = static_cast<float>(i / 10) - 4.5f;
      char shape[256];
      std::snprintf(shape, sizeof(shape),
                    "Shape { appearance Appearance { material MaxMaterial { name \"%s\" } } geometry Box { size 0.5 0.5 0.5 } }",
                    kRecipes[(i + level) % 4]);
      if (i % 5 == 0)
        std::snprintf(line, sizeof(line), "Transform { translation %g %g 0 children [ Spinner { rpm 20 children [ %s ] } ] }\n",
                      x, y, shape);
      else
        std::snprintf(line, sizeof(line), "Transform { translation %g %g 0 children [ %s ] }\n", x, y, shape);
      s += line;
    }
    s += "] }\n";
  }
  s += "function goFirst() { L0.GoTo(); }\nfunction goOther() { L1.GoTo(); }\nfunction goBack() { L0.GoTo(); }\n";
  return s;
}

struct Run {
  double clock = 0;
  void Frame() {
    clock += kFrameTime;
    AdvanceAt(clock);
    Draw();
  }
};

bool Start(support::ScopedContentTree& tree, const std::string& text) {
  tree.Write("Q/Xips/default.xap", text);
  diag::Capture quiet;  // a line a box as each is built
  return InitGLShaders() && InitApp();
}

void Stop() {
  glFinish();
  CleanupApp();
  qortest::FreeSkin();
  g_gl = {};
  g_now = 0;
}

// CPU seconds of `frames` frames, after the two frames that build the buffers.
template <typename EachFrame>
double Measure(Run& run, int frames, EachFrame eachFrame) {
  double seconds = 0;
  for (int k = 0; k < frames; ++k) {
    eachFrame(k);
    const double t0 = ThreadSeconds();
    run.Frame();
    seconds += ThreadSeconds() - t0;
    if (k % 30 == 29) glFinish();
  }
  return seconds;
}

// The floor: plain groups, all but the first hidden.
double FloorRound(support::ScopedContentTree& tree) {
  if (!Start(tree, ShellText("Group"))) return -1;
  for (int level = 1; level < kLevels; ++level)
    static_cast<CCorvaneNode*>(g_pObject->m_children.GetNode(level + 1))->m_visible = false;
  Run run;
  run.Frame();
  run.Frame();
  const double seconds = Measure(run, kFramesPerRound, [](int) {});
  Stop();
  return seconds;
}

// The shell idle in level 0, and then going between levels 0 and 1 once a second so every
// measured frame lies in a transition.
bool ShellRound(support::ScopedContentTree& tree, double* idle, double* transition) {
  if (!Start(tree, ShellText("Level"))) return false;
  Run run;
  CallFunction(g_pObject, "goFirst");
  for (int k = 0; k < 70; ++k) run.Frame();  // past the first arrival
  if (!g_pCurLevel || g_timeToNextLevel != 0) {
    Stop();
    return false;
  }
  *idle = Measure(run, kFramesPerRound, [](int) {});
  *transition = Measure(run, kFramesPerRound, [](int k) {
    if (k % 60 == 0) CallFunction(g_pObject, (k / 60) % 2 == 0 ? "goOther" : "goBack");
  });
  Stop();
  return true;
}

void BM_LevelsAgainstPlainGroups(benchmark::State& state) {
  qortest::GLContext gl;
  if (!gl.Open(kWidth, kHeight)) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  support::ScopedContentTree tree;
  tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\n");
  for (auto _ : state) {
    double floorSeconds = 0, idleSeconds = 0, transitionSeconds = 0;
    for (int round = 0; round < kRounds; ++round) {
      const double floor = FloorRound(tree);
      double idle = 0, transition = 0;
      if (floor < 0 || !ShellRound(tree, &idle, &transition)) {
        state.SkipWithError("the scene did not start");
        return;
      }
      floorSeconds += floor;
      idleSeconds += idle;
      transitionSeconds += transition;
    }
    const double frames = static_cast<double>(kRounds) * kFramesPerRound;
    state.SetIterationTime(idleSeconds / frames);
    state.counters["floor_us"] = floorSeconds / frames * 1e6;
    state.counters["idle_us"] = idleSeconds / frames * 1e6;
    state.counters["transition_us"] = transitionSeconds / frames * 1e6;
    state.counters["idle_ratio"] = idleSeconds / floorSeconds;
  }
}
BENCHMARK(BM_LevelsAgainstPlainGroups)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
