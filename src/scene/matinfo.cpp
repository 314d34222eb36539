// The material recipes: how each named look sets the device up while a shape draws.
#include "scene/matinfo.h"

#include "base/debug.h"
#include "render/corvane.h"
#include "render/falloff.h"
#include "render/texture.h"
#include "render/texture_cache.h"
#include "scene/maxmat.h"
#include "scene/mesh.h"
#include "scene/shape.h"
#include "scene/text_handover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Each recipe's constructor appends it here, in construction order; g_nMatInfoCount counts the
// filled slots, up to MATINFO_TABLE_SIZE.
CMatInfo* g_rgMatInfo[MATINFO_TABLE_SIZE];
int g_nMatInfoCount = 0;

// The images the icon recipes draw: the current one for recipes without m_bSelImg, the selected
// one for those with it. Null leaves the icon invisible, and ResetMatInfoState clears both.
const char* g_szCurTitleImage = nullptr;
const char* g_szSelTitleImage = nullptr;

namespace {

constexpr float kPi = 3.14159265358979f;
// Every generated mask is this many texels on each side, whatever its scale.
constexpr int kMaskSize = 256;

// Shared by the modulate and glow-pulse recipes: drawing one restarts the other's phase
// whenever the material node changes.
XTIME g_pulseStartTime = 0;
// Only compared by address to detect a change of material node; it is never dereferenced here.
CMaxMaterial* g_pLastPulseMaxMat = nullptr;

// The four generated masks, each made on first request and kept until ResetMatInfoState releases
// it.
struct MaskTextures {
  IDirect3DTexture8* radial = nullptr;
  IDirect3DTexture8* av = nullptr;
  IDirect3DTexture8* edge = nullptr;
  IDirect3DTexture8* edgeMain = nullptr;
};
MaskTextures s_masks;

// `name` is what the draw records call the mask, which comes from no file.
IDirect3DTexture8* MakeMask(IDirect3DTexture8*& slot, const char* name, float factor, float max, float scale) {
  // An existing mask is returned as it is; the slot is filled only after a texture was created, so
  // a failed creation is tried again on the next request.
  if (slot) return slot;
  int width = kMaskSize, height = kMaskSize;
  IDirect3DTexture8* pTexture = CreateTexture(width, height, D3DFMT_A8R8G8B8);
  CORVANE_ASSERT(pTexture != NULL);
  if (!pTexture) return nullptr;
  std::snprintf(pTexture->m_srcName, sizeof(pTexture->m_srcName), "%s", name);
  D3DLOCKED_RECT rect = {};
  const HRESULT hr = pTexture->LockRect(0, &rect, nullptr, 0);
  CORVANE_ASSERT_HR(hr);
  // Texels are written only when the lock succeeded and returned a pointer.
  if (SUCCEEDED(hr) && rect.pBits)
    GenerateRadialAlphaMask(static_cast<BYTE*>(rect.pBits), rect.Pitch, width, height, factor, max, scale);
  CORVANE_ASSERT_HR(pTexture->UnlockRect(0));
  slot = pTexture;
  return slot;
}

// The mask the flags name: the first of radial, edge, edge-main, AV that is set; null for none.
bool MaskForFlags(DWORD flags, IDirect3DTexture8** ppMask) {
  // The order sets the priority: with both RADIAL and EDGE set, the radial mask is chosen. On
  // false, *ppMask is left as it was and callers bind no mask.
  if (flags & MATINFO_MASK_RADIAL) *ppMask = GetRadialAlphaMask();
  else if (flags & MATINFO_MASK_EDGE) *ppMask = GetRadialEdgeAlphaMask();
  else if (flags & MATINFO_MASK_EDGEMAIN) *ppMask = GetRadialEdgeAlphaMainMask();
  else if (flags & MATINFO_MASK_AV) *ppMask = GetRadialAVAlphaMask();
  else return false;
  return true;
}

// Thin wrappers that keep the recipe bodies short.
void Stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) { CorvaneSetTextureStageState(stage, type, value); }
void State(D3DRENDERSTATETYPE state, DWORD value) { CorvaneSetRenderState(state, value); }

// Stage 0 draws the texture factor's colour with the diffuse alpha times the factor's (solid
// recipes and key texts).
void SetFactorColourStates() {
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Stage(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Stage(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  Stage(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
}

// Stage 1 multiplies the alpha by the mask texture's and adds its colour, on the first texture
// coordinates (mask recipes and icons).
void SetMaskStage1States() {
  Stage(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Stage(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  Stage(1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  Stage(1, D3DTSS_COLOROP, D3DTOP_ADD);
  Stage(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  Stage(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  Stage(1, D3DTSS_TEXCOORDINDEX, 0);
}

// The colour goes into the low 24 bits with a zero alpha byte, so callers OR in an alpha shifted
// by 24; for example, Rgb(255, 128, 0) is 0xFF8000.
DWORD Rgb(int r, int g, int b) {
  return static_cast<DWORD>(r) << 16 | static_cast<DWORD>(g) << 8 | static_cast<DWORD>(b);
}
DWORD Rgb(const CustomColor& c) { return Rgb(c.r, c.g, c.b); }

void SetFalloffColours(D3DCOLOR side, D3DCOLOR front) { SetFalloffShaderValues(D3DXCOLOR(side), D3DXCOLOR(front)); }

// The start of every recipe that needs a mesh: false (nothing changed) without one; otherwise
// the vertex shader becomes the effect for the mesh's format, stage 0's V address set first
// when asked.
bool SelectEffectShader(int nEffect, bool bWrapVFirst) {
  // Without a mesh node, recipes built on this return before anything else, the base Setup
  // included, so the cull mode is not touched either.
  if (!g_pRenderMeshNode) return false;
  if (bWrapVFirst) Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  CorvaneSetVertexShader(GetEffectShader(nEffect, g_pRenderMeshNode->GetFVF()));
  return true;
}

// sin(pi t / 2) for the time since the pulse started; |s| repeats every 2 s.
float PulseSine() {
  // t = 1 s gives sin(pi/2) = 1 and t = 2 s gives 0, so |s| peaks at odd seconds and is 0 at even
  // ones.
  const float t = static_cast<float>(CorvaneGetNow() - g_pulseStartTime);
  return std::sin(kPi * t / 2);
}

}  // namespace

// Packed in ARGB order, with alpha in the top byte.
D3DCOLOR PackCustomColor(const CustomColor& c) {
  return static_cast<DWORD>(c.a) << 24 | static_cast<DWORD>(c.r) << 16 | static_cast<DWORD>(c.g) << 8 |
         static_cast<DWORD>(c.b);
}

// x scaled by the current g_nEffectAlpha, cut to one byte so callers can shift it into the alpha
// position.
DWORD EffectAlphaByte(float x) {
  return ScaledColorBits(x, g_nEffectAlpha) & 0xFF;
}

// The falloff region is rw by rh texels in the top-left corner, centred at (hw, hh); every texel
// outside it is 0. Inside, d is the distance from the centre over the half size, capped at 1, and
// alpha is (1 - d) times factor, capped at max. For the edge mask (factor 10, max 0.8), alpha is a
// flat 0.8 up to d = 0.92 and falls to 0 only in the outer rim; at d = 0.95 it is 0.5.
void GenerateRadialAlphaMask(BYTE* pixels, int pitch, int width, int height, float factor, float max, float scale) {
  const int rw = static_cast<int>(static_cast<float>(width) * scale);
  const int rh = static_cast<int>(static_cast<float>(height) * scale);
  const int hw = rw / 2, hh = rh / 2;
  for (int y = 0; y < height; ++y) {
    // Rows advance by pitch, which may exceed width times 4.
    BYTE* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      DWORD pixel = 0;
      if (y < rh && x < rw) {
        const float dx = static_cast<float>(x - hw) / static_cast<float>(hw);
        const float dy = static_cast<float>(y - hh) / static_cast<float>(hh);
        const float d = std::min(std::max(std::sqrt(dx * dx + dy * dy), 0.0f), 1.0f);
        const float a = std::min(std::max((1 - d) * factor, 0.0f), max);
        pixel = ColorChannelByte(a) << 24;
      }
      // memcpy writes each texel's four bytes into the row.
      std::memcpy(row + 4 * x, &pixel, 4);
    }
  }
}

IDirect3DTexture8* GetRadialAlphaMask() { return MakeMask(s_masks.radial, "radial alpha mask", 1, 1, 1); }
// With scale 0.6875, rw = rh = 176 and hw = hh = 88, so only the top-left 176 by 176 block has any
// alpha.
IDirect3DTexture8* GetRadialAVAlphaMask() { return MakeMask(s_masks.av, "radial AV alpha mask", 1, 1, 0.6875f); }
IDirect3DTexture8* GetRadialEdgeAlphaMask() { return MakeMask(s_masks.edge, "radial edge alpha mask", 10, 0.8f, 1); }
IDirect3DTexture8* GetRadialEdgeAlphaMainMask() { return MakeMask(s_masks.edgeMain, "radial edge alpha main mask", 3, 1, 1); }

// Releasing the masks makes the next request rebuild them; the pulse, key and title state go back
// to their start values.
void ResetMatInfoState() {
  for (IDirect3DTexture8** slot : {&s_masks.radial, &s_masks.av, &s_masks.edge, &s_masks.edgeMain}) {
    if (*slot) (*slot)->Release();
    *slot = nullptr;
  }
  g_pulseStartTime = 0;
  g_pLastPulseMaxMat = nullptr;
  g_bActiveKey = false;
  g_szCurTitleImage = nullptr;
  g_szSelTitleImage = nullptr;
}

// ---- Base ---------------------------------------------------------------------------------------

CMatInfo::CMatInfo(const char* szName, DWORD dwFlags) : m_szName(szName), m_dwFlags(dwFlags) {
  // A full table keeps its recipes; the extra one works but cannot be looked up.
  CORVANE_ASSERT(g_nMatInfoCount < MATINFO_TABLE_SIZE);
  if (g_nMatInfoCount < MATINFO_TABLE_SIZE) g_rgMatInfo[g_nMatInfoCount++] = this;
}

// The base step adds nothing unless flagged. PASSTHROUGH skips everything, and TWOSIDED turns
// culling off. Any other recipe leaves the cull mode as the last draw set it. Subclasses call it
// last.
void CMatInfo::Setup(CMaxMaterial*) {
  if (m_dwFlags & MATINFO_PASSTHROUGH) return;
  if (m_dwFlags & MATINFO_TWOSIDED) State(D3DRS_CULLMODE, D3DCULL_NONE);
}

// ---- Solid, backing, mask, modulate -------------------------------------------------------------

CSolidMatInfo::CSolidMatInfo(const char* szName, uint8_t r, uint8_t g, uint8_t b, uint8_t a, DWORD dwFlags)
    : CMatInfo(szName, dwFlags), m_r(r), m_g(g), m_b(b), m_a(a) {}

// The colour comes only from the factor, ignoring texture and vertex colour; the factor's alpha is
// m_a scaled by the effect alpha.
void CSolidMatInfo::Setup(CMaxMaterial* pMaxMat) {
  SetFactorColourStates();
  State(D3DRS_TEXTUREFACTOR, EffectAlphaByte(m_a) << 24 | Rgb(m_r, m_g, m_b));
  State(D3DRS_EDGEANTIALIAS, 1);
  State(D3DRS_MULTISAMPLEANTIALIAS, 0);
  CMatInfo::Setup(pMaxMat);
}

CBackingMatInfo::CBackingMatInfo(const char* szName, uint8_t r, uint8_t g, uint8_t b, uint8_t a, DWORD dwFlags)
    : CMatInfo(szName, dwFlags), m_r(r), m_g(g), m_b(b), m_a(a) {}

// With a mask flag, the mask goes into stage 0. Alpha is the texture's alpha times the factor's,
// colour is the factor's. Without a mask flag, stage 0 keeps whatever texture was bound before.
void CBackingMatInfo::Setup(CMaxMaterial* pMaxMat) {
  IDirect3DTexture8* pMask = nullptr;
  if (MaskForFlags(m_dwFlags, &pMask)) CorvaneSetTexture(0, pMask);
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  Stage(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Stage(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  State(D3DRS_TEXTUREFACTOR, EffectAlphaByte(m_a) << 24 | Rgb(m_r, m_g, m_b));
  CMatInfo::Setup(pMaxMat);
}

CMaskTextureMatInfo::CMaskTextureMatInfo(const char* szName, DWORD dwFlags) : CMatInfo(szName, dwFlags) {}

// Stage 0 is left as it stands apart from its V address. Stage 1 multiplies by the mask's alpha on
// the first coordinate set. Stage 2 keeps the colour and multiplies the alpha by the factor's,
// which is 255 scaled by the effect alpha.
void CMaskTextureMatInfo::Setup(CMaxMaterial* pMaxMat) {
  IDirect3DTexture8* pMask = nullptr;
  if (MaskForFlags(m_dwFlags, &pMask)) CorvaneSetTexture(1, pMask);
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  SetMaskStage1States();
  Stage(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Stage(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
  Stage(2, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  Stage(2, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Stage(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  Stage(2, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  State(D3DRS_TEXTUREFACTOR, EffectAlphaByte(255) << 24);
  CMatInfo::Setup(pMaxMat);
}

CModulateTextureMatInfo::CModulateTextureMatInfo(const char* szName, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                                                 DWORD dwFlags)
    : CMatInfo(szName, dwFlags), m_r(r), m_g(g), m_b(b), m_a(a) {}

// Colour comes from the texture, alpha from the factor alone; the texture's alpha is not used.
void CModulateTextureMatInfo::Setup(CMaxMaterial* pMaxMat) {
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  Stage(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  // The pulse restarts only at full strength, so a fading scene keeps its phase.
  if (pMaxMat != g_pLastPulseMaxMat && g_nEffectAlpha == 1.0f) {
    g_pLastPulseMaxMat = pMaxMat;
    g_pulseStartTime = CorvaneGetNow();
  }
  // k is 1 when the pulse starts and at every even second, and 0.75 at odd seconds; m_a = 200 thus
  // swings between 150 and 200 before effect scaling.
  const float k = 0.75f + (1 - std::fabs(PulseSine())) * 0.25f;
  State(D3DRS_TEXTUREFACTOR, EffectAlphaByte(static_cast<float>(m_a) * k) << 24 | Rgb(m_r, m_g, m_b));
  State(D3DRS_EDGEANTIALIAS, 1);
  State(D3DRS_MULTISAMPLEANTIALIAS, 0);
  CMatInfo::Setup(pMaxMat);
}

// ---- Free space, reflection, icons ----------------------------------------------------------------

CFreeSpaceMatInfo::CFreeSpaceMatInfo(const char* szName) : CMatInfo(szName, 0) {}

// Texture colour, with the texture's alpha times the factor's. The factor is white with alpha 70
// scaled by the effect. Stage 1 is off, and a texture matrix shifts V by the material's param. No
// base Setup follows, so no flags apply.
void CFreeSpaceMatInfo::Setup(CMaxMaterial* pMaxMat) {
  Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  Stage(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  State(D3DRS_TEXTUREFACTOR, EffectAlphaByte(70) << 24 | 0xFFFFFF);
  Stage(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  D3DXMATRIX transform;
  D3DXMatrixIdentity(&transform);
  const XTIME param = pMaxMat ? pMaxMat->m_param : 0;
  // param 0 gives bracket 1 and a V shift of 0.4, param 0.5 gives 0 and 0.1, param 1 gives -1 and
  // -0.2; without a material, param counts as 0.
  const float bracket = static_cast<float>((1 - param) * 2 - 1);
  transform._32 = 0.1f + bracket * 0.3f;
  CorvaneSetTransform(D3DTS_TEXTURE0, &transform);
  // Two texture coordinates go through the matrix (the value of D3DTTFF_COUNT2), and V is clamped
  // so the shifted texture does not repeat.
  Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, 2);
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
}

CReflectMatInfo::CReflectMatInfo(const char* szName) : CMatInfo(szName, 0) {}

// Fixed falloff colours whose side alpha is 0 and front alpha 0xFF; colour is texture times
// diffuse, alpha is diffuse alone.
void CReflectMatInfo::Setup(CMaxMaterial* pMaxMat) {
  if (!SelectEffectShader(m_nShaderEffect, false)) return;
  SetFalloffColours(0x00E5E5E5, 0xFFE5E5E5);
  SetReflectShaderFrameValues();
  Stage(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Stage(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  Stage(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  CMatInfo::Setup(pMaxMat);
}

CIconMatInfo::CIconMatInfo(const char* szName, unsigned width, unsigned height, bool bFadeIn, bool binXIP,
                           bool bSelImg)
    : CMatInfo(szName, 0), m_bFadeIn(bFadeIn), m_binXIP(binXIP), m_bSelImg(bSelImg), m_width(width),
      m_height(height) {}

void CIconMatInfo::Setup(CMaxMaterial*) {
  const char* szImage = nullptr;
  // The recipe's m_bSelImg picks which of the two title images it shows; a null name leaves
  // szImage null.
  if (g_szCurTitleImage && !m_bSelImg) szImage = g_szCurTitleImage;
  else if (g_szSelTitleImage && m_bSelImg) szImage = g_szSelTitleImage;

  IDirect3DTexture8* pTexture = nullptr;
  XTIME loadTime = 0;
  if (szImage) {
    // The two console logos always come from an archive, never through the background loader.
    const bool binXIP = m_binXIP || strcasecmp(szImage, "xboxlogo64.xbx") == 0 ||
                        strcasecmp(szImage, "xboxlogo128.xbx") == 0;
    pTexture = GetTexture(szImage, &loadTime, static_cast<int>(m_width), static_cast<int>(m_height), binXIP);
  }
  if (pTexture) {
    float alpha = 1;
    // The image fades in over 0.25 s from its load time; 0.1 s after loading, alpha is 0.4.
    if (m_bFadeIn) alpha = std::min(1.0f, static_cast<float>(CorvaneGetNow() - loadTime) / 0.25f);
    State(D3DRS_CULLMODE, D3DCULL_NONE);
    State(D3DRS_ZWRITEENABLE, 0);
    State(D3DRS_ALPHABLENDENABLE, 1);
    State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    CorvaneSetTexture(0, pTexture);
    Stage(0, D3DTSS_TEXCOORDINDEX, 0);
    Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Stage(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    // Here the effect alpha is multiplied into the fade before scaling, instead of going through
    // EffectAlphaByte.
    State(D3DRS_TEXTUREFACTOR, ScaledColorBits(g_nEffectAlpha * alpha) << 24);
  } else {
    // Still loading, or no image: nothing visible.
    Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Stage(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Stage(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    // Factor 0 under SELECTARG1 gives alpha 0, so the shape draws but shows nothing.
    State(D3DRS_TEXTUREFACTOR, 0);
  }
  // Both branches bind the edge mask in stage 1, so a drawn icon's alpha is also multiplied by the
  // mask's. This recipe never calls the base Setup.
  CorvaneSetTexture(1, GetRadialEdgeAlphaMask());
  SetMaskStage1States();
}

// ---- The falloff family -------------------------------------------------------------------------

CFalloffMatInfo::CFalloffMatInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags)
    : CMatInfo(szName, dwFlags), m_colorSide(colorSide), m_colorFront(colorFront) {}

// Both stage 0 operations are off, so the colour and alpha that reach the blend are the vertex
// shader's diffuse output, shaped by the side and front colours.
void CFalloffMatInfo::Setup(CMaxMaterial* pMaxMat) {
  if (!SelectEffectShader(m_nShaderEffect, true)) return;
  Stage(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  State(D3DRS_EDGEANTIALIAS, 1);
  State(D3DRS_MULTISAMPLEANTIALIAS, 0);
  SetFalloffColours(m_colorSide, m_colorFront);
  CMatInfo::Setup(pMaxMat);
}

CAnisoMatInfo::CAnisoMatInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags)
    : CMatInfo(szName, dwFlags), m_colorSide(colorSide), m_colorFront(colorFront) {}

// Same as the falloff recipe, without the antialias states.
void CAnisoMatInfo::Setup(CMaxMaterial* pMaxMat) {
  if (!SelectEffectShader(m_nShaderEffect, true)) return;
  Stage(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  SetFalloffColours(m_colorSide, m_colorFront);
  CMatInfo::Setup(pMaxMat);
}

CFalloffTexInfo::CFalloffTexInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags)
    : CMatInfo(szName, dwFlags), m_colorSide(colorSide), m_colorFront(colorFront) {}

// The shared part of the textured falloff recipes: diffuse times texture for both colour and
// alpha, with stage 1 off. False without a mesh, and callers then skip the base Setup.
bool CFalloffTexInfo::SetupFalloffTexture() {
  if (!SelectEffectShader(m_nShaderEffect, false)) return false;
  SetFalloffColours(m_colorSide, m_colorFront);
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  Stage(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  Stage(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Stage(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  Stage(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  Stage(0, D3DTSS_TEXCOORDINDEX, 0);
  Stage(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  Stage(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  return true;
}

void CFalloffTexInfo::Setup(CMaxMaterial* pMaxMat) {
  if (SetupFalloffTexture()) CMatInfo::Setup(pMaxMat);
}

CInnerWallMatInfo::CInnerWallMatInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags)
    : CFalloffTexInfo(szName, colorSide, colorFront, dwFlags) {}

// U wraps as well as V, and culling is turned off whatever the flags say.
void CInnerWallMatInfo::Setup(CMaxMaterial* pMaxMat) {
  if (!SetupFalloffTexture()) return;
  Stage(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
  Stage(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
  State(D3DRS_CULLMODE, D3DCULL_NONE);
  CMatInfo::Setup(pMaxMat);
}

CEggGlowPulseMatInfo::CEggGlowPulseMatInfo(const char* szName, const CustomColor& color1, const CustomColor& color2)
    : CFalloffMatInfo(szName, 0, 0, 0), Color1(color1), Color2(color2) {}

// Both colours are rewritten on every draw, before the falloff setup reads them.
void CEggGlowPulseMatInfo::Setup(CMaxMaterial* pMaxMat) {
  if (pMaxMat != g_pLastPulseMaxMat) {
    g_pLastPulseMaxMat = pMaxMat;
    g_pulseStartTime = 2.0;  // an absolute time, not the current one
  }
  const float s = PulseSine();
  m_colorSide = PackCustomColor(Color1);
  // The front alpha is 64 + (1 - |s|) * 128: 192 when s is 0, 64 when |s| is 1; its RGB is Color2.
  m_colorFront = static_cast<DWORD>(static_cast<int>(64 + (1 - std::fabs(s)) * 128)) << 24 | Rgb(Color2);
  CFalloffMatInfo::Setup(pMaxMat);
}

CEggGlowFadeMatInfo::CEggGlowFadeMatInfo(const char* szName, D3DCOLOR colorSide, const CustomColor& color1,
                                         DWORD dwFlags)
    : CFalloffMatInfo(szName, colorSide, PackCustomColor(color1), dwFlags), Color1(color1) {}

void CEggGlowFadeMatInfo::Setup(CMaxMaterial* pMaxMat) {
  float a = 0;
  if (pMaxMat) {
    // "param" 1 starts a fade now; the fade then runs on the start time it holds.
    if (pMaxMat->m_param == 1.0) {
      pMaxMat->SetParam(CorvaneGetNow());
      CORVANE_ASSERT(pMaxMat->m_param > 1.0f);
    }
    if (pMaxMat->m_param > 0) {
      // The fade lasts 1.25 s: 0.5 s after the start, t is 0.4 and a is 0.6. Once it is over,
      // param returns to 0 and the front alpha stays 0.
      float t = static_cast<float>((CorvaneGetNow() - pMaxMat->m_param) / 1.25);
      if (t >= 1) {
        pMaxMat->SetParam(0);
        t = 1;
      }
      a = 1 - t;
    }
  }
  // Without a material, or with param 0 or below, a stays 0 and the front colour is fully
  // transparent.
  m_colorFront = ScaledColorBits(a) << 24 | Rgb(Color1);
  CFalloffMatInfo::Setup(pMaxMat);
}

CKeyMatInfo::CKeyMatInfo(const char* szName, bool bBright, bool bText, const CustomColor& color1,
                         const CustomColor& color2, const CustomColor& color3, const CustomColor& color4)
    : CFalloffMatInfo(szName, 0, 0, 0), Color1(color1), Color2(color2), Color3(color3), Color4(color4),
      m_bBright(bBright), m_bText(bText) {}

void CKeyMatInfo::Setup(CMaxMaterial* pMaxMat) {
  // Each component, reduced or not, is held to 0..255 before it is packed: a skin colour whose
  // component lies below what is taken off would otherwise borrow from the component above it
  // (a dark key turning bright yellow).
  auto pack = [](int a, int r, int g, int b) {
    auto part = [](int value, int shift) { return static_cast<DWORD>(std::clamp(value, 0, 255)) << shift; };
    return part(a, 24) | part(r, 16) | part(g, 8) | part(b, 0);
  };
  auto packed = [&](const CustomColor& c) { return pack(c.a, c.r, c.g, c.b); };
  DWORD textFactor;
  if (g_bActiveKey) {
    m_colorSide = packed(Color1);
    // An active key uses Color1 on both sides, with the front alpha 65 lower, held at 0 or above.
    // Its text factor is alpha 192, effect-scaled, over black.
    m_colorFront = pack(Color1.a - 65, Color1.r, Color1.g, Color1.b);
    textFactor = EffectAlphaByte(192) << 24;
  } else {
    if (m_bBright) {
      m_colorSide = packed(Color2);
      m_colorFront = packed(Color3);
    } else {
      // For example, Color3 with a = 255, r = 200, g = 20, b = 0 gives a front of a = 236, r =
      // 195, g = 0 (20 - 33 held at 0), b = 0.
      m_colorSide = pack(Color2.a - 3, Color2.r, Color2.g, Color2.b);
      m_colorFront = pack(Color3.a - 19, Color3.r - 5, Color3.g - 33, Color3.b);
    }
    // The text factor is alpha 178 scaled by the effect, over Color4's RGB; Color4's own alpha is
    // not used.
    textFactor = EffectAlphaByte(178) << 24 | pack(0, Color4.r, Color4.g, Color4.b);
  }
  // textFactor reaches the device only for text keys; other keys leave the texture factor as it
  // was.
  if (m_bText) {
    SetFactorColourStates();
    State(D3DRS_TEXTUREFACTOR, textFactor);
  }
  State(D3DRS_EDGEANTIALIAS, 1);
  State(D3DRS_MULTISAMPLEANTIALIAS, 0);
  CFalloffMatInfo::Setup(pMaxMat);
}
