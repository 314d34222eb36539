// Named camera positions ("Viewpoint"): binding one moves the global camera there, at once or
// gliding for one second, and its field of view becomes the projection's. One viewpoint is
// bound at a time; the first one a scene loads binds itself.
#pragma once

#include "script/node_base.h"

class CViewpoint : public CCorvaneNode {
 public:
  CViewpoint() = default;
  ~CViewpoint() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCViewpoint; }
  // fieldOfView marks the projection dirty; isBound written true binds the viewpoint.
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // Binds the viewpoint when none is bound yet.
  void OnLoad() override;

  // Unbinds the previous viewpoint and moves the camera here (nothing when already bound).
  void Bind();

  static CObject* CreateNode();
  static CNodeClass classCViewpoint;
  static const PRD m_rgprd[];

  float m_fieldOfView = 0.785398f;
  bool m_jump = true;  // true: the camera moves at once; false: in one second
  bool m_isBound = false;
  D3DXVECTOR3 m_position{0, 0, 10};
  D3DXVECTOR4 m_orientation{0, 0, 1, 0};  // axis and angle in radians
  char* m_description = nullptr;
};

// The bound viewpoint, or null (not counted).
extern CViewpoint* g_pViewpoint;

// Binds the node when it is a viewpoint; does nothing for any other node.
void BindViewpoint(CObject* pNode);
