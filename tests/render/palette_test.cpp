// The palette formulas, the HSV conversion, the default palette's changes and blends, and the
// Palette node.
#include "render/palette.h"

#include "render/dyntexture.h"
#include "render/surfx.h"
#include "support/engine_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Reference colour kept in doubles, so the engine's float results can be checked against it to a
// tolerance.
struct Hsv {
  double h, s, v;
};

// Takes the fraction toward minus infinity, so Frac(-0.2) is 0.8; this keeps hues that decrease
// with time inside 0 to 1.
double Frac(double v) { return v - std::floor(v); }

// The ten formulas as the table gives them, in double precision.
Hsv Formula(int n, double i, double t) {
  // Hues that grow or shrink with t wrap through Frac; case 2's saturation dips to its lowest,
  // 0.5, at i = 1 / 1.8.
  switch (n) {
    case 0: return {0.166 * std::pow(i, 1.9), 1, std::pow(i, 0.9)};
    case 1: return {0.45, std::pow(1 - i, 0.3), std::pow(i, 0.7)};
    case 2: return {0.666 + 0.166 * std::pow(i, 1.4), 0.5 + 0.5 * (1.8 * i - 1) * (1.8 * i - 1), std::pow(i, 0.4)};
    case 3: return {Frac(0.03 * t), 1 - 0.6 * std::pow(i, 2.5), i};
    case 4: return {Frac(0.3 - 0.003 * t), std::pow(i, 2.9), std::pow(i, 0.9)};
    case 5: return {Frac(0.02 * t), 1, 1 - std::pow(i, 1.4)};
    case 6: return {std::pow(i, 1.6), 1, i};
    case 7: return {Frac(std::pow(0.7 - 0.4 * i, 0.6)), 0.9, std::pow(i, 0.9)};
    case 8: return {Frac(0.002 * t), std::pow(1 - i, 1.5), std::pow(i, 0.4)};
    default: {
      const double c = std::cos(4 * i);
      return {Frac(0.2 * (i * i + c * c) + 0.05 * t), 0.85 + 0.5 * i, std::pow(i, 0.55)};
    }
  }
}

// The conversion as the text gives it, in double precision: (R, G, B) 0 ... 255.
void ToRgb(Hsv c, int rgb[3]) {
  // The hue wraps, saturation clamps to 0 to 1, and value is held at 0 from below and capped at 1
  // on the next line.
  double H = Frac(c.h), S = std::min(std::max(c.s, 0.0), 1.0), V = std::max(c.v, 0.0);
  const double b = 255 * std::min(V, 1.0);
  const double h = 6 * H;
  const int q = static_cast<int>(h);
  // f falls across even sextants and rises across odd ones; for yellow, H = 1/6 gives h 1, q 1, f
  // 0 and m = b, so row {m, b, k} is (255, 255, 0).
  const double f = (q % 2) ? h - q : 1 - (h - q);
  const double m = (1 - S * f) * b, k = (1 - S) * b;
  const double table[6][3] = {{b, m, k}, {m, b, k}, {k, b, m}, {k, m, b}, {m, k, b}, {b, k, m}};
  // Truncating toward zero and then clamping can differ from the engine by one unit, which
  // ExpectEntry allows.
  for (int j = 0; j < 3; ++j) rgb[j] = std::min(255, std::max(0, static_cast<int>(table[q % 6][j])));
}

// Entries are packed 0x00RRGGBB: the top byte must stay zero and each channel may be one away from
// the double-precision reference.
void ExpectEntry(uint32_t entry, Hsv c, const char* what) {
  int rgb[3];
  ToRgb(c, rgb);
  const int got[3] = {static_cast<int>(entry >> 16) & 255, static_cast<int>(entry >> 8) & 255,
                      static_cast<int>(entry) & 255};
  EXPECT_EQ(entry >> 24, 0u) << what;
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[j], rgb[j], 1) << what << " channel " << j;
}

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seeding the generator makes any random draw the palette code makes repeatable from run to
    // run.
    CorvaneSeedRand(1);
    g_now = 0;
  }
  void TearDown() override {
    support::ResetEngine();
    g_now = 0;
  }
};

}  // namespace

TEST_F(PaletteTest, FormulasGiveTheTablesValues) {
  const double times[] = {0, 12.5, 1234.75};
  const double intensities[] = {0, 0.1, 0.25, 0.5, 0.8, 1};
  for (double t : times) {
    for (int n = 0; n < kPaletteFormulas; ++n) {
      for (double i : intensities) {
        float H, S, V;
        // GetHSV returns V as well as writing it, and records the formula it used in g_nPalette.
        const float v = GetHSV(n, static_cast<float>(i), static_cast<float>(t), H, S, V);
        const Hsv want = Formula(n, i, t);
        EXPECT_EQ(v, V);
        EXPECT_EQ(g_nPalette, n);
        // Hues are compared on the circle; time terms carry single-precision rounding.
        EXPECT_NEAR(std::remainder(H - want.h, 1.0), 0.0, 2e-4) << "H of " << n << " at i " << i << " t " << t;
        EXPECT_NEAR(S, want.s, 1e-5) << "S of " << n << " at i " << i;
        EXPECT_NEAR(V, want.v, 1e-5) << "V of " << n << " at i " << i;
      }
    }
  }
}

// Numbers both above and below the table select formula 0 and give exactly its values.
TEST_F(PaletteTest, AFormulaNumberOutsideTheTableIsFormulaZero) {
  float H, S, V, H0, S0, V0;
  GetHSV(12, 0.5f, 3.0f, H, S, V);
  EXPECT_EQ(g_nPalette, 0);
  GetHSV(-1, 0.5f, 3.0f, H, S, V);
  EXPECT_EQ(g_nPalette, 0);
  GetHSV(0, 0.5f, 3.0f, H0, S0, V0);
  EXPECT_EQ(H, H0);
  EXPECT_EQ(S, S0);
  EXPECT_EQ(V, V0);
}

TEST_F(PaletteTest, HsvToRgbPacksClampedChannels) {
  const struct {
    float h, s, v;
    uint32_t expected;
    const char* why;
  } cases[] = {
      {0, 1, 1, 0x00FF0000, "red"},
      {1.0f / 3, 1, 1, 0x0000FF00, "green (up to the truncation of the intermediates)"},
      {2.0f / 3, 1, 1, 0x000000FF, "blue"},
      {1.0f / 6, 1, 1, 0x00FFFF00, "yellow"},
      {0, 1, 2, 0x00FF0000, "V = 2 counts as 1"},
      {0.25f, 0, 0.5f, 0x007F7F7F, "no saturation: grey"},
      {1.5f, 2, 1, 0x0000FFFF, "only the hue's fraction counts; S above 1 is 1"},
      {0, -1, -3, 0x00000000, "negative S and V clamp to 0"},
  };
  for (const auto& c : cases) {
    // The sentinel shows that every bit of the output is written, the alpha byte included.
    uint32_t rgb = 0xDEADBEEF;
    HSV2RGB(c.h, c.s, c.v, rgb);
    EXPECT_EQ(rgb, c.expected) << c.why;
  }
  uint32_t packed = 0;
  // SetRGB clamps each channel: 300 becomes 255, -5 becomes 0, and 128 stays 0x80.
  SetRGB(300, -5, 128, packed);
  EXPECT_EQ(packed, 0x00FF0080u);
}

TEST_F(PaletteTest, TheDefaultPaletteStartsAtZeroChangesAfterTenToFifteenSecondsAndBlendsForTwo) {
  uint32_t palette[kPaletteEntries];
  // The first call, at 0.5 s, starts on formula 0 with no blend source.
  g_now = 0.5;
  MakePalette(palette);
  EXPECT_EQ(g_nPalette, 0);
  EXPECT_EQ(g_nBlendPalette, -1) << "no blend from -1";
  ExpectEntry(palette[128], Formula(0, 128 / 255.0, 0.5), "entry 128 of formula 0");
  ExpectEntry(palette[255], Formula(0, 1.0, 0.5), "entry 255 of formula 0");

  // Step through time: the first change comes 10 to 15 seconds after the first call.
  double firstChange = -1;
  // Quarter-second steps from 1 s bound a change 10 to 15 seconds after the 0.5 s start to 10.5
  // through 15.75, the first step at or past 15.5.
  for (double t = 1.0; t <= 16.0; t += 0.25) {
    g_now = t;
    MakePalette(palette);
    if (g_nPalette == 1) {
      firstChange = t;
      break;
    }
  }
  ASSERT_GE(firstChange, 10.5);
  ASSERT_LE(firstChange, 15.75);
  EXPECT_EQ(g_nBlendPalette, 0);
  // At the change the blend amount is 0: still formula 0.
  ExpectEntry(palette[200], Formula(0, 200 / 255.0, firstChange), "start of the blend");

  // Each call mixes with the amount the call before it computed.
  g_now = firstChange + 1.0;
  MakePalette(palette);  // uses amount 0, sets 0.5
  g_now = firstChange + 1.5;
  MakePalette(palette);  // uses 0.5
  {
    const Hsv a = Formula(1, 200 / 255.0, g_now), b = Formula(0, 200 / 255.0, g_now);
    ExpectEntry(palette[200], {0.5 * a.h + 0.5 * b.h, 0.5 * a.s + 0.5 * b.s, 0.5 * a.v + 0.5 * b.v}, "halfway");
  }
  // Two seconds after the change the blend source returns to -1, and the next call draws formula 1
  // alone.
  g_now = firstChange + 2.0;
  MakePalette(palette);
  EXPECT_EQ(g_nBlendPalette, -1) << "the blend ends two seconds after it started";
  g_now = firstChange + 2.5;
  MakePalette(palette);
  ExpectEntry(palette[200], Formula(1, 200 / 255.0, g_now), "formula 1 alone");
}

TEST_F(PaletteTest, AfterFormulaNineComesZero) {
  uint32_t palette[kPaletteEntries];
  // With the globals set directly to the last formula, the change wraps to 0 and formula 9 becomes
  // the blend source.
  g_nPalette = 9;
  g_nBlendPalette = -1;
  g_now = 1;
  MakePalette(palette);
  EXPECT_EQ(g_nPalette, 0) << "10 wraps round to 0";
  EXPECT_EQ(g_nBlendPalette, 9);
}

TEST_F(PaletteTest, APaletteNodeChangesEveryPeriodAndBlendsOverTwoSeconds) {
  CPalette* node = static_cast<CPalette*>(CPalette::CreateNode());
  // A fresh node has no change period, so m_type keeps the value set here.
  node->m_type = 3;
  g_now = 2;
  node->Advance(0.016f);
  EXPECT_EQ(node->m_type, 3) << "no change period: never changes";
  ExpectEntry(node->GetPalette()[64], Formula(3, 64 / 255.0, 2), "formula 3 at t 2");

  node->m_changePeriod = 5;
  // With a period of 5, the first advance changes at once; the next change falls due at 3 + 5 = 8,
  // so 7.9 keeps formula 4 and 8.1 moves to 5.
  g_now = 3;
  node->Advance(0.016f);  // due at once: 3 -> 4, blending from 3
  EXPECT_EQ(node->m_type, 4);
  EXPECT_EQ(node->m_nBlendPalette, 3);
  g_now = 5.1;
  node->Advance(0.016f);
  EXPECT_EQ(node->m_nBlendPalette, -1) << "blend over after 2 seconds";
  g_now = 7.9;
  node->Advance(0.016f);
  EXPECT_EQ(node->m_type, 4);
  ExpectEntry(node->GetPalette()[64], Formula(4, 64 / 255.0, 7.9), "formula 4");
  g_now = 8.1;
  node->Advance(0.016f);
  EXPECT_EQ(node->m_type, 5) << "5 seconds after the last change";

  node->m_type = 9;
  // Zeroing the next change time makes a change fall due at the next advance.
  node->m_nextPaletteChangeTime = 0;
  g_now = 9;
  node->Advance(0.016f);
  EXPECT_EQ(node->m_type, 0) << "after formula 9 comes formula 0";

  node->m_type = 2147483647;  // the largest number a script can give: the next is formula 0 too
  node->m_nextPaletteChangeTime = 0;
  g_now = 10;
  node->Advance(0.016f);
  EXPECT_EQ(node->m_type, 0);

  // Among a texture's children it paints the ramp of its indices.
  CSurfx s(4, 256);
  // The value depends only on the second coordinate, scaled to 0 to 255 over that dimension; in
  // the 4-high surface, 3 gives 3 × 256 / 4 = 192.
  node->RenderDynamicTexture(&s);
  EXPECT_EQ(*s.Pixel(0, 0), 0);
  EXPECT_EQ(*s.Pixel(3, 100), 100);
  EXPECT_EQ(*s.Pixel(2, 255), 255);
  CSurfx small(2, 4);
  node->RenderDynamicTexture(&small);
  EXPECT_EQ(*small.Pixel(0, 3), 192);
  // Release drops the reference CreateNode handed back.
  node->Release();
}
