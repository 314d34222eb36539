// The material registry and the recipes: 133 recipes sorted by name, coloured from the skin and
// re-coloured in place; the exact device states a recipe sets; MaxMaterial by name.
#include "scene/maxmat.h"
#include "scene/mesh.h"
#include "scene/text_handover.h"

#include "base/engine_links.h"
#include "content/settingsfile.h"
#include "platform/diag_sink.h"
#include "render/device.h"
#include "render/falloff.h"
#include "render/texture.h"
#include "render/texture_cache.h"
#include "support/engine_registration.h"
#include "support/shared_device_test.h"
#include "support/skin_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace {

using Registry = support::SkinRegistry;

// Looks a recipe up by its exact name and casts it to T. dynamic_cast of a null pointer gives
// null, and so does a recipe of another class, so a missing name and a wrong class both fail the
// callers' null checks.
template <typename T>
T* Recipe(const char* name) {
  return dynamic_cast<T*>(LookupMatInfo(name));
}

// Skin text for most tests. It has a default section with Color, ColorA and ColorB, and sections
// named after single recipes. CellEgg/Partsw and CellEgg/Partsz differ only in the blanks after
// the commas. Material #108 has a section but no Color key. Keyboard supplies ColorA to ColorD for
// the key recipes.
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

// The registry holds exactly 133 recipes, strictly sorted by strcmp. Lookup matches whole names
// with case intact, and a second non-reload initialisation adds no entries.
TEST(MaterialRegistry, HoldsTheRecipesInStrictByteOrderAndFindsExactNamesOnly) {
  // Each test builds its own registry from a skin, so the recipes' colours reflect that skin for
  // the test's scope.
  Registry registry(kSkin);
  ASSERT_EQ(g_nMatInfoCount, 133);
  // Strict less-than between neighbours proves both the order and that no name appears twice.
  for (int i = 1; i < g_nMatInfoCount; ++i)
    EXPECT_LT(std::strcmp(g_rgMatInfo[i - 1]->m_szName, g_rgMatInfo[i]->m_szName), 0) << i;
  // Capital letters sort before small ones.
  EXPECT_EQ(std::string(g_rgMatInfo[g_nMatInfoCount - 1]->m_szName), "white");
  // This checks the byte order the table relies on: 'X' (0x58) is below 'b' (0x62), so any name
  // starting with a capital sorts before every lowercase one. That is why "white" ends the table.
  EXPECT_LT(std::strcmp("XboxLiveGameTitleOrbIcon", "button"), 0);

  // Differs from "FlatSurfaces" only in case, and lookup does not fold case.
  EXPECT_EQ(LookupMatInfo("flatsurfaces"), nullptr);
  // A prefix of an existing name is not a match.
  EXPECT_EQ(LookupMatInfo("FlatSurface"), nullptr);
  // Each of these also proves the recipe's class, since Recipe returns null on a class mismatch.
  EXPECT_NE(Recipe<CFalloffMatInfo>("FlatSurfaces"), nullptr);
  EXPECT_NE(Recipe<CInnerWallMatInfo>("InnerWall_01"), nullptr);
  EXPECT_NE(Recipe<CEggGlowFadeMatInfo>("EggGlow"), nullptr);
  EXPECT_NE(Recipe<CIconMatInfo>("SoundtrackIcon"), nullptr);
  // In the full table below, the flag values appear as numbers: 1 for this passthrough recipe and
  // 10 for DarkenBacking.
  EXPECT_EQ(LookupMatInfo("MetaInfo_Text")->m_dwFlags, MATINFO_PASSTHROUGH);
  EXPECT_EQ(LookupMatInfo("DarkenBacking")->m_dwFlags, MATINFO_TWOSIDED | MATINFO_MASK_EDGE);
  // A second start-up build adds nothing.
  Material_Init(false);
  EXPECT_EQ(g_nMatInfoCount, 133);
}

// A recipe's colour is read first from the section named after it, then from default. A section
// that exists but lacks the key does not fall back. Fixed colours ignore the skin.
TEST(MaterialRegistry, ColoursComeFromTheRecipesOwnSectionThenDefault) {
  Registry registry(kSkin);
  // Expected channels, plus a reason that is printed with any failure.
  struct Row {
    const char* name;
    uint8_t r, g, b, a;
    const char* why;
  };
  // Material #108 expects zeros rather than default's 1, 2, 3, 4, because its own section exists.
  // OrangeNavType's values match the fixed row in the full table below.
  const Row rows[] = {
      {"CellEgg/Partsw", 10, 20, 30, 40, "comma and blank"},
      {"CellEgg/Partsz", 10, 20, 30, 40, "commas alone"},
      {"NavType", 1, 2, 3, 4, "no section of its own: default"},
      {"Material #108", 0, 0, 0, 0, "its section lacks the key: empty text, no fallback"},
      {"OrangeNavType", 249, 152, 25, 178, "fixed colour"},
  };
  // ASSERT_NE stops the test at the first recipe that is missing or not a CSolidMatInfo, before it
  // is dereferenced.
  for (const Row& row : rows) {
    auto* p = Recipe<CSolidMatInfo>(row.name);
    ASSERT_NE(p, nullptr) << row.name;
    EXPECT_EQ(p->m_r, row.r) << row.why;
    EXPECT_EQ(p->m_g, row.g) << row.why;
    EXPECT_EQ(p->m_b, row.b) << row.why;
    EXPECT_EQ(p->m_a, row.a) << row.why;
  }
  // Falloff colours are packed as ARGB from the recipe's own section. Side comes from ColorA: 100,
  // 110, 120, 130 gives a=0x82, r=0x64, g=0x6E, b=0x78. Front comes from ColorB the same way,
  // giving 0xE6C8D2DC.
  auto* flat = Recipe<CFalloffMatInfo>("FlatSurfaces");
  EXPECT_EQ(flat->m_colorSide, 0x82646E78u);
  EXPECT_EQ(flat->m_colorFront, 0xE6C8D2DCu);
  // grey is a fixed recipe; its front matches the fixed row in the full table.
  EXPECT_EQ(Recipe<CFalloffMatInfo>("grey")->m_colorFront, 0xFF566452u);
  // EggGlow has no section of its own. Its side packs default ColorA (5, 6, 7, 8) as 0x08050607,
  // and Color1 holds default ColorB.
  auto* fade = Recipe<CEggGlowFadeMatInfo>("EggGlow");
  EXPECT_EQ(fade->m_colorSide, 0x08050607u);
  EXPECT_EQ(fade->Color1.r, 9);
  EXPECT_EQ(fade->m_colorFront, 0x0C090A0Bu);  // the fade colour, packed
  // The key recipes take Color1 to Color4 from the Keyboard section's ColorA to ColorD. BrightKey
  // and KeyText differ only in which of the two flags is set.
  auto* bright = Recipe<CKeyMatInfo>("BrightKey");
  auto* text = Recipe<CKeyMatInfo>("KeyText");
  EXPECT_TRUE(bright->m_bBright && !bright->m_bText);
  EXPECT_TRUE(text->m_bText && !text->m_bBright);
  EXPECT_EQ(text->Color4.r, 41);
  EXPECT_EQ(bright->Color1.a, 14);
}

// Here default has ColorA and ColorC but no ColorB, and there is no Keyboard section. The second
// block builds the registry with no skin at all.
TEST(MaterialRegistry, KeysFallBackToDefaultAndNoSkinLeavesEveryColourZero) {
  {
    Registry registry("[default]\nColorA=1, 2, 3, 4\nColorC=7, 8, 9, 10\n");
    auto* key = Recipe<CKeyMatInfo>("Key");
    // Color1 comes from default ColorA (b = 3), and Color3 from ColorC (a = 10).
    EXPECT_EQ(key->Color1.b, 3);
    EXPECT_EQ(key->Color3.a, 10);
    // ColorB is absent, so Color2 is read from empty text and all its channels are 0.
    EXPECT_EQ(key->Color2.a, 0);  // missing key: alpha 0
  }
  {
    // With no skin, every skin-sourced colour is zero, but the registry still holds all 133
    // recipes.
    Registry registry(nullptr);
    ASSERT_EQ(g_nMatInfoCount, 133);
    EXPECT_EQ(Recipe<CSolidMatInfo>("NavType")->m_a, 0);
    EXPECT_EQ(Recipe<CFalloffMatInfo>("FlatSurfaces")->m_colorFront, 0u);
    // Fixed colours do not depend on the skin, so white keeps 255.
    EXPECT_EQ(Recipe<CSolidMatInfo>("white")->m_a, 255);
    // Reloading with no skin leaves the fixed colours as built.
    Material_Reload();  // nothing to read: nothing changes
    EXPECT_EQ(Recipe<CSolidMatInfo>("white")->m_r, 255);
  }
}

// Reskinning and rebuilding with the reload flag rewrites colours in the existing recipe objects.
// The count and the pointers stay the same.
TEST(MaterialRegistry, ReloadRecoloursTheSameRecipesInPlace) {
  Registry registry(kSkin);
  // These pointers are taken before the reload. Reading through them afterwards proves the objects
  // were recoloured, not replaced.
  CMatInfo* before = LookupMatInfo("FlatSurfaces");
  auto* wall = Recipe<CInnerWallMatInfo>("InnerWall_01");
  // The new skin drops every recipe section except Keyboard, and that section has only ColorD. So
  // most recipes now read default, and the keys read ColorD from Keyboard and the rest from
  // default.
  registry.Reskin(
      "[default]\nColor=50, 60, 70, 80\nColorA=1, 1, 1, 1\nColorB=2, 2, 2, 2\n"
      "[Keyboard]\nColorD=99, 98, 97, 96\n");
  Material_Init(true);
  EXPECT_EQ(LookupMatInfo("FlatSurfaces"), before);
  EXPECT_EQ(g_nMatInfoCount, 133);
  // FlatSurfaces lost its section, so its front is default ColorB (2, 2, 2, 2), packed as
  // 0x02020202.
  EXPECT_EQ(Recipe<CFalloffMatInfo>("FlatSurfaces")->m_colorFront, 0x02020202u);
  EXPECT_EQ(wall->m_colorSide, 0x01010101u);
  // CellEgg/Partsw also lost its section, so it falls back to default Color (r = 50).
  EXPECT_EQ(Recipe<CSolidMatInfo>("CellEgg/Partsw")->m_r, 50);
  EXPECT_EQ(Recipe<CBackingMatInfo>("TextBacking")->m_a, 80);
  EXPECT_EQ(Recipe<CModulateTextureMatInfo>("GameHilite")->m_g, 60);
  EXPECT_EQ(Recipe<CAnisoMatInfo>("Tvbox")->m_colorFront, 0x02020202u);
  // The glow pulse recipe reads Color2 from default ColorB.
  EXPECT_EQ(Recipe<CEggGlowPulseMatInfo>("EggGlowPulse")->Color2.r, 2);
  // Color4 reads the Keyboard ColorD that is still present.
  EXPECT_EQ(Recipe<CKeyMatInfo>("KeyText")->Color4.r, 99);
  EXPECT_EQ(Recipe<CSolidMatInfo>("OrangeNavType")->m_r, 249);  // fixed colours stay
}

// The parser reads four integers, each of which must be followed directly by a comma except the
// last. Parsing stops at the first failure, and every channel not reached becomes 0.
TEST(MaterialRegistry, ColourValuesParseFourNumbersWithTheCommaRightAfterEach) {
  struct Row {
    const char* text;
    int r, g, b, a;
  };
  // "10 , 20, 30, 40" yields only r, because a blank sits between 10 and its comma. A non-numeric
  // first field gives all zeros, and three numbers give alpha 0.
  const Row rows[] = {
      {"10, 20, 30, 40", 10, 20, 30, 40}, {"10,20,30,40", 10, 20, 30, 40}, {"  1,\t2,   3, 4", 1, 2, 3, 4},
      {"10, 20, 30", 10, 20, 30, 0},      {"", 0, 0, 0, 0},                {"10 , 20, 30, 40", 10, 0, 0, 0},
      {"x, 1, 2, 3", 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    CustomColor c;
    // Each channel is seeded with 77, so a channel the parser left unwritten would show 77 instead
    // of the expected 0.
    c.r = c.g = c.b = c.a = 77;
    GetRGBAValues(row.text, &c);
    EXPECT_EQ(c.r, row.r) << row.text;
    EXPECT_EQ(c.g, row.g) << row.text;
    EXPECT_EQ(c.b, row.b) << row.text;
    EXPECT_EQ(c.a, row.a) << row.text;
  }
}

// Every recipe of the registry: its class, its flags and where its colours come from, row by row
// as the recipe table gives them. The skin has only a "default" section, so every skin-coloured
// recipe reads the same four values and every other colour is built in.
TEST(MaterialRegistry, EveryRecipeHasItsClassFlagsAndColourSource) {
  // The skin has only a default section, with five keys whose values all differ, so every field's
  // source can be told apart.
  Registry registry(
      "[default]\nColor=1, 2, 3, 4\nColorA=5, 6, 7, 8\nColorB=9, 10, 11, 12\n"
      "ColorC=13, 14, 15, 16\nColorD=17, 18, 19, 20\n");
  // Each kind maps to the exact class the switch below checks with typeid.
  enum class K { Plain, Solid, Backing, Modulate, Mask, FreeSpace, Reflect, Icon, Falloff, FalloffTex, Aniso,
                 InnerWall, GlowFade, GlowPulse, Key };
  // When fixed is false, the colours must come from the skin; v0 to v3 are then unused except for
  // icons and keys.
  struct Row {
    const char* name;
    K kind;
    DWORD flags;
    bool fixed;
    // Fixed solid: r, g, b, a. Fixed falloff: side, front. Icon: size, fade-in, in archive,
    // selected image. Key: bright, text.
    uint32_t v0, v1, v2, v3;
  };
  // The rows follow the recipe table's order, not the sorted order. Flags are numeric, for example
  // 2, 6 and 10, with 6 and 10 selecting the backing masks tested further down.
  const Row rows[] = {
      {"InnerWall_01", K::InnerWall, 0, false, 0, 0, 0, 0},
      {"InnerWall_02", K::Falloff, 2, false, 0, 0, 0, 0},
      {"MetaInfo_Text", K::Plain, 1, false, 0, 0, 0, 0},
      {"NamePanel_Text", K::Plain, 1, false, 0, 0, 0, 0},
      {"GameNameText_01", K::Plain, 1, false, 0, 0, 0, 0},
      {"GameNameText_02", K::Plain, 1, false, 0, 0, 0, 0},
      {"GameNameText_03", K::Plain, 1, false, 0, 0, 0, 0},
      {"GameIcon_01", K::Plain, 1, false, 0, 0, 0, 0},
      {"GameIcon_03", K::Plain, 1, false, 0, 0, 0, 0},
      {"Material #132", K::Plain, 1, false, 0, 0, 0, 0},
      {"u2 info", K::Plain, 1, false, 0, 0, 0, 0},
      {"Material #1334", K::Solid, 0, false, 0, 0, 0, 0},
      {"XBOXgreendark", K::Solid, 0, false, 0, 0, 0, 0},
      {"XBOXgreen", K::Solid, 0, false, 0, 0, 0, 0},
      {"XBoxGreen2", K::Solid, 0, false, 0, 0, 0, 0},
      {"GameHilite33", K::Solid, 0, false, 0, 0, 0, 0},
      {"Nothing", K::Solid, 0, false, 0, 0, 0, 0},
      {"NavType", K::Solid, 0, false, 0, 0, 0, 0},
      {"RedType", K::Solid, 0, false, 0, 0, 0, 0},
      {"XBoxGreen", K::Solid, 0, false, 0, 0, 0, 0},
      {"Type", K::Solid, 0, false, 0, 0, 0, 0},
      {"Typesdsafsda", K::Solid, 0, false, 0, 0, 0, 0},
      {"Material #133", K::Solid, 0, false, 0, 0, 0, 0},
      {"Material #1335", K::Solid, 0, false, 0, 0, 0, 0},
      {"Material #133511", K::Solid, 0, false, 0, 0, 0, 0},
      {"Material #1336", K::Solid, 0, false, 0, 0, 0, 0},
      {"HilightedType", K::Solid, 0, false, 0, 0, 0, 0},
      {"XBoxGreenq", K::Solid, 0, false, 0, 0, 0, 0},
      {"Black80", K::Solid, 0, false, 0, 0, 0, 0},
      {"CellEgg/Partsw", K::Solid, 0, false, 0, 0, 0, 0},
      {"CellEgg/Partsz", K::Solid, 0, false, 0, 0, 0, 0},
      {"Material #108", K::Solid, 0, false, 0, 0, 0, 0},
      {"ItemsType", K::Solid, 0, false, 0, 0, 0, 0},
      {"GameHiliteMemory", K::Solid, 0, false, 0, 0, 0, 0},
      {"red", K::Solid, 0, false, 0, 0, 0, 0},
      {"FlatSurfaces", K::Falloff, 0, false, 0, 0, 0, 0},
      {"FlatSurfacesSelected", K::Falloff, 0, false, 0, 0, 0, 0},
      {"FlatSurfacesMemory", K::Falloff, 0, false, 0, 0, 0, 0},
      {"DarkSurfaces", K::Falloff, 0, false, 0, 0, 0, 0},
      {"DarkSurfaces2", K::Falloff, 0, false, 0, 0, 0, 0},
      {"FlatSurfaces2sided", K::Falloff, 2, false, 0, 0, 0, 0},
      {"DetailLegSkin_Inner", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Screen", K::Falloff, 2, false, 0, 0, 0, 0},
      {"Spout", K::Falloff, 0, false, 0, 0, 0, 0},
      {"NavType34", K::Falloff, 0, false, 0, 0, 0, 0},
      {"MetaFlatSurfaces", K::Falloff, 0, false, 0, 0, 0, 0},
      {"SC_SavedGame_Row01", K::Falloff, 0, false, 0, 0, 0, 0},
      {"HK_SavedGame_Row01", K::Falloff, 0, false, 0, 0, 0, 0},
      {"SavedEgg_Selected", K::Falloff, 0, false, 0, 0, 0, 0},
      {"FlatUnselected", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Mem_InnerWall_Outer", K::Falloff, 0, false, 0, 0, 0, 0},
      {"SavedGameEgg", K::Falloff, 0, false, 0, 0, 0, 0},
      {"GameMenuEgg", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Shell", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Material #133sdsfdsf", K::Falloff, 0, false, 0, 0, 0, 0},
      {"IconParts", K::Falloff, 2, false, 0, 0, 0, 0},
      {"IconParts1", K::Falloff, 0, false, 0, 0, 0, 0},
      {"MU1Pod_HL", K::Falloff, 0, false, 0, 0, 0, 0},
      {"MU1Pod", K::Falloff, 0, false, 0, 0, 0, 0},
      {"GamePodb", K::Falloff, 0, false, 0, 0, 0, 0},
      {"GamePod", K::Falloff, 0, false, 0, 0, 0, 0},
      {"JwlSrfc01/InfoPnls", K::Falloff, 0, false, 0, 0, 0, 0},
      {"MenuCell", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Wireframe", K::FalloffTex, 0, false, 0, 0, 0, 0},
      {"Tubes", K::Falloff, 2, false, 0, 0, 0, 0},
      {"JewelSurface02/PodMesh", K::Falloff, 0, false, 0, 0, 0, 0},
      {"TubesFade", K::Falloff, 2, false, 0, 0, 0, 0},
      {"TubesQ", K::Falloff, 0, false, 0, 0, 0, 0},
      {"EmptyMU", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Tube", K::Falloff, 0, false, 0, 0, 0, 0},
      {"MemoryHeader", K::Falloff, 2, false, 0, 0, 0, 0},
      {"EggGlow", K::GlowFade, 0, false, 0, 0, 0, 0},
      {"ButtonGlow", K::Falloff, 0, false, 0, 0, 0, 0},
      {"gradient", K::Falloff, 0, false, 0, 0, 0, 0},
      {"CellWallStructure", K::Falloff, 0, false, 0, 0, 0, 0},
      {"FlatSrfc/PodParts", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Cell_Light", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Cell_Light/LegSkin", K::Falloff, 0, false, 0, 0, 0, 0},
      {"CellEgg/Parts", K::Falloff, 0, false, 0, 0, 0, 0},
      {"GameEgg", K::Falloff, 0, false, 0, 0, 0, 0},
      {"FlatSurfaces2sided3", K::Falloff, 0, false, 0, 0, 0, 0},
      {"console_hilite", K::Falloff, 0, false, 0, 0, 0, 0},
      {"Metal_Chrome", K::Aniso, 0, false, 0, 0, 0, 0},
      {"Tvbox", K::Aniso, 0, false, 0, 0, 0, 0},
      {"AudioCD", K::Aniso, 0, false, 0, 0, 0, 0},
      {"PanelBacking_01", K::Backing, 0, false, 0, 0, 0, 0},
      {"PanelBacking_02", K::Backing, 0, false, 0, 0, 0, 0},
      {"PanelBacking_03", K::Backing, 0, false, 0, 0, 0, 0},
      {"PanelBacking_04", K::Backing, 0, false, 0, 0, 0, 0},
      {"NameBacking", K::Backing, 0, false, 0, 0, 0, 0},
      {"ModeBacking", K::Backing, 0, false, 0, 0, 0, 0},
      {"SavedGameBacking", K::Backing, 0, false, 0, 0, 0, 0},
      {"MemManMetaBacking", K::Backing, 0, false, 0, 0, 0, 0},
      {"DarkenBacking", K::Backing, 10, false, 0, 0, 0, 0},
      {"TextBacking", K::Backing, 6, false, 0, 0, 0, 0},
      {"MetaBacking", K::Backing, 6, false, 0, 0, 0, 0},
      {"DarkenBackingDark", K::Backing, 6, false, 0, 0, 0, 0},
      {"GameHilite", K::Modulate, 2, false, 0, 0, 0, 0},
      {"equalizer", K::Mask, 32, false, 0, 0, 0, 0},
      {"MainMenuOrb", K::Mask, 16, false, 0, 0, 0, 0},
      {"PanelBacking", K::Modulate, 2, false, 0, 0, 0, 0},
      {"EggGlowPulse", K::GlowPulse, 0, false, 0, 0, 0, 0},
      {"Key", K::Key, 0, false, 0, 0, 0, 0},
      {"BrightKey", K::Key, 0, false, 1, 0, 0, 0},
      {"KeyText", K::Key, 0, false, 0, 1, 0, 0},
      {"ReflectSurface", K::Reflect, 0, false, 0, 0, 0, 0},
      {"Material #10822", K::FreeSpace, 0, false, 0, 0, 0, 0},
      {"TitleIcon", K::Icon, 0, false, 128, 0, 0, 0},
      {"TitleSoundtrackIcon", K::Icon, 0, false, 128, 0, 1, 0},
      {"SavedGameIcon", K::Icon, 0, false, 64, 1, 0, 0},
      {"SoundtrackIcon", K::Icon, 0, false, 64, 1, 1, 0},
      {"SelectedIcon", K::Icon, 0, false, 128, 0, 0, 1},
      {"TitleMenuIcon", K::Icon, 0, false, 128, 0, 0, 1},
      {"OrangeNavType", K::Solid, 0, true, 249, 152, 25, 178},
      {"XboxLiveGameTitleOrbIcon", K::Solid, 0, true, 249, 152, 25, 255},
      {"MemoryHeaderHilite", K::Falloff, 0, true, 0xF0C7E800, 0x82617200, 0, 0},
      {"grill grey", K::Falloff, 0, true, 0x00202020, 0xFF404040, 0, 0},
      {"LiveChrome", K::Solid, 0, true, 157, 109, 194, 255},
      {"grey", K::Falloff, 0, true, 0x00475345, 0xFF566452, 0, 0},
      {"dark green panels", K::Solid, 0, true, 9, 41, 0, 255},
      {"dark green panels falloff", K::Falloff, 0, true, 0x00000000, 0xFF052305, 0, 0},
      {"footer", K::Solid, 0, true, 157, 109, 194, 255},
      {"live header", K::Solid, 0, true, 4, 20, 0, 255},
      {"orangeEggGlow", K::Solid, 0, true, 254, 255, 188, 255},
      {"MotdIcon", K::Solid, 0, true, 255, 255, 255, 255},
      {"highlight", K::Solid, 0, true, 157, 109, 194, 255},
      {"button", K::Solid, 0, true, 157, 109, 194, 255},
      {"white", K::Solid, 0, true, 255, 255, 255, 255},
      {"solid green 1", K::Solid, 0, true, 17, 255, 34, 255},
      {"solid green2", K::Solid, 0, true, 18, 193, 10, 255},
      {"solid green 3", K::Solid, 0, true, 10, 117, 28, 255},
      {"solid green 4", K::Solid, 0, true, 18, 55, 0, 255},
      {"Black", K::Solid, 0, true, 0, 0, 0, 255},
  };
  // Together with the count check below, this makes adding a recipe to the registry or removing
  // one fail here until the table is updated.
  ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 133u);
  ASSERT_EQ(g_nMatInfoCount, 133);
  // These equal ColorA to ColorD of the skin above.
  const CustomColor a{5, 6, 7, 8}, b{9, 10, 11, 12}, c{13, 14, 15, 16}, d{17, 18, 19, 20};
  auto same = [](const CustomColor& x, const CustomColor& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
  };
  // Default ColorA and ColorB packed as ARGB: 5, 6, 7, 8 gives 0x08050607, and 9, 10, 11, 12 gives
  // 0x0C090A0B.
  const D3DCOLOR sideA = 0x08050607, frontB = 0x0C090A0B;
  for (const Row& row : rows) {
    // Names the recipe in every failure inside this iteration, including those in the lambdas.
    SCOPED_TRACE(row.name);
    CMatInfo* p = LookupMatInfo(row.name);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->m_szName, row.name);
    EXPECT_EQ(p->m_dwFlags, row.flags);
    // The exact class, then its colours: solid kinds the built-in colour or "Color" of default,
    // falloff kinds the built-in side and front or "ColorA" and "ColorB" of default.
    const uint32_t rgba[4] = {row.fixed ? row.v0 : 1, row.fixed ? row.v1 : 2, row.fixed ? row.v2 : 3,
                              row.fixed ? row.v3 : 4};
    // Fixed falloff rows give the packed side and front colours directly in v0 and v1.
    const D3DCOLOR side = row.fixed ? row.v0 : sideA, front = row.fixed ? row.v1 : frontB;
    // `tag` names the class (a null pointer of it).
    auto solid = [&](auto* tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      // An ASSERT inside a lambda returns only from the lambda. On a mismatch the cast and the
      // colour checks are skipped, and the test is still marked failed.
      ASSERT_EQ(typeid(*p), typeid(T));
      const T* s = static_cast<const T*>(p);
      EXPECT_EQ(s->m_r, rgba[0]);
      EXPECT_EQ(s->m_g, rgba[1]);
      EXPECT_EQ(s->m_b, rgba[2]);
      EXPECT_EQ(s->m_a, rgba[3]);
    };
    // Like solid, but it checks the packed side and front colours and the shader effect number the
    // class selects.
    auto falloff = [&](auto* tag, int effect) {
      using T = std::remove_pointer_t<decltype(tag)>;
      ASSERT_EQ(typeid(*p), typeid(T));
      const T* s = static_cast<const T*>(p);
      EXPECT_EQ(s->m_colorSide, side);
      EXPECT_EQ(s->m_colorFront, front);
      EXPECT_EQ(s->m_nShaderEffect, effect);
    };
    switch (row.kind) {
      // Plain recipes must be exactly the base class, with no colours to check.
      case K::Plain: EXPECT_EQ(typeid(*p), typeid(CMatInfo)); break;
      case K::Solid: solid(static_cast<CSolidMatInfo*>(nullptr)); break;
      case K::Backing: solid(static_cast<CBackingMatInfo*>(nullptr)); break;
      case K::Modulate: solid(static_cast<CModulateTextureMatInfo*>(nullptr)); break;
      case K::Mask: EXPECT_EQ(typeid(*p), typeid(CMaskTextureMatInfo)); break;
      case K::FreeSpace: EXPECT_EQ(typeid(*p), typeid(CFreeSpaceMatInfo)); break;
      // The reflect recipe has shader effect 4 and no skin colours.
      case K::Reflect:
        ASSERT_EQ(typeid(*p), typeid(CReflectMatInfo));
        EXPECT_EQ(static_cast<CReflectMatInfo*>(p)->m_nShaderEffect, 4);
        break;
      // Icons are square: both width and height must equal v0, which is 128 or 64.
      case K::Icon: {
        ASSERT_EQ(typeid(*p), typeid(CIconMatInfo));
        auto* s = static_cast<CIconMatInfo*>(p);
        EXPECT_EQ(s->m_width, row.v0);
        EXPECT_EQ(s->m_height, row.v0);
        EXPECT_EQ(s->m_bFadeIn, row.v1 != 0);
        EXPECT_EQ(s->m_binXIP, row.v2 != 0);
        EXPECT_EQ(s->m_bSelImg, row.v3 != 0);
        break;
      }
      // The effect numbers expected are 1 for falloff, 3 for falloff texture and inner wall, and 2
      // for aniso.
      case K::Falloff: falloff(static_cast<CFalloffMatInfo*>(nullptr), 1); break;
      case K::FalloffTex: falloff(static_cast<CFalloffTexInfo*>(nullptr), 3); break;
      case K::Aniso: falloff(static_cast<CAnisoMatInfo*>(nullptr), 2); break;
      case K::InnerWall: falloff(static_cast<CInnerWallMatInfo*>(nullptr), 3); break;
      // Only the side and Color1 are checked here; the fade's changing front is covered by the
      // glow fade test.
      case K::GlowFade: {
        ASSERT_EQ(typeid(*p), typeid(CEggGlowFadeMatInfo));
        auto* s = static_cast<CEggGlowFadeMatInfo*>(p);
        EXPECT_EQ(s->m_colorSide, sideA);
        EXPECT_TRUE(same(s->Color1, b));
        break;
      }
      // The pulse keeps its two skin colours unpacked; its packed colours stay 0 until Setup first
      // runs.
      case K::GlowPulse: {
        ASSERT_EQ(typeid(*p), typeid(CEggGlowPulseMatInfo));
        auto* s = static_cast<CEggGlowPulseMatInfo*>(p);
        EXPECT_TRUE(same(s->Color1, a));
        EXPECT_TRUE(same(s->Color2, b));
        EXPECT_EQ(s->m_colorSide, 0u) << "0 until the first setup";
        EXPECT_EQ(s->m_colorFront, 0u);
        break;
      }
      case K::Key: {
        ASSERT_EQ(typeid(*p), typeid(CKeyMatInfo));
        auto* s = static_cast<CKeyMatInfo*>(p);
        EXPECT_EQ(s->m_bBright, row.v0 != 0);
        EXPECT_EQ(s->m_bText, row.v1 != 0);
        EXPECT_TRUE(same(s->Color1, a) && same(s->Color2, b) && same(s->Color3, c) && same(s->Color4, d))
            << "no Keyboard section: ColorA to ColorD of default";
        break;
      }
    }
  }
}

// ---- Recipes on a device -----------------------------------------------------------------------

namespace {

// Each test runs on a shared 16 by 16 device.
class RecipeTest : public qortest::SharedDeviceTest<16, 16> {
 protected:
  // Resets the globals the recipes read: the clock, the effect alpha, the mesh being drawn and the
  // edge antialias override.
  void SetUp() override {
    SharedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    g_now = 0;
    g_nEffectAlpha = 1.0f;
    g_pRenderMeshNode = nullptr;
    g_bEdgeAntialiasOverride = 0;
  }
  void TearDown() override {
    support::ResetEngine();
    g_pRenderMeshNode = nullptr;
    g_nEffectAlpha = 1.0f;
    g_now = 0;
    SharedDeviceTest::TearDown();
  }
  // The device the recipes write to.
  IDirect3DDevice8* dev() { return g_pD3DDev; }
  // A fresh, known device state.
  void Baseline() {
    // The baseline values are chosen so that any recipe change is visible: a red factor, disabled
    // stages, no textures and the box vertex format.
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
  // The device fields compared by the "changed nothing" checks. The bound textures are added as
  // pointer values.
  std::vector<DWORD> s = {d->m_cullMode,     d->m_texFactor,      d->m_tss0ColorOp, d->m_tss0AlphaOp,
                          d->m_tss1ColorOp,  d->m_tss1AlphaOp,    d->m_fvf,         d->m_effectShaderActive,
                          d->m_zWriteEnable, d->m_alphaBlendEnable};
  s.push_back(static_cast<DWORD>(reinterpret_cast<uintptr_t>(d->m_textures[0])));
  s.push_back(static_cast<DWORD>(reinterpret_cast<uintptr_t>(d->m_textures[1])));
  // The falloff constants are copied bitwise into DWORDs, so the comparison is exact on their
  // bits.
  for (float f : d->m_falloffFront) {
    DWORD bits;
    std::memcpy(&bits, &f, 4);
    s.push_back(bits);
  }
  return s;
}

}  // namespace

// With no mesh node set and no material node, the passthrough recipe and these falloff-style
// recipes must leave every field in the snapshot unchanged.
TEST_F(RecipeTest, PassthroughAndMeshlessFalloffRecipesChangeNothing) {
  Registry registry(kSkin);
  const char* names[] = {"MetaInfo_Text", "FlatSurfaces", "Wireframe", "InnerWall_01", "Metal_Chrome",
                         "ReflectSurface", "FlatSurfaces2sided"};
  for (const char* name : names) {
    // The device is reset before each recipe, so one recipe's changes cannot mask another's.
    Baseline();
    const std::vector<DWORD> before = Snapshot(dev());
    LookupMatInfo(name)->Setup(nullptr);
    EXPECT_EQ(Snapshot(dev()), before) << name;
  }
}

// What each recipe kind leaves on the device when it runs on a mesh, as the recipe table gives it:
// stage 0 and 1 operations and arguments (K: not touched), the texture factor, culling, the
// textures it binds, whether the falloff effect is selected and the falloff colours.
TEST_F(RecipeTest, EachRecipeKindSetsItsStagesFactorCullingAndColoursOnAMesh) {
  Registry registry(kSkin);
  // A world matrix stack is created for this test and released at its end.
  ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
  // A mesh node holding a position-and-normal mesh, marked as owning it and not dirty. It is made
  // the mesh being drawn for each Setup call.
  CMeshNode* meshNode = static_cast<CMeshNode*>(CMeshNode::CreateNode());
  CMesh* mesh = new CMesh;
  mesh->m_fvf = D3DFVF_XYZ | D3DFVF_NORMAL;
  meshNode->m_pMesh = mesh;
  meshNode->m_bOwnMesh = true;
  meshNode->m_bDirty = false;
  // A material node passed to each recipe's Setup.
  CMaxMaterial* maxMat = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());

  // Every stage field is preset to 99, so a field the recipe never writes still reads 99
  // afterwards.
  constexpr DWORD K = 99;           // a value no recipe sets
  // Rows that expect this factor mean the recipe left the texture factor alone.
  constexpr DWORD kFactor = 0x12345678;
  // The falloff constants are preset to -7, so rows without colours can prove the recipe wrote
  // none.
  constexpr float kUnset = -7.0f;
  struct Stage {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  };
  // Each mask maps, through the lambda below, to the generated mask texture expected on a stage.
  // kNone expects no texture.
  enum Mask { kNone, kRadial, kEdge, kEdgeMain, kAV };
  struct Colours {
    bool set;
    float side[4], front[4];  // 0..255 per channel, alphas before the effect alpha
  };
  struct Row {
    const char* name;
    double now;
    Stage s0, s1;
    DWORD factor, cull;
    Mask tex0, tex1;
    bool effect;
    Colours colours;
  };
  // A stage the recipe must not touch.
  const Stage kUntouched{K, K, K, K, K, K};
  const Colours kNoColours{false, {}, {}};
  // Falloff recipes: stage 0 disabled, the colours through the effect.
  const Stage kFalloff0{1, K, K, 1, K, K};
  // Falloff texture recipes: diffuse times texture on stage 0, stage 1 disabled.
  const Stage kFalloffTex0{4, 0, 2, 4, 0, 2}, kFalloffTex1{1, K, K, 1, K, K};
  // kFlat is the FlatSurfaces section of kSkin; kDefaultAB is default ColorA as side and ColorB as
  // front.
  const Colours kFlat{true, {100, 110, 120, 130}, {200, 210, 220, 230}};
  const Colours kDefaultAB{true, {5, 6, 7, 8}, {9, 10, 11, 12}};
  // 0x04010203 is default Color (1, 2, 3, 4) packed as ARGB. Cull 3 is D3DCULL_CCW and 1 is
  // D3DCULL_NONE. In the stages, op 1 is disable, 2 select arg 1 and 4 modulate; arg 0 is diffuse,
  // 2 texture and 3 texture factor.
  const Row rows[] = {
      {"MetaInfo_Text", 0, kUntouched, kUntouched, kFactor, 3, kNone, kNone, false, kNoColours},
      {"NavType", 0, {2, 3, K, 4, 0, 3}, kUntouched, 0x04010203, 3, kNone, kNone, false, kNoColours},
      {"PanelBacking_01", 0, {2, 3, K, 4, 2, 3}, kUntouched, 0x04010203, 3, kNone, kNone, false, kNoColours},
      {"TextBacking", 0, {2, 3, K, 4, 2, 3}, kUntouched, 0x04010203, 1, kRadial, kNone, false, kNoColours},
      {"DarkenBacking", 0, {2, 3, K, 4, 2, 3}, kUntouched, 0x04010203, 1, kEdge, kNone, false, kNoColours},
      {"equalizer", 0, kUntouched, {12, 1, 2, 4, 1, 2}, 0xFF000000, 3, kNone, kAV, false, kNoColours},
      {"MainMenuOrb", 0, kUntouched, {12, 1, 2, 4, 1, 2}, 0xFF000000, 3, kNone, kEdgeMain, false, kNoColours},
      // The pulse starts at full strength: alpha 4 x 1.
      {"GameHilite", 0, {2, 2, K, 2, 3, K}, kUntouched, 0x04010203, 1, kNone, kNone, false, kNoColours},
      {"Material #10822", 0, {2, 2, K, 4, 2, 3}, {1, K, K, K, K, K}, 0x46FFFFFF, 3, kNone, kNone, false,
       kNoColours},
      {"ReflectSurface", 0, {4, 2, 0, 3, K, 0}, kUntouched, kFactor, 3, kNone, kNone, true,
       {true, {229, 229, 229, 0}, {229, 229, 229, 255}}},
      {"FlatSurfaces", 0, kFalloff0, kUntouched, kFactor, 3, kNone, kNone, true, kFlat},
      {"FlatSurfaces2sided", 0, kFalloff0, kUntouched, kFactor, 1, kNone, kNone, true, kDefaultAB},
      {"grey", 0, kFalloff0, kUntouched, kFactor, 3, kNone, kNone, true,
       {true, {0x47, 0x53, 0x45, 0}, {0x56, 0x64, 0x52, 0xFF}}},
      {"Tvbox", 0, kFalloff0, kUntouched, kFactor, 3, kNone, kNone, true, kDefaultAB},
      {"Wireframe", 0, kFalloffTex0, kFalloffTex1, kFactor, 3, kNone, kNone, true, kDefaultAB},
      {"InnerWall_01", 0, kFalloffTex0, kFalloffTex1, kFactor, 1, kNone, kNone, true, kDefaultAB},
      // Phase from clock 2: at clock 1, |sin(pi x -1 / 2)| = 1 gives the front alpha 64.
      {"EggGlowPulse", 1, kFalloff0, kUntouched, kFactor, 3, kNone, kNone, true,
       {true, {5, 6, 7, 8}, {9, 10, 11, 64}}},
      // "param" 0: the fade's front alpha is 0.
      {"EggGlow", 0, kFalloff0, kUntouched, kFactor, 3, kNone, kNone, true, {true, {5, 6, 7, 8}, {9, 10, 11, 0}}},
      // A key that is not the active one: side Color2 (21, 22, 23, 24) with alpha - 3; front Color3
      // (31, 32, 33, 34) reduced, where g - 33 = -1 stays 0 (the key is dark, not yellow).
      {"Key", 0, kFalloff0, kUntouched, kFactor, 3, kNone, kNone, true,
       {true, {21, 22, 23, 21}, {26, 0, 33, 15}}},
      // Key text: its factor-colour states, then the falloff replaces the two operations.
      {"KeyText", 0, {1, 3, K, 1, 0, 3}, kUntouched, 0xB2292A2B, 3, kNone, kNone, true,
       {true, {21, 22, 23, 21}, {26, 0, 33, 15}}},
  };
  // Turns a mask tag into the texture the matching getter returns.
  auto mask = [](Mask m) -> IDirect3DTexture8* {
    switch (m) {
      case kRadial: return GetRadialAlphaMask();
      case kEdge: return GetRadialEdgeAlphaMask();
      case kEdgeMain: return GetRadialEdgeAlphaMainMask();
      case kAV: return GetRadialAVAlphaMask();
      default: return nullptr;
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IDirect3DDevice8* d = dev();
    // Writing the fields directly bypasses the device calls, so only what the recipe itself sets
    // replaces the sentinel.
    d->m_tss0ColorOp = d->m_tss0ColorArg1 = d->m_tss0ColorArg2 = K;
    d->m_tss0AlphaOp = d->m_tss0AlphaArg1 = d->m_tss0AlphaArg2 = K;
    d->m_tss1ColorOp = d->m_tss1ColorArg1 = d->m_tss1ColorArg2 = K;
    d->m_tss1AlphaOp = d->m_tss1AlphaArg1 = d->m_tss1AlphaArg2 = K;
    d->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    // The vertex format starts as the mesh's own, which effect rows check again afterwards.
    d->SetVertexShader(mesh->m_fvf);
    for (int i = 0; i < 4; ++i) d->m_falloffFront[i] = d->m_falloffDelta[i] = kUnset;
    g_now = row.now;
    // The mesh is made current only around Setup and cleared after, so no later row or test draws
    // against it by accident.
    g_pRenderMeshNode = meshNode;
    LookupMatInfo(row.name)->Setup(maxMat);
    g_pRenderMeshNode = nullptr;

    const Stage s0{d->m_tss0ColorOp, d->m_tss0ColorArg1, d->m_tss0ColorArg2,
                   d->m_tss0AlphaOp, d->m_tss0AlphaArg1, d->m_tss0AlphaArg2};
    const Stage s1{d->m_tss1ColorOp, d->m_tss1ColorArg1, d->m_tss1ColorArg2,
                   d->m_tss1AlphaOp, d->m_tss1AlphaArg1, d->m_tss1AlphaArg2};
    // The failure message's field index follows Stage's declaration order: colorOp, colorArg1,
    // colorArg2, alphaOp, alphaArg1, alphaArg2.
    const DWORD* got0 = &s0.colorOp;
    const DWORD* want0 = &row.s0.colorOp;
    const DWORD* got1 = &s1.colorOp;
    const DWORD* want1 = &row.s1.colorOp;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(got0[i], want0[i]) << "stage 0, field " << i;
      EXPECT_EQ(got1[i], want1[i]) << "stage 1, field " << i;
    }
    EXPECT_EQ(d->m_texFactor, row.factor);
    EXPECT_EQ(d->m_cullMode, row.cull);
    EXPECT_EQ(d->m_textures[0], mask(row.tex0));
    EXPECT_EQ(d->m_textures[1], mask(row.tex1));
    EXPECT_EQ(d->m_effectShaderActive, row.effect);
    if (row.effect) {
      EXPECT_EQ(d->m_fvf, mesh->m_fvf) << "the effect runs on the mesh's format";
    }
    // Without colours, the constants must still hold -7. With colours, each channel is checked as
    // a fraction of 255. For example, the FlatSurfaces red side is 100/255, and its delta is (200
    // - 100)/255.
    for (int i = 0; i < 4; ++i) {
      if (!row.colours.set) {
        EXPECT_EQ(d->m_falloffFront[i], kUnset);
        continue;
      }
      // Constant 15 is the side colour, 16 front minus side.
      EXPECT_NEAR(d->m_falloffFront[i], row.colours.side[i] / 255, 1e-6f) << "side " << i;
      EXPECT_NEAR(d->m_falloffDelta[i], (row.colours.front[i] - row.colours.side[i]) / 255, 1e-6f)
          << "front - side " << i;
    }
  }
  // The stack is reset to null after release, so later tests never see a released stack.
  maxMat->Release();
  meshNode->Release();
  g_worldStack->Release();
  g_worldStack = nullptr;
}

// The constructors take a name, r, g, b, a and flags. A solid recipe selects the texture factor as
// colour, scales its alpha by the effect alpha and keeps counter-clockwise culling.
TEST_F(RecipeTest, SolidAndBackingRecipesSetTheFactorTheMaskAndTheCulling) {
  CSolidMatInfo solid("test solid", 10, 20, 30, 200, 0);
  g_nEffectAlpha = 0.5f;
  Baseline();
  solid.Setup(nullptr);
  // The red, green and blue bytes are 10, 20 and 30, which are 0x0A, 0x14 and 0x1E; the alpha is
  // 100, which is 0x64.
  EXPECT_EQ(dev()->m_texFactor, 0x640A141Eu);  // alpha 200 x 0.5
  EXPECT_EQ(dev()->m_tss0ColorOp, D3DTOP_SELECTARG1);
  EXPECT_EQ(dev()->m_tss0ColorArg1, D3DTA_TFACTOR);
  EXPECT_EQ(dev()->m_tss0AlphaArg1, D3DTA_DIFFUSE);
  EXPECT_EQ(dev()->m_cullMode, D3DCULL_CCW);
  // The effect alpha is restored so the backing checks run at full strength.
  g_nEffectAlpha = 1.0f;

  // Flags 6 and 10 match TextBacking and DarkenBacking in the table. They bind the radial and edge
  // masks and turn culling off; flag 0 binds nothing.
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
  // A texture already bound stays bound when the backing has no mask flag, and the alpha then
  // comes from that texture.
  IDirect3DTexture8* appearanceTexture = GetRadialAVAlphaMask();
  dev()->SetTexture(0, appearanceTexture);
  plain.Setup(nullptr);
  EXPECT_EQ(dev()->m_textures[0], appearanceTexture);  // no mask flag: the appearance's texture stays
  EXPECT_EQ(dev()->m_cullMode, D3DCULL_CCW);
  EXPECT_EQ(dev()->m_tss0AlphaArg1, D3DTA_TEXTURE);
  // Registration: the test recipes went to the end of the table.
  EXPECT_EQ(g_rgMatInfo[g_nMatInfoCount - 1], &plain);
  // The four recipes built here are dropped from the count, so the table is back to 133 entries
  // before these objects are destroyed at scope end.
  g_nMatInfoCount -= 4;
}

TEST_F(RecipeTest, MasksFallRadiallyAsTheirFactorMaxAndScaleSay) {
  const int kSide = 256;
  // The buffer is filled with 0xAB, so a pixel the generator skipped would show.
  std::vector<BYTE> pixels(kSide * kSide * 4, 0xAB);
  // Alpha is byte 3 of each 4-byte pixel. rgb ORs bytes 0 and 1, so it is 0 only when both are 0.
  auto alpha = [&](int x, int y) { return pixels[(y * kSide + x) * 4 + 3]; };
  auto rgb = [&](int x, int y) { return pixels[(y * kSide + x) * 4] | pixels[(y * kSide + x) * 4 + 1]; };

  // Pitch is 256 × 4 bytes, then width and height, then the factor, max and scale named in the
  // test title.
  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 1, 1, 1);  // radial
  EXPECT_EQ(alpha(128, 128), 255);
  EXPECT_EQ(alpha(192, 128), 127);  // d = 0.5: trunc(255 x 0.5)
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(rgb(128, 128), 0);

  // A scale of 0.6875 of 256 gives 176 pixels, so the centre is at 88 and everything from column
  // or row 176 outward is transparent.
  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 1, 1, 0.6875f);  // AV: 176 across
  EXPECT_EQ(alpha(88, 88), 255);
  for (int i = 0; i < kSide; ++i) {
    EXPECT_EQ(alpha(176, i), 0);
    EXPECT_EQ(alpha(i, 176), 0);
    EXPECT_EQ(alpha(255, i), 0);
  }

  // The plateau here is max 0.8 of 255, which is 204. A point 117 pixels from the centre is d =
  // 117/128 ≈ 0.914, still on the plateau; 125 pixels out has fallen below it.
  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 10, 0.8f, 1);  // edge
  EXPECT_EQ(alpha(128, 128), 204);
  EXPECT_EQ(alpha(128 + 117, 128), 204);  // d = 0.914
  EXPECT_LT(alpha(128 + 125, 128), 204);
  // With factor 3, 85 pixels out (d ≈ 0.664) is still full; 90 pixels out is lower.
  GenerateRadialAlphaMask(pixels.data(), kSide * 4, kSide, kSide, 3, 1, 1);  // edge-main
  EXPECT_EQ(alpha(128 + 85, 128), 255);  // d = 0.664
  EXPECT_LT(alpha(128 + 90, 128), 255);
}

TEST_F(RecipeTest, GlowFadeRunsOneAndAQuarterSecondsFromParamOne) {
  Registry registry(kSkin);
  auto* fade = Recipe<CEggGlowFadeMatInfo>("EggGlow");
  CMaxMaterial* node = static_cast<CMaxMaterial*>(CMaxMaterial::CreateNode());
  // Property 2 of the material node is its param, written as a 4-byte float.
  const float one = 1.0f;
  node->SetProperty(&CMaxMaterial::m_rgprd[2], &one, 4);
  EXPECT_EQ(node->m_param, 1.0);
  g_now = 10.0;
  // Because param was 1, the first Setup starts the fade. param then holds the start time, 10, and
  // the front is full alpha over default ColorB's 9, 10, 11.
  fade->Setup(node);
  EXPECT_EQ(node->m_param, 10.0);
  EXPECT_EQ(fade->m_colorFront >> 24, 255u);
  EXPECT_EQ(fade->m_colorFront & 0xFFFFFF, 0x090A0Bu);
  // 0.625 s is half of the 1.25 s fade, so the alpha is 255 × 0.5 = 127.5, expected as 127.
  g_now = 10.625;
  fade->Setup(node);
  EXPECT_EQ(fade->m_colorFront >> 24, 127u);
  // At 1.25 s the fade ends: alpha 0, and param is reset to 0.
  g_now = 11.25;
  fade->Setup(node);
  EXPECT_EQ(fade->m_colorFront >> 24, 0u);
  EXPECT_EQ(node->m_param, 0.0);
  EXPECT_EQ(node->m_paramProperty, 0.0f);  // scripts read the fade's end
  // After the end, further frames keep alpha 0.
  g_now = 12;
  fade->Setup(node);
  EXPECT_EQ(fade->m_colorFront >> 24, 0u);
  node->Release();
}

TEST_F(RecipeTest, ModulatePulseRestartsOnlyAtFullStrengthAndKeysFollowTheKeyboard) {
  Registry registry(kSkin);
  auto* hilite = Recipe<CModulateTextureMatInfo>("GameHilite");  // colour 1, 2, 3, alpha 4 from default
  // An alpha of 200 makes the pulse fractions easy to read.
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
  // Under a partial effect alpha, another node does not restart the pulse: 150 × 0.5 = 75.
  hilite->Setup(b);  // another node, but fading: the phase is kept
  EXPECT_EQ(dev()->m_texFactor >> 24, 75u);
  g_nEffectAlpha = 1.0f;
  // At full effect alpha the new node restarts the pulse from the current time, back to 200.
  hilite->Setup(b);  // full strength: restarts
  EXPECT_EQ(dev()->m_texFactor >> 24, 200u);
  a->Release();
  b->Release();

  auto* keyText = Recipe<CKeyMatInfo>("KeyText");
  // On the active key, the text factor is black with alpha 192 scaled by the effect alpha: 192 ×
  // 0.5 = 96.
  g_bActiveKey = true;
  g_nEffectAlpha = 0.5f;
  keyText->Setup(nullptr);
  EXPECT_EQ(dev()->m_texFactor, 96u << 24);  // black, alpha 192 x 0.5
  EXPECT_EQ(keyText->m_colorFront, 0x000B0C0Du);  // alpha 14 - 65 held at 0
  g_bActiveKey = false;
  g_nEffectAlpha = 1.0f;
  // On an inactive key, the factor is alpha 178 over Keyboard ColorD's 41, 42, 43, packed as
  // 0x292A2B. The side is ColorB with 3 taken off its alpha.
  keyText->Setup(nullptr);
  EXPECT_EQ(dev()->m_texFactor, 178u << 24 | 0x292A2Bu);
  EXPECT_EQ(keyText->m_colorSide, (24u - 3u) << 24 | 0x151617u);
  EXPECT_EQ(keyText->m_colorFront, (34u - 19u) << 24 | (31u - 5u) << 16 | 0u << 8 | 33u);  // green 32 - 33 held at 0
}

TEST_F(RecipeTest, AnIconStillLoadingIsInvisibleButBindsTheEdgeMask) {
  Registry registry(kSkin);
  // The path names a file that does not exist, so the icon stays in the loading state.
  g_szCurTitleImage = "Q:\\nowhere\\icon.xbx";
  Baseline();
  LookupMatInfo("TitleSoundtrackIcon")->Setup(nullptr);
  // A zero factor makes the icon invisible, but stage 1 still adds through the edge mask.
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
  // Property 1 of the material node is its name, passed as a pointer to the text with the text's
  // length.
  auto setName = [](CMaxMaterial* node, const char* name) {
    const char* value = name;
    node->SetProperty(&CMaxMaterial::m_rgprd[1], &value, static_cast<int>(std::strlen(name)));
  };
  setName(tube, "Tubes");
  setName(flat, "FlatSurfaces");
  setName(unknown, "flatsurfaces");
  // Drawing a "Tubes" material sets the edge antialias override and records the name on the device
  // for debugging.
  tube->Render();
  EXPECT_EQ(g_bEdgeAntialiasOverride, 1);
  EXPECT_STREQ(dev()->m_dbgMatName, "Tubes");
  flat->Render();
  EXPECT_EQ(g_bEdgeAntialiasOverride, 0);
  // Once resolved, the recipe is cached on the node.
  EXPECT_EQ(flat->m_pMatInfo, LookupMatInfo("FlatSurfaces"));

  // A new name drops the cached recipe.
  setName(flat, "Tube");
  EXPECT_EQ(flat->m_pMatInfo, nullptr);
  // "Tube" turns the override on as well.
  flat->Render();
  EXPECT_EQ(g_bEdgeAntialiasOverride, 1);

  // Captures error output for the checks below.
  diag::Capture capture;
  Baseline();
  const std::vector<DWORD> before = Snapshot(dev());
  // Each draw of an unknown name traces its own line; repeated draws are not deduplicated.
  unknown->Render();
  unknown->Render();
  EXPECT_EQ(capture.error(),
            "[MaxMaterial] Referencing undefined MaxMaterial 'flatsurfaces'\n"
            "[MaxMaterial] Referencing undefined MaxMaterial 'flatsurfaces'\n");
  // An unknown material changes nothing in the device snapshot.
  EXPECT_EQ(Snapshot(dev()), before);
  EXPECT_EQ(g_bEdgeAntialiasOverride, 1);  // kept from the last found material
  tube->Release();
  flat->Release();
  unknown->Release();
}
