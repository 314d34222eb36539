// Per-frame CPU time of the application core on the sample content: InitApp over a copy of
// the content tree the build lays out (sample/xboxfs with the fonts made at build time), then Advance + Draw, frame after frame, on a 1280 x 720 offscreen target. The
// time is the main thread's CPU time (the GL driver's own threads are not counted); every 60
// frames a glFinish keeps the driver's queue short, outside the measured time. An assertion
// line written during the run fails the benchmark.
//
// Run a release build under an X server (bench/startup.sh does both):
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_host_frame
#include "assert_lines.h"
#include "host/dashapp.h"
#include "platform/gl.h"
#include "render/gl_program.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "thread_seconds.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

void BM_AdvanceAndDraw(benchmark::State& state) {
  qortest::GLContext gl;
  if (!gl.Open(1280, 720)) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  support::ScopedContentTree tree;
  if (!tree.CopyBuiltSample()) {
    state.SkipWithError("the built content tree (with its fonts) is missing: build the target qor_runtime");
    return;
  }
  AssertLines asserts;
  g_gl = {};
  if (!InitGLShaders() || !InitApp()) {
    state.SkipWithError("start-up on the sample content failed");
    return;
  }
  int frames = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    Advance();
    Draw();
    state.SetIterationTime(ThreadSeconds() - t0);
    if (++frames % 60 == 0) glFinish();
  }
  glFinish();
  CleanupApp();
  g_gl = {};
  asserts.Check(state);
}
BENCHMARK(BM_AdvanceAndDraw)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
