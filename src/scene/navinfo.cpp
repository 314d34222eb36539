/*
 * Defines the "NavigationInfo" node and the globals for the navigation info and navigator in use.
 * The first node to finish loading becomes g_pNavigationInfo and binds; changing its avatar size
 * or visibility limit marks the projection for rebuilding. Binding looks up a navigator for the
 * type name, but Lookup returns null for every name here, so g_pNavigator keeps its value.
 */
#include "scene/navinfo.h"

#include "render/corvane.h"

#include <cstddef>

CNavigationInfo* g_pNavigationInfo = nullptr;
CNavigator* g_pNavigator = nullptr;

CNavigator* CNavigator::Lookup(const char*) { return nullptr; }

const PRD CNavigationInfo::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "NavigationInfo"),
    PRD_ENTRY(CNavigationInfo, m_isBound, pt_boolean, "isBound"),
    PRD_ENTRY(CNavigationInfo, m_avatarSize, pt_vec3, "avatarSize"),
    PRD_ENTRY(CNavigationInfo, m_headlight, pt_boolean, "headlight"),
    PRD_ENTRY(CNavigationInfo, m_speed, pt_number, "speed"),
    PRD_ENTRY(CNavigationInfo, m_type, pt_string, "type"),
    PRD_ENTRY(CNavigationInfo, m_visibilityLimit, pt_number, "visibilityLimit"),
    PRD_ENTRY(CNavigationInfo, m_shape, pt_node, "shape"),
    PRD_END,
};

CNodeClass CNavigationInfo::classCNavigationInfo("NavigationInfo", sizeof(CNavigationInfo),
                                                 &CNavigationInfo::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                                 CNavigationInfo::m_rgprd);

CObject* CNavigationInfo::CreateNode() { return new CNavigationInfo; }

CNavigationInfo::~CNavigationInfo() {
  // The global is cleared only when this node is the one in use, so no draw is left holding a
  // deleted node.
  if (g_pNavigationInfo == this) g_pNavigationInfo = nullptr;
  delete[] m_type;
  if (m_shape) m_shape->Release();
}

bool CNavigationInfo::OnSetProperty(const PRD* pprd, const void* pvValue) {
  const size_t offset = pprd->Offset();
  // Properties are recognised by their offset in the object, which PRD entries carry.
  if (offset == offsetof(CNavigationInfo, m_avatarSize) || offset == offsetof(CNavigationInfo, m_visibilityLimit)) {
    g_bProjectionDirty = true;
  } else if (offset == offsetof(CNavigationInfo, m_isBound)) {
    // Writing false only clears the node's own flag; nothing is unbound.
    if (*static_cast<const unsigned char*>(pvValue) != 0) Bind();
  }
  return true;
}

void CNavigationInfo::OnLoad() {
  CCorvaneNode::OnLoad();
  // Later navigation infos load without becoming the one in use.
  if (!g_pNavigationInfo) {
    g_pNavigationInfo = this;
    Bind();
  }
}

void CNavigationInfo::Bind() {
  m_isBound = true;
  // g_pNavigator is replaced only when a navigator is found, so a type name with no navigator
  // keeps the previous one.
  if (CNavigator* pNavigator = CNavigator::Lookup(m_type)) g_pNavigator = pNavigator;
  g_bProjectionDirty = true;
}
