#include "script/instance.h"

#include "base/debug.h"
#include "script/bytecode.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/runner.h"
#include "script/values.h"

#include <cstring>

namespace {

// Instances whose classes hold instances are built recursively; this many may be under
// construction at once.
constexpr int kMaxNestedConstruction = 64;
int s_nConstructing = 0;

constexpr int kMaxNameInMessage = 255;

// Does the property record belong to the object's property chain? Construction bytecode names
// properties of the class it was compiled against; a class of the same name defined since
// could be another class.
bool HasProperty(CObject* pNode, const PRD* pprd) {
  for (const PRD* pTable = pNode->GetPropMap(); pTable; pTable = pTable->BaseTable())
    for (const PRD* p = pTable + 1; p->szName; ++p)
      if (p == pprd) return true;
  return false;
}

const PRD* FindNodeListProperty(CObject* pNode, int32_t nOffset) {
  for (const PRD* pTable = pNode->GetPropMap(); pTable; pTable = pTable->BaseTable())
    for (const PRD* p = pTable + 1; p->szName; ++p)
      if ((p->nType == pt_children || p->nType == pt_nodearray) && p->Offset() == static_cast<size_t>(nOffset))
        return p;
  return nullptr;
}

// Reads the operands of one construction instruction within the code.
class ConstructionReader {
 public:
  ConstructionReader(const uint8_t* pop, uint32_t cbop) : m_pop(pop), m_cbop(cbop) {}
  bool AtEnd() const { return m_nop >= m_cbop; }
  uint8_t Peek() const { return m_pop[m_nop]; }
  uint8_t Byte() { return m_pop[m_nop++]; }
  bool Int(int32_t* pn) {
    if (!ReadCodeInt(m_pop + m_nop, m_cbop - m_nop, pn)) return false;
    m_nop += 4;
    return true;
  }
  bool String(const char** ppch, int32_t* pcch) {
    if (!Int(pcch) || *pcch < 0 || static_cast<uint32_t>(*pcch) > m_cbop - m_nop) return false;
    *ppch = reinterpret_cast<const char*>(m_pop + m_nop);
    m_nop += static_cast<uint32_t>(*pcch);
    return true;
  }
  bool Prd(const PRD** ppprd) {
    if (m_cbop - m_nop < sizeof(const PRD*)) return false;
    std::memcpy(ppprd, m_pop + m_nop, sizeof(const PRD*));
    m_nop += sizeof(const PRD*);
    return *ppprd != nullptr;
  }
  bool Bytes(uint32_t cb, const uint8_t** ppb) {
    if (m_cbop - m_nop < cb) return false;
    *ppb = m_pop + m_nop;
    m_nop += cb;
    return true;
  }

 private:
  const uint8_t* m_pop;
  uint32_t m_cbop;
  uint32_t m_nop = 0;
};

}  // namespace

CInstance::CInstance(CClass* pClass) : m_pClass(pClass) {
  m_obj = objInstance;
  m_pClass->AddRef();
  m_vars.SetLength(pClass->GetVariableCount());
  Construct();
  CCorvaneNode::OnLoad();
}

CInstance::~CInstance() {
  ReleaseVariables();
  m_children.ReleaseAll();
  m_pClass->Release();
}

void CInstance::ReleaseVariables() {
  ForgetAsParent(this, &m_vars);
  m_vars.ReleaseAll();
}

CNodeClass* CInstance::GetNodeClass() { return m_pClass; }

bool CInstance::FindClassMember(CVarObject* pVar, int* pnMember, CFunction** ppFunction) {
  // The same name (one per instruction) on an instance of the same class, no name space changed
  // since: the same member.
  if (pVar->m_pDotClass != m_pClass || pVar->m_nDotGeneration != g_nNameSpaceGeneration) {
    CObject* pMember = m_pClass->m_members ? m_pClass->m_members->Lookup(pVar->m_text, pVar->m_length) : nullptr;
    pVar->m_pDotClass = m_pClass;
    pVar->m_nDotGeneration = g_nNameSpaceGeneration;
    pVar->m_nDotMember = pMember && pMember->m_obj == objMember ? static_cast<CMember*>(pMember)->m_nMember : -1;
    pVar->m_pDotFunction = pMember && pMember->m_obj == objFunction ? static_cast<CFunction*>(pMember) : nullptr;
  }
  *pnMember = -1;
  *ppFunction = pVar->m_pDotFunction;
  if (*ppFunction) return true;
  // An instance made before a later DEF or var of a re-parsed class has fewer slots.
  if (pVar->m_nDotMember < 0 || pVar->m_nDotMember >= m_vars.GetLength()) return false;
  *pnMember = pVar->m_nDotMember;
  return true;
}

CObject* CInstance::Dot(CObject* pName) {
  if (pName && pName->m_obj == objVariable) {
    int nMember;
    CFunction* pFunction;
    if (FindClassMember(static_cast<CVarObject*>(pName), &nMember, &pFunction))
      return pFunction ? static_cast<CObject*>(new CMemberFunctionObject(this, pFunction))
                       : static_cast<CObject*>(new CMemberVarObject(this, nMember));
  }
  return CCorvaneNode::Dot(pName);
}

CObject* CClass::CreateNode() { return new CInstance(this); }

bool CInstance::Construct() {
  CFunction* pCode = m_pClass->m_pConstructor;
  if (!pCode) return true;
  if (s_nConstructing >= kMaxNestedConstruction) {
    Trace("\x01" "[Instance] Instances nested too deeply (more than %d); the construction stops\n", kMaxNestedConstruction);
    return false;
  }
  ++s_nConstructing;
  pCode->AddRef();  // the class could be compiled again while a nested class is built

  struct NodeEntry {
    CObject* pNode;
    bool bOwned;  // this replay holds the node's creation reference until the node ends
  };
  NodeEntry rgNodes[kMaxNodeNesting];
  int nNodes = 0;
  CNodeArray* rgArrays[kMaxNodeNesting];
  CObject* rgArrayOwners[kMaxNodeNesting];
  int nArrays = 0;
  NodeEntry current{nullptr, false};
  CNodeArray* pArray = &m_children;
  CObject* pArrayOwner = this;  // the node whose list pArray is
  int nDefine = -1;
  bool bOk = true;

  ConstructionReader reader(pCode->m_rgop, static_cast<uint32_t>(pCode->m_cbop));

  auto fail = [&](const char* szWhat) {
    ReportAssertFailure(__FILE__, __LINE__, szWhat);
    bOk = false;
  };
  auto storeDefine = [&](CObject* pNode) {
    if (nDefine < 0) return;
    pNode->AddRef();
    CObject* pOld = m_vars.GetNode(nDefine);
    m_vars.SetNode(nDefine, pNode);
    if (pOld) pOld->Release();
    nDefine = -1;
  };
  // A node of the named class (script classes first), or null after a report.
  auto createNode = [&](const char* pchClass, int cchClass) -> CObject* {
    CObject* pNode = CreateNewObject(pchClass, cchClass, nullptr, 0);
    if (!pNode) {
      Trace("\x01" "[Instance] Cannot create a node of class %.*s; the construction stops\n",
            cchClass < kMaxNameInMessage ? cchClass : kMaxNameInMessage, pchClass);
      bOk = false;
      return nullptr;
    }
    if (!IsNode(pNode)) {
      Trace("\x01" "[Instance] %.*s is not a node class; the construction stops\n",
            cchClass < kMaxNameInMessage ? cchClass : kMaxNameInMessage, pchClass);
      pNode->Release();
      bOk = false;
      return nullptr;
    }
    pNode->m_pParent = this;
    return pNode;
  };
  // A USE that would make a node its own descendant is refused; the construction goes on
  // without it. (The class compiler refuses such text already.) A node that would lie deeper
  // than node trees may nest stops the construction: instances of classes nest instances of
  // other classes, each within the compiler's limits, and together they could go deeper.
  auto refuses = [&](CObject* pParent, CObject* pNode, bool bNew) {
    switch (bNew ? AdmitNewNode(pParent, pNode) : AdmitNode(pParent, pNode)) {
      case NodeAdmission::Admitted:
        return false;
      case NodeAdmission::Cycle:
        Trace("\x01" "[Instance] A node cannot contain itself: a USE in the construction was refused\n");
        return true;
      case NodeAdmission::TooDeep:
        Trace("\x01" "[Instance] Nodes nested too deeply (more than %d); the construction stops\n", kMaxNodeTreeDepth);
        bOk = false;
        return true;
    }
    return true;
  };
  auto pushCurrent = [&](NodeEntry entry) {
    if (nNodes >= kMaxNodeNesting) {
      fail("nNodeStack < 100");
      if (entry.bOwned) entry.pNode->Release();
      return;
    }
    rgNodes[nNodes++] = current;
    current = entry;
  };

  while (bOk && !reader.AtEnd()) {
    const uint8_t op = reader.Byte();
    switch (op) {
      case opNewNode: {
        const char* pchClass;
        int32_t cchClass;
        if (!reader.String(&pchClass, &cchClass)) {
          fail("operand within code");
          break;
        }
        CObject* pNode = createNode(pchClass, cchClass);
        if (!pNode) break;
        if (refuses(pArrayOwner, pNode, true)) {
          pNode->Release();
          break;
        }
        pArray->AddNode(pNode);  // the list keeps the creation reference
        storeDefine(pNode);
        pushCurrent({pNode, false});
        break;
      }

      case opNodeProp: {
        const PRD* pprd = nullptr;
        if (!reader.Prd(&pprd) || reader.AtEnd()) {
          fail("operand within code");
          break;
        }
        if (!current.pNode || pprd->nType != pt_node || !HasProperty(current.pNode, pprd)) {
          fail("node property of the current node");
          break;
        }
        if (reader.Peek() == opUse) {
          reader.Byte();
          int32_t nSlot;
          if (!reader.Int(&nSlot) || nSlot < 0 || nSlot >= m_vars.GetLength()) {
            fail("variable slot within the class");
            break;
          }
          CObject* pValue = m_vars.GetNode(nSlot);
          if (pValue && !IsNode(pValue)) pValue = nullptr;
          if (refuses(current.pNode, pValue, false)) break;
          current.pNode->SetProperty(pprd, &pValue, SizeOfType(pt_node));
          break;
        }
        if (reader.Peek() == opDefine) {
          reader.Byte();
          int32_t nSlot;
          if (!reader.Int(&nSlot) || nSlot < 0 || nSlot >= m_vars.GetLength()) {
            fail("variable slot within the class");
            break;
          }
          nDefine = nSlot;
        }
        if (reader.AtEnd() || reader.Byte() != opNewNode) {
          fail("*pop == opNewNode");
          break;
        }
        const char* pchClass;
        int32_t cchClass;
        if (!reader.String(&pchClass, &cchClass)) {
          fail("operand within code");
          break;
        }
        CObject* pNode = createNode(pchClass, cchClass);
        if (!pNode) break;
        if (refuses(current.pNode, pNode, true)) {
          pNode->Release();
          break;
        }
        current.pNode->SetProperty(pprd, &pNode, SizeOfType(pt_node));
        if (pNode->m_nRefCount != 2) ReportAssertFailure(__FILE__, __LINE__, "pNode->m_nRefCount == 2");
        storeDefine(pNode);
        // The creation reference is dropped when the node ends, so a property that refused the
        // node cannot leave the replay holding a freed one.
        pushCurrent({pNode, true});
        break;
      }

      case opDefine: {
        int32_t nSlot;
        if (!reader.Int(&nSlot) || nSlot < 0 || nSlot >= m_vars.GetLength()) {
          fail("variable slot within the class");
          break;
        }
        nDefine = nSlot;
        break;
      }

      case opUse: {
        int32_t nSlot;
        if (!reader.Int(&nSlot) || nSlot < 0 || nSlot >= m_vars.GetLength()) {
          fail("variable slot within the class");
          break;
        }
        // A "var" slot is still empty here: it adds nothing.
        CObject* pNode = m_vars.GetNode(nSlot);
        if (pNode && IsNode(pNode) && !refuses(pArrayOwner, pNode, false)) {
          pNode->AddRef();
          pArray->AddNode(pNode);
        }
        break;
      }

      case opEndNode: {
        if (nNodes <= 0 || !current.pNode) {
          fail("nNodeStack > 0");
          break;
        }
        static_cast<CCorvaneNode*>(current.pNode)->OnLoad();
        if (current.bOwned) current.pNode->Release();
        current = rgNodes[--nNodes];
        break;
      }

      case opSetProp: {
        const PRD* pprd = nullptr;
        int32_t cb;
        const uint8_t* pb;
        if (!reader.Prd(&pprd) || !reader.Int(&cb) || cb < 0 || !reader.Bytes(static_cast<uint32_t>(cb), &pb)) {
          fail("operand within code");
          break;
        }
        if (!current.pNode) {
          fail("pNode != NULL");
          break;
        }
        if (!HasProperty(current.pNode, pprd)) {
          fail("property of the current node");
          break;
        }
        if (pprd->nType == pt_string) {
          char szValue[kMaxPropString];
          const int cch = cb < kMaxPropString ? cb : kMaxPropString - 1;
          std::memcpy(szValue, pb, static_cast<size_t>(cch));
          szValue[cch] = 0;
          const char* psz = szValue;
          current.pNode->SetProperty(pprd, &psz, cch);
        } else if (pprd->nType == pt_children || pprd->nType == pt_nodearray || pprd->nType == pt_node) {
          fail("value property");
        } else {
          current.pNode->SetProperty(pprd, pb, cb);
        }
        break;
      }

      case opEnterNodeArray: {
        int32_t nOffset;
        if (!reader.Int(&nOffset)) {
          fail("operand within code");
          break;
        }
        if (!current.pNode || !FindNodeListProperty(current.pNode, nOffset)) {
          fail("node list of the current node");
          break;
        }
        if (nArrays >= kMaxNodeNesting) {
          fail("nNodeArrayStack < 100");
          break;
        }
        rgArrays[nArrays] = pArray;
        rgArrayOwners[nArrays++] = pArrayOwner;
        pArray = reinterpret_cast<CNodeArray*>(reinterpret_cast<unsigned char*>(current.pNode) + nOffset);
        pArrayOwner = current.pNode;
        break;
      }

      case opLeaveNodeArray:
        if (nArrays <= 0) {
          fail("nNodeArrayStack > 0");
          break;
        }
        pArray = rgArrays[--nArrays];
        pArrayOwner = rgArrayOwners[nArrays];
        break;

      case opAttachFunction: {
        const char* pchName;
        int32_t cchName;
        int32_t nIndex;
        if (!reader.String(&pchName, &cchName) || !reader.Int(&nIndex)) {
          fail("operand within code");
          break;
        }
        CObject* pFunction = m_pClass->m_instanceFunctions.GetNode(nIndex);
        if (!current.pNode || !pFunction) {
          fail("function of the current node");
          break;
        }
        pFunction->AddRef();
        current.pNode->SetMember(pchName, cchName, pFunction);
        break;
      }

      default:  // opEnd, and any other byte, ends the replay
        while (nNodes > 0) {
          if (current.bOwned) current.pNode->Release();
          current = rgNodes[--nNodes];
        }
        pCode->Release();
        --s_nConstructing;
        return bOk;
    }
  }
  // Stopped at a fault or at the end of the code: drop what this replay still holds.
  while (nNodes > 0) {
    if (current.bOwned) current.pNode->Release();
    current = rgNodes[--nNodes];
  }
  pCode->Release();
  --s_nConstructing;
  return bOk;
}
