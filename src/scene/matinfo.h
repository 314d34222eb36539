// Material recipes: a CMatInfo knows how to set the device up for one named look. Scenes name
// their materials ("FlatSurfaces", "GameHilite") through MaxMaterial nodes, and the name selects
// a recipe. Recipes run while a shape draws, after the appearance has set its baseline and the
// texture and before the geometry; the registry that creates and colours them is maxmat.h.
//
// Recipes that shade through the falloff vertex effect need a mesh: when no mesh node is being
// drawn (g_pRenderMeshNode is null: a box, or a text outside any shape) they change nothing.
#pragma once

#include "base/d3d8_types.h"
#include "base/engine_globals.h"

#include <cstdint>

class CMaxMaterial;
class IDirect3DTexture8;

// Flag bits shared by every recipe.
constexpr DWORD MATINFO_PASSTHROUGH = 1;     // the base step changes nothing
constexpr DWORD MATINFO_TWOSIDED = 2;        // the base step switches culling off
constexpr DWORD MATINFO_MASK_RADIAL = 4;     // mask recipes bind the radial alpha mask
constexpr DWORD MATINFO_MASK_EDGE = 8;       // ... the radial edge alpha mask
constexpr DWORD MATINFO_MASK_EDGEMAIN = 16;  // ... the radial edge-main alpha mask
constexpr DWORD MATINFO_MASK_AV = 32;        // ... the AV alpha mask

constexpr int MATINFO_TABLE_SIZE = 240;

class CMatInfo;
extern CMatInfo* g_rgMatInfo[MATINFO_TABLE_SIZE];
extern int g_nMatInfoCount;

// Hand-over values: the saved-game grid names the icon images (the on-screen keyboard's mark of
// the key being drawn, g_bActiveKey, is in text_handover.h).
extern const char* g_szCurTitleImage;
extern const char* g_szSelTitleImage;

// A colour read from the skin: 0..255 each, zero when made.
struct CustomColor {
  int r = 0, g = 0, b = 0, a = 0;
};
// a << 24 | r << 16 | g << 8 | b, as 32-bit integers (nothing is clamped).
D3DCOLOR PackCustomColor(const CustomColor& c);

// The base of every recipe. Constructing one registers it at the end of g_rgMatInfo; recipes are
// never destroyed. The name is not copied: it must live for the whole run.
class CMatInfo {
 public:
  CMatInfo(const char* szName, DWORD dwFlags);
  virtual ~CMatInfo() = default;
  CMatInfo(const CMatInfo&) = delete;
  CMatInfo& operator=(const CMatInfo&) = delete;

  // The base step: nothing with MATINFO_PASSTHROUGH, else culling off when two-sided.
  virtual void Setup(CMaxMaterial* pMaxMat);

  const char* m_szName;
  DWORD m_dwFlags;
};

// Colour from the texture factor, alpha from the diffuse alpha times the factor's.
class CSolidMatInfo : public CMatInfo {
 public:
  CSolidMatInfo(const char* szName, uint8_t r, uint8_t g, uint8_t b, uint8_t a, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
  uint8_t m_r, m_g, m_b, m_a;
};

// Colour from the texture factor, alpha from the (mask) texture times the factor's.
class CBackingMatInfo : public CMatInfo {
 public:
  CBackingMatInfo(const char* szName, uint8_t r, uint8_t g, uint8_t b, uint8_t a, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
  uint8_t m_r, m_g, m_b, m_a;
};

// The texture's colour with a pulsing alpha from the texture factor.
class CModulateTextureMatInfo : public CMatInfo {
 public:
  CModulateTextureMatInfo(const char* szName, uint8_t r, uint8_t g, uint8_t b, uint8_t a, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
  uint8_t m_r, m_g, m_b, m_a;
};

// The appearance's texture with an alpha mask on stage 1.
class CMaskTextureMatInfo : public CMatInfo {
 public:
  CMaskTextureMatInfo(const char* szName, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
};

// A faint texture whose vertical offset follows the material node's "param".
class CFreeSpaceMatInfo : public CMatInfo {
 public:
  explicit CFreeSpaceMatInfo(const char* szName);
  void Setup(CMaxMaterial* pMaxMat) override;
};

// An environment-mapped texture over a grey falloff.
class CReflectMatInfo : public CMatInfo {
 public:
  explicit CReflectMatInfo(const char* szName);
  void Setup(CMaxMaterial* pMaxMat) override;
  int m_nShaderEffect = 4;
};

// A title icon named by the saved-game grid, faded in once it has loaded.
class CIconMatInfo : public CMatInfo {
 public:
  CIconMatInfo(const char* szName, unsigned width, unsigned height, bool bFadeIn, bool binXIP, bool bSelImg);
  void Setup(CMaxMaterial* pMaxMat) override;
  bool m_bFadeIn, m_binXIP, m_bSelImg;
  unsigned m_width, m_height;
};

// Side and front colours through the falloff vertex effect.
class CFalloffMatInfo : public CMatInfo {
 public:
  CFalloffMatInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
  D3DCOLOR m_colorSide, m_colorFront;
  int m_nShaderEffect = 1;
};

// The falloff colours modulating the texture.
class CFalloffTexInfo : public CMatInfo {
 public:
  CFalloffTexInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
  D3DCOLOR m_colorSide, m_colorFront;
  int m_nShaderEffect = 3;

 protected:
  // Everything but the base step; false when there is no mesh (nothing was changed).
  bool SetupFalloffTexture();
};

// Anisotropic-looking falloff (the falloff effect with its own effect number).
class CAnisoMatInfo : public CMatInfo {
 public:
  CAnisoMatInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
  D3DCOLOR m_colorSide, m_colorFront;
  int m_nShaderEffect = 2;
};

// The falloff texture, wrapped both ways and seen from both sides.
class CInnerWallMatInfo : public CFalloffTexInfo {
 public:
  CInnerWallMatInfo(const char* szName, D3DCOLOR colorSide, D3DCOLOR colorFront, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
};

// A falloff whose front alpha pulses with a 2-second period.
class CEggGlowPulseMatInfo : public CFalloffMatInfo {
 public:
  CEggGlowPulseMatInfo(const char* szName, const CustomColor& color1, const CustomColor& color2);
  void Setup(CMaxMaterial* pMaxMat) override;
  CustomColor Color1, Color2;
};

// A falloff whose front fades out over 1.25 s once "param" is set to 1.
class CEggGlowFadeMatInfo : public CFalloffMatInfo {
 public:
  CEggGlowFadeMatInfo(const char* szName, D3DCOLOR colorSide, const CustomColor& color1, DWORD dwFlags);
  void Setup(CMaxMaterial* pMaxMat) override;
  CustomColor Color1;
};

// On-screen keyboard keys and key texts: colours by the key's state.
class CKeyMatInfo : public CFalloffMatInfo {
 public:
  CKeyMatInfo(const char* szName, bool bBright, bool bText, const CustomColor& color1, const CustomColor& color2,
              const CustomColor& color3, const CustomColor& color4);
  void Setup(CMaxMaterial* pMaxMat) override;
  CustomColor Color1, Color2, Color3, Color4;
  bool m_bBright, m_bText;
};

// The texture-factor alpha of a recipe: the low 8 bits of x x g_nEffectAlpha, truncated.
DWORD EffectAlphaByte(float x);

// Fills a 32-bit ARGB surface with a radial alpha falloff (red, green, blue 0): alpha
// 255 x clamp((1 - d) x factor, 0, max) over a disc of width x scale by height x scale in the
// top-left corner, 0 elsewhere. `pitch` is in bytes.
void GenerateRadialAlphaMask(BYTE* pixels, int pitch, int width, int height, float factor, float max, float scale);

// The four 256 x 256 masks, made on first use and kept for the run (borrowed).
IDirect3DTexture8* GetRadialAlphaMask();
IDirect3DTexture8* GetRadialAVAlphaMask();
IDirect3DTexture8* GetRadialEdgeAlphaMask();
IDirect3DTexture8* GetRadialEdgeAlphaMainMask();

// Releases the masks and forgets the pulse state (part of Scene_Reset).
void ResetMatInfoState();
