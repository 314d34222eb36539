// The music visualizer painting a surface from samples fed into the audio engine's ring (the
// engine is closed here, so only the test writes the ring).
#include "host/audio_visualizer.h"

#include "base/engine_globals.h"
#include "host/audio_clip.h"
#include "host/audio_sdl.h"
#include "render/surfx.h"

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

TEST_F(VisualizerTest, AdvanceRunsTheSourceClip) {
  m_clip->m_transportMode = 0;
  m_vis->Advance(0.016f);  // a stopped clip with nothing loaded: nothing happens, no crash
  EXPECT_EQ(m_clip->m_transportMode, 0);
}

}  // namespace
