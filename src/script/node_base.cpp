/*
 * Defines the base script node and the time-dependent node, with their property tables and class
 * records, and the admission checks applied when one node is put inside another. AdmitNode refuses
 * a cycle first, then AdmitNewNode keeps each node's m_nTreeDepth at least one above the nodes
 * holding it and refuses a placement that would push any depth past kMaxNodeTreeDepth. OnLoad
 * binds a member function named "behavior" to a runner, and Advance runs it inside a
 * NestedRunScope with g_pThis set to the node. CTimeDepNode::Advance then switches isActive by
 * comparing g_now with the start and stop times.
 */
#include "script/node_base.h"

#include "base/debug.h"
#include "base/engine_globals.h"
#include "script/compiler.h"
#include "script/runner.h"
#include "script/string_object.h"

#include <unordered_map>
#include <vector>

// The first record is the header (base table, class name), which the property walks skip by
// starting at pTable + 1; PRD_END ends the list.
const PRD CCorvaneNode::m_rgprd[] = {
    PRD_HEADER(nullptr, "Node"),
    PRD_ENTRY(CCorvaneNode, m_visible, pt_boolean, "visible"),
    PRD_END,
};

// A record with no base class, built during static initialisation; it is findable by name only
// once Register is called.
CNodeClass CCorvaneNode::classCCorvaneNode("Node", sizeof(CCorvaneNode), &CCorvaneNode::CreateNode, nullptr,
                                           CCorvaneNode::m_rgprd);

// IsNode relies on this tag together with IsKindOf.
CCorvaneNode::CCorvaneNode() { m_obj = objNode; }

NodeDeviceHooks g_nodeDeviceHooks = {};

CCorvaneNode::~CCorvaneNode() {
  // The device hook is told before the behaviour runner is freed.
  if (g_nodeDeviceHooks.destroyed) g_nodeDeviceHooks.destroyed(this);
  delete m_pBehavior;
}

CObject* CCorvaneNode::CreateNode() { return new CCorvaneNode; }

bool IsNode(CObject* pObject) {
  if (!pObject) return false;
  // Instances count as nodes without a class check; other objects need the objNode tag and the
  // Node class record.
  if (pObject->m_obj == objInstance) return true;
  return pObject->m_obj == objNode && pObject->IsKindOf(&CCorvaneNode::classCCorvaneNode);
}

namespace {

CCorvaneNode* AsNode(CObject* pObject) { return IsNode(pObject) ? static_cast<CCorvaneNode*>(pObject) : nullptr; }

}  // namespace

NodeAdmission AdmitNewNode(CObject* pParent, CObject* pChild) {
  CCorvaneNode* pParentNode = AsNode(pParent);
  CCorvaneNode* pChildNode = AsNode(pChild);
  // Pairs where either side is not a node are admitted with no depth bookkeeping.
  if (!pParentNode || !pChildNode) return NodeAdmission::Admitted;
  // Every node that held one inside another went through here, so each node's depth is at least
  // one more than that of any node holding it. Raising pChild to its new place raises only the
  // nodes below it whose depth no longer fits, and no path can be longer than the deepest depth.
  // The new depths are worked out first and written only when none passes the limit.
  std::unordered_map<CCorvaneNode*, int> raised;
  std::vector<CCorvaneNode*> pending;
  auto raise = [&](CCorvaneNode* pNode, int nDepth) {
    auto it = raised.find(pNode);
    // A node already at least this deep, by its pending new depth or its stored one, ends the walk
    // along this path. Example: parent at depth 3 and child at 1 with a grandchild at 2: the child
    // becomes 4 and the grandchild 5, while a node below already at 7 stops the walk.
    if (nDepth <= (it == raised.end() ? pNode->m_nTreeDepth : it->second)) return true;
    if (nDepth > kMaxNodeTreeDepth) return false;
    raised[pNode] = nDepth;
    pending.push_back(pNode);
    return true;
  };
  if (!raise(pChildNode, pParentNode->m_nTreeDepth + 1)) return NodeAdmission::TooDeep;
  while (!pending.empty()) {
    CCorvaneNode* pNode = pending.back();
    pending.pop_back();
    const int nBelow = raised[pNode] + 1;
    bool bFits = true;
    ForEachHeldNode(pNode, [&](CObject* pHeld) {
      // Once bFits is false, no further raises are tried for this node.
      if (CCorvaneNode* pHeldNode = AsNode(pHeld); pHeldNode && bFits) bFits = raise(pHeldNode, nBelow);
    });
    // Nothing has been written yet, so a refusal leaves every depth as it was.
    if (!bFits) return NodeAdmission::TooDeep;
  }
  for (const auto& entry : raised) entry.first->m_nTreeDepth = entry.second;
  return NodeAdmission::Admitted;
}

NodeAdmission AdmitNode(CObject* pParent, CObject* pChild) {
  // Checked first so a loop is reported as Cycle. The depth walk would otherwise keep raising
  // depths around the loop until it returned TooDeep.
  if (WouldCreateNodeCycle(pParent, pChild)) return NodeAdmission::Cycle;
  return AdmitNewNode(pParent, pChild);
}

void AdvanceHeld(CObject* pObject, float nSeconds) {
  if (!IsNode(pObject)) return;
  CCorvaneNode* pNode = static_cast<CCorvaneNode*>(pObject);
  // The extra reference keeps the node alive if its Advance drops the last other one.
  pNode->AddRef();
  pNode->Advance(nSeconds);
  pNode->Release();
}

CObject* CCorvaneNode::ToStr() {
  CNodeClass* pClass = GetNodeClass();
  return new CStrObject(pClass && pClass->m_szClassName ? pClass->m_szClassName : "");
}

void CCorvaneNode::OnLoad() {
  // 8 is the length of "behavior". Without such a member, an earlier runner stays in place.
  CFunction* pBehavior = FindMemberFunction("behavior", 8);
  if (!pBehavior) return;
  CRunner* pRunner = new CRunner(this);
  pRunner->SetFunc(pBehavior);
  delete m_pBehavior;
  m_pBehavior = pRunner;
}

void CCorvaneNode::Advance(float) {
  // A sleeping behaviour is skipped for this step.
  if (!m_pBehavior || m_pBehavior->IsSleeping()) return;
  // The node stays while its behaviour runs, whatever the behaviour does to the tree; the
  // machine and "this" of whoever advanced it come back afterwards.
  AddRef();
  {
    NestedRunScope scope;
    if (scope.Allowed()) {
      g_pThis = this;
      m_pBehavior->RunBehavior();
    }
  }
  Release();
}

void CCorvaneNode::Render() { m_visible = false; }

BBox* CCorvaneNode::GetBBox(BBox* pBBox) {
  // Fills the caller's box with zeros and returns the same pointer.
  pBBox->center = D3DXVECTOR3(0, 0, 0);
  pBBox->size = D3DXVECTOR3(0, 0, 0);
  return pBBox;
}

float CCorvaneNode::GetRadius() { return 0; }
void CCorvaneNode::SetLight(int&, D3DCOLORVALUE&) {}
const uint32_t* CCorvaneNode::GetPalette() { return nullptr; }
void CCorvaneNode::RenderDynamicTexture(CSurfx*) {}
float CCorvaneNode::GetGroundHeight(float, float) { return 0; }
IDirect3DTexture8* CCorvaneNode::GetTextureSurface() { return nullptr; }

void CCorvaneNode::Dump() {
  CObject::Dump();
  // Walks this class's table, then each base table; types other than the four below print only the
  // name and a newline.
  for (const PRD* pTable = GetPropMap(); pTable; pTable = pTable->BaseTable()) {
    for (const PRD* pprd = pTable + 1; pprd->szName; ++pprd) {
      DebugTrace("prop: '%s::%s' = ", pTable->szName ? pTable->szName : "", pprd->szName);
      const unsigned char* pbField = reinterpret_cast<const unsigned char*>(this) + pprd->Offset();
      switch (pprd->nType) {
        case pt_integer:
          DebugTrace("%d", *reinterpret_cast<const int32_t*>(pbField));
          break;
        case pt_boolean:
          DebugTrace("%s", *reinterpret_cast<const bool*>(pbField) ? "true" : "false");
          break;
        case pt_number:
          DebugTrace("%f", static_cast<double>(*reinterpret_cast<const float*>(pbField)));
          break;
        case pt_string: {
          const char* sz = *reinterpret_cast<char* const*>(pbField);
          DebugTrace("%s", sz ? sz : "(null)");
          break;
        }
        default:
          break;
      }
      DebugTrace("\n");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Time-dependent nodes

const PRD CTimeDepNode::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "CTimeDepNode"),
    PRD_ENTRY(CTimeDepNode, m_loop, pt_boolean, "loop"),
    PRD_ENTRY(CTimeDepNode, m_startTime, pt_number, "startTime"),
    PRD_ENTRY(CTimeDepNode, m_stopTime, pt_number, "stopTime"),
    PRD_ENTRY(CTimeDepNode, m_isActive, pt_boolean, "isActive"),
    PRD_END,
};

CNodeClass CTimeDepNode::classCTimeDepNode("TimeDepNode", sizeof(CTimeDepNode), &CTimeDepNode::CreateNode,
                                           &CCorvaneNode::classCCorvaneNode, CTimeDepNode::m_rgprd);

CObject* CTimeDepNode::CreateNode() { return new CTimeDepNode; }

// The behaviour runs first, then the timing. A stop time not later than the start time never
// deactivates. Example: start 5 and stop 10 activate at now 5 and deactivate at 10.
void CTimeDepNode::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  const XTIME now = g_now;
  if (m_isActive) {
    if (m_stopTime > m_startTime && now >= static_cast<XTIME>(m_stopTime)) {
      m_isActive = false;
      OnIsActiveChanged();
    }
  } else if (now >= static_cast<XTIME>(m_startTime) && m_startTime != m_lastStartTime &&
             (m_stopTime == 0 || static_cast<XTIME>(m_stopTime) > now)) {
    // Remembering the start time keeps a node from reactivating every step after it stops: it
    // starts again only when startTime changes.
    m_lastStartTime = m_startTime;
    m_isActive = true;
    OnIsActiveChanged();
  }
}
