/*
 * Binds viewpoints to the global camera. Bind hands the bound flag and g_pViewpoint from the
 * previous viewpoint to this one, converts the scene position and axis-angle orientation with
 * SceneToCameraPose, passes the result to theCamera and marks the projection dirty. A viewpoint
 * gets bound by a true isBound write, by OnLoad when nothing is bound yet, or through
 * BindViewpoint.
 */
#include "scene/viewpoint.h"

#include "render/corvane.h"
#include "scene/camera.h"

#include <cstddef>

CViewpoint* g_pViewpoint = nullptr;

const PRD CViewpoint::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Viewpoint"),
    PRD_ENTRY(CViewpoint, m_fieldOfView, pt_number, "fieldOfView"),
    PRD_ENTRY(CViewpoint, m_jump, pt_boolean, "jump"),
    PRD_ENTRY(CViewpoint, m_isBound, pt_boolean, "isBound"),
    PRD_ENTRY(CViewpoint, m_position, pt_vec3, "position"),
    PRD_ENTRY(CViewpoint, m_orientation, pt_vec4, "orientation"),
    PRD_ENTRY(CViewpoint, m_description, pt_string, "description"),
    PRD_END,
};

CNodeClass CViewpoint::classCViewpoint("Viewpoint", sizeof(CViewpoint), &CViewpoint::CreateNode,
                                       &CCorvaneNode::classCCorvaneNode, CViewpoint::m_rgprd);

CObject* CViewpoint::CreateNode() { return new CViewpoint; }

CViewpoint::~CViewpoint() {
  // Destroying the bound viewpoint leaves none bound; no other viewpoint is bound in its place.
  if (g_pViewpoint == this) g_pViewpoint = nullptr;
  delete[] m_description;
}

bool CViewpoint::OnSetProperty(const PRD* pprd, const void* pvValue) {
  const size_t offset = pprd->Offset();
  if (offset == offsetof(CViewpoint, m_fieldOfView)) {
    g_bProjectionDirty = true;
  } else if (offset == offsetof(CViewpoint, m_isBound)) {
    // Only a true write acts: writing false leaves this viewpoint bound and g_pViewpoint
    // unchanged.
    if (*static_cast<const unsigned char*>(pvValue) != 0) Bind();
  }
  return true;
}

void CViewpoint::OnLoad() {
  CCorvaneNode::OnLoad();
  if (!g_pViewpoint) Bind();
}

void CViewpoint::Bind() {
  if (g_pViewpoint == this) return;
  // The flag is written directly, so the previous viewpoint's OnSetProperty does not run.
  if (g_pViewpoint) g_pViewpoint->m_isBound = false;
  m_isBound = true;
  g_pViewpoint = this;

  D3DXVECTOR3 position;
  D3DXQUATERNION orientation;
  SceneToCameraPose(m_position, m_orientation, &position, &orientation);
  theCamera.Set(position, orientation, m_jump ? 0.0f : 1.0f);
  g_bProjectionDirty = true;
}

void BindViewpoint(CObject* pNode) {
  if (pNode && pNode->IsKindOf(&CViewpoint::classCViewpoint)) static_cast<CViewpoint*>(pNode)->Bind();
}
