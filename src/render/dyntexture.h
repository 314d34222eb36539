// Procedural textures. "DynamicTexture" is a texture node whose picture is painted at run time:
// at most `fps` times a second, when something draws it, its children paint palette indices
// into an 8-bit surface (CSurfx) and the surface goes through a 256-colour palette into the
// node's device texture. The palette is the `palette` node's ("Palette": ten formulas that
// change over time with blends) or, without one, the self-changing default palette.
// "ImageFader" is a child that moves and darkens the existing picture along a delta field every
// update, switching to the next of 24 flow styles at intervals; with children that add new
// pixels (star and dot fields, the music visualizer) it makes trailing, swirling pictures.
#pragma once

#include "render/deltafield.h"
#include "render/palette.h"
#include "render/texture_node.h"
#include "script/node.h"

#include <cstdint>
#include <memory>

class CSurfx;

// Writes width x height pixels of the surface as R, G, B, A texels (rows `pitch` bytes apart):
// the palette entry of each index (0x00RRGGBB) with alpha 255.
void PaletteToTexels(const CSurfx& surface, const uint32_t* palette, uint8_t* texels, int pitch, int width,
                     int height);

class CDynamicTexture : public CTexture {
 public:
  CDynamicTexture() = default;
  ~CDynamicTexture() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCDynamicTexture; }
  // Its own behaviour, then the palette node, then every child in order (the painters are
  // advanced only through their texture).
  void Advance(float nSeconds) override;
  // Repaints when an update is due, then answers the device texture (null until the first
  // update made one). With fps 0 nothing is ever painted.
  IDirect3DTexture8* GetTextureSurface() override;
  // A one-level texture of that size, cleared to 0; false (traced) when the device cannot
  // make it, and the next update tries again.
  bool Create(int nWidth, int nHeight) override;
  // One repaint: the texture and the surface are made at the first one, with `size`; a later
  // change of `size` does not resize them.
  void Update();

  static CObject* CreateNode();
  static CNodeClass classCDynamicTexture;
  static const PRD m_rgprd[];

  CNodeArray m_children;
  int32_t m_size = 256;
  bool m_erase = true;
  float m_fps = 15;
  CObject* m_palette = nullptr;
  CSurfx* m_pSurfx = nullptr;
  XTIME m_lastUpdateTime = 0;
};

class CPalette : public CCorvaneNode {
 public:
  CPalette() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCPalette; }
  // Its behaviour, then a formula change when one is due, then the entries for now.
  void Advance(float nSeconds) override;
  const uint32_t* GetPalette() override { return m_palette; }
  // A palette among a texture's children shows itself: row y is index y x 256 / height.
  void RenderDynamicTexture(CSurfx* pSurface) override;
  void Update();

  static CObject* CreateNode();
  static CNodeClass classCPalette;
  static const PRD m_rgprd[];

  int32_t m_type = 0;
  float m_changePeriod = 0;
  float m_changePeriodRandomness = 0;
  float m_timeToBlend = 2.0f;
  uint32_t m_palette[kPaletteEntries] = {};
  int m_nBlendPalette = -1;
  float m_nBlendPaletteAmount = 0;
  XTIME m_nextPaletteChangeTime = 0;
  XTIME m_startBlendTime = 0;
};

class CImageFader : public CCorvaneNode {
 public:
  CImageFader() = default;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCImageFader; }
  // Setting `type` puts the prepared flow in place of the current one; the value is stored.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  void RenderDynamicTexture(CSurfx* pSurface) override;

  static CObject* CreateNode();
  static CNodeClass classCImageFader;
  static const PRD m_rgprd[];

  int32_t m_type = 0;
  float m_changePeriod = 0;
  float m_changePeriodRandomness = 0;
  std::unique_ptr<DeltaField> m_pDeltaField;   // the flow in use
  std::unique_ptr<DeltaField> m_pDeltaField2;  // the next flow, being prepared
  XTIME m_nextChangeTime = 0;

 private:
  std::unique_ptr<DeltaField> NewField(int style, const CSurfx* pSurface) const;
  void PromotePreparedField(const CSurfx* pSurface);
};
