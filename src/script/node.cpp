/*
 * Keeps the registry of node classes as a singly linked list headed by c_pFirstClass. It also
 * grows and edits the pointer arrays behind children and node lists. The graph walks (cycle test,
 * holding test, clearing parents) all go through ForEachHeldNode with an explicit pending stack
 * instead of recursion. A class is found by FindByName, and so by NewNode, only after Register has
 * linked it.
 */
#include "script/node.h"

#include "base/debug.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

CNodeClass* CNodeClass::c_pFirstClass = nullptr;

CNodeClass::CNodeClass(const char* szClassName, int nObjectSize, CObject* (*pfnCreateNode)(),
                       CNodeClass* pBaseClass, const PRD* rgprd)
    : m_szClassName(szClassName),
      m_nObjectSize(nObjectSize),
      m_pfnCreateNode(pfnCreateNode),
      m_pBaseClass(pBaseClass),
      m_rgprd(rgprd),
      m_pNextClass(nullptr) {}

// The flag matters: a second link would set m_pNextClass to this record itself, and every registry
// walk would then loop forever.
void CNodeClass::Register() {
  if (m_bRegistered) return;
  m_pNextClass = c_pFirstClass;
  c_pFirstClass = this;
  m_bRegistered = true;
}

CNodeClass::~CNodeClass() {
  if (!m_bRegistered) return;
  // Walking the link pointers lets the head and an inner record be unlinked by the same step. A
  // registered record missing from the list asserts.
  for (CNodeClass** pp = &c_pFirstClass; *pp; pp = &(*pp)->m_pNextClass) {
    if (*pp == this) {
      *pp = m_pNextClass;
      return;
    }
  }
  ReportAssertFailure(__FILE__, __LINE__, "FALSE");
}

const PRD* CNodeClass::GetPropMap() { return m_rgprd; }

CObject* CNodeClass::CreateNode() { return m_pfnCreateNode ? m_pfnCreateNode() : nullptr; }

const PRD* CNodeClass::FindProp(const char* pchName, int cchName) {
  return FindPropInTable(m_rgprd, pchName, cchName);
}

CNodeClass* CNodeClass::FindByName(const char* pchName, int cchName) {
  if (!pchName || cchName < 0) return nullptr;
  for (CNodeClass* p = c_pFirstClass; p; p = p->m_pNextClass) {
    const char* sz = p->m_szClassName;
    // The memchr test rejects a counted name with a NUL byte inside it, where strncmp would stop
    // early.
    if (sz && std::strncmp(sz, pchName, static_cast<size_t>(cchName)) == 0 && sz[cchName] == 0 &&
        std::memchr(pchName, 0, static_cast<size_t>(cchName)) == nullptr)
      return p;
  }
  return nullptr;
}

CObject* NewNode(const char* pchNodeClass, int cchNodeClass) {
  CNodeClass* pClass = CNodeClass::FindByName(pchNodeClass, cchNodeClass);
  return pClass ? pClass->CreateNode() : nullptr;
}

// Only grows: the old slots are copied into new storage of exactly n entries, and a smaller or
// equal n does nothing.
void CNodeArray::Allocate(int n) {
  if (m_nAlloc >= n) return;
  CObject** rgpNew = new CObject*[static_cast<size_t>(n)];
  if (m_nAlloc > 0) std::memcpy(rgpNew, m_rgpNode, sizeof(CObject*) * static_cast<size_t>(m_nAlloc));
  delete[] m_rgpNode;
  m_rgpNode = rgpNew;
  m_nAlloc = n;
}

void CNodeArray::AddNode(CObject* pNode) {
  // Grows 16 slots at a time: the 17th add takes the storage from 16 to 32.
  if (m_nLength >= m_nAlloc) Allocate(m_nAlloc + 16);
  m_rgpNode[m_nLength++] = pNode;
}

void CNodeArray::SetLength(int n) {
  // A negative length becomes 0. Entries cut off by a shorter length keep their references
  // unreleased.
  if (n < 0) n = 0;
  Allocate(n);
  for (int i = m_nLength; i < n; ++i) m_rgpNode[i] = nullptr;
  m_nLength = n;
}

void CNodeArray::RemoveNode(CObject* pNode) {
  int nKept = 0;
  // Compacts in place and keeps order: removing a from [a, b, a, c] leaves [b, c].
  for (int i = 0; i < m_nLength; ++i)
    if (m_rgpNode[i] != pNode) m_rgpNode[nKept++] = m_rgpNode[i];
  m_nLength = nKept;
}

void CNodeArray::ReleaseAll() {
  // Detach first: a released node may reach this array again while it goes.
  CObject** rgpNode = m_rgpNode;
  const int nLength = m_nLength;
  m_rgpNode = nullptr;
  m_nLength = 0;
  m_nAlloc = 0;
  for (int i = 0; i < nLength; ++i)
    if (rgpNode[i]) rgpNode[i]->Release();
  delete[] rgpNode;
}

void CNodeArray::RemoveAll() {
  delete[] m_rgpNode;
  m_rgpNode = nullptr;
  m_nLength = 0;
  m_nAlloc = 0;
}

void CNodeArray::SetNode(int i, CObject* pNode) {
  if (i < 0 || i >= m_nLength) {
    ReportAssertFailure(__FILE__, __LINE__, "FALSE");
    return;
  }
  m_rgpNode[i] = pNode;
}

void CNodeArray::Sort(int (*pfnCompare)(const void*, const void*)) {
  // qsort hands the compare function pointers to CObject* elements, not the objects.
  if (m_nLength > 1) std::qsort(m_rgpNode, static_cast<size_t>(m_nLength), sizeof(CObject*), pfnCompare);
}

bool WouldCreateNodeCycle(CObject* pParent, CObject* pChild) {
  if (!pParent || !pChild) return false;
  // The parent is not put in `seen`: it is found the moment any node holds it, and the walk stops
  // there.
  if (pParent == pChild) return true;
  // Each node once: a shared node (USE) may be reached on many paths.
  std::vector<CObject*> pending{pChild};
  std::unordered_set<CObject*> seen{pChild};
  bool bFound = false;
  while (!pending.empty() && !bFound) {
    CObject* pNode = pending.back();
    pending.pop_back();
    ForEachHeldNode(pNode, [&](CObject* pHeld) {
      if (pHeld == pParent)
        bFound = true;
      else if (seen.insert(pHeld).second)
        pending.push_back(pHeld);
    });
  }
  return bFound;
}

void ForgetAsParent(CObject* pParent, const CNodeArray* pExtra) {
  if (!pParent) return;
  std::vector<CObject*> pending;
  auto visit = [&](CObject* pNode) {
    // Only nodes that name this parent: those below another parent name that one.
    if (pNode->m_pParent != pParent) return;
    pNode->m_pParent = nullptr;
    pending.push_back(pNode);
  };
  ForEachHeldNode(pParent, visit);
  if (pExtra)
    for (int i = 0; i < pExtra->GetLength(); ++i)
      if (CObject* pNode = pExtra->GetNode(i)) visit(pNode);
  while (!pending.empty()) {
    CObject* pNode = pending.back();
    pending.pop_back();
    ForEachHeldNode(pNode, visit);
  }
}

// The cycle test with the arguments swapped: pNode is reached from pRoot, or equals it.
bool HoldsNode(CObject* pRoot, CObject* pNode) { return WouldCreateNodeCycle(pNode, pRoot); }

bool RefusesNodeCycle(CObject* pParent, const PRD* pprd, const void* pvValue, const char* szClassName) {
  if (!pprd || pprd->nType != pt_node || !pvValue) return false;
  // pvValue points at the node pointer about to be written; a null pointer there never counts as a
  // loop.
  CObject* pValue = *static_cast<CObject* const*>(pvValue);
  if (!WouldCreateNodeCycle(pParent, pValue)) return false;
  Trace("\x01[%s] Refused %s: a node cannot contain itself\n", szClassName, pprd->szName);
  return true;
}

void GrowValueArray(void** ppValue, int32_t* pnAlloc, int32_t nSize, int n, int cbElement) {
  if (n <= *pnAlloc) return;
  const size_t cbNew = static_cast<size_t>(n) * static_cast<size_t>(cbElement);
  // The trailing () zero-fills the new storage, so elements past the copied nSize ones start at
  // zero.
  unsigned char* pbNew = new unsigned char[cbNew]();
  if (*ppValue && nSize > 0)
    std::memcpy(pbNew, *ppValue, static_cast<size_t>(nSize) * static_cast<size_t>(cbElement));
  delete[] static_cast<unsigned char*>(*ppValue);
  *ppValue = pbNew;
  *pnAlloc = n;
}
