// Text: the CPU cost of laying a multi-line text out (two-column lines, word wrap, title runs)
// with CreateTextMesh, and of drawing the finished text each frame through its Text node,
// against the floor: the same glyph triangles drawn from one prebuilt vertex and index buffer
// through the device.
//
// The text is made of lines like "*Heading 3*", "Name 3<tab>Value 3" and a sentence that wraps
// at the width of 30, repeated to 500, 2,000 and 8,000 characters. A mesh holds at most 65535
// vertices, which the generated "XBox Book" face (about 35 vertices a glyph) fills at about 1,800
// characters, so the three sizes use a font of rectangle glyphs (4 vertices each); the generated
// face is laid out at 500 and 1,500 characters for comparison (second argument 1). Counters:
//   BM_TextLayout: ns_per_char (target: flat across the three sizes, no quadratic step).
//   BM_TextDraw: node_us and floor_us (main-thread CPU time per frame, glFinish included, the
//   best of three blocks of frames), ratio = node / floor (target: at most 1.2).
// Run a release build under an X server:
//   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON -DQOR_BENCH=ON
//   cmake --build build/release && xvfb-run -a -s "-screen 0 1280x720x24" build/release/bench/bench_text_layout
#include "platform/gl.h"
#include "render/buffers.h"
#include "render/corvane.h"
#include "render/d3dx_mesh.h"
#include "render/device.h"
#include "scene/font.h"
#include "scene/text.h"
#include "scene/text_handover.h"
#include "scene/text_layout.h"
#include "support/content_tree.h"
#include "support/device_harness.h"
#include "support/xbx_writer.h"
#include "support/xtf_fixture.h"
#include "thread_seconds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr float kWidth = 30.0f;
const std::string kFontFile = std::string(QOR_BINARY_DIR) + "/xboxfs/Q/Fonts/xboxbook.xtf";

std::string MakeText(size_t chars) {
  std::string text;
  for (int n = 1; text.size() < chars; ++n) {
    text += "*Heading " + std::to_string(n) + "*\n";
    text += "Name " + std::to_string(n) + "\tValue " + std::to_string(n * 7) + "\r\n";
    text += "A sentence of ordinary words that is long enough to wrap at the width.\n";
  }
  text.resize(chars);
  return text;
}

// The rectangle-glyph font (0), or the generated "XBox Book" face (1), as file bytes.
support::Bytes FontBytes(int which) {
  if (which == 0) return support::StandardRectangleFont("XBox Book");
  std::ifstream in(kFontFile, std::ios::binary);
  return support::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_TextLayout(benchmark::State& state) {
  CFont font;
  const support::Bytes bytes = FontBytes(static_cast<int>(state.range(1)));
  if (!font.OpenBytes(bytes.data(), bytes.size(), "XBox Book")) {
    state.SkipWithError("the generated fonts are missing: build the target qor_sample_fonts");
    return;
  }
  const std::string text = MakeText(static_cast<size_t>(state.range(0)));
  D3DXVECTOR3 min, max;
  double seconds = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    ID3DXMesh* mesh = nullptr;
    font.CreateTextMesh(text.c_str(), -1, &mesh, &min, &max, kWidth, false, 1.0f);
    benchmark::DoNotOptimize(mesh);
    if (mesh) mesh->Release();
    seconds += ThreadSeconds() - start;
  }
  state.counters["ns_per_char"] = seconds * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(text.size());
}
BENCHMARK(BM_TextLayout)
    ->Args({500, 0})
    ->Args({2000, 0})
    ->Args({8000, 0})
    ->Args({500, 1})
    ->Args({1500, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_TextDraw(benchmark::State& state) {
  qortest::DeviceHarness device;
  if (!device.Open(256, 256)) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  support::ScopedContentTree tree;
  support::WriteBinaryFile(tree.Path("Q/Fonts/xboxbook.xtf"), FontBytes(static_cast<int>(state.range(1))));
  g_pD3DDev = device.dev();
  D3DXCreateMatrixStack(0, &g_worldStack);
  D3DXMATRIX view, proj, world;
  D3DXMatrixIdentity(&view);
  D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 2, 1.0f, 0.5f, 1000.0f);
  D3DXMatrixTranslation(&world, -20.0f, 20.0f, 60.0f);
  CorvaneSetTransform(D3DTS_VIEW, &view);
  CorvaneSetTransform(D3DTS_PROJECTION, &proj);
  *g_worldStack->GetTop() = world;
  CorvaneUpdateWorld();

  CTextNode* node = static_cast<CTextNode*>(CTextNode::CreateNode());
  const std::string text = MakeText(static_cast<size_t>(state.range(0)));
  node->ReplaceText(text.c_str());
  node->m_width = kWidth;
  node->m_translate = false;
  node->Render();  // lays the text out once
  ID3DXMesh* mesh = node->Mesh();
  if (!mesh) {
    state.SkipWithError("no mesh");
    node->Release();
    return;
  }
  // The floor: the same triangles in one vertex and one index buffer made once.
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  mesh->GetVertexBuffer(&vb);
  mesh->GetIndexBuffer(&ib);
  IDirect3DDevice8* dev = device.dev();
  auto floorFrame = [&]() {
    // The same states as the node's draw: both sides of every triangle.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetVertexShader(kTextVertexFVF);
    dev->SetStreamSource(0, vb, sizeof(TEXTVERTEX));
    dev->SetIndices(ib, 0);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, mesh->GetNumVertices(), 0, mesh->GetNumFaces());
    glFinish();
  };
  auto nodeFrame = [&]() {
    node->Render();
    glFinish();
  };
  constexpr int kFrames = 20;
  auto best = [&](auto frame) {
    double bestSeconds = 1e30;
    for (int block = 0; block < 3; ++block) {
      const double start = ThreadSeconds();
      for (int f = 0; f < kFrames; ++f) frame();
      bestSeconds = std::min(bestSeconds, (ThreadSeconds() - start) / kFrames);
    }
    return bestSeconds;
  };
  double nodeSeconds = 0, floorSeconds = 0;
  for (auto _ : state) {
    floorSeconds = best(floorFrame);
    nodeSeconds = best(nodeFrame);
  }
  state.counters["node_us"] = nodeSeconds * 1e6;
  state.counters["floor_us"] = floorSeconds * 1e6;
  state.counters["ratio"] = nodeSeconds / floorSeconds;
  state.counters["triangles"] = mesh->GetNumFaces();
  vb->Release();
  ib->Release();
  node->Release();
  Text_Exit();
  g_worldStack->Release();
  g_worldStack = nullptr;
  g_pD3DDev = nullptr;
}
BENCHMARK(BM_TextDraw)
    ->Args({500, 0})
    ->Args({2000, 0})
    ->Args({8000, 0})
    ->Args({1500, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
