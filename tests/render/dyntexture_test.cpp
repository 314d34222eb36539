// Dynamic textures: painting children into the surface at the texture's rate and the palette
// conversion into the device texture; the image fader's flows.
#include "render/dyntexture.h"

#include "platform/gl.h"
#include "render/corvane.h"
#include "render/surfx.h"
#include "render/surfx_vector.h"
#include "render/texture.h"
#include "script/instance.h"
#include "support/engine_registration.h"
#include "support/script_run.h"
#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// "TestPainter": paints pixel (x, y) with (x + y x width) & 255 on every update it is asked to
// (all of them, or only the first with `once`), counts the updates, and offers a palette whose
// entry 1 is 0x00FF8000 and every other entry k is k x 0x010101.
class CTestPainter : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCTestPainter; }
  // Every call is counted, including those after the first under once, which return without
  // touching the surface.
  void RenderDynamicTexture(CSurfx* s) override {
    ++m_nPaints;
    if (m_once && m_nPaints > 1) return;
    // Index x + y*width, masked to a byte. In a 16x16 surface pixel i holds i. In a 4x4 surface
    // (3,3) holds 3 + 12 = 15.
    for (int y = 0; y < s->m_nHeight; ++y)
      for (int x = 0; x < s->m_nWidth; ++x) *s->Pixel(x, y) = static_cast<uint8_t>((x + y * s->m_nWidth) & 255);
  }
  const uint32_t* GetPalette() override {
    // Rebuilt on each call. Entry 1 breaks the grey ramp so a texel can be traced back to that one
    // entry.
    for (int k = 0; k < 256; ++k) m_table[k] = k == 1 ? 0x00FF8000u : 0x010101u * static_cast<uint32_t>(k);
    return m_table;
  }
  static CObject* CreateNode() { return new CTestPainter; }
  static CNodeClass classCTestPainter;
  static const PRD m_rgprd[];

  // Set from the script's once field through the property table below.
  bool m_once = false;
  int m_nPaints = 0;
  uint32_t m_table[256] = {};
};

// The header chains to CCorvaneNode's table and names the node type. The single entry maps the
// script field once to m_once as a boolean.
const PRD CTestPainter::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "TestPainter"),
    PRD_ENTRY(CTestPainter, m_once, pt_boolean, "once"),
    PRD_END,
};
CNodeClass CTestPainter::classCTestPainter("TestPainter", sizeof(CTestPainter), &CTestPainter::CreateNode,
                                           &CCorvaneNode::classCCorvaneNode, CTestPainter::m_rgprd);
// Registered when the test program starts, like the classes the engine registers.
[[maybe_unused]] const bool kTestPainterRegistered = (CTestPainter::classCTestPainter.Register(), true);

template <typename T>
T* Var(const ScriptRun& run, int i) {
  // The root is read as a CInstance, and its i-th node is returned. The tests number these in the
  // order the DEF names appear in the script text.
  return static_cast<T*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(i));
}

struct Texel {
  int r, g, b, a;
  bool operator==(const Texel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Texel& t) {
  return os << "(" << t.r << "," << t.g << "," << t.b << "," << t.a << ")";
}

// Locks level 0, reads four bytes at x*4 along row y*Pitch, then unlocks. The bytes come back as
// red, green, blue and alpha: entry 0x00FF8000 reads 255, 128, 0.
Texel TexelAt(IDirect3DTexture8* t, int x, int y) {
  D3DLOCKED_RECT locked = {};
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), S_OK);
  const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
  const Texel texel{p[0], p[1], p[2], p[3]};
  t->UnlockRect(0);
  return texel;
}

class DynamicTextureTest : public qortest::SharedDeviceTest<16, 16> {
 protected:
  // The dynamic textures and the fader are driven by g_now, so each test starts the clock at 0.
  void SetUp() override {
    SharedDeviceTest::SetUp();
    // A failed shared-device setup has already recorded its failure, so the rest is skipped.
    if (HasFatalFailure()) return;
    g_now = 0;
  }
  void TearDown() override {
    g_now = 0;
    support::ResetEngine();
    SharedDeviceTest::TearDown();
  }
};

}  // namespace

TEST_F(DynamicTextureTest, EachTexelIsThePaletteColourOfItsIndexWithFullAlpha) {
  ScriptRun run(
      "DEF Tex DynamicTexture { size 4 palette DEF Pal TestPainter { } children [ DEF Painter TestPainter { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* tex = Var<CDynamicTexture>(run, 0);
  ASSERT_NE(tex, nullptr);
  // The script gives no erase or fps, so these are the defaults: erase on, 15 updates a second.
  EXPECT_EQ(tex->m_size, 4);
  EXPECT_TRUE(tex->m_erase);
  EXPECT_EQ(tex->m_fps, 15.0f);
  EXPECT_EQ(tex->GetTextureSurface(), nullptr) << "nothing before the first update is due";

  g_now = 1;
  IDirect3DTexture8* t = tex->GetTextureSurface();
  ASSERT_NE(t, nullptr);
  int w = 0, h = 0;
  // The texture is size by size: 4x4.
  CorvaneGetTextureSize(t, w, h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  // Pixel (1,0) holds index 1. (2,0) holds index 2, which is grey 0x020202. (3,3) holds index 3 +
  // 3*4 = 15.
  EXPECT_EQ(TexelAt(t, 1, 0), (Texel{255, 128, 0, 255})) << "entry 1 is 0x00FF8000";
  EXPECT_EQ(TexelAt(t, 2, 0), (Texel{2, 2, 2, 255}));
  EXPECT_EQ(TexelAt(t, 3, 3), (Texel{15, 15, 15, 255}));
}

TEST_F(DynamicTextureTest, UpdatesComeAtMostFpsTimesASecondAndNeverWithFpsZero) {
  ScriptRun run(
      "DEF Tex DynamicTexture { size 8 children [ DEF Painter TestPainter { } ] }\n"
      "DEF Still DynamicTexture { size 8 fps 0 children [ DEF Idle TestPainter { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* tex = Var<CDynamicTexture>(run, 0);
  auto* painter = Var<CTestPainter>(run, 1);
  g_now = 1;
  tex->GetTextureSurface();
  EXPECT_EQ(painter->m_nPaints, 1);
  // At 15 updates a second, updates are 1/15 s apart. 1/30 s after the first is too soon, while
  // 0.1 s is late enough.
  g_now = 1 + 1.0 / 30;
  tex->GetTextureSurface();
  EXPECT_EQ(painter->m_nPaints, 1) << "1/30 s later: not yet";
  g_now = 1.1;
  tex->GetTextureSurface();
  EXPECT_EQ(painter->m_nPaints, 2) << "0.1 s after the last update";

  auto* still = Var<CDynamicTexture>(run, 2);
  auto* idle = Var<CTestPainter>(run, 3);
  // With fps 0 no time is ever late enough, so the child is never asked to paint and no texture
  // appears.
  for (double t : {1.0, 5.0, 100.0}) {
    g_now = t;
    EXPECT_EQ(still->GetTextureSurface(), nullptr);
  }
  EXPECT_EQ(idle->m_nPaints, 0);
}

TEST_F(DynamicTextureTest, EraseClearsBeforeEachUpdateAndASizeChangeComesTooLate) {
  ScriptRun run(
      "DEF Keep DynamicTexture { size 8 erase false palette TestPainter { } children [ TestPainter { once true } ] }\n"
      "DEF Clear DynamicTexture { size 8 palette TestPainter { } children [ TestPainter { once true } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* keep = Var<CDynamicTexture>(run, 0);
  auto* clear = Var<CDynamicTexture>(run, 1);
  // Three due updates, and each child paints only on the first.
  for (int frame = 1; frame <= 3; ++frame) {
    g_now = frame;
    keep->GetTextureSurface();
    clear->GetTextureSurface();
  }
  // In Keep, pixel (5,0) still holds index 5 from the first paint, grey 5. Clear is erased before
  // updates 2 and 3 to index 0, which the test palette maps to 0x000000.
  EXPECT_EQ(TexelAt(keep->GetTextureSurface(), 5, 0), (Texel{5, 5, 5, 255})) << "the first picture stays";
  EXPECT_EQ(TexelAt(clear->GetTextureSurface(), 5, 0), (Texel{0, 0, 0, 255})) << "cleared, nothing painted again";

  // The surface and the texture were made at size 8 on the first update, and a later m_size is not
  // applied to them.
  keep->m_size = 32;
  g_now = 4;
  int w = 0, h = 0;
  CorvaneGetTextureSize(keep->GetTextureSurface(), w, h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(keep->m_pSurfx->m_nWidth, 8);
}

TEST_F(DynamicTextureTest, ASizeBeyondTheLargestTextureMakesNeitherTextureNorSurface) {
  GLint largest = 0;
  // A size one past the largest GL texture makes the device refuse creation, and the painter is
  // never called.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  ASSERT_GT(largest, 0);
  ScriptRun run("DEF Tex DynamicTexture { size " + std::to_string(largest + 1) +
                " children [ DEF Painter TestPainter { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* tex = Var<CDynamicTexture>(run, 0);
  auto* painter = Var<CTestPainter>(run, 1);
  for (double t : {1.0, 2.0}) {
    g_now = t;
    EXPECT_EQ(tex->GetTextureSurface(), nullptr);
  }
  EXPECT_EQ(tex->m_pSurfx, nullptr);
  EXPECT_EQ(painter->m_nPaints, 0);
}

TEST_F(DynamicTextureTest, WithoutAPaletteNodeTheDefaultPaletteColoursTheTexture) {
  ScriptRun run("DEF Tex DynamicTexture { size 16 children [ TestPainter { } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  g_now = 1;
  IDirect3DTexture8* t = Var<CDynamicTexture>(run, 0)->GetTextureSurface();
  ASSERT_NE(t, nullptr);
  // Without a palette node, g_nPalette stays 0, and the texels match the table MakePalette fills.
  EXPECT_EQ(g_nPalette, 0);
  uint32_t palette[256];
  MakePalette(palette);
  for (int index : {0, 100, 255}) {
    // With a 16-wide surface the painter puts index i at (i % 16, i / 16).
    const Texel texel = TexelAt(t, index % 16, index / 16);
    EXPECT_EQ(texel, (Texel{static_cast<int>(palette[index] >> 16) & 255, static_cast<int>(palette[index] >> 8) & 255,
                            static_cast<int>(palette[index]) & 255, 255}))
        << index;
  }
}

TEST_F(DynamicTextureTest, AFaderAloneOnAnErasedTextureShowsBlackAndSmearsAKeptPicture) {
  // Both use an ImageFader of type 4. Alone is erased before each update, so the fader only moves
  // black. Smear paints the ramp once, then the fader moves it over six updates.
  ScriptRun run(
      "DEF Alone DynamicTexture { size 16 palette TestPainter { } children [ ImageFader { type 4 } ] }\n"
      "DEF Smear DynamicTexture { size 16 erase false palette TestPainter { }\n"
      "  children [ TestPainter { once true } ImageFader { type 4 } ] }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  auto* alone = Var<CDynamicTexture>(run, 0);
  auto* smear = Var<CDynamicTexture>(run, 1);
  for (int frame = 1; frame <= 6; ++frame) {
    g_now = frame;
    alone->GetTextureSurface();
    smear->GetTextureSurface();
  }
  const uint8_t* pels = alone->m_pSurfx->m_pels;
  EXPECT_TRUE(std::all_of(pels, pels + 256, [](uint8_t v) { return v == 0; }));
  const CSurfx& s = *smear->m_pSurfx;
  int changed = 0, lit = 0;
  for (int i = 0; i < 256; ++i) {
    // Pixel i started as i in the 16x16 ramp. The loop counts how many pixels differ from that
    // start and how many are non-zero.
    if (s.m_pels[i] != (i & 255)) ++changed;
    if (s.m_pels[i] != 0) ++lit;
  }
  EXPECT_GT(changed, 128) << "the flow moved and darkened the picture";
  EXPECT_GT(lit, 64) << "but did not wipe it";
}

TEST(PaletteToTexelsTest, EveryPixelBecomesItsPaletteEntryWithFullAlphaAtAnyWidth) {
  // Both ways: the vector conversion where this processor has it and the plain one; widths
  // around its 64-pixel steps, rows of texels further apart than the pixels need.
  std::mt19937 random(5);
  uint32_t palette[256];
  for (uint32_t& entry : palette) entry = random() & 0x00FFFFFFu;
  const bool vectorHere = SurfxVectorPathsAvailable();
  // Turns the vector paths back on when the test ends, including when a failed ASSERT returns
  // early.
  struct Back {
    ~Back() { SetSurfxVectorPathsForTest(true); }
  } back;
  for (const bool vector : {true, false}) {
    // The vector pass runs only where SurfxVectorPathsAvailable reports it.
    if (vector && !vectorHere) continue;
    SetSurfxVectorPathsForTest(vector);
    for (int width : {1, 63, 64, 65, 130, 256}) {
      // Each row gets 12 spare bytes past its texels. They are pre-filled with 7 and must still
      // hold 7 afterwards.
      const int height = 3, pitch = width * 4 + 12;
      CSurfx s(width, height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) *s.Pixel(x, y) = static_cast<uint8_t>(random());
      std::vector<uint8_t> texels(static_cast<size_t>(pitch) * height, 7);
      PaletteToTexels(s, palette, texels.data(), pitch, width, height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // The expected texel is palette bits 16-23, 8-15 and 0-7 in that order, followed by 255.
          const uint32_t entry = palette[*s.Pixel(x, y)];
          const uint8_t* t = &texels[static_cast<size_t>(y) * pitch + 4 * x];
          ASSERT_EQ((Texel{t[0], t[1], t[2], t[3]}),
                    (Texel{int(entry >> 16 & 255), int(entry >> 8 & 255), int(entry & 255), 255}))
              << "pixel " << x << "," << y << " of width " << width << (vector ? " (vector)" : "");
        }
        for (int pad = width * 4; pad < pitch; ++pad)
          ASSERT_EQ(texels[static_cast<size_t>(y) * pitch + pad], 7) << "past the row's texels";
      }
    }
  }
}

// ---- ImageFader -------------------------------------------------------------------------------

namespace {

class FaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    // A fixed seed for the engine's random numbers, so each computed flow repeats from run to run.
    CorvaneSeedRand(1);
    fader = static_cast<CImageFader*>(CImageFader::CreateNode());
  }
  void TearDown() override {
    fader->Release();
    g_now = 0;
  }
  void SetType(int type) {
    // Goes through the property table and SetProperty, the path that promotes the prepared flow in
    // SettingTheTypePromotesThePreparedFlow.
    const PRD* prd = fader->FindProp("type", 4);
    fader->SetProperty(prd, &type, sizeof(type));
  }
  CImageFader* fader = nullptr;
};

}  // namespace

TEST_F(FaderTest, NoFadeWhileTheFirstFlowIsComputedTenRowsAnUpdate) {
  CSurfx s(40, 32);
  // A 40x32 surface at 200 throughout: pixel (20,16) keeps 200 until the first flow is complete.
  s.Fill(200);
  // Rows 0-10, 11-20, 21-30, then 31: four updates compute the 32 rows; the fifth fades.
  for (int update = 1; update <= 4; ++update) {
    g_now = update;
    fader->RenderDynamicTexture(&s);
    EXPECT_EQ(*s.Pixel(20, 16), 200) << "update " << update;
  }
  // After four updates all 32 rows are done. The fifth update fades the picture and moves on to
  // the next flow.
  EXPECT_TRUE(fader->m_pDeltaField->IsCalculated());
  g_now = 5;
  fader->RenderDynamicTexture(&s);
  EXPECT_LT(*s.Pixel(20, 16), 200);
  EXPECT_EQ(fader->m_pDeltaField2->mCurrentY, 6) << "the next flow: five steps an update once the first is done";
}

TEST_F(FaderTest, AfterStyleTwentyThreeComesZeroWhileTheTypeCountsOn) {
  fader->m_type = 23;
  // With a change period of 1, the renders at 1.6 and 2.7 each advance m_type by one.
  fader->m_changePeriod = 1;
  CSurfx s(4, 4);
  g_now = 0.5;
  fader->RenderDynamicTexture(&s);  // the current flow, style 23, computed at once
  EXPECT_EQ(fader->m_pDeltaField->m_nStyle, 23);
  EXPECT_EQ(fader->m_pDeltaField2->m_nStyle, 24);
  g_now = 0.9;
  fader->RenderDynamicTexture(&s);  // the prepared flow is computed: style 24 is style 0
  EXPECT_EQ(fader->m_pDeltaField2->m_nStyle, 0);
  g_now = 1.6;
  // The prepared flow becomes current with style 0, and m_type goes to 24.
  fader->RenderDynamicTexture(&s);
  EXPECT_EQ(fader->m_type, 24);
  EXPECT_EQ(fader->m_pDeltaField->m_nStyle, 0);
  g_now = 2.7;
  fader->RenderDynamicTexture(&s);
  EXPECT_EQ(fader->m_type, 25);
  EXPECT_EQ(fader->m_pDeltaField->m_nStyle, 0) << "a prepared style past 23 is computed as style 0";
}

TEST_F(FaderTest, SettingTheTypePromotesThePreparedFlow) {
  CSurfx s(4, 4);
  // Type 5: the first render prepares the next flow at style 5 + 1 = 6.
  fader->m_type = 5;
  g_now = 1;
  fader->RenderDynamicTexture(&s);
  DeltaField* prepared = fader->m_pDeltaField2.get();
  ASSERT_NE(prepared, nullptr);
  // SetType makes that prepared flow current as it stands, at style 6, while m_type takes 11. The
  // next render prepares 11 + 1 = 12.
  SetType(11);
  EXPECT_EQ(fader->m_type, 11);
  EXPECT_EQ(fader->m_pDeltaField.get(), prepared);
  EXPECT_EQ(fader->m_pDeltaField->m_nStyle, 6);
  g_now = 2;
  fader->RenderDynamicTexture(&s);
  EXPECT_EQ(fader->m_pDeltaField2->m_nStyle, 12) << "the next one is prepared from the new type";
}

TEST_F(FaderTest, TheLargestTypeAScriptCanGiveIsStyleZeroAndTheNextOneToo) {
  // The style after the largest int is outside 0-23 like every other: computed as style 0.
  fader->m_type = 2147483647;
  // As with style 23, a style outside 0-23 is computed as style 0. The current flow is computed at
  // once, so m_type reads 0 after the first render.
  fader->m_changePeriod = 1;
  CSurfx s(4, 4);
  g_now = 0.5;
  fader->RenderDynamicTexture(&s);
  EXPECT_EQ(fader->m_pDeltaField->m_nStyle, 0);
  EXPECT_EQ(fader->m_type, 0) << "copied back from the flow being computed";
  g_now = 0.9;
  fader->RenderDynamicTexture(&s);
  EXPECT_EQ(fader->m_pDeltaField2->m_nStyle, 0) << "the prepared style, one past the largest int";
  g_now = 1.6;
  fader->RenderDynamicTexture(&s);
  EXPECT_EQ(fader->m_type, 1);
  EXPECT_EQ(fader->m_pDeltaField->m_nStyle, 0);
}
