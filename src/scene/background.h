// What is behind the scene ("Background"): a sky colour the frame is cleared to and an
// optional backdrop texture drawn over the whole view before anything else. One background is
// bound at a time; the first one made binds itself.
#pragma once

#include "base/d3dx_math.h"
#include "script/node_base.h"

class IDirect3DVertexBuffer8;

class CBackground : public CCorvaneNode {
 public:
  CBackground();
  ~CBackground() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCBackground; }
  // isBound written true binds the background; every value is stored as usual.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // Its own behaviour, the backdrop node's advance, and the backdrop quad sized to the view:
  // made the first time, written again whenever the view's size has changed since (the window
  // is resizable; a quad of the old size would leave bands of sky beside the backdrop).
  void Advance(float nSeconds) override;

  void Bind();
  // Draws the backdrop texture over the whole view, with lighting, blending and depth writes
  // off, and puts the states and transforms it changed back. Nothing when the backdrop has no
  // surface.
  void RenderBackdrop();

  static CObject* CreateNode();
  static CNodeClass classCBackground;
  static const PRD m_rgprd[];

  CObject* m_backdrop = nullptr;  // a texture node
  D3DXVECTOR3 m_skyColor{0, 0, 0};  // 0 to 1 per channel
  bool m_isBound = false;
  IDirect3DVertexBuffer8* m_pVB = nullptr;
  // The view size the quad was last written for.
  float m_quadWidth = 0;
  float m_quadHeight = 0;
};

// The bound background, or null (not counted).
extern CBackground* g_pBackground;
