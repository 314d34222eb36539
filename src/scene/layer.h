// Layers ("Layer"): groups drawn through a camera of their own. A layer first darkens
// everything drawn before it with a black curtain over the whole view at the layer's opacity,
// then draws its children with a projection from its own navigation info and a view from its
// own viewpoint, and puts the frame's projection and view back afterwards, so each layer is a
// separate view drawn over what came before it. A layer does not fade its children: its
// opacity darkens only what lies behind it, and an opacity of 0 hides the whole layer.
#pragma once

#include "render/d3d8_sdl.h"
#include "script/group.h"

class CLayer : public CGroup {
 public:
  CLayer() = default;
  ~CLayer() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCLayer; }
  // transparency moves the opacity to 1 - transparency, over `fade` seconds when fade > 0;
  // a viewpoint or navigation info that holds the layer is refused.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // The group's advance, then the navigation info and the viewpoint (they are not children).
  void Advance(float nSeconds) override;
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCLayer;
  static const PRD m_rgprd[];

  CCorvaneNode* m_viewpoint = nullptr;       // a Viewpoint; the layer draws nothing without one
  CCorvaneNode* m_navigationInfo = nullptr;  // a NavigationInfo, or null
  float m_fade = 0;                          // seconds a change of transparency takes; 0: at once
  float m_transparency = 0;
  IDirect3DVertexBuffer8* m_pVB = nullptr;   // the curtain
  float m_alpha = 1;                         // the opacity now
  // The view size the curtain was written for: a resized view gets a new curtain.
  float m_curtainWidth = 0;
  float m_curtainHeight = 0;

 private:
  void DrawCurtain();
};
