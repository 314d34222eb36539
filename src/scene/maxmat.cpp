// The material registry (the named recipes, coloured from the skin) and the MaxMaterial node.
#include "scene/maxmat.h"

#include "base/debug.h"
#include "base/engine_links.h"
#include "content/settingsfile.h"
#include "render/corvane.h"
#include "render/device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// ---- The recipe table -------------------------------------------------------------------------

enum class Kind : uint8_t {
  // Each kind selects one CMatInfo class in CreateRecipe and Recolour. Passthrough builds the base
  // class itself, whose Setup only acts on its flags.
  Passthrough,  // CMatInfo
  Solid,
  Backing,
  Modulate,
  Mask,
  FreeSpace,
  Reflect,
  Icon,
  Falloff,
  FalloffTex,
  Aniso,
  InnerWall,
  GlowFade,
  GlowPulse,
  Key,
};

// Where a row's colours come from.
enum class Source : uint8_t { None, Skin, Fixed };

// One row of kRecipes. Only the fields its kind reads are filled and the rest stay zero, which
// keeps the table at one line per recipe through the helpers below.
struct RecipeRow {
  const char* name;
  Kind kind;
  DWORD flags;
  Source source;
  uint8_t r, g, b, a;      // fixed colour of a solid recipe
  D3DCOLOR side, front;    // fixed colours of a falloff recipe
  // Used as both width and height when CreateRecipe builds the icon.
  uint16_t iconSize;       // icons: width and height
  bool fadeIn, inXIP, selectedImage;
  bool bright, text;       // keys
};

// Skin rows take their colours from the skin section named after the row: "Color" for solid kinds,
// "ColorA" and "ColorB" for falloff and glow kinds. They are read in CreateRecipe and read again
// by Material_Reload.
constexpr RecipeRow Skin(const char* name, Kind kind, DWORD flags = 0) {
  return {name, kind, flags, Source::Skin, 0, 0, 0, 0, 0, 0, 0, false, false, false, false, false};
}
// Source::None: nothing is read from the skin, so any colour the kind takes is zero.
constexpr RecipeRow Plain(const char* name, Kind kind, DWORD flags = 0) {
  return {name, kind, flags, Source::None, 0, 0, 0, 0, 0, 0, 0, false, false, false, false, false};
}
// Fixed rows keep their built-in colour for the whole run, because Material_Reload skips every row
// whose source is not Skin.
constexpr RecipeRow Solid(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {name, Kind::Solid, 0, Source::Fixed, r, g, b, a, 0, 0, 0, false, false, false, false, false};
}
// Side and front are already packed ARGB values and go to the recipe unchanged.
constexpr RecipeRow Falloff(const char* name, D3DCOLOR side, D3DCOLOR front) {
  return {name, Kind::Falloff, 0, Source::Fixed, 0, 0, 0, 0, side, front, 0, false, false, false, false, false};
}
// Icons take no colour; the three flags go straight to the CIconMatInfo constructor.
constexpr RecipeRow Icon(const char* name, uint16_t size, bool fadeIn, bool inXIP, bool selectedImage) {
  return {name, Kind::Icon, 0, Source::None, 0, 0, 0, 0, 0, 0, size, fadeIn, inXIP, selectedImage, false, false};
}
// Keys are Skin rows, but their colours come from the shared "Keyboard" section, not from a
// section named after the row.
constexpr RecipeRow Key(const char* name, bool bright, bool text) {
  return {name, Kind::Key, 0, Source::Skin, 0, 0, 0, 0, 0, 0, 0, false, false, false, bright, text};
}

// The 133 recipes in construction order. The three keys share the section "Keyboard".
constexpr RecipeRow kRecipes[] = {
    Skin("InnerWall_01", Kind::InnerWall),
    Skin("InnerWall_02", Kind::Falloff, MATINFO_TWOSIDED),
    Plain("MetaInfo_Text", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("NamePanel_Text", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("GameNameText_01", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("GameNameText_02", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("GameNameText_03", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("GameIcon_01", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("GameIcon_03", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("Material #132", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Plain("u2 info", Kind::Passthrough, MATINFO_PASSTHROUGH),
    Skin("Material #1334", Kind::Solid),
    Skin("XBOXgreendark", Kind::Solid),
    Skin("XBOXgreen", Kind::Solid),
    Skin("XBoxGreen2", Kind::Solid),
    Skin("GameHilite33", Kind::Solid),
    Skin("Nothing", Kind::Solid),
    Skin("NavType", Kind::Solid),
    Skin("RedType", Kind::Solid),
    Skin("XBoxGreen", Kind::Solid),
    Skin("Type", Kind::Solid),
    Skin("Typesdsafsda", Kind::Solid),
    Skin("Material #133", Kind::Solid),
    Skin("Material #1335", Kind::Solid),
    Skin("Material #133511", Kind::Solid),
    Skin("Material #1336", Kind::Solid),
    Skin("HilightedType", Kind::Solid),
    Skin("XBoxGreenq", Kind::Solid),
    Skin("Black80", Kind::Solid),
    Skin("CellEgg/Partsw", Kind::Solid),
    Skin("CellEgg/Partsz", Kind::Solid),
    Skin("Material #108", Kind::Solid),
    Skin("ItemsType", Kind::Solid),
    Skin("GameHiliteMemory", Kind::Solid),
    Skin("red", Kind::Solid),
    Skin("FlatSurfaces", Kind::Falloff),
    Skin("FlatSurfacesSelected", Kind::Falloff),
    Skin("FlatSurfacesMemory", Kind::Falloff),
    Skin("DarkSurfaces", Kind::Falloff),
    Skin("DarkSurfaces2", Kind::Falloff),
    Skin("FlatSurfaces2sided", Kind::Falloff, MATINFO_TWOSIDED),
    Skin("DetailLegSkin_Inner", Kind::Falloff),
    Skin("Screen", Kind::Falloff, MATINFO_TWOSIDED),
    Skin("Spout", Kind::Falloff),
    Skin("NavType34", Kind::Falloff),
    Skin("MetaFlatSurfaces", Kind::Falloff),
    Skin("SC_SavedGame_Row01", Kind::Falloff),
    Skin("HK_SavedGame_Row01", Kind::Falloff),
    Skin("SavedEgg_Selected", Kind::Falloff),
    Skin("FlatUnselected", Kind::Falloff),
    Skin("Mem_InnerWall_Outer", Kind::Falloff),
    Skin("SavedGameEgg", Kind::Falloff),
    Skin("GameMenuEgg", Kind::Falloff),
    Skin("Shell", Kind::Falloff),
    Skin("Material #133sdsfdsf", Kind::Falloff),
    Skin("IconParts", Kind::Falloff, MATINFO_TWOSIDED),
    Skin("IconParts1", Kind::Falloff),
    Skin("MU1Pod_HL", Kind::Falloff),
    Skin("MU1Pod", Kind::Falloff),
    Skin("GamePodb", Kind::Falloff),
    Skin("GamePod", Kind::Falloff),
    Skin("JwlSrfc01/InfoPnls", Kind::Falloff),
    Skin("MenuCell", Kind::Falloff),
    Skin("Wireframe", Kind::FalloffTex),
    Skin("Tubes", Kind::Falloff, MATINFO_TWOSIDED),
    Skin("JewelSurface02/PodMesh", Kind::Falloff),
    Skin("TubesFade", Kind::Falloff, MATINFO_TWOSIDED),
    Skin("TubesQ", Kind::Falloff),
    Skin("EmptyMU", Kind::Falloff),
    Skin("Tube", Kind::Falloff),
    Skin("MemoryHeader", Kind::Falloff, MATINFO_TWOSIDED),
    Skin("EggGlow", Kind::GlowFade),
    Skin("ButtonGlow", Kind::Falloff),
    Skin("gradient", Kind::Falloff),
    Skin("CellWallStructure", Kind::Falloff),
    Skin("FlatSrfc/PodParts", Kind::Falloff),
    Skin("Cell_Light", Kind::Falloff),
    Skin("Cell_Light/LegSkin", Kind::Falloff),
    Skin("CellEgg/Parts", Kind::Falloff),
    Skin("GameEgg", Kind::Falloff),
    Skin("FlatSurfaces2sided3", Kind::Falloff),
    Skin("console_hilite", Kind::Falloff),
    Skin("Metal_Chrome", Kind::Aniso),
    Skin("Tvbox", Kind::Aniso),
    Skin("AudioCD", Kind::Aniso),
    Skin("PanelBacking_01", Kind::Backing),
    Skin("PanelBacking_02", Kind::Backing),
    Skin("PanelBacking_03", Kind::Backing),
    Skin("PanelBacking_04", Kind::Backing),
    Skin("NameBacking", Kind::Backing),
    Skin("ModeBacking", Kind::Backing),
    Skin("SavedGameBacking", Kind::Backing),
    Skin("MemManMetaBacking", Kind::Backing),
    Skin("DarkenBacking", Kind::Backing, MATINFO_TWOSIDED | MATINFO_MASK_EDGE),
    Skin("TextBacking", Kind::Backing, MATINFO_TWOSIDED | MATINFO_MASK_RADIAL),
    Skin("MetaBacking", Kind::Backing, MATINFO_TWOSIDED | MATINFO_MASK_RADIAL),
    Skin("DarkenBackingDark", Kind::Backing, MATINFO_TWOSIDED | MATINFO_MASK_RADIAL),
    Skin("GameHilite", Kind::Modulate, MATINFO_TWOSIDED),
    Plain("equalizer", Kind::Mask, MATINFO_MASK_AV),
    Plain("MainMenuOrb", Kind::Mask, MATINFO_MASK_EDGEMAIN),
    Skin("PanelBacking", Kind::Modulate, MATINFO_TWOSIDED),
    Skin("EggGlowPulse", Kind::GlowPulse),
    Key("Key", false, false),
    Key("BrightKey", true, false),
    Key("KeyText", false, true),
    Plain("ReflectSurface", Kind::Reflect),
    Plain("Material #10822", Kind::FreeSpace),
    Icon("TitleIcon", 128, false, false, false),
    Icon("TitleSoundtrackIcon", 128, false, true, false),
    Icon("SavedGameIcon", 64, true, false, false),
    Icon("SoundtrackIcon", 64, true, true, false),
    Icon("SelectedIcon", 128, false, false, true),
    Icon("TitleMenuIcon", 128, false, false, true),
    Solid("OrangeNavType", 249, 152, 25, 178),
    Solid("XboxLiveGameTitleOrbIcon", 249, 152, 25, 255),
    Falloff("MemoryHeaderHilite", 0xF0C7E800, 0x82617200),
    Falloff("grill grey", 0x00202020, 0xFF404040),
    Solid("LiveChrome", 157, 109, 194, 255),
    Falloff("grey", 0x00475345, 0xFF566452),
    Solid("dark green panels", 9, 41, 0, 255),
    Falloff("dark green panels falloff", 0x00000000, 0xFF052305),
    Solid("footer", 157, 109, 194, 255),
    Solid("live header", 4, 20, 0, 255),
    Solid("orangeEggGlow", 254, 255, 188, 255),
    Solid("MotdIcon", 255, 255, 255, 255),
    Solid("highlight", 157, 109, 194, 255),
    Solid("button", 157, 109, 194, 255),
    Solid("white", 255, 255, 255, 255),
    Solid("solid green 1", 17, 255, 34, 255),
    Solid("solid green2", 18, 193, 10, 255),
    Solid("solid green 3", 10, 117, 28, 255),
    Solid("solid green 4", 18, 55, 0, 255),
    Solid("Black", 0, 0, 0, 255),
};
// Every row registers one recipe in g_rgMatInfo, so the row count must stay within
// MATINFO_TABLE_SIZE; this number must change with the table.
static_assert(sizeof(kRecipes) / sizeof(kRecipes[0]) == 133, "the registry holds 133 recipes");

constexpr const char* kKeyboardSection = "Keyboard";
// Materials that keep edge antialiasing on large meshes.
constexpr const char* kTubeNames[] = {"Tubes", "TubesFade", "TubesQ", "Tube"};

// Kinds that read one "Color" key into the r, g, b, a fields.
bool IsSolidKind(Kind k) { return k == Kind::Solid || k == Kind::Backing || k == Kind::Modulate; }
// Kinds that pack "ColorA" into the side colour and "ColorB" into the front colour.
bool IsFalloffKind(Kind k) {
  return k == Kind::Falloff || k == Kind::FalloffTex || k == Kind::Aniso || k == Kind::InnerWall;
}

// One skin colour value; empty text when there is no skin or no such key (a missing section
// falls back to "default").
CustomColor ReadSkinColor(const char* section, const char* key) {
  // The buffer starts empty and is emptied again when the lookup fails. Without skin settings it
  // stays empty, and GetRGBAValues turns empty text into an all-zero colour.
  char value[260] = "";
  if (g_pSkinSettings && !g_pSkinSettings->GetValue(section, key, value, sizeof(value))) value[0] = 0;
  CustomColor color;
  GetRGBAValues(value, &color);
  return color;
}

// ColorA..ColorD of the "Keyboard" section. They are read once per build or reload and handed to
// all three key recipes.
struct KeyboardColors {
  CustomColor c[4];
};
KeyboardColors ReadKeyboardColors() {
  static const char* const kKeys[4] = {"ColorA", "ColorB", "ColorC", "ColorD"};
  KeyboardColors k;
  for (int i = 0; i < 4; ++i) k.c[i] = ReadSkinColor(kKeyboardSection, kKeys[i]);
  return k;
}

// Builds one recipe from a row. Its constructor registers it in g_rgMatInfo, so callers need not
// keep the returned pointer. Only the skin keys the kind uses are read.
CMatInfo* CreateRecipe(const RecipeRow& row, const KeyboardColors& keys) {
  const bool skin = row.source == Source::Skin;
  CustomColor color = skin && IsSolidKind(row.kind) ? ReadSkinColor(row.name, "Color") : CustomColor();
  CustomColor colorA, colorB;
  // GlowFade and GlowPulse are not falloff kinds for IsFalloffKind, but they still need both
  // colours, so they are named here.
  if (skin && (IsFalloffKind(row.kind) || row.kind == Kind::GlowFade || row.kind == Kind::GlowPulse)) {
    colorA = ReadSkinColor(row.name, "ColorA");
    colorB = ReadSkinColor(row.name, "ColorB");
  }
  // Fixed rows overwrite the zero or skin colour with the row's own bytes.
  if (row.source == Source::Fixed) {
    color.r = row.r, color.g = row.g, color.b = row.b, color.a = row.a;
  }
  // For rows that are not Fixed, side and front come from the parsed colours. These are zero for
  // Plain rows and for skin rows of solid kinds. Example: ColorA "255,128,0,255" packs to
  // 0xFFFF8000.
  const D3DCOLOR side = row.source == Source::Fixed ? row.side : PackCustomColor(colorA);
  const D3DCOLOR front = row.source == Source::Fixed ? row.front : PackCustomColor(colorB);
  // Truncates rather than clamps: a skin value of 300 becomes 44, and -1 becomes 255.
  auto u8 = [](int v) { return static_cast<uint8_t>(v); };
  switch (row.kind) {
    case Kind::Passthrough: return new CMatInfo(row.name, row.flags);
    case Kind::Solid: return new CSolidMatInfo(row.name, u8(color.r), u8(color.g), u8(color.b), u8(color.a), row.flags);
    case Kind::Backing:
      return new CBackingMatInfo(row.name, u8(color.r), u8(color.g), u8(color.b), u8(color.a), row.flags);
    case Kind::Modulate:
      return new CModulateTextureMatInfo(row.name, u8(color.r), u8(color.g), u8(color.b), u8(color.a), row.flags);
    case Kind::Mask: return new CMaskTextureMatInfo(row.name, row.flags);
    case Kind::FreeSpace: return new CFreeSpaceMatInfo(row.name);
    case Kind::Reflect: return new CReflectMatInfo(row.name);
    case Kind::Icon:
      return new CIconMatInfo(row.name, row.iconSize, row.iconSize, row.fadeIn, row.inXIP, row.selectedImage);
    case Kind::Falloff: return new CFalloffMatInfo(row.name, side, front, row.flags);
    case Kind::FalloffTex: return new CFalloffTexInfo(row.name, side, front, row.flags);
    case Kind::Aniso: return new CAnisoMatInfo(row.name, side, front, row.flags);
    case Kind::InnerWall: return new CInnerWallMatInfo(row.name, side, front, row.flags);
    // The fade recipe takes the side packed but the front as the unpacked CustomColor, as Recolour
    // does.
    case Kind::GlowFade: return new CEggGlowFadeMatInfo(row.name, side, colorB, row.flags);
    // Only the two raw colours are passed; this row's flags are not handed on.
    case Kind::GlowPulse: return new CEggGlowPulseMatInfo(row.name, colorA, colorB);
    case Kind::Key:
      return new CKeyMatInfo(row.name, row.bright, row.text, keys.c[0], keys.c[1], keys.c[2], keys.c[3]);
  }
  // Reached only for a kind value outside the enum.
  return nullptr;
}

// The solid, backing and modulate kinds keep their colour in the same four fields.
template <class Recipe>
void SetRgba(Recipe* p, const CustomColor& c) {
  p->m_r = static_cast<uint8_t>(c.r);
  p->m_g = static_cast<uint8_t>(c.g);
  p->m_b = static_cast<uint8_t>(c.b);
  p->m_a = static_cast<uint8_t>(c.a);
}

void Recolour(CMatInfo* pInfo, const RecipeRow& row, const KeyboardColors& keys) {
  switch (row.kind) {
    case Kind::Solid: SetRgba(static_cast<CSolidMatInfo*>(pInfo), ReadSkinColor(row.name, "Color")); break;
    case Kind::Backing: SetRgba(static_cast<CBackingMatInfo*>(pInfo), ReadSkinColor(row.name, "Color")); break;
    case Kind::Modulate:
      SetRgba(static_cast<CModulateTextureMatInfo*>(pInfo), ReadSkinColor(row.name, "Color"));
      break;
    case Kind::Falloff:
    case Kind::FalloffTex:
    case Kind::Aniso:
    // InnerWall derives from CFalloffTexInfo, so the final else covers both FalloffTex and
    // InnerWall.
    case Kind::InnerWall: {
      const D3DCOLOR side = PackCustomColor(ReadSkinColor(row.name, "ColorA"));
      const D3DCOLOR front = PackCustomColor(ReadSkinColor(row.name, "ColorB"));
      if (row.kind == Kind::Falloff) {
        auto* p = static_cast<CFalloffMatInfo*>(pInfo);
        p->m_colorSide = side, p->m_colorFront = front;
      } else if (row.kind == Kind::Aniso) {
        auto* p = static_cast<CAnisoMatInfo*>(pInfo);
        p->m_colorSide = side, p->m_colorFront = front;
      } else {
        auto* p = static_cast<CFalloffTexInfo*>(pInfo);
        p->m_colorSide = side, p->m_colorFront = front;
      }
      break;
    }
    // Keeps the same split as CreateRecipe: the side is packed from ColorA and the front is stored
    // raw from ColorB.
    case Kind::GlowFade: {
      auto* p = static_cast<CEggGlowFadeMatInfo*>(pInfo);
      p->m_colorSide = PackCustomColor(ReadSkinColor(row.name, "ColorA"));
      p->Color1 = ReadSkinColor(row.name, "ColorB");
      break;
    }
    case Kind::GlowPulse: {
      auto* p = static_cast<CEggGlowPulseMatInfo*>(pInfo);
      p->Color1 = ReadSkinColor(row.name, "ColorA");
      p->Color2 = ReadSkinColor(row.name, "ColorB");
      break;
    }
    case Kind::Key: {
      auto* p = static_cast<CKeyMatInfo*>(pInfo);
      p->Color1 = keys.c[0], p->Color2 = keys.c[1], p->Color3 = keys.c[2], p->Color4 = keys.c[3];
      break;
    }
    // Passthrough, Mask, FreeSpace, Reflect and Icon hold no skin colour.
    default:
      break;
  }
}

// Case-sensitive strcmp order; "XBOXgreen" and "XBoxGreen" are distinct entries. LookupMatInfo
// must search with this same order.
bool NameLess(const CMatInfo* a, const CMatInfo* b) { return std::strcmp(a->m_szName, b->m_szName) < 0; }

}  // namespace

// Parses "r,g,b,a" as decimal integers into a colour reset to zero. Parsing stops at the first
// malformed field and later fields stay zero. "10, 20" gives r=10, g=20, b=a=0. "10 ,20" gives
// only r=10, because the space before the comma ends the parse.
void GetRGBAValues(const char* szText, CustomColor* pColor) {
  *pColor = CustomColor();
  int* fields[4] = {&pColor->r, &pColor->g, &pColor->b, &pColor->a};
  // Null text is parsed as empty text, which yields all zeros.
  const char* p = szText ? szText : "";
  for (int i = 0; i < 4; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    // One leading sign is allowed: "-5" stores -5. A sign with no digit after it ends the parse.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return;
    long value = 0;
    // Each digit run is capped at 99999 so long cannot overflow: "1234567" stores 99999.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) value = std::min(value * 10 + (*p - '0'), 99999L);
    *fields[i] = static_cast<int>(negative ? -value : value);
    // No comma is needed after the fourth number, and any trailing text is ignored.
    if (i < 3) {
      if (*p != ',') return;  // the comma follows the number directly
      ++p;
    }
  }
}

// The first call builds every recipe and sorts the registry. Later calls, or any call with
// bReloadSkinXBX set, go only to Material_Reload.
void Material_Init(bool bReloadSkinXBX) {
  if (bReloadSkinXBX || g_nMatInfoCount > 0) {
    // The registry is built once; a second start-up only re-colours it.
    Material_Reload();
    return;
  }
  // Read once before the loop, so all three key recipes get the same four colours.
  const KeyboardColors keys = ReadKeyboardColors();
  for (const RecipeRow& row : kRecipes) CreateRecipe(row, keys);
  // Rows are in construction order, not name order. LookupMatInfo binary-searches, so it needs
  // this sort before any lookup.
  std::sort(g_rgMatInfo, g_rgMatInfo + g_nMatInfoCount, NameLess);
}

// Without skin settings it returns at once. Current colours are kept, instead of being zeroed by
// ReadSkinColor's empty fallback.
void Material_Reload() {
  if (!g_pSkinSettings) return;
  const KeyboardColors keys = ReadKeyboardColors();
  for (const RecipeRow& row : kRecipes) {
    // Fixed and None rows have nothing to re-read.
    if (row.source != Source::Skin) continue;
    if (CMatInfo* pInfo = LookupMatInfo(row.name)) Recolour(pInfo, row, keys);
  }
}

// Binary search over the sorted registry. A null name, or no exact case-sensitive match, gives
// nullptr.
CMatInfo* LookupMatInfo(const char* szName) {
  if (!szName) return nullptr;
  CMatInfo** begin = g_rgMatInfo;
  CMatInfo** end = g_rgMatInfo + g_nMatInfoCount;
  CMatInfo** it = std::lower_bound(begin, end, szName,
                                   [](const CMatInfo* p, const char* name) { return std::strcmp(p->m_szName, name) < 0; });
  // lower_bound returns the first name not less than the key, which may be a longer name.
  // Searching "Tub" lands on "Tube", and the strcmp check rejects it.
  return it != end && std::strcmp((*it)->m_szName, szName) == 0 ? *it : nullptr;
}

// Deletes each registered recipe and empties the count, so the next Material_Init builds the
// registry from scratch.
void Material_Reset() {
  for (int i = 0; i < g_nMatInfoCount; ++i) delete g_rgMatInfo[i];
  g_nMatInfoCount = 0;
}

// ---- MaxMaterial --------------------------------------------------------------------------------

const PRD CMaxMaterial::m_rgprd[] = {
    PRD_HEADER(CMaterial::m_rgprd, "MaxMaterial"),
    PRD_ENTRY(CMaxMaterial, m_name, pt_string, "name"),
    PRD_ENTRY(CMaxMaterial, m_paramProperty, pt_number, "param"),
    PRD_END,
};

// Registers the node type under "MaxMaterial", deriving from CMaterial with the property table
// above.
CNodeClass CMaxMaterial::classCMaxMaterial("MaxMaterial", sizeof(CMaxMaterial), &CMaxMaterial::CreateNode,
                                           &CMaterial::classCMaterial, CMaxMaterial::m_rgprd);

CObject* CMaxMaterial::CreateNode() { return new CMaxMaterial; }

// The node owns m_name as an array.
CMaxMaterial::~CMaxMaterial() { delete[] m_name; }

// Index 0 of m_rgprd is the header, so 1 is "name" and 2 is "param". A new name drops the cached
// recipe, and a new param is copied into m_param before the base class sees the property.
bool CMaxMaterial::OnSetProperty(const PRD* pprd, const void* pvValue) {
  if (pprd == &m_rgprd[1]) m_pMatInfo = nullptr;  // "name": looked up again at the next draw
  if (pprd == &m_rgprd[2]) m_param = *static_cast<const float*>(pvValue);
  return CMaterial::OnSetProperty(pprd, pvValue);
}

// Keeps the XTIME value and the float property in step, so both hold the same parameter.
void CMaxMaterial::SetParam(XTIME param) {
  m_param = param;
  m_paramProperty = static_cast<float>(param);
}

// Finds the recipe by name on first draw and caches it until "name" changes.
void CMaxMaterial::Render() {
  if (!m_pMatInfo && m_name) m_pMatInfo = LookupMatInfo(m_name);
  // With an unknown name, no device state is touched. The lookup and the trace repeat on every
  // draw, because nothing is cached.
  if (!m_pMatInfo) {
    Trace("\x01" "[MaxMaterial] Referencing undefined MaxMaterial '%s'\n", m_name ? m_name : "");
    return;
  }
  CorvaneSetRenderState(D3DRS_EDGEANTIALIAS, 0);
  CorvaneSetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
  // The override is cleared for each material, then set only on an exact, case-sensitive match
  // with one of the tube names.
  g_bEdgeAntialiasOverride = 0;
  for (const char* tube : kTubeNames)
    if (std::strcmp(m_name, tube) == 0) g_bEdgeAntialiasOverride = 1;
  // The recipe's own copy of the name lives for the run; the node's may not.
  if (g_pD3DDev) g_pD3DDev->m_dbgMatName = m_pMatInfo->m_szName;
  // Runs last, so the recipe starts from the antialiasing state set above.
  m_pMatInfo->Setup(this);
}
