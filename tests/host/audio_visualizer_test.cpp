// The music visualizer painting a surface from samples fed into the audio engine's ring (the
// engine is closed here, so only the test writes the ring).
#include "host/audio_visualizer.h"

#include "base/engine_globals.h"
#include "host/audio_clip.h"
#include "host/audio_sdl.h"
#include "render/surfx.h"
#include "script/group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

using Points = std::set<std::pair<int, int>>;

void FeedRing(int16_t left, int16_t right) {
  std::vector<int16_t> stream;
  for (int i = 0; i < 512; ++i) {
    stream.push_back(left);
    stream.push_back(right);
  }
  DashAudio_PostMixCallback(nullptr, reinterpret_cast<uint8_t*>(stream.data()), 512 * 4);
}

Points PixelsOf(CSurfx& s, uint8_t value) {
  Points p;
  for (int y = 0; y < s.m_nHeight; ++y)
    for (int x = 0; x < s.m_nWidth; ++x)
      if (*s.Pixel(x, y) == value) p.insert({x, y});
  return p;
}

// The curve trail's 2 x 2 blocks on a W x H surface for the picture whose trail starts at step
// `from`: two runs of 64 points from the two curves' formulas.
Points TrailPixels(int W, int H, int from) {
  Points p;
  for (int j = 0; j < 2; ++j)
    for (int k = from; k < from + 64; ++k) {
      const double a = std::cos(k / (j * 80 * 1.34 + 80)) * H * 0.1953125;
      const double b = std::sin(k / ((j * 80 * 0.93 + 80) * 1.756)) * H * 0.1953125;
      const double r = k * 0.001;
      const int x = static_cast<int>(W / 2 + std::cos(r) * a + std::sin(r) * b);
      const int y = static_cast<int>(H / 2 + std::sin(r) * a - std::cos(r) * b);
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          if (x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H) p.insert({x + dx, y + dy});
    }
  return p;
}

class VisualizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DashAudio_IsInitialized());
    AudioVisualizer_ResetEffectState();
    g_now = 0;
    m_clip = static_cast<CAudioClip*>(CAudioClip::CreateNode());
    m_clip->m_transportMode = 1;  // as if playing
    m_vis = static_cast<CAudioVisualizer*>(CAudioVisualizer::CreateNode());
    SetNode("source", m_clip);
  }
  void TearDown() override {
    m_vis->Release();
    m_clip->Release();
    g_now = 0;
  }
  void SetText(const char* name, const char* value) {
    m_vis->SetProperty(m_vis->FindProp(name, static_cast<int>(std::strlen(name))), &value,
                       value ? static_cast<int>(std::strlen(value)) : 0);
  }
  void SetNode(const char* name, CObject* node) {
    m_vis->SetProperty(m_vis->FindProp(name, static_cast<int>(std::strlen(name))), &node, sizeof(node));
  }

  CAudioClip* m_clip = nullptr;
  CAudioVisualizer* m_vis = nullptr;
};

TEST_F(VisualizerTest, NothingIsDrawnUnlessTheSourceClipPlays) {
  FeedRing(16384, 16384);
  CSurfx s(32, 32);
  for (int mode : {0, 2}) {
    m_clip->m_transportMode = mode;
    m_vis->RenderDynamicTexture(&s);
    EXPECT_TRUE(PixelsOf(s, 0).size() == 32u * 32) << mode;
  }
  CObject* notAClip = CAudioVisualizer::CreateNode();
  SetNode("source", notAClip);
  notAClip->Release();
  m_vis->RenderDynamicTexture(&s);
  EXPECT_EQ(PixelsOf(s, 0).size(), 32u * 32);
}

// A node that counts its advances.
class CountedNode : public CCorvaneNode {
 public:
  void Advance(float) override { ++advances; }
  int advances = 0;
};

TEST_F(VisualizerTest, ASourceLeadingBackToTheVisualizerEndsTheAdvance) {
  // Every advance of the visualizer advances its source once. A source that leads back to it
  // (itself, a second visualizer whose source is this one, a group holding it) ends there:
  // what lies on the way is advanced once and the frame ends (before, the advance went round
  // without end until the stack ran out), and the next frame goes round again.
  auto* counted = new CountedNode;
  auto* other = static_cast<CAudioVisualizer*>(CAudioVisualizer::CreateNode());
  CObject* self = m_vis;
  other->SetProperty(other->FindProp("source", 6), &self, sizeof(self));
  auto* group = static_cast<CGroup*>(CGroup::CreateNode());
  for (CObject* child : {static_cast<CObject*>(counted), static_cast<CObject*>(m_vis)}) {
    child->AddRef();  // the group's reference
    group->m_children.AddNode(child);
  }
  struct Row {
    const char* why;
    CObject* source;
    int advancesPerFrame;  // of the counted node
  };
  const Row rows[] = {
      {"a node", counted, 1},
      {"itself", m_vis, 0},
      {"a visualizer whose source is this one", other, 0},
      {"a group holding the counted node and this one", group, 1},
      {"a node again, after the loops", counted, 1},
  };
  for (const Row& r : rows) {
    SetNode("source", r.source);
    counted->advances = 0;
    m_vis->Advance(0.1f);
    m_vis->Advance(0.1f);
    EXPECT_EQ(counted->advances, 2 * r.advancesPerFrame) << r.why;
  }
  // From the other end of the loop the same holds.
  SetNode("source", other);
  other->Advance(0.1f);
  // The loops undone, so everything is freed; the clip is the source again.
  CObject* none = nullptr;
  other->SetProperty(other->FindProp("source", 6), &none, sizeof(none));
  SetNode("source", m_clip);
  other->Release();
  group->Release();
  counted->Release();
}

TEST_F(VisualizerTest, TheVerticalScopeDrawsOneSampleARowFromTheTop) {
  // x = W/2 + (sample x W >> 16): 16384 on a 128-wide surface is column 96; the first segment
  // comes from (64, 0).
  FeedRing(16384, 0);
  Points column96;
  for (int x = 64; x <= 96; ++x) column96.insert({x, 0});
  for (int y = 0; y < 128; ++y) column96.insert({96, y});
  Points column64;
  for (int y = 0; y < 128; ++y) column64.insert({64, y});
  const struct {
    const char* type;
    const char* channel;
    Points expected;
  } cases[] = {{nullptr, nullptr, column96}, {"x", "left", column96}, {"x", "Right", column64},
               {nullptr, "right", column64}};
  for (const auto& c : cases) {
    SetText("type", c.type);
    SetText("channel", c.channel);
    CSurfx s(128, 128);
    m_vis->RenderDynamicTexture(&s);
    EXPECT_EQ(PixelsOf(s, 255), c.expected) << (c.type ? c.type : "(none)") << " " << (c.channel ? c.channel : "(none)");
  }
  // A 512-high surface still uses 256 samples and stops at row 255.
  CSurfx tall(128, 512);
  SetText("type", nullptr);
  SetText("channel", nullptr);
  m_vis->RenderDynamicTexture(&tall);
  int lowest = -1;
  for (const auto& p : PixelsOf(tall, 255)) lowest = std::max(lowest, p.second);
  EXPECT_EQ(lowest, 255);
}

TEST_F(VisualizerTest, TheTypeLetterChoosesTheEffect) {
  FeedRing(16384, 16384);
  // Rotating scope at clock 0: Y = -v = -0.5, so a row at 64 - 32 = 32 across the surface.
  SetText("type", "scope");
  CSurfx scope(128, 128);
  m_vis->RenderDynamicTexture(&scope);
  EXPECT_EQ(*scope.Pixel(64, 32), 255);
  EXPECT_EQ(*scope.Pixel(96, 100), 0);
  // Circle of radius offset + scale x sample = 0.5 (scale 0): from (64, 96) at the bottom
  // round to (96, 64) and its mirror (32, 64), up to (64, 32).
  SetText("type", "Circle");
  m_vis->m_offset = 0.5f;
  m_vis->m_scale = 0;
  CSurfx circle(128, 128);
  m_vis->RenderDynamicTexture(&circle);
  EXPECT_EQ(*circle.Pixel(64, 96), 255);
  EXPECT_EQ(*circle.Pixel(96, 64), 255);
  EXPECT_EQ(*circle.Pixel(32, 64), 255);
  EXPECT_EQ(*circle.Pixel(64, 64), 0);  // the centre stays empty
  // The analyser's curves use colour 128, which no other effect writes; on silence the first
  // mode's curve lies flat inside the surface.
  FeedRing(0, 0);
  for (const char* type : {"analyzer", "Analyser", "a"}) {
    SetText("type", type);
    CSurfx s(128, 128);
    m_vis->RenderDynamicTexture(&s);
    EXPECT_FALSE(PixelsOf(s, 128).empty()) << type;
  }
}

TEST_F(VisualizerTest, SilenceGivesNoBarsNoFlashAndAFlatCurve) {
  FeedRing(0, 0);
  SetText("type", "a");
  CSurfx s(128, 128);
  m_vis->RenderDynamicTexture(&s);
  for (int x = 0; x < 128; ++x) EXPECT_EQ(*s.Pixel(x, 127), 0) << x;  // no bar, no peak
  // Mode 0 first: the left curve flat at D + H/2 = (30 x 128 >> 8) + 64 = 79, from x 0 to 124.
  for (int x = 0; x <= 124; ++x) EXPECT_NE(*s.Pixel(x, 79), 0) << x;
  EXPECT_EQ(PixelsOf(s, 128).size() + PixelsOf(s, 255).size() < 128u * 128, true);
}

TEST_F(VisualizerTest, AConstantAtFullScaleFlashesThenDrawsTheBinZeroBars) {
  FeedRing(32767, 32767);
  SetText("type", "a");
  CSurfx s(256, 256);
  m_vis->RenderDynamicTexture(&s);
  EXPECT_EQ(PixelsOf(s, 255).size(), 256u * 256);  // the first beat fills the surface
  // Bin 0: power (32767 x 256)^2 / 4, entry 32767 x 256 / 2 / 256 = 16383, level
  // 8 ln(16384) = 77: columns 127 (left, reversed) and 128 (right), rows 179..255 coloured
  // 255 downward to 179.
  std::memset(s.m_pels, 0, 256 * 256);
  g_now = 0.1;
  m_vis->RenderDynamicTexture(&s);
  for (int x : {127, 128}) {
    EXPECT_EQ(*s.Pixel(x, 178), 0) << x;
    EXPECT_EQ(*s.Pixel(x, 179), 255) << x;
    EXPECT_EQ(*s.Pixel(x, 200), 255 - 21) << x;
    EXPECT_EQ(*s.Pixel(x, 255), 179) << x;
  }
  EXPECT_EQ(*s.Pixel(0, 255), 0);
  EXPECT_EQ(*s.Pixel(200, 255), 0);
}

TEST_F(VisualizerTest, CurvesOnAWidthThatIsNoMultipleOfFour) {
  FeedRing(0, 0);
  SetText("type", "A");
  CSurfx s(130, 130);
  // One mode a picture: the clock moves past each change time (at most 8 s away).
  for (int picture = 0; picture < 5; ++picture) {
    g_now = 10.0 * picture;
    std::memset(s.m_pels, 0, 130 * 130);
    m_vis->RenderDynamicTexture(&s);
  }
  // Mode 4: the closing line joins (65 + D cos a, 65 + D sin a) and its mirror, D = 15, with
  // the angle of column 126: a = 126 / 130 x pi + pi / 2.
  const double a = 126.0 / 130 * M_PI + M_PI / 2;
  const int y = static_cast<int>(65 + 15 * std::sin(a));
  const int x1 = static_cast<int>(65 + 15 * std::cos(a));
  const int x2 = static_cast<int>(65 - 15 * std::cos(a));
  for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) EXPECT_NE(*s.Pixel(x, y), 0) << x;
}

TEST_F(VisualizerTest, TheLeftSpectrumRunsRightToLeftAndTheRightLeftToRight) {
  // 10 whole cycles in the 256 frames: bin 10 holds amplitude x 128, so its entry is 16000 / 2
  // = 8000 and its level 8 ln 8001 = 71. The left channel's bin 10 is level 127 - 10 = 117, the
  // right's 128 + 10 = 138; on 256 columns those are columns 117 and 138, with bars of 71 rows
  // (185 to 255) coloured 255 downward.
  SetText("type", "a");
  for (const bool left : {true, false}) {
    std::vector<int16_t> stream;
    for (int i = 0; i < 512; ++i) {
      const auto v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 10 * i / 256)));
      stream.push_back(left ? v : 0);
      stream.push_back(left ? 0 : v);
    }
    DashAudio_PostMixCallback(nullptr, reinterpret_cast<uint8_t*>(stream.data()), 512 * 4);
    AudioVisualizer_ResetEffectState();
    CSurfx s(256, 256);
    m_vis->RenderDynamicTexture(&s);
    auto barRows = [&](int x) {  // rows holding the bar's colour for their place
      int rows = 0;
      for (int y = 0; y < 256; ++y) rows += *s.Pixel(x, y) == 255 - (y - 185) && y > 185;
      return rows;
    };
    const int lit = left ? 117 : 138, dark = left ? 138 : 117;
    EXPECT_GE(barRows(lit), 50) << (left ? "left" : "right");  // curves may cross a few rows
    EXPECT_EQ(*s.Pixel(lit, 255), 185) << (left ? "left" : "right");
    EXPECT_EQ(barRows(dark), 0) << (left ? "left" : "right");
  }
}

TEST_F(VisualizerTest, PeaksFallOneRowAPictureUntilTheyAreGone) {
  // Full scale: level 77 in columns 127 and 128 (bin 0), so the peak holds 154 half-units and
  // stands at row 256 - 77 = 179. In silence it loses 2 half-units a picture: row 179 + k after
  // k silent pictures, and none once it reaches 0 after 77.
  SetText("type", "a");
  CSurfx s(256, 256);
  FeedRing(32767, 32767);
  m_vis->RenderDynamicTexture(&s);
  FeedRing(0, 0);
  for (int k = 1; k <= 77; ++k) {
    std::memset(s.m_pels, 0, 256 * 256);
    m_vis->RenderDynamicTexture(&s);
    const Points trail = TrailPixels(256, 256, 64 * k);
    for (int x : {127, 128}) {
      int top = -1;  // the only lit pixel below the flat curve (row 158) that is not the trail's
      for (int y = 159; y < 256 && top < 0; ++y)
        if (*s.Pixel(x, y) != 0 && !trail.count({x, y})) top = y;
      EXPECT_EQ(top, k < 77 ? 179 + k : -1) << "column " << x << " after " << k << " silent pictures";
    }
  }
}

TEST_F(VisualizerTest, TheBeatFlashFollowsTheBassAgainstItsRecentRange) {
  // A constant c puts c / 2 into bin 0 of each channel and nothing into bins 1-4, so the bass is
  // 2 x ((c / 2) >> 4) / 10. The detector below is the flash rule written out on its own.
  struct Detector {
    int maxRecent = 0, maxOld = 0, timeLastMax = 0, minRecent = 0, minOld = 0, timeLastMin = 0, activated = 0, t = 0;
    bool Step(int bass) {
      maxRecent = std::max(maxRecent, bass);
      minRecent = std::min(minRecent, bass);
      if (t - timeLastMax > 10) { maxOld = maxRecent; maxRecent = 0; timeLastMax = t; }
      if (t - timeLastMin > 10) { minOld = minRecent; minRecent = 0; timeLastMin = t; }
      bool flash = false;
      if (bass > (6 * maxOld + 4 * minOld) / 10 && activated == 0) { flash = true; activated = 1; }
      if (bass < (4 * maxOld + 6 * minOld) / 10 && activated == 1) activated = 0;
      ++t;
      return flash;
    }
  } detector;
  SetText("type", "a");
  const int16_t levels[] = {0, 3000, 8000, 20000, 32767};
  unsigned seed = 7;
  int flashes = 0;
  for (int picture = 0; picture < 120; ++picture) {
    seed = seed * 1103515245u + 12345u;
    const int c = levels[(seed >> 16) % 5];
    FeedRing(static_cast<int16_t>(c), static_cast<int16_t>(c));
    CSurfx s(64, 64);
    m_vis->RenderDynamicTexture(&s);
    const bool expected = detector.Step(2 * ((c / 2) >> 4) / 10);
    flashes += expected;
    // A flash lights the whole surface; curves and trail then draw over it.
    EXPECT_EQ(PixelsOf(s, 255).size() + PixelsOf(s, 128).size() == 64u * 64, expected) << "picture " << picture;
  }
  EXPECT_GT(flashes, 3);
}

TEST_F(VisualizerTest, TheCurveModeChangesEveryThreeToEightSecondsInTurn) {
  // On silence each mode has its own flat lines on a 256 x 256 surface (D = 30): mode 0 the
  // row D + H/2 = 158; mode 1 also the row H/2 - D = 98; mode 2 also the columns 158 and 98;
  // modes 3 and 4 half-circles of radius D about the centre, with none of those.
  FeedRing(0, 0);
  SetText("type", "a");
  auto kind = [](CSurfx& s) {
    const bool low = *s.Pixel(10, 158) == 128, high = *s.Pixel(10, 98) == 128, column = *s.Pixel(158, 10) == 128;
    if (low && high && column) return 2;
    if (low && high) return 1;
    if (low) return 0;
    return 3;  // 3 or 4
  };
  std::vector<int> kinds;
  std::vector<double> changes;
  CSurfx s(256, 256);
  for (int tenth = 0; tenth <= 600; ++tenth) {
    g_now = tenth / 10.0;
    std::memset(s.m_pels, 0, 256 * 256);
    m_vis->RenderDynamicTexture(&s);
    const int k = kind(s);
    if (kinds.empty() || kinds.back() != k) {
      kinds.push_back(k);
      changes.push_back(g_now);
    }
  }
  ASSERT_GE(kinds.size(), 6u);
  const std::vector<int> order = {0, 1, 2, 3, 0, 1};
  EXPECT_EQ(std::vector<int>(kinds.begin(), kinds.begin() + 6), order);
  for (size_t i = 1; i + 1 < kinds.size(); ++i) {
    const double lasted = changes[i + 1] - changes[i];
    if (kinds[i] == 3)  // modes 3 and 4 look alike here
      EXPECT_TRUE(lasted >= 6 - 1e-6 && lasted <= 16.1) << lasted;
    else
      EXPECT_TRUE(lasted >= 3 - 1e-6 && lasted <= 8.1) << "mode " << kinds[i] << " lasted " << lasted;
  }
}

TEST_F(VisualizerTest, TheCurveTrailPlotsTwoRunsOf64BlocksAndMovesOn) {
  // On silence nothing else writes 255: the lit pixels are the trail's 2 x 2 blocks, computed
  // here from the two curves' formulas; each picture continues 64 steps further.
  FeedRing(0, 0);
  SetText("type", "a");
  for (int picture = 0; picture < 3; ++picture) {
    CSurfx s(128, 128);
    m_vis->RenderDynamicTexture(&s);
    EXPECT_EQ(PixelsOf(s, 255), TrailPixels(128, 128, 64 * picture)) << "picture " << picture;
  }
}

}  // namespace
