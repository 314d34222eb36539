// The group node ("Group"): an ordered list of children that the per-frame operations pass down
// to, in index order, with no culling and no sorting. Instances of script classes, transforms,
// inline scenes, layers, levels and the HUD are groups too.
#pragma once

#include "script/cycles.h"
#include "script/node_base.h"


class CGroup : public CCorvaneNode {
 public:
  CGroup();
  ~CGroup() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCGroup; }

  // Its own behaviour first, then every child, visible or not.
  void Advance(float nSeconds) override;
  // Every visible child; the device learns which node is drawing for the scene inspector.
  void Render() override;
  // The box around the children's boxes, recomputed on every request.
  BBox* GetBBox(BBox* pBBox) override;
  float GetRadius() override;
  void SetLight(int& nLight, D3DCOLORVALUE& ambient) override;
  void RenderDynamicTexture(CSurfx* pSurface) override;
  IDirect3DTexture8* GetTextureSurface() override;

  static CObject* CreateNode();
  static CNodeClass classCGroup;
  static const PRD m_rgprd[];

  CNodeArray m_children;
  CycleLink m_cycleLink;
  D3DXVECTOR3 m_bboxCenter{0, 0, 0};
  D3DXVECTOR3 m_bboxSize{-1, -1, -1};  // (-1, -1, -1): no box was given
  bool m_bboxSpecified = true;
  bool m_bboxDirty = true;
};
