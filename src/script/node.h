// The class registry (CNodeClass), the node-pointer array behind children and node lists, and
// the typed value arrays behind array properties.
#pragma once

#include "base/d3dx_math.h"
#include "script/object.h"

#include <cstdint>

// A node's bounding box (GetBBox): centre and size, both zero when made.
struct BBox {
  D3DXVECTOR3 center;
  D3DXVECTOR3 size;
};

// One static record per class that scene files and scripts may name. Each source file builds
// its records during static initialisation; Register links a record at the head of the
// registry (each layer's registration call registers its records, in their files' order, and a
// script class registers itself when made), the destructor unlinks a registered one.
class CNodeClass : public CObject {
 public:
  CNodeClass(const char* szClassName, int nObjectSize, CObject* (*pfnCreateNode)(),
             CNodeClass* pBaseClass, const PRD* rgprd);
  ~CNodeClass() override;

  // Links the record at the head of the registry; a second call does nothing.
  void Register();

  const PRD* GetPropMap() override;

  // The factory's object with count 1, or null for a class without factory.
  CObject* CreateNode();
  const PRD* FindProp(const char* pchName, int cchName);

  // Exact, case-sensitive, whole-name lookup; newest registration first.
  static CNodeClass* FindByName(const char* pchName, int cchName);

  const char* m_szClassName;
  int32_t m_nObjectSize;
  CObject* (*m_pfnCreateNode)();
  CNodeClass* m_pBaseClass;
  const PRD* m_rgprd;
  CNodeClass* m_pNextClass;
  bool m_bRegistered = false;

  static CNodeClass* c_pFirstClass;
};

// FindByName, then that class's factory; null for a name that is not registered.
CObject* NewNode(const char* pchNodeClass, int cchNodeClass);

// A growable array of object pointers: a node's children, a node-list property, an instance's
// member-variable slots. It owns one counted reference per non-null entry, but adding takes no
// reference of its own: the caller hands over the one it holds.
class CNodeArray {
 public:
  CNodeArray() = default;
  ~CNodeArray() { ReleaseAll(); }
  CNodeArray(const CNodeArray&) = delete;
  CNodeArray& operator=(const CNodeArray&) = delete;

  void AddNode(CObject* pNode);
  void RemoveNode(CObject* pNode);  // every entry equal to it; releases nothing
  void ReleaseAll();
  void RemoveAll();                 // frees the storage; releases nothing
  void Allocate(int n);
  void SetLength(int n);            // new entries are null; a shorter length releases nothing
  CObject* GetNode(int i) const {
    return (i >= 0 && i < m_nLength) ? m_rgpNode[i] : nullptr;
  }
  void SetNode(int i, CObject* pNode);  // no reference taken, none released
  int GetLength() const { return m_nLength; }
  void Sort(int (*pfnCompare)(const void*, const void*));

  int32_t m_nLength = 0;
  int32_t m_nAlloc = 0;
  CObject** m_rgpNode = nullptr;
};

// Calls f with every node that pObject's node lists and node properties hold: the edges every
// walk of a node tree follows.
template <typename F>
void ForEachHeldNode(CObject* pObject, F f) {
  for (const PRD* pTable = pObject->GetPropMap(); pTable; pTable = pTable->BaseTable()) {
    for (const PRD* pprd = pTable + 1; pprd->szName; ++pprd) {
      unsigned char* pbField = reinterpret_cast<unsigned char*>(pObject) + pprd->Offset();
      if (pprd->nType == pt_children || pprd->nType == pt_nodearray) {
        const CNodeArray* pArray = reinterpret_cast<const CNodeArray*>(pbField);
        for (int i = 0; i < pArray->GetLength(); ++i)
          if (CObject* pNode = pArray->GetNode(i)) f(pNode);
      } else if (pprd->nType == pt_node) {
        if (CObject* pNode = *reinterpret_cast<CObject**>(pbField)) f(pNode);
      }
    }
  }
}

// True when making pChild a child of pParent (an entry of one of pParent's node lists, or the
// value of one of its node properties) would close a loop: pChild is pParent, or pParent is
// reached from pChild through children, node lists and node properties. Drawing, advancing and
// every other walk of the tree would then never end. Every way a node gets a parent asks this
// first and refuses the node: scene files (a syntax error, or a refused USE in the
// construction), scripts (a runtime error), and the loaders of sub-scenes. Node properties count
// whether or not their class draws them: a tree walk may follow any of them.
bool WouldCreateNodeCycle(CObject* pParent, CObject* pChild);
// For a node that is the parent (m_pParent, which holds no reference) of the nodes it made or
// attached, before it lets go of them: clears m_pParent where it names pParent, in the nodes
// pParent holds through children, node lists and node properties and in `pExtra`, and further
// down below each node cleared. A node something else still holds (a script's variable) then
// finds no parent instead of a freed one.
void ForgetAsParent(CObject* pParent, const CNodeArray* pExtra = nullptr);
// True when pNode is pRoot or is held by pRoot through children, node lists and node
// properties, at any depth (the scene inspector's test that a node is still in the scene).
bool HoldsNode(CObject* pRoot, CObject* pNode);
// For a class's OnSetProperty: true (after a trace line naming the class and the property) when
// the value being written to a node property of pParent would close such a loop, so the class
// refuses it; false for every other write. Scripts and scene files are checked before they
// write; this catches the writes of native code (tools) as well.
bool RefusesNodeCycle(CObject* pParent, const PRD* pprd, const void* pvValue, const char* szClassName);

// Storage helper of the typed arrays: grows to exactly `n` elements of `cbElement` bytes,
// keeping the old elements; new elements are zero. Storage never shrinks.
void GrowValueArray(void** ppValue, int32_t* pnAlloc, int32_t nSize, int n, int cbElement);

// Typed value arrays {allocated, used, elements}. The element size is part of the type so the
// vector arrays work with the vector types only declared.
template <typename T, int kElementSize>
class CValueArray {
 public:
  static constexpr int kSize = kElementSize;
  CValueArray() = default;
  ~CValueArray() { delete[] reinterpret_cast<unsigned char*>(m_value); }
  CValueArray(const CValueArray&) = delete;
  CValueArray& operator=(const CValueArray&) = delete;

  void SetSize(int n) {
    void* pv = m_value;
    GrowValueArray(&pv, &m_nAlloc, m_nSize, n, kElementSize);
    m_value = static_cast<T*>(pv);
    m_nSize = n < 0 ? 0 : n;
  }
  unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(m_value); }

  int32_t m_nAlloc = 0;
  int32_t m_nSize = 0;
  T* m_value = nullptr;
};

using CIntArray = CValueArray<int32_t, 4>;
using CNumArray = CValueArray<float, 4>;
using CVec2Array = CValueArray<D3DXVECTOR2, 8>;
using CVec3Array = CValueArray<D3DXVECTOR3, 12>;
using CVec4Array = CValueArray<D3DXVECTOR4, 16>;
