// The material registry and the recipes: 133 recipes sorted by name, coloured from the skin and
// re-coloured in place; the exact device states a recipe sets; MaxMaterial by name.
#include "scene/maxmat.h"
#include "scene/text_handover.h"

#include "base/engine_links.h"
#include "content/settingsfile.h"
#include "platform/diag_sink.h"
#include "render/device.h"
#include "render/falloff.h"
#include "render/texture.h"
#include "render/texture_cache.h"
#include "support/shared_device_test.h"
#include "support/skin_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Registry = support::SkinRegistry;

template <typename T>
T* Recipe(const char* name) {
  return dynamic_cast<T*>(LookupMatInfo(name));
}

const char kSkin[] =
    "[default]\n"
    "Color=1, 2, 3, 4\n"
    "ColorA=5, 6, 7, 8\n"
    "ColorB=9, 10, 11, 12\n"
    "[CellEgg/Partsw]\n"
    "Color=10, 20, 30, 40\n"
    "[CellEgg/Partsz]\n"
    "Color=10,20,30,40\n"
    "[FlatSurfaces]\n"
    "ColorA=100, 110, 120, 130\n"
    "ColorB=200, 210, 220, 230\n"
    "[Material #108]\n"
    "Other=1, 1, 1, 1\n"
    "[Keyboard]\n"
    "ColorA=11, 12, 13, 14\n"
    "ColorB=21, 22, 23, 24\n"
    "ColorC=31, 32, 33, 34\n"
    "ColorD=41, 42, 43, 44\n";

}  // namespace

TEST(MaterialRegistry, HoldsTheRecipesInStrictByteOrderAndFindsExactNamesOnly) {
  Registry registry(kSkin);
  ASSERT_EQ(g_nMatInfoCount, 133);
  for (int i = 1; i < g_nMatInfoCount; ++i)
    EXPECT_LT(std::strcmp(g_rgMatInfo[i - 1]->m_szName, g_rgMatInfo[i]->m_szName), 0) << i;
  // Capital letters sort before small ones.
  EXPECT_EQ(std::string(g_rgMatInfo[g_nMatInfoCount - 1]->m_szName), "white");
  EXPECT_LT(std::strcmp("XboxLiveGameTitleOrbIcon", "button"), 0);

  EXPECT_EQ(LookupMatInfo("flatsurfaces"), nullptr);
  EXPECT_EQ(LookupMatInfo("FlatSurface"), nullptr);
  EXPECT_NE(Recipe<CFalloffMatInfo>("FlatSurfaces"), nullptr);
  EXPECT_NE(Recipe<CInnerWallMatInfo>("InnerWall_01"), nullptr);
  EXPECT_NE(Recipe<CEggGlowFadeMatInfo>("EggGlow"), nullptr);
  EXPECT_NE(Recipe<CIconMatInfo>("SoundtrackIcon"), nullptr);
  EXPECT_EQ(LookupMatInfo("MetaInfo_Text")->m_dwFlags, MATINFO_PASSTHROUGH);
  EXPECT_EQ(LookupMatInfo("DarkenBacking")->m_dwFlags, MATINFO_TWOSIDED | MATINFO_MASK_EDGE);
  // A second start-up build adds nothing.
  Material_Init(false);
  EXPECT_EQ(g_nMatInfoCount, 133);
}

TEST(MaterialRegistry, ColoursComeFromTheRecipesOwnSectionThenDefault) {
  Registry registry(kSkin);
  struct Row {
    const char* name;
    uint8_t r, g, b, a;
    const char* why;
  };
  const Row rows[] = {
      {"CellEgg/Partsw", 10, 20, 30, 40, "comma and blank"},
      {"CellEgg/Partsz", 10, 20, 30, 40, "commas alone"},
      {"NavType", 1, 2, 3, 4, "no section of its own: default"},
      {"Material #108", 0, 0, 0, 0, "its section lacks the key: empty text, no fallback"},
      {"OrangeNavType", 249, 152, 25, 178, "fixed colour"},
  };
  for (const Row& row : rows) {
    auto* p = Recipe<CSolidMatInfo>(row.name);
    ASSERT_NE(p, nullptr) << row.name;
    EXPECT_EQ(p->m_r, row.r) << row.why;
    EXPECT_EQ(p->m_g, row.g) << row.why;
    EXPECT_EQ(p->m_b, row.b) << row.why;
    EXPECT_EQ(p->m_a, row.a) << row.why;
  }
  auto* flat = Recipe<CFalloffMatInfo>("FlatSurfaces");
  EXPECT_EQ(flat->m_colorSide, 0x82646E78u);
  EXPECT_EQ(flat->m_colorFront, 0xE6C8D2DCu);
  EXPECT_EQ(Recipe<CFalloffMatInfo>("grey")->m_colorFront, 0xFF566452u);
  auto* fade = Recipe<CEggGlowFadeMatInfo>("EggGlow");
  EXPECT_EQ(fade->m_colorSide, 0x08050607u);
  EXPECT_EQ(fade->Color1.r, 9);
  EXPECT_EQ(fade->m_colorFront, 0x0C090A0Bu);  // the fade colour, packed
  auto* bright = Recipe<CKeyMatInfo>("BrightKey");
  auto* text = Recipe<CKeyMatInfo>("KeyText");
  EXPECT_TRUE(bright->m_bBright && !bright->m_bText);
  EXPECT_TRUE(text->m_bText && !text->m_bBright);
  EXPECT_EQ(text->Color4.r, 41);
  EXPECT_EQ(bright->Color1.a, 14);
}

TEST(MaterialRegistry, KeysFallBackToDefaultAndNoSkinLeavesEveryColourZero) {
  {
    Registry registry("[default]\nColorA=1, 2, 3, 4\nColorC=7, 8, 9, 10\n");
    auto* key = Recipe<CKeyMatInfo>("Key");
    EXPECT_EQ(key->Color1.b, 3);
    EXPECT_EQ(key->Color3.a, 10);
    EXPECT_EQ(key->Color2.a, 0);  // missing key: alpha 0
  }
  {
    Registry registry(nullptr);
    ASSERT_EQ(g_nMatInfoCount, 133);
    EXPECT_EQ(Recipe<CSolidMatInfo>("NavType")->m_a, 0);
    EXPECT_EQ(Recipe<CFalloffMatInfo>("FlatSurfaces")->m_colorFront, 0u);
    EXPECT_EQ(Recipe<CSolidMatInfo>("white")->m_a, 255);
    Material_Reload();  // nothing to read: nothing changes
    EXPECT_EQ(Recipe<CSolidMatInfo>("white")->m_r, 255);
  }
}

TEST(MaterialRegistry, ReloadRecoloursTheSameRecipesInPlace) {
  Registry registry(kSkin);
  CMatInfo* before = LookupMatInfo("FlatSurfaces");
  auto* wall = Recipe<CInnerWallMatInfo>("InnerWall_01");
  registry.Reskin(
      "[default]\nColor=50, 60, 70, 80\nColorA=1, 1, 1, 1\nColorB=2, 2, 2, 2\n"
      "[Keyboard]\nColorD=99, 98, 97, 96\n");
  Material_Init(true);
  EXPECT_EQ(LookupMatInfo("FlatSurfaces"), before);
  EXPECT_EQ(g_nMatInfoCount, 133);
  EXPECT_EQ(Recipe<CFalloffMatInfo>("FlatSurfaces")->m_colorFront, 0x02020202u);
  EXPECT_EQ(wall->m_colorSide, 0x01010101u);
  EXPECT_EQ(Recipe<CSolidMatInfo>("CellEgg/Partsw")->m_r, 50);
  EXPECT_EQ(Recipe<CBackingMatInfo>("TextBacking")->m_a, 80);
  EXPECT_EQ(Recipe<CModulateTextureMatInfo>("GameHilite")->m_g, 60);
  EXPECT_EQ(Recipe<CAnisoMatInfo>("Tvbox")->m_colorFront, 0x02020202u);
  EXPECT_EQ(Recipe<CEggGlowPulseMatInfo>("EggGlowPulse")->Color2.r, 2);
  EXPECT_EQ(Recipe<CKeyMatInfo>("KeyText")->Color4.r, 99);
  EXPECT_EQ(Recipe<CSolidMatInfo>("OrangeNavType")->m_r, 249);  // fixed colours stay
}

TEST(MaterialRegistry, ColourValuesParseFourNumbersWithTheCommaRightAfterEach) {
  struct Row {
    const char* text;
    int r, g, b, a;
  };
  const Row rows[] = {
      {"10, 20, 30, 40", 10, 20, 30, 40}, {"10,20,30,40", 10, 20, 30, 40}, {"  1,\t2,   3, 4", 1, 2, 3, 4},
      {"10, 20, 30", 10, 20, 30, 0},      {"", 0, 0, 0, 0},                {"10 , 20, 30, 40", 10, 0, 0, 0},
      {"x, 1, 2, 3", 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    CustomColor c;
    c.r = c.g = c.b = c.a = 77;
    GetRGBAValues(row.text, &c);
    EXPECT_EQ(c.r, row.r) << row.text;
    EXPECT_EQ(c.g, row.g) << row.text;
    EXPECT_EQ(c.b, row.b) << row.text;
    EXPECT_EQ(c.a, row.a) << row.text;
  }
}

// ---- Recipes on a device -----------------------------------------------------------------------

namespace {

class RecipeTest : public qortest::SharedDeviceTest<16, 16> {
 protected:
  void SetUp() override {
    SharedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ResetMatInfoStateForTest();
    ResetTextureCacheForTest();
    g_now = 0;
    g_nEffectAlpha = 1.0f;
    g_pRenderMeshNode = nullptr;
    g_bEdgeAntialiasOverride = 0;
  }
  void TearDown() override {
    ResetMatInfoStateForTest();
    ResetTextureCacheForTest();
    g_pRenderMeshNode = nullptr;
    g_nEffectAlpha = 1.0f;
    g_now = 0;
    SharedDeviceTest::TearDown();
  }
  IDirect3DDevice8* dev() { return g_pD3DDev; }
  // A fresh, known device state.
  void Baseline() {
    dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev()->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
    dev()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dev()->SetTexture(0, nullptr);
    dev()->SetTexture(1, nullptr);
    dev()->SetVertexShader(kBoxVertexFormat);
  }
};

// The device state a recipe could touch, for "changed nothing" checks.
std::vector<DWORD> Snapshot(const IDirect3DDevice8* d) {
  std::vector<DWORD> s = {d->m_cullMode,     d->m_texFactor,      d->m_tss0ColorOp, d->m_tss0AlphaOp,
                          d->m_tss1ColorOp,  d->m_tss1AlphaOp,    d->m_fvf,         d->m_effectShaderActive,
                          d->m_zWriteEnable, d->m_alphaBlendEnable};
  s.push_back(static_cast<DWORD>(reinterpret_cast<uintptr_t>(d->m_textures[0])));
  s.push_back(static_cast<DWORD>(reinterpret_cast<uintptr_t>(d->m_textures[1])));
  for (float f : d->m_falloffFront) {
    DWORD bits;
    std::memcpy(&bits, &f, 4);
    s.push_back(bits);
  }
  return s;
}

}  // namespace

TEST_F(RecipeTest, PassthroughAndMeshlessFalloffRecipesChangeNothing) {
  Registry registry(kSkin);
  const char* names[] = {"MetaInfo_Text", "FlatSurfaces", "Wireframe", "InnerWall_01", "Metal_Chrome",
                         "ReflectSurface", "FlatSurfaces2sided"};
  for (const char* name : names) {
    Baseline();
    const std::vector<DWORD> before = Snapshot(dev());
    LookupMatInfo(name)->Setup(nullptr);
    EXPECT_EQ(Snapshot(dev()), before) << name;
  }
}

TEST_F(RecipeTest, SolidAndBackingRecipesSetTheFactorTheMaskAndTheCulling) {
  CSolidMatInfo solid("test solid", 10, 20, 30, 200, 0);
  g_nEffectAlpha = 0.5f;
  Baseline();
  solid.Setup(nullptr);
  EXPECT_EQ(dev()->m_texFactor, 0x640A141Eu);  // alpha 200 x 0.5
  EXPECT_EQ(dev()->m_tss0ColorOp, D3DTOP_SELECTARG1);
  EXPECT_EQ(dev()->m_tss0ColorArg1, D3DTA_TFACTOR);
  EXPECT_EQ(dev()->m_tss0AlphaArg1, D3DTA_DIFFUSE);
  EXPECT_EQ(dev()->m_cullMode, D3DCULL_CCW);
  g_nEffectAlpha = 1.0f;

  CBackingMatInfo radial("test backing 6", 1, 2, 3, 255, 6);
  CBackingMatInfo edge("test backing 10", 1, 2, 3, 255, 10);
  CBackingMatInfo plain("test backing 0", 1, 2, 3, 255, 0);
  Baseline();
  radial.Setup(nullptr);
  EXPECT_EQ(dev()->m_textures[0], GetRadialAlphaMask());
  EXPECT_EQ(dev()->m_cullMode, D3DCULL_NONE);
  Baseline();
  edge.Setup(nullptr);
  EXPECT_EQ(dev()->m_textures[0], GetRadialEdgeAlphaMask());
  EXPECT_EQ(dev()->m_cullMode, D3DCULL_NONE);
  Baseline();
  IDirect3DTexture8* appearanceTexture = GetRadialAVAlphaMask();
  dev()->SetTexture(0, appearanceTexture);
  plain.Setup(nullptr);
  EXPECT_EQ(dev()->m_textures[0], appearanceTexture);  // no mask flag: the appearance's texture stays
  EXPECT_EQ(dev()->m_cullMode, D3DCULL_CCW);
  EXPECT_EQ(dev()->m_tss0AlphaArg1, D3DTA_TEXTURE);
  // Registration: the test recipes went to the end of the table.
  EXPECT_EQ(g_rgMatInfo[g_nMatInfoCount - 1], &plain);
  g_nMatInfoCount -= 4;
}

TEST_F(RecipeTest, MasksFallRadiallyAsTheirFactorMaxAndScaleSay) {
  const int kSide = 256;
  std::vector<BYTE> pixels(kSide * kSide * 4, 0xAB);
  auto alpha = [&](int x, int y) { return pixels[(y * kSide + x) * 4 + 3]; };
  auto rgb = [&](int x, int y) { return pixels[(y * kSide + x) * 4] | pixels[(y * kSide + x) * 4 + 1]; };

  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 1, 1, 1);  // radial
  EXPECT_EQ(alpha(128, 128), 255);
  EXPECT_EQ(alpha(192, 128), 127);  // d = 0.5: trunc(255 x 0.5)
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(rgb(128, 128), 0);

  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 1, 1, 0.6875f);  // AV: 176 across
  EXPECT_EQ(alpha(88, 88), 255);
  for (int i = 0; i < kSide; ++i) {
    EXPECT_EQ(alpha(176, i), 0);
    EXPECT_EQ(alpha(i, 176), 0);
    EXPECT_EQ(alpha(255, i), 0);
  }

  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 10, 0.8f, 1);  // edge
  EXPECT_EQ(alpha(128, 128), 204);
  EXPECT_EQ(alpha(128 + 117, 128), 204);  // d = 0.914
  EXPECT_LT(alpha(128 + 125, 128), 204);
  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 3, 1, 1);  // edge-main
  EXPECT_EQ(alpha(128 + 85, 128), 255);  // d = 0.664
  EXPECT_LT(alpha(128 + 90, 128), 255);
}

TEST_F(RecipeTest, GlowFadeRunsOneAndAQuarterSecondsFromParamOne) {
  Registry registry(kSkin);
  auto* fade = Recipe<CEggGlowFadeMatInfo>("EggGlow");
  CMaxMaterial* node = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());
  const float one = 1.0f;
  node->SetProperty(&CMaxMaterial::m_rgprd[2], &one, 4);
  EXPECT_EQ(node->m_param, 1.0);
  g_now = 10.0;
  fade->Setup(node);
  EXPECT_EQ(node->m_param, 10.0);
  EXPECT_EQ(fade->m_colorFront >> 24, 255u);
  EXPECT_EQ(fade->m_colorFront & 0xFFFFFF, 0x090A0Bu);
  g_now = 10.625;
  fade->Setup(node);
  EXPECT_EQ(fade->m_colorFront >> 24, 127u);
  g_now = 11.25;
  fade->Setup(node);
  EXPECT_EQ(fade->m_colorFront >> 24, 0u);
  EXPECT_EQ(node->m_param, 0.0);
  EXPECT_EQ(node->m_paramProperty, 0.0f);  // scripts read the fade's end
  g_now = 12;
  fade->Setup(node);
  EXPECT_EQ(fade->m_colorFront >> 24, 0u);
  node->Release();
}

TEST_F(RecipeTest, ModulatePulseRestartsOnlyAtFullStrengthAndKeysFollowTheKeyboard) {
  Registry registry(kSkin);
  auto* hilite = Recipe<CModulateTextureMatInfo>("GameHilite");  // colour 1, 2, 3, alpha 4 from default
  hilite->m_a = 200;
  CMaxMaterial* a = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());
  CMaxMaterial* b = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());
  g_now = 5.0;
  hilite->Setup(a);  // the pulse starts now: full strength
  EXPECT_EQ(dev()->m_texFactor >> 24, 200u);
  g_now = 6.0;  // |sin(pi/2)| = 1: three quarters
  hilite->Setup(a);
  EXPECT_EQ(dev()->m_texFactor >> 24, 150u);
  g_nEffectAlpha = 0.5f;
  hilite->Setup(b);  // another node, but fading: the phase is kept
  EXPECT_EQ(dev()->m_texFactor >> 24, 75u);
  g_nEffectAlpha = 1.0f;
  hilite->Setup(b);  // full strength: restarts
  EXPECT_EQ(dev()->m_texFactor >> 24, 200u);
  a->Release();
  b->Release();

  auto* keyText = Recipe<CKeyMatInfo>("KeyText");
  g_bActiveKey = true;
  g_nEffectAlpha = 0.5f;
  keyText->Setup(nullptr);
  EXPECT_EQ(dev()->m_texFactor, 96u << 24);  // black, alpha 192 x 0.5
  EXPECT_EQ(keyText->m_colorFront, (14u - 65u) << 24 | 0x0B0C0Du);  // not clamped
  g_bActiveKey = false;
  g_nEffectAlpha = 1.0f;
  keyText->Setup(nullptr);
  EXPECT_EQ(dev()->m_texFactor, 178u << 24 | 0x292A2Bu);
  EXPECT_EQ(keyText->m_colorSide, (24u - 3u) << 24 | 0x151617u);
  EXPECT_EQ(keyText->m_colorFront, (34u - 19u) << 24 | (31u - 5u) << 16 | static_cast<DWORD>(32 - 33) << 8 | 33u);
}

TEST_F(RecipeTest, AnIconStillLoadingIsInvisibleButBindsTheEdgeMask) {
  Registry registry(kSkin);
  g_szCurTitleImage = "Q:\\nowhere\\icon.xbx";
  Baseline();
  LookupMatInfo("TitleSoundtrackIcon")->Setup(nullptr);
  EXPECT_EQ(dev()->m_texFactor, 0u);
  EXPECT_EQ(dev()->m_tss0ColorArg1, D3DTA_TFACTOR);
  EXPECT_EQ(dev()->m_textures[1], GetRadialEdgeAlphaMask());
  EXPECT_EQ(dev()->m_tss1ColorOp, D3DTOP_ADD);
}

TEST_F(RecipeTest, MaxMaterialSetsTheTubeOverrideAndTracesUnknownNamesEveryDraw) {
  Registry registry(kSkin);
  CMaxMaterial* tube = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());
  CMaxMaterial* flat = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());
  CMaxMaterial* unknown = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());
  auto setName = [](CMaxMaterial* node, const char* name) {
    const char* value = name;
    node->SetProperty(&CMaxMaterial::m_rgprd[1], &value, static_cast<int>(std::strlen(name)));
  };
  setName(tube, "Tubes");
  setName(flat, "FlatSurfaces");
  setName(unknown, "flatsurfaces");
  tube->Render();
  EXPECT_EQ(g_bEdgeAntialiasOverride, 1);
  EXPECT_STREQ(dev()->m_dbgMatName, "Tubes");
  flat->Render();
  EXPECT_EQ(g_bEdgeAntialiasOverride, 0);
  EXPECT_EQ(flat->m_pMatInfo, LookupMatInfo("FlatSurfaces"));

  // A new name drops the cached recipe.
  setName(flat, "Tube");
  EXPECT_EQ(flat->m_pMatInfo, nullptr);
  flat->Render();
  EXPECT_EQ(g_bEdgeAntialiasOverride, 1);

  diag::Capture capture;
  Baseline();
  const std::vector<DWORD> before = Snapshot(dev());
  unknown->Render();
  unknown->Render();
  EXPECT_EQ(capture.error(),
            "Referencing undefined MaxMaterial 'flatsurfaces'\nReferencing undefined MaxMaterial 'flatsurfaces'\n");
  EXPECT_EQ(Snapshot(dev()), before);
  EXPECT_EQ(g_bEdgeAntialiasOverride, 1);  // kept from the last found material
  tube->Release();
  flat->Release();
  unknown->Release();
}
