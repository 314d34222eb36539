// The 8-bit surface's clipped one-pixel lines.
#include "render/surfx.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>
#include <vector>

namespace {

using Points = std::set<std::pair<int, int>>;

// Collects every pixel that holds a nonzero value, in (x, y) order.
Points SetPixels(CSurfx& s) {
  Points p;
  for (int y = 0; y < s.m_nHeight; ++y)
    for (int x = 0; x < s.m_nWidth; ++x)
      if (*s.Pixel(x, y)) p.insert({x, y});
  return p;
}

TEST(Surfx, LinesAreClippedToTheImage) {
  const struct {
    int x1, y1, x2, y2;
    Points expected;
    const char* why;
  } cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}, "shallow"},
      {5, 5, 5, 5, {{5, 5}}, "one point"},
      {-10, 5, 5, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}, "start outside: drawn from the inside end"},
      {-5, -5, 20, 20, {}, "both ends outside draws nothing, even across the image"},
      {1, 1, 2, 4, {{1, 1}, {1, 2}, {1, 3}, {2, 4}}, "steep: the column steps once the error reaches dy"},
      {14, 14, 14, 40, {{14, 14}, {14, 15}}, "cut at the bottom edge"},
  };
  for (const auto& c : cases) {
    CSurfx s(16, 16);
    s.Line(c.x1, c.y1, c.x2, c.y2, 9);
    EXPECT_EQ(SetPixels(s), c.expected) << c.why;
    // The row at offset 16 x 16 is the spare row just past the image. No line may touch it.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(s.m_pels[16 * 16 + x], 0) << "spare row, " << c.why;
  }
}

// dx = 57 and dy = 43, so the line sets 57 + 1 = 58 pixels, including both ends.
TEST(Surfx, AnUnclippedLineSetsItsLongerSidePlusOnePixels) {
  CSurfx s(64, 64);
  s.Line(3, 50, 60, 7, 1);
  EXPECT_EQ(SetPixels(s).size(), 58u);
  EXPECT_EQ(*s.Pixel(3, 50), 1);
  EXPECT_EQ(*s.Pixel(60, 7), 1);
}

// With width 0 the pixel block is empty for any height, so Fill writes nothing and only the zeroed
// spare byte exists.
TEST(Surfx, AnEmptySurfaceOfAnyHeightHoldsOnlyItsSpareByte) {
  // No overflow working out the pixel block of the largest height (the sanitizer build reports
  // one).
  CSurfx s(0, INT_MAX);
  s.Fill(5);
  EXPECT_EQ(s.m_pels[0], 0);
}

}  // namespace

// ---- Fades along delta fields ----------------------------------------------------------------

#include "base/engine_globals.h"
#include "render/deltafield.h"
#include "render/surfx_vector.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Entries are 3 bytes each, little-endian, in row-major order at (y x width + x) x 3.
uint32_t EntryAt(const DeltaFieldData& d, long x, long y) {
  const uint8_t* p = d.mField.data() + (y * d.mWidth + x) * 3;
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}

void SetEntry(DeltaFieldData& d, long x, long y, uint32_t entry) {
  uint8_t* p = d.mField.data() + (y * d.mWidth + x) * 3;
  p[0] = static_cast<uint8_t>(entry);
  p[1] = static_cast<uint8_t>(entry >> 8);
  p[2] = static_cast<uint8_t>(entry >> 16);
}

// A field of the given size with every entry neutral.
DeltaFieldData NeutralField(long w, long h, long negYExtents = 1) {
  DeltaFieldData d;
  d.mWidth = w;
  d.mHeight = h;
  d.mNegYExtents = negYExtents;
  // 64 bytes of slack are kept after the last entry.
  d.mField.resize(static_cast<size_t>(w * h * 3 + 64));
  // With y = 0, x = i walks every entry of every row in order, because the offset is i x 3.
  for (long i = 0; i < w * h; ++i) SetEntry(d, i, 0, kNeutralDelta);
  return d;
}

// The fade written the plain way: a second buffer, every pixel sampled from the untouched
// first one; a neighbour outside the image reads 0.
std::vector<uint8_t> NaiveFade(const std::vector<uint8_t>& src, long w, long h, const DeltaFieldData& field) {
  auto at = [&](long x, long y) -> uint32_t { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : src[y * w + x]; };
  std::vector<uint8_t> out(src.size());
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      const uint32_t e = EntryAt(field, x, y);
      // The top 12 bits hold the x offset and the low 12 the y offset. Each is a whole part above
      // 5 fraction bits, with 63 meaning no move.
      const long sxe = e >> 12, sye = e & 0xFFF;
      const long px = x + (sxe >> 5) - 63, py = y + (sye >> 5) - 63;
      const uint32_t fx = sxe & 31, fy = sye & 31;
      // Bilinear weights are in 1/32ths, giving a total weight of 1024. Then x 31 >> 15 keeps
      // 31/32 of the value. For example, 255 x 1024 x 31 >> 15 = 247.
      const uint32_t left = at(px, py) * (32 - fy) + at(px, py + 1) * fy;
      const uint32_t right = at(px + 1, py) * (32 - fy) + at(px + 1, py + 1) * fy;
      out[y * w + x] = static_cast<uint8_t>(((fx * right + (32 - fx) * left) * 31) >> 15);
    }
  }
  return out;
}

// Gives the vector paths back (where the processor has them) when a test that switched them off
// ends, however it ends.
struct VectorPathsBack {
  // The destructor runs on any exit, including a failed ASSERT, so the vector paths are turned
  // back on.
  ~VectorPathsBack() { SetSurfxVectorPathsForTest(true); }
};

// Copies the image row by row, leaving out the spare row.
std::vector<uint8_t> Image(CSurfx& s) {
  std::vector<uint8_t> v;
  for (int y = 0; y < s.m_nHeight; ++y) v.insert(v.end(), s.Pixel(0, y), s.Pixel(0, y) + s.m_nWidth);
  return v;
}

}  // namespace

TEST(SurfxFade, OneEntryMovesAndDarkensByThirtyOneThirtySeconds) {
  const struct {
    uint32_t entry;
    uint8_t here, right;
    uint8_t expected;
    const char* why;
  } cases[] = {
      {kNeutralDelta, 255, 0, 247, "255 x 31 x 1024 >> 15"},
      {kNeutralDelta, 32, 0, 31, "32 becomes 31"},
      {kNeutralDelta, 1, 0, 0, "1 truncates to 0"},
      {DeltaEntry(16, 0), 100, 200, 145, "half a pixel to the right: 150 x 31/32, truncated"},
      {DeltaEntry(32, 0), 100, 200, 193, "a whole pixel to the right: 200 x 31/32"},
  };
  for (const auto& c : cases) {
    CSurfx s(4, 1);
    *s.Pixel(1, 0) = c.here;
    *s.Pixel(2, 0) = c.right;
    // Only the entry at (1, 0) is changed, so only that pixel samples off its place.
    DeltaFieldData field = NeutralField(4, 1);
    SetEntry(field, 1, 0, c.entry);
    s.Fade(&field);
    EXPECT_EQ(*s.Pixel(1, 0), c.expected) << c.why;
  }
}

TEST(SurfxFade, InPlaceFadeEqualsATwoBufferFadeForEveryStyleAndSize) {
  // Both ways the fade can go: the vector fade where this processor has it, and the plain one.
  // 17 x 5 and 33 x 7 leave pixels over after the last whole group of 16.
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {2, 2}, {17, 5}, {33, 7}, {256, 256}};
  const bool vectorHere = SurfxVectorPathsAvailable();
  const VectorPathsBack back;
  // Groups of the vector fade read from two windows, from four, or one by one.
  int kinds[3] = {};
  for (const bool vector : {true, false}) {
    if (vector && !vectorHere) continue;
    SetSurfxVectorPathsForTest(vector);
    // A fixed seed makes each failing size and style repeat exactly.
    std::mt19937 random(7);
    for (const auto& size : sizes) {
      for (int style = 0; style < kDeltaStyles; ++style) {
        // Seeding the engine's random numbers per style makes each style's field the same on both
        // passes.
        CorvaneSeedRand(static_cast<unsigned>(style + 1));
        DeltaField flow;
        flow.m_nStyle = style;
        flow.Assign();
        flow.SetSize(size.w, size.h, false);
        const DeltaFieldData* field = flow.GetField();
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(flow.IsCalculated());
        if (vector) {
          ASSERT_TRUE(FadePlanComplete(field->mPlan, size.w, size.h)) << "the vector fade does the work";
          for (const FadeGroup& g : field->mPlan.groups) ++kinds[g.window[0] < 0 ? 2 : g.window[2] < 0 ? 0 : 1];
        }

        CSurfx s(size.w, size.h);
        for (int y = 0; y < size.h; ++y)
          for (int x = 0; x < size.w; ++x) *s.Pixel(x, y) = static_cast<uint8_t>(random());
        // The expected image is taken from a copy before the in-place fade overwrites the pixels.
        const std::vector<uint8_t> expected = NaiveFade(Image(s), size.w, size.h, *field);
        s.Fade(field);
        ASSERT_EQ(Image(s), expected) << size.w << "x" << size.h << " style " << style << (vector ? " vector" : "");
        // Checks width + 1 bytes past the image, so no fade wrote into the spare row.
        for (int x = 0; x <= size.w; ++x) ASSERT_EQ(s.m_pels[size.w * size.h + x], 0) << "spare row";
      }
    }
  }
  if (vectorHere) {
    EXPECT_TRUE(kinds[0] > 0 && kinds[1] > 0 && kinds[2] > 0)
        << "the flows read through two windows " << kinds[0] << ", four " << kinds[1] << ", one by one " << kinds[2];
  }
}

TEST(SurfxFade, EveryFieldWithSourcesInsideTheImageFadesAsTheTwoBufferFade) {
  // Hand-made fields with offsets over the entry's whole range (sources far apart) and with
  // offsets of a few pixels (neighbours read close together), kept inside the image as a delta
  // field keeps them: a source on the last column or row has no fraction towards the outside.
  const struct {
    int w, h, reach;
  } cases[] = {{16, 1, 3}, {31, 3, 3}, {64, 64, 2}, {64, 64, 64}, {200, 130, 5}, {200, 130, 64}, {97, 150, 64}};
  const bool vectorHere = SurfxVectorPathsAvailable();
  const VectorPathsBack back;
  std::mt19937 random(11);
  for (const auto& c : cases) {
    DeltaFieldData field = NeutralField(c.w, c.h);
    long lowestSy = 0;
    // Picks an offset in 1/32 pixel, clamped to the entry's range. A source at or past the last
    // pixel is set to land exactly on it with no fraction. For example, p = 14, size 16, o = 101
    // gives whole = 17, so o becomes 32.
    auto offset = [&](long p, long size) {
      std::uniform_int_distribution<int> pick(-c.reach * 32, std::min(c.reach, 64) * 32 + 31);
      int o = std::clamp(pick(random), -63 * 32, 64 * 32 + 31);
      const long whole = p + (o >> 5);
      if (whole >= size - 1) o = static_cast<int>((size - 1 - p) * 32);
      if (whole < 0) o = static_cast<int>(-p * 32);
      return o;
    };
    for (long y = 0; y < c.h; ++y) {
      for (long x = 0; x < c.w; ++x) {
        const int sx = offset(x, c.w), sy = offset(y, c.h);
        lowestSy = std::min<long>(lowestSy, sy);
        SetEntry(field, x, y, DeltaEntry(sx, sy));
      }
    }
    // The arithmetic shift floors. For example, a lowest sy of -70 gives -3, so 4 rows are held
    // back.
    field.mNegYExtents = 1 - (lowestSy >> 5);
    // Builds the vector plan over every row of this hand-made field.
    ExtendFadePlan(field.mPlan, field.mField.data(), c.w, c.h, c.h);
    if (vectorHere) {
      ASSERT_TRUE(FadePlanComplete(field.mPlan, c.w, c.h));
    }

    std::vector<uint8_t> picture(static_cast<size_t>(c.w) * c.h);
    for (uint8_t& p : picture) p = static_cast<uint8_t>(random());
    // The expected image is computed once and compared against both the vector and the plain path.
    const std::vector<uint8_t> expected = NaiveFade(picture, c.w, c.h, field);
    for (const bool vector : {true, false}) {
      if (vector && !vectorHere) continue;
      SetSurfxVectorPathsForTest(vector);
      CSurfx s(c.w, c.h);
      std::copy(picture.begin(), picture.end(), s.m_pels);
      s.Fade(&field);
      ASSERT_EQ(Image(s), expected) << c.w << "x" << c.h << " reach " << c.reach << (vector ? " vector" : "");
      for (int x = 0; x <= c.w; ++x) ASSERT_EQ(s.m_pels[c.w * c.h + x], 0) << "spare row";
    }
  }
}

TEST(SurfxFade, AFieldOfAnotherSizeOrAnUnfinishedFieldChangesNothing) {
  CSurfx s(8, 8);
  s.Fill(200);
  const DeltaFieldData other = NeutralField(8, 4);
  // The field is 8 x 4 for an 8 x 8 surface, so the fade leaves every pixel as it was.
  s.Fade(&other);
  EXPECT_EQ(*s.Pixel(3, 3), 200);
  DeltaField flow;
  flow.SetSize(8, 8, false);
  // A single step leaves the field still calculating, so fading with it must also change nothing.
  flow.CalcSome();
  ASSERT_TRUE(flow.IsCalculating());
  s.Fade(&flow.mFieldData);
  s.Fade(nullptr);
  EXPECT_EQ(*s.Pixel(3, 3), 200);
}

TEST(SurfxFade, TheScratchRowsGrowAndGoWithTheLastSurface) {
  ASSERT_EQ(CSurfx::sTempRef, 0);
  {
    CSurfx small(4, 4);
    CSurfx big(32, 32);
    const DeltaFieldData smallField = NeutralField(4, 4, 3);
    small.Fade(&smallField);
    // 4 wide x 3 held-back rows = 12 bytes. Then 32 x 2 = 64.
    EXPECT_EQ(CSurfx::sTempSize, 12u);
    const DeltaFieldData bigField = NeutralField(32, 32, 2);
    big.Fade(&bigField);
    EXPECT_EQ(CSurfx::sTempSize, 64u);
    small.Fade(&smallField);
    EXPECT_EQ(CSurfx::sTempSize, 64u) << "never shrinks";
    // Counts the two surfaces that have faded with the shared rows.
    EXPECT_EQ(CSurfx::sTempRef, 2);
  }
  EXPECT_EQ(CSurfx::sTempRef, 0);
  // The last surface to go frees the rows and resets their size.
  EXPECT_EQ(CSurfx::sTemp, nullptr);
  EXPECT_EQ(CSurfx::sTempSize, 0u);
}

TEST(DeltaFieldTest, ATwoByTwoFieldIsNeutralAndCompleteAfterTwoSteps) {
  DeltaField flow;
  EXPECT_EQ(flow.GetField(), nullptr) << "before SetSize";
  flow.m_nStyle = 7;
  flow.Assign();
  flow.SetSize(2, 2, false);
  // The first step does both rows at once and returns 1 left to do. The next returns 0 and the
  // field is complete.
  EXPECT_EQ(flow.CalcSome(), 1);
  EXPECT_FALSE(flow.IsCalculated());
  EXPECT_EQ(flow.CalcSome(), 0);
  EXPECT_TRUE(flow.IsCalculated());
  EXPECT_EQ(flow.mFieldData.mNegYExtents, 1);
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 2; ++x) EXPECT_EQ(EntryAt(flow.mFieldData, x, y), kNeutralDelta);
}

TEST(DeltaFieldTest, TheFirstStepDoesTwoRowsAndEachLaterStepOne) {
  DeltaField flow;
  flow.Assign();
  flow.SetSize(8, 6, false);
  // The first step does two of the six rows, leaving 4, and the next does one, leaving 3.
  EXPECT_EQ(flow.CalcSome(), 4);
  EXPECT_EQ(flow.CalcSome(), 3);
  EXPECT_TRUE(flow.IsCalculating());
  flow.SetSize(8, 6, false);
  // Asking again for the same size keeps the progress, so rows 0 to 2 stay done.
  EXPECT_EQ(flow.mCurrentY, 3) << "the same size changes nothing";
  flow.SetSize(8, 6, true);
  EXPECT_EQ(flow.mCurrentY, 0) << "forced: starts again";
}

TEST(DeltaFieldTest, AStyleOutsideTheTableIsComputedAsStyleZero) {
  DeltaField a, b;
  a.m_nStyle = 24;
  float X24, Y24, X0, Y0;
  bool polar24, polar0;
  a.GetXY(0.5f, 1.0f, 0.27f, 0.42f, &X24, &Y24, &polar24, false);
  // Calling GetXY with style 24 resets the style to 0, so the results match a fresh style-0 field.
  EXPECT_EQ(a.m_nStyle, 0);
  b.GetXY(0.5f, 1.0f, 0.27f, 0.42f, &X0, &Y0, &polar0, false);
  EXPECT_EQ(X24, X0);
  EXPECT_EQ(Y24, Y0);
  EXPECT_TRUE(polar24);
  EXPECT_FLOAT_EQ(X0, (1 + 0.16f * std::atan(0.55f - 0.5f)) * 0.5f);
  EXPECT_FLOAT_EQ(Y0, 1.0f - 0.01f);
}

TEST(DeltaFieldTest, EntriesFollowTheFlowAndStayInsideTheImage) {
  // Style 8 pulls every point 0.01 towards the centre. At (0.5, 0) of a 64 x 64 field (pixel 48
  // of row 32), one field unit is 32 pixels: the source lies 0.32 pixels to the left.
  DeltaField flow;
  flow.m_nStyle = 8;
  flow.Assign();
  flow.SetSize(64, 64, false);
  const DeltaFieldData* field = flow.GetField();
  ASSERT_NE(field, nullptr);
  // 0.01 x 32 pixels = 0.32 pixels = 10.24/32, which is stored as -10 in 1/32ths with no y move.
  EXPECT_EQ(EntryAt(*field, 48, 32), DeltaEntry(-10, 0));
  // Borders are neutral; every source lies inside the image.
  for (long y = 0; y < 64; ++y) {
    for (long x = 0; x < 64; ++x) {
      const uint32_t e = EntryAt(*field, x, y);
      if (x == 0 || y == 0 || x == 63 || y == 63) {
        EXPECT_EQ(e, kNeutralDelta);
        continue;
      }
      // e >> 17 drops x's 5 fraction bits as well, and (e & 0xFFF) >> 5 is y's whole part. Both
      // lose the bias of 63.
      const long sx = x + static_cast<long>(e >> 17) - 63, sy = y + static_cast<long>((e & 0xFFF) >> 5) - 63;
      EXPECT_TRUE(sx >= 0 && sx <= 63 && sy >= 0 && sy <= 63) << x << "," << y;
    }
  }
  // Style 1 turns and shrinks: some source lies above its pixel, so rows are held back.
  DeltaField spiral;
  spiral.m_nStyle = 1;
  spiral.Assign();
  spiral.SetSize(64, 64, false);
  // A value above 1 means that some source lies in a row above its pixel.
  EXPECT_GT(spiral.GetField()->mNegYExtents, 1);
}
