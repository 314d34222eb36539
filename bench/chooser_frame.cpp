// A frame of the start-up chooser against a frame of the dashboard, both at 1280 x 720 on an
// offscreen target, each finished on the GPU (glFinish) within the frame.
//
// BM_ChooserFrame: the chooser's main screen as the program draws it (Dear ImGui's frame with
// the background glow and the chooser window, the clear, the OpenGL back end's draw).
// BM_ChooserFrameCircles: the same frame with the glow drawn as the chooser drew it before, 75
// blended filled circles of up to 300 pixels (the reference the glow's look is kept against;
// no target).
// BM_DashboardFrame: the application core's frame on the content tree the build lays out
// (Advance, Draw), as bench_effects' frame without the CRT effect; an assertion line written
// during the run fails it.
//
// The time is the process's processor time, every thread counted: a software GL driver
// (llvmpipe) rasterises on threads of its own, which is where the glow's cost was.
// bench/chooser_frame.sh runs each side in a process of its own, pinned to one core with the
// driver's threads, alternating, and judges the chooser against the dashboard.
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_chooser_frame
#include "assert_lines.h"
#include "host/dashapp.h"
#include "platform/gl.h"
#include "render/gl_program.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "tools/preloader.h"

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The glow as the chooser drew it before: filled circles of radius 300 down to 4.
void DrawGlowCircles(float t) {
  const ImVec2 centre(kWidth * 0.5f, kHeight * 0.45f);
  const float pulse = 0.5f + 0.15f * std::sin(0.8f * t);
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  for (int r = 300; r >= 4; r -= 4) {
    const float a = 0.08f * (1.0f - static_cast<float>(r) / 300.0f) * pulse;
    const ImVec4 c(std::min(20.0f * a, 1.0f), std::min(80.0f * a, 1.0f), std::min(20.0f * a, 1.0f), std::min(a, 1.0f));
    list->AddCircleFilled(centre, static_cast<float>(r), ImGui::ColorConvertFloat4ToU32(c), 64);
  }
}

void ChooserFrames(benchmark::State& state, bool circles) {
  qortest::GLContext gl;
  if (!gl.Open(kWidth, kHeight)) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  support::ScopedContentTree tree;
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(kWidth, kHeight);
  io.DeltaTime = 1.0f / 60.0f;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;  // keyboard navigation needs a key map
  if (!ImGui_ImplOpenGL3_Init("#version 150")) {
    ImGui::DestroyContext(context);
    state.SkipWithError("Dear ImGui's OpenGL back end did not start");
    return;
  }
  PreloaderChooser chooser(tree.Path("Q/Xips"));
  chooser.SetBackgroundGlow(!circles);
  float t = 0.0f;
  for (auto _ : state) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    if (circles) DrawGlowCircles(t);
    chooser.DrawFrame();
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.02f, 0.03f, 0.02f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    t += 0.016f;
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(context);
}

void BM_ChooserFrame(benchmark::State& state) { ChooserFrames(state, false); }
BENCHMARK(BM_ChooserFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ChooserFrameCircles(benchmark::State& state) { ChooserFrames(state, true); }
BENCHMARK(BM_ChooserFrameCircles)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DashboardFrame(benchmark::State& state) {
  qortest::GLContext gl;
  if (!gl.Open(kWidth, kHeight)) {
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
  for (auto _ : state) {
    Advance();
    Draw();
    glFinish();
  }
  CleanupApp();
  g_gl = {};
  asserts.Check(state);
}
BENCHMARK(BM_DashboardFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
