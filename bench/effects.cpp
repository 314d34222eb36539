// Procedural textures and the CRT post-process.
//
// BM_FadeAndPalette: one dynamic-texture update's own work on a 256 x 256 surface, the in-place
// fade along a complete delta field plus the palette conversion into RGBA texels; bytes counted
// are the surface read and written by the fade and the texels written (5 bytes a pixel).
// BM_Memcpy copies as many bytes (320 KiB from one buffer to another; both stay in the
// processor's L2 cache from one copy to the next, as the fade's surface and texels do), the same
// run's yardstick (bench/effects.sh prints the ratio): a copy at cache speed, not memory speed.
// BM_FadeAndPalettePlain: the same work done by the plain loops (processors without the vector
// paths take them).
//
// BM_Frame/crt:0 and /crt:1: a whole frame of the sample content at 1280 x 720 (Advance, Draw,
// glFinish) without and with the CRT capture and blit; on llvmpipe both are CPU-bound in the
// driver, so the ratio is what the effect costs there. The effect never reads the frame back.
// The frames run on a copy of the content tree the build lays out, fonts included; an assertion
// line written during the run fails the benchmark.
//
// Run a release build under an X server (bench/effects.sh does both):
//   xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_effects
#include "assert_lines.h"
#include "base/engine_globals.h"
#include "host/dashapp.h"
#include "platform/gl.h"
#include "render/crt.h"
#include "render/deltafield.h"
#include "render/dyntexture.h"
#include "render/gl_program.h"
#include "render/surfx.h"
#include "render/surfx_vector.h"
#include "support/content_tree.h"
#include "support/gl_context.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 256;
constexpr size_t kBytesPerFrame = size_t{kSide} * kSide * 5;

void FadeAndPalette(benchmark::State& state) {
  CSurfx surface(kSide, kSide);
  std::mt19937 random(1);
  for (int i = 0; i < kSide * kSide; ++i) surface.m_pels[i] = static_cast<uint8_t>(random());
  DeltaField flow;
  flow.m_nStyle = static_cast<int>(state.range(0));
  flow.Assign();
  flow.SetSize(kSide, kSide, false);
  const DeltaFieldData* field = flow.GetField();
  uint32_t palette[kPaletteEntries];
  for (int k = 0; k < kPaletteEntries; ++k) palette[k] = 0x010203u * static_cast<uint32_t>(k);
  std::vector<uint8_t> texels(size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    surface.Fade(field);
    PaletteToTexels(surface, palette, texels.data(), kSide * 4, kSide, kSide);
    // Keep the picture from fading to black, which would make later frames easier.
    surface.m_pels[(kSide / 2) * kSide + kSide / 2] = 255;
    benchmark::DoNotOptimize(texels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytesPerFrame));
}
void BM_FadeAndPalette(benchmark::State& state) { FadeAndPalette(state); }
BENCHMARK(BM_FadeAndPalette)->Arg(1)->Arg(12)->Arg(17)->Unit(benchmark::kMicrosecond);

// The same with the plain loops, as on a processor without the vector paths.
void BM_FadeAndPalettePlain(benchmark::State& state) {
  SetSurfxVectorPathsForTest(false);
  FadeAndPalette(state);
  SetSurfxVectorPathsForTest(true);
}
BENCHMARK(BM_FadeAndPalettePlain)->Arg(1)->Arg(12)->Arg(17)->Unit(benchmark::kMicrosecond);

// The two halves on their own.
void BM_FadeOnly(benchmark::State& state) {
  CSurfx surface(kSide, kSide);
  std::mt19937 random(1);
  for (int i = 0; i < kSide * kSide; ++i) surface.m_pels[i] = static_cast<uint8_t>(random());
  DeltaField flow;
  flow.m_nStyle = 1;
  flow.Assign();
  flow.SetSize(kSide, kSide, false);
  const DeltaFieldData* field = flow.GetField();
  for (auto _ : state) {
    surface.Fade(field);
    surface.m_pels[(kSide / 2) * kSide + kSide / 2] = 255;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FadeOnly)->Unit(benchmark::kMicrosecond);

void BM_PaletteOnly(benchmark::State& state) {
  CSurfx surface(kSide, kSide);
  std::mt19937 random(1);
  for (int i = 0; i < kSide * kSide; ++i) surface.m_pels[i] = static_cast<uint8_t>(random());
  uint32_t palette[kPaletteEntries];
  for (int k = 0; k < kPaletteEntries; ++k) palette[k] = 0x010203u * static_cast<uint32_t>(k);
  std::vector<uint8_t> texels(size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    PaletteToTexels(surface, palette, texels.data(), kSide * 4, kSide, kSide);
    benchmark::DoNotOptimize(texels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaletteOnly)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kBytesPerFrame, 7), to(kBytesPerFrame);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytesPerFrame);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytesPerFrame));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
  const bool crt = state.range(0) != 0;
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
  g_crt = CRTState();
  if (!InitGLShaders() || !InitCRTShader(1280, 720) || !InitApp()) {
    state.SkipWithError("start-up on the sample content failed");
    return;
  }
  g_crt.enabled = crt;
  float time = 0;
  for (auto _ : state) {
    Advance();
    if (CRT_IsActive()) {
      CRT_ResizeFBO(1280, 720);
      CRT_BeginCapture();
      glViewport(0, 0, 1280, 720);
    }
    Draw();
    if (CRT_IsActive()) CRT_EndAndBlit(time += 0.016f);
    glFinish();
  }
  CleanupApp();
  g_gl = {};
  g_crt = CRTState();
  asserts.Check(state);
}
BENCHMARK(BM_Frame)->ArgName("crt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
