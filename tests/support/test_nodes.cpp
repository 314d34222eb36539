/*
 * Describes the two test node classes to the engine. Each PRD table holds a header naming the
 * table it chains to, then one entry per property binding a member to a type and a script name,
 * then an end marker. Each CNodeClass ties a name, the object size, a factory and the parent class
 * record to that table. Require registers both records, and CTestNode's OnSetProperty counts its
 * calls and accepts or refuses every value by one flag.
 */
#include "support/test_nodes.h"

namespace testnodes {
void Require() {
  // TestBase goes first; TestNode's record names it as its parent.
  CTestBase::classCTestBase.Register();
  CTestNode::classCTestNode.Register();
}
}  // namespace testnodes

const PRD CTestBase::m_rgprd[] = {
    PRD_HEADER(nullptr, "TestBase"),
    PRD_ENTRY(CTestBase, m_visible, pt_boolean, "visible"),
    PRD_ENTRY(CTestBase, m_size, pt_number, "size"),
    PRD_END,
};

CNodeClass CTestBase::classCTestBase("TestBase", sizeof(CTestBase), &CTestBase::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CTestBase::m_rgprd);

CTestBase::CTestBase() = default;
CObject* CTestBase::CreateNode() { return new CTestBase; }

const PRD CTestNode::m_rgprd[] = {
    PRD_HEADER(CTestBase::m_rgprd, "TestNode"),
    PRD_ENTRY(CTestNode, m_count, pt_integer, "count"),
    PRD_ENTRY(CTestNode, m_enabled, pt_boolean, "enabled"),
    PRD_ENTRY(CTestNode, m_speed, pt_number, "speed"),
    PRD_ENTRY(CTestNode, m_children, pt_children, "children"),
    PRD_ENTRY(CTestNode, m_translation, pt_vec3, "translation"),
    PRD_ENTRY(CTestNode, m_plane, pt_vec4, "plane"),
    PRD_ENTRY(CTestNode, m_rotation, pt_quaternion, "rotation"),
    PRD_ENTRY(CTestNode, m_color, pt_color, "color"),
    PRD_ENTRY(CTestNode, m_appearance, pt_node, "appearance"),
    PRD_ENTRY(CTestNode, m_url, pt_string, "url"),
    PRD_ENTRY(CTestNode, m_choice, pt_nodearray, "choice"),
    PRD_ENTRY(CTestNode, m_coordIndex, pt_intarray, "coordIndex"),
    PRD_ENTRY(CTestNode, m_key, pt_numarray, "key"),
    PRD_ENTRY(CTestNode, m_texCoord, pt_vec2array, "texCoord"),
    PRD_ENTRY(CTestNode, m_point, pt_vec3array, "point"),
    PRD_ENTRY(CTestNode, m_keyValue, pt_vec4array, "keyValue"),
    PRD_ENTRY(CTestNode, m_sizeInt, pt_integer, "size"),
    PRD_END,
};

CNodeClass CTestNode::classCTestNode("TestNode", sizeof(CTestNode), &CTestNode::CreateNode,
                                     &CTestBase::classCTestBase, CTestNode::m_rgprd);

CTestNode::CTestNode() = default;

// m_url is freed with delete[], so a string stored there must come from new[]; m_appearance, when
// set, is released once here.
CTestNode::~CTestNode() {
  delete[] m_url;
  if (m_appearance) m_appearance->Release();
}

CObject* CTestNode::CreateNode() { return new CTestNode; }

bool CTestNode::OnSetProperty(const PRD* pprd, const void* pvValue) {
  ++m_nOnSetCalls;
  return !m_bRefuse;
}
