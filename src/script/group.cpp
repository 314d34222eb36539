#include "script/group.h"

#include <algorithm>


const PRD CGroup::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Group"),
    PRD_ENTRY(CGroup, m_children, pt_children, "children"),
    PRD_END,
};

CNodeClass CGroup::classCGroup("Group", sizeof(CGroup), &CGroup::CreateNode, &CCorvaneNode::classCCorvaneNode,
                               CGroup::m_rgprd);

CGroup::CGroup() { TrackForCycles(&m_cycleLink, this, CycleLink::Kind::Group); }

// The children go with the array; nothing else to release.
CGroup::~CGroup() { UntrackForCycles(&m_cycleLink); }

CObject* CGroup::CreateNode() { return new CGroup; }

namespace {

CCorvaneNode* Child(const CNodeArray& children, int i) { return static_cast<CCorvaneNode*>(children.GetNode(i)); }

}  // namespace

void CGroup::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  // A child added during the walk is visited from the next frame on.
  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i) {
    if (CCorvaneNode* pChild = Child(m_children, i)) {
      // A behaviour may take the child out of the list while it runs.
      pChild->AddRef();
      pChild->Advance(nSeconds);
      pChild->Release();
    }
  }
}

void CGroup::Render() {
  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i) {
    CCorvaneNode* pChild = Child(m_children, i);
    if (!pChild || !pChild->m_visible) continue;
    // Every draw record the device makes from here on names this child (the scene inspector
    // maps drawn pixels back to nodes with it).
    if (g_nodeDeviceHooks.drawing) g_nodeDeviceHooks.drawing(pChild);
    pChild->Render();
  }
}

BBox* CGroup::GetBBox(BBox* pBBox) {
  if (m_bboxSize.x == -1 && m_bboxSize.y == -1 && m_bboxSize.z == -1) m_bboxSpecified = false;
  if (m_bboxDirty && !m_bboxSpecified) {
    const int nChildren = m_children.GetLength();
    bool bAny = false;
    D3DXVECTOR3 vMin(0, 0, 0);
    D3DXVECTOR3 vMax(0, 0, 0);
    for (int i = 0; i < nChildren; ++i) {
      CCorvaneNode* pChild = Child(m_children, i);
      if (!pChild) continue;
      BBox box;
      pChild->GetBBox(&box);
      // A child's size counts as its half-extent here.
      const D3DXVECTOR3 lo = box.center - box.size;
      const D3DXVECTOR3 hi = box.center + box.size;
      if (!bAny) {
        vMin = lo;
        vMax = hi;
        bAny = true;
        continue;
      }
      vMin = D3DXVECTOR3(std::min(vMin.x, lo.x), std::min(vMin.y, lo.y), std::min(vMin.z, lo.z));
      vMax = D3DXVECTOR3(std::max(vMax.x, hi.x), std::max(vMax.y, hi.y), std::max(vMax.z, hi.z));
    }
    m_bboxCenter = (vMax + vMin) * 0.5f;
    m_bboxSize = vMax - vMin;
  }
  pBBox->center = m_bboxCenter;
  pBBox->size = m_bboxSize;
  return pBBox;
}

float CGroup::GetRadius() {
  float nRadius = 0;
  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i)
    if (CCorvaneNode* pChild = Child(m_children, i)) nRadius = std::max(nRadius, pChild->GetRadius());
  return nRadius;
}

void CGroup::SetLight(int& nLight, D3DCOLORVALUE& ambient) {
  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i)
    if (CCorvaneNode* pChild = Child(m_children, i)) pChild->SetLight(nLight, ambient);
}

void CGroup::RenderDynamicTexture(CSurfx* pSurface) {
  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i)
    if (CCorvaneNode* pChild = Child(m_children, i)) pChild->RenderDynamicTexture(pSurface);
}

IDirect3DTexture8* CGroup::GetTextureSurface() {
  const int nChildren = m_children.GetLength();
  for (int i = 0; i < nChildren; ++i) {
    CCorvaneNode* pChild = Child(m_children, i);
    if (!pChild) continue;
    if (IDirect3DTexture8* pTexture = pChild->GetTextureSurface()) return pTexture;
  }
  return nullptr;
}
