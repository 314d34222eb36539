// The star field and the dot field painting into 8-bit surfaces and moving in Advance.
#include "scene/starfield.h"

#include "render/surfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::set<std::pair<int, int>>;

// Every nonzero byte on the surface counts as lit, whatever its value.
Points Lit(CSurfx& s) {
  Points p;
  for (int y = 0; y < s.m_nHeight; ++y)
    for (int x = 0; x < s.m_nWidth; ++x)
      if (*s.Pixel(x, y)) p.insert({x, y});
  return p;
}

class FieldTest : public ::testing::Test {
 protected:
  // Seed 1 makes the engine's random sequence start where ReferenceStars starts.
  void SetUp() override {
    g_now = 0;
    CorvaneSeedRand(1);
  }
  void TearDown() override { g_now = 0; }
};

// Only the wanted count is set; the star array grows on the next Render or Advance.
CStarField* NewStars(int count) {
  auto* stars = static_cast<CStarField*>(CStarField::CreateNode());
  stars->m_stars = count;
  return stars;
}

}  // namespace

TEST_F(FieldTest, AStarLightsItsProjectedPixelBrighterAsItApproaches) {
  // Brightness is 255 x (2 - z) keeping the low 8 bits, and the pixel is x / z x 128 + 128 on a
  // 256-wide surface.
  const struct {
    D3DXVECTOR3 star;
    int x, y;
    int value;
    const char* why;
  } cases[] = {
      {{0, 0, 1}, 128, 128, 255, "depth 1: full brightness in the middle"},
      {{0, 0, 2}, 128, 128, 0, "depth 2: index 0"},
      {{0, 0, 2.5f}, 128, 128, 129, "depth 2.5: the low 8 bits of -127"},
      {{0.5f, -0.25f, 1}, 192, 96, 255, "x / z x W/2 + W/2, y likewise"},
  };
  for (const auto& c : cases) {
    CStarField* stars = NewStars(1);
    CSurfx s(256, 256);
    stars->RenderDynamicTexture(&s);  // grows the array: one star at depth 0, not drawn
    EXPECT_TRUE(Lit(s).empty());
    // The star is placed by hand, bypassing Advance's random birth.
    stars->m_rgstar[0] = c.star;
    stars->RenderDynamicTexture(&s);
    EXPECT_EQ(*s.Pixel(c.x, c.y), c.value) << c.why;
    // A value of 0 paints nothing, so no pixel counts as lit.
    EXPECT_EQ(Lit(s).size(), c.value ? 1u : 0u) << c.why;
    stars->Release();
  }
}

TEST_F(FieldTest, AStarOutsideTheSurfaceIsBornAgainAtTheNextAdvance) {
  CStarField* stars = NewStars(1);
  CSurfx s(256, 256);
  stars->RenderDynamicTexture(&s);
  // x / z x 128 + 128 is about 270, past the 256-wide surface, so the paint sets z to 0.
  stars->m_rgstar[0] = D3DXVECTOR3(1, 0, 0.9f);
  stars->RenderDynamicTexture(&s);
  EXPECT_TRUE(Lit(s).empty());
  EXPECT_EQ(stars->m_rgstar[0].z, 0.0f);
  stars->Advance(0.01f);
  const D3DXVECTOR3 born = stars->m_rgstar[0];
  // Rebirth puts z at 1.5 plus a random 0 to 1, and x and y between -1 and 1.
  EXPECT_GE(born.z, 1.5f);
  EXPECT_LE(born.z, 2.5f);
  EXPECT_LE(std::fabs(born.x), 1.0f);
  EXPECT_LE(std::fabs(born.y), 1.0f);
  stars->Release();
}

TEST_F(FieldTest, MoreStarsAreAddedAndFewerOnlyMoveTheFirst) {
  CStarField* stars = NewStars(20);
  stars->Advance(0.1f);
  const std::vector<D3DXVECTOR3> first20 = stars->m_rgstar;
  ASSERT_EQ(first20.size(), 20u);
  stars->m_stars = 50;
  CSurfx s(64, 64);
  // Rendering grows the array to the new count, adding stars at depth 0.
  stars->RenderDynamicTexture(&s);
  ASSERT_EQ(stars->m_rgstar.size(), 50u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(stars->m_rgstar[i].z, first20[i].z) << "kept";
  for (int i = 20; i < 50; ++i) EXPECT_EQ(stars->m_rgstar[i].z, 0.0f) << "new ones wait at depth 0";
  stars->Advance(0.1f);
  for (int i = 20; i < 50; ++i) EXPECT_GE(stars->m_rgstar[i].z, 1.5f) << "born at the next Advance";

  stars->m_stars = 10;
  const std::vector<D3DXVECTOR3> before = stars->m_rgstar;
  stars->Advance(0.1f);
  ASSERT_EQ(stars->m_rgstar.size(), 50u) << "never shrinks";
  // Only the first m_stars entries move; the rest keep their depths.
  for (int i = 0; i < 10; ++i) EXPECT_NE(stars->m_rgstar[i].z, before[i].z);
  for (int i = 10; i < 50; ++i) EXPECT_EQ(stars->m_rgstar[i].z, before[i].z);
  stars->m_stars = 0;
  stars->Advance(0.1f);
  CSurfx none(64, 64);
  stars->RenderDynamicTexture(&none);
  EXPECT_TRUE(Lit(none).empty());
  stars->Release();
}

namespace {

// The star field written again from its description, with its own copy of the engine's random
// generator (x = x x 214013 + 2531011, (x >> 16) & 0x7FFF, seed 1; rnd(a) = r x a / 32767).
struct ReferenceStars {
  uint32_t seed = 1;
  std::vector<D3DXVECTOR3> stars;
  // A linear congruential step; the 15-bit result scales to 0 to a inclusive.
  float Rnd(float a) {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7FFF) * a / 32767.0f;
  }
  void Advance(int count, float speed, float elapsed) {
    // Grows the array to the count with zero stars and never shrinks it.
    if (stars.size() < static_cast<size_t>(count)) stars.resize(count, D3DXVECTOR3(0, 0, 0));
    for (int i = 0; i < count; ++i) {
      stars[i].z -= speed * elapsed;
      // A star at or behind depth 0 is reborn, drawing x, y then z in that order.
      if (stars[i].z <= 0) {
        stars[i].x = Rnd(2) - 1;
        stars[i].y = Rnd(2) - 1;
        stars[i].z = 1.5f + Rnd(1);
      }
    }
  }
  void Paint(int count, std::vector<uint8_t>& pixels, int w, int h) {
    for (int i = 0; i < count; ++i) {
      D3DXVECTOR3& s = stars[i];
      if (s.z <= 0) continue;
      const float fx = s.x / s.z * w / 2 + w / 2.0f, fy = s.y / s.z * h / 2 + h / 2.0f;
      const int x = static_cast<int>(fx), y = static_cast<int>(fy);
      // The cast truncates toward zero, so fx between -1 and 0 still gives pixel 0 and is drawn;
      // only beyond that, or past the far edge, is the star dropped to depth 0.
      if (fx <= -1 || fy <= -1 || x >= w || y >= h) {
        s.z = 0;
        continue;
      }
      // Row-major 8-bit pixels; e.g. z = 2.5 gives -127, stored as 129.
      pixels[y * w + x] = static_cast<uint8_t>(static_cast<int>(255 * (2 - s.z)) & 0xFF);
    }
  }
};

}  // namespace

TEST_F(FieldTest, AHugeStarCountKeepsAMillionStarsInsteadOfGigabytes) {
  // A scene asking for a billion stars would have made the program allocate 12 GB.
  CStarField* stars = NewStars(1000000000);
  testing::internal::CaptureStderr();
  stars->Advance(0.1f);
  CSurfx s(64, 64);
  stars->RenderDynamicTexture(&s);
  const std::string err = testing::internal::GetCapturedStderr();
  // The array is clamped to kMaxStars, however large the count asked for.
  EXPECT_EQ(stars->m_rgstar.size(), static_cast<size_t>(CStarField::kMaxStars));
  EXPECT_FALSE(Lit(s).empty()) << "the stars it keeps still draw";
  EXPECT_NE(err.find("[StarField] 1000000000 stars are more than a field keeps"), std::string::npos) << err;
  testing::internal::CaptureStderr();
  stars->Advance(0.1f);
  // The oversize count is reported on its first use only.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "reported once";
  stars->Release();
}

TEST_F(FieldTest, AStarFieldAfterManyFramesMatchesAReimplementationWithTheSameRandomSequence) {
  const int count = 40, w = 96, h = 64;
  const float speed = 0.7f, dt = 1.0f / 60;
  CStarField* stars = NewStars(count);
  stars->m_speed = speed;
  ReferenceStars reference;
  CSurfx s(w, h);
  std::vector<uint8_t> expected(w * h, 0);
  // Every one of the 600 frames must match byte for byte, so any change in how many random numbers
  // are drawn, or in their order, fails at the first frame it affects.
  for (int frame = 0; frame < 600; ++frame) {
    stars->Advance(dt);
    reference.Advance(count, speed, dt);
    s.Fill(0);
    std::fill(expected.begin(), expected.end(), 0);
    stars->RenderDynamicTexture(&s);
    reference.Paint(count, expected, w, h);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), s.m_pels)) << "frame " << frame;
  }
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(stars->m_rgstar[i].x, reference.stars[i].x);
    EXPECT_EQ(stars->m_rgstar[i].z, reference.stars[i].z);
  }
  EXPECT_FALSE(Lit(s).empty());
  stars->Release();
}

TEST_F(FieldTest, TheDotGridStartsAtItsOffsetAndStepsBySpacing) {
  const struct {
    float spacing, xOff, yOff;
    int w, h;
    Points expected;
    const char* why;
  } cases[] = {
      {8, 0, 0, 16, 16, {{0, 0}, {8, 0}, {0, 8}, {8, 8}}, "spacing 8"},
      {8, 0.5f, 0.25f, 16, 16, {{4, 2}, {12, 2}, {4, 10}, {12, 10}}, "shifted by half and a quarter cell"},
      {0.5f, 0, 0, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, "spacing 0.5: a step of 1"},
      {0, 0.9f, 0.9f, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, "spacing 0: clamped, every pixel"},
      {-8, 0.5f, 0.5f, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, "negative spacing stays inside"},
      {40, 0.5f, 0, 16, 16, {}, "the first dot lies beyond the surface"},
  };
  for (const auto& c : cases) {
    auto* dots = static_cast<CDotField*>(CDotField::CreateNode());
    dots->m_spacing = c.spacing;
    dots->m_xOff = c.xOff;
    dots->m_yOff = c.yOff;
    CSurfx s(c.w, c.h);
    dots->RenderDynamicTexture(&s);
    EXPECT_EQ(Lit(s), c.expected) << c.why;
    // The w + 1 bytes past the w x h pixels stay zero in every case.
    for (int x = 0; x <= c.w; ++x) EXPECT_EQ(s.m_pels[c.w * c.h + x], 0) << "spare row, " << c.why;
    dots->Release();
  }
}

TEST_F(FieldTest, AGivenSpeedMovesTheGridInCellsPerSecond) {
  auto* dots = static_cast<CDotField*>(CDotField::CreateNode());
  // The offset is kept in cells: 16 pixels a second over a spacing of 8 is 2 cells a second, so
  // 0.25 s moves half a cell.
  dots->m_hSpeed = 16;  // two cells a second at spacing 8
  g_now = 1;
  dots->Advance(0.25f);
  EXPECT_FLOAT_EQ(dots->m_xOff, 0.5f);
  EXPECT_FLOAT_EQ(dots->m_yOff, 0.0f);
  dots->Advance(0.25f);
  // Half a cell more reaches 1.0, which wraps to 0.
  EXPECT_FLOAT_EQ(dots->m_xOff, 0.0f) << "one cell every half second";
  dots->m_hSpeed = 0;
  dots->m_vSpeed = -4;
  dots->Advance(1.0f);
  // -4 / 8 is half a cell a second upwards; -0.5 wraps to 0.5.
  EXPECT_FLOAT_EQ(dots->m_yOff, 0.5f) << "upwards wraps round";

  // A spacing of 0 moves nothing out of range.
  dots->m_spacing = 0;
  dots->Advance(0.5f);
  EXPECT_TRUE(dots->m_xOff >= 0 && dots->m_xOff < 1);
  EXPECT_TRUE(dots->m_yOff >= 0 && dots->m_yOff < 1);
  dots->Release();
}

TEST_F(FieldTest, WithoutSpeedsTheGridWandersAndEasesToANewSpacing) {
  auto* dots = static_cast<CDotField*>(CDotField::CreateNode());
  g_now = 2;
  dots->Advance(0.016f);
  // With no speeds set, Advance picks its own velocities, each within 32 either way.
  EXPECT_LE(std::fabs(dots->m_xVel), 32.0f);
  EXPECT_LE(std::fabs(dots->m_yVel), 32.0f);
  EXPECT_NE(dots->m_xVel, 0.0f);
  const float target = dots->m_targetSpacing;
  EXPECT_GE(target, 8.0f);
  EXPECT_LE(target, 32.0f);
  EXPECT_GE(dots->m_nextChange, 12.0);
  EXPECT_LE(dots->m_nextChange, 17.0);
  g_now = 2.5;
  dots->Advance(0.5f);
  // Half a second into the change, the spacing is half way from 8 to the target.
  EXPECT_FLOAT_EQ(dots->m_spacing, 8 + (target - 8) * 0.5f);
  g_now = 3.5;
  dots->Advance(1.0f);
  EXPECT_EQ(dots->m_lastChange, 0.0) << "the change ends after a second";
  const float settled = dots->m_spacing;
  g_now = 4;
  dots->Advance(0.5f);
  // Once the change has ended, later frames leave the spacing as it is.
  EXPECT_EQ(dots->m_spacing, settled);
  dots->Release();
}
