// The start-up chooser's background glow keeps its look while it is drawn as one layer: the
// glow is a stack of filled circles of radius 4 to 300 (4 apart) centred at half the window's
// width and 0.45 of its height, drawn largest first, with a = 0.08 x (1 - r / 300) x pulse and
// the colour (20a, 80a, 20a, a) (each channel at most 1), pulse = 0.5 + 0.15 sin(0.8 t). The
// reference here is that stack: blended one circle after another in arithmetic, and drawn by
// Dear ImGui's circles on the GL driver beside the chooser's own frame.
#include "tools/preloader.h"

#include "platform/gl.h"
#include "support/content_tree.h"
#include "support/gl_context.h"
#include "support/imgui_driver.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A circle's colour as Dear ImGui stores it: 8 bits a channel, rounded.
double Byte(double x) { return std::floor(std::min(std::max(x, 0.0), 1.0) * 255.0 + 0.5) / 255.0; }

// The colour at distance d from the centre: `background` under every circle of radius above d,
// blended one after another, largest first.
void CirclesOver(double pulse, double d, const double background[3], double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = background[c];
  for (int r = 300; r >= 4; r -= 4) {
    if (r <= d) break;
    const double a = 0.08 * (1.0 - r / 300.0) * pulse;
    const double alpha = Byte(std::min(a, 1.0));
    const double color[3] = {Byte(std::min(20 * a, 1.0)), Byte(std::min(80 * a, 1.0)), Byte(std::min(20 * a, 1.0))};
    for (int c = 0; c < 3; ++c) out[c] = color[c] * alpha + out[c] * (1.0 - alpha);
  }
}

TEST(ChooserGlow, EachRingBlendsAsTheCirclesOverItDo) {
  const double backgrounds[][3] = {{0.02, 0.03, 0.02}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {0.3, 0.1, 0.6}};
  for (const double pulse : {0.35, 0.5, 0.65}) {
    GlowRing rings[kGlowRings];
    BackgroundGlowRings(static_cast<float>(pulse), rings);
    for (int k = 0; k < kGlowRings; ++k) {
      // The ring stands in the middle of the band from radius 4k to 4k + 4.
      EXPECT_FLOAT_EQ(rings[k].radius, 4.0f * static_cast<float>(k) + 2.0f);
      const ImVec4 ring = ImGui::ColorConvertU32ToFloat4(rings[k].color);
      const double color[3] = {ring.x, ring.y, ring.z};
      for (const auto& background : backgrounds) {
        double expected[3];
        CirclesOver(pulse, rings[k].radius, background, expected);
        for (int c = 0; c < 3; ++c) {
          const double drawn = color[c] * ring.w + background[c] * (1.0 - ring.w);
          // One step of 8 bits: the ring's own colour and opacity are rounded to bytes.
          EXPECT_NEAR(drawn, expected[c], 1.0 / 255.0)
              << "pulse " << pulse << ", ring " << k << ", channel " << c << ", background " << background[0];
        }
      }
    }
  }
}

// The glow's triangles, read back from the chooser's background draw list and told apart by
// where their corners stand: the centre, or corner j of ring k at radius 4k + 2 and angle
// j x 360/64 degrees. Every index names one of the glow's own vertices; the centre's fan gives one
// triangle per segment between the centre and the first ring, and each band between ring k and
// k + 1 two per segment, the last segment of every ring closing on that ring's own first
// corner, so that together they tile the disc once.
TEST(ChooserGlow, EachBandClosesOnItsOwnRingAndTheTrianglesTileTheDisc) {
  support::ScopedContentTree tree;
  PreloaderChooser chooser(tree.Path("Q/Xips"));
  support::ImGuiDriver driver([&] { chooser.DrawFrame(); });
  driver.Frame();
  const ImDrawList* list = ImGui::GetBackgroundDrawList();
  const int vertices = list->VtxBuffer.Size;
  ASSERT_EQ(vertices, 1 + kGlowRings * kGlowSegments) << "the glow alone on the background";
  ASSERT_EQ(list->IdxBuffer.Size % 3, 0);
  const ImVec2 centre(1280 * 0.5f, 720 * 0.45f);
  const double segment = 2.0 * 3.14159265358979323846 / kGlowSegments;
  // Where a vertex stands: ring -1 for the centre.
  struct Corner {
    int ring, index;
  };
  const auto cornerOf = [&](int v, Corner* corner) {
    const double dx = list->VtxBuffer[v].pos.x - centre.x, dy = list->VtxBuffer[v].pos.y - centre.y;
    const double r = std::hypot(dx, dy);
    if (r < 0.01) {
      *corner = {-1, 0};
      return true;
    }
    const long ring = std::lround((r - 2.0) / 4.0);
    double turns = std::atan2(dy, dx) / segment;
    if (turns < -0.5) turns += kGlowSegments;
    const long index = std::lround(turns) % kGlowSegments;
    *corner = {static_cast<int>(ring), static_cast<int>(index)};
    return ring >= 0 && ring < kGlowRings && std::fabs(r - (4.0 * ring + 2.0)) < 0.01 &&
           std::fabs(turns - std::lround(turns)) < 1e-3;
  };
  // Triangles per band (-1 the centre's fan) and segment.
  std::vector<std::vector<int>> cover(kGlowRings, std::vector<int>(kGlowSegments, 0));
  int outside = 0, astray = 0;
  for (int t = 0; t < list->IdxBuffer.Size; t += 3) {
    Corner c[3];
    bool placed = true;
    for (int k = 0; k < 3; ++k) {
      const int v = list->IdxBuffer[t + k];
      if (v >= vertices) {
        ++outside;
        placed = false;
        break;
      }
      placed = placed && cornerOf(v, &c[k]);
    }
    if (!placed) continue;
    const int inner = std::min({c[0].ring, c[1].ring, c[2].ring});
    const int outer = std::max({c[0].ring, c[1].ring, c[2].ring});
    // The segment is the one whose two corners the triangle uses (corner 63 and corner 0 for
    // the last): every corner on a ring must be j or j + 1 of the same j.
    int first = -1;
    bool oneSegment = outer == inner + 1;
    for (const Corner& a : c) {
      if (a.ring < 0) continue;
      for (const Corner& b : c)
        if (b.ring >= 0 && (b.index - a.index + kGlowSegments) % kGlowSegments == 1) first = a.index;
    }
    for (const Corner& a : c)
      if (a.ring >= 0 && first >= 0 && a.index != first && a.index != (first + 1) % kGlowSegments) oneSegment = false;
    if (!oneSegment || first < 0) {
      ++astray;
      continue;
    }
    ++cover[inner + 1][first];
  }
  EXPECT_EQ(outside, 0) << "indices past the glow's " << vertices << " vertices";
  EXPECT_EQ(astray, 0) << "triangles that reach across a band or a segment";
  for (int band = 0; band < kGlowRings; ++band) {
    for (int j = 0; j < kGlowSegments; ++j) {
      EXPECT_EQ(cover[band][j], band == 0 ? 1 : 2)
          << (band == 0 ? "the centre's fan" : "band " + std::to_string(band - 1) + " to " + std::to_string(band))
          << ", segment " << j;
    }
  }
}

// Dear ImGui with its OpenGL back end drawing into an offscreen target of the window's size.
class GlowPicture : public testing::Test {
 protected:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  void SetUp() override {
    ASSERT_TRUE(m_gl.Open(kWidth, kHeight)) << m_gl.error();
    m_context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
    m_backEnd = true;
  }
  void TearDown() override {
    if (m_backEnd) ImGui_ImplOpenGL3_Shutdown();
    if (m_context) ImGui::DestroyContext(m_context);
  }

  // One frame: `draw` between NewFrame and Render, on the chooser's clear colour. With
  // QOR_GLOW_PICTURES naming a folder, the frame is also written there as NAME.png, for a person
  // to compare.
  std::vector<uint8_t> Frame(const char* name, const std::function<void()>& draw) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.02f, 0.03f, 0.02f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (const char* folder = std::getenv("QOR_GLOW_PICTURES")) m_gl.WritePNG(std::string(folder) + "/" + name + ".png");
    return m_gl.ReadAll();
  }

  qortest::GLContext m_gl;
  ImGuiContext* m_context = nullptr;
  bool m_backEnd = false;
  support::ScopedContentTree m_tree;
};

TEST_F(GlowPicture, TheChooserLooksAsWithTheCircles) {
  // Two choosers at the same animation time: ours with its glow, and one without a glow over
  // which the circles are drawn as they were.
  PreloaderChooser ours(m_tree.Path("Q/Xips"));
  PreloaderChooser reference(m_tree.Path("Q/Xips"));
  reference.SetBackgroundGlow(false);
  std::vector<uint8_t> mine, theirs;
  for (int frame = 0; frame < 40; ++frame) {
    const float t = 0.016f * static_cast<float>(frame);
    mine = Frame("chooser_glow_rings", [&] { ours.DrawFrame(); });
    theirs = Frame("chooser_glow_circles", [&] {
      const ImVec2 centre(kWidth * 0.5f, kHeight * 0.45f);
      const float pulse = 0.5f + 0.15f * std::sin(0.8f * t);
      for (int r = 300; r >= 4; r -= 4) {
        const float a = 0.08f * (1.0f - static_cast<float>(r) / 300.0f) * pulse;
        const ImVec4 c(std::min(20 * a, 1.0f), std::min(80 * a, 1.0f), std::min(20 * a, 1.0f), std::min(a, 1.0f));
        ImGui::GetBackgroundDrawList()->AddCircleFilled(centre, static_cast<float>(r), ImGui::ColorConvertFloat4ToU32(c), 64);
      }
      reference.DrawFrame();
    });
  }
  ASSERT_EQ(mine.size(), theirs.size());
  // The glow shows above the chooser's window (which covers its middle): green well above the
  // clear colour's 8 there.
  const size_t above = (size_t{150} * kWidth + kWidth / 2) * 4;
  EXPECT_GT(theirs[above + 1], 30) << "the reference drew no glow";
  int worst = 0;
  long total = 0;
  size_t off = 0;
  for (size_t i = 0; i < mine.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha: the window shows colour only
    const int d = std::abs(static_cast<int>(mine[i]) - static_cast<int>(theirs[i]));
    worst = std::max(worst, d);
    total += d;
    if (d > 2) ++off;
  }
  const double mean = static_cast<double>(total) / (static_cast<double>(mine.size()) * 0.75);
  std::printf("glow against the circles: largest difference %d, mean %.4f, %zu channels more than 2 off\n", worst,
              mean, off);
  // The circles step at every fourth pixel and round each blend to 8 bits; the rings blend
  // smoothly: a few steps apart at most, a fraction of one on average.
  EXPECT_LE(worst, 6) << "mean difference " << mean << ", channels more than 2 off: " << off;
  EXPECT_LT(mean, 0.25);
}

}  // namespace
