// The collector of reference rings: trial deletion over the tracked arrays and groups.
#include "script/cycles.h"

#include "script/array_object.h"
#include "script/group.h"
#include "script/instance.h"
#include "script/object.h"

#include <unordered_map>
#include <vector>

namespace {

CycleLink* s_pFirst = nullptr;

// Calls f with every object the tracked object holds a counted reference to through the holds
// the collector knows: array elements, an instance's member variables, a group's children.
template <typename F>
void ForEachHold(const CycleLink* pLink, F f) {
  if (pLink->kind == CycleLink::Kind::Array) {
    const auto* pArray = static_cast<const CArrayObject*>(pLink->pOwner);
    for (int i = 0; i < pArray->m_nLength; ++i)
      if (CObject* p = pArray->m_object[i]) f(p);
    return;
  }
  const auto* pGroup = static_cast<const CGroup*>(pLink->pOwner);
  for (int i = 0; i < pGroup->m_children.GetLength(); ++i)
    if (CObject* p = pGroup->m_children.GetNode(i)) f(p);
  if (pGroup->m_obj == objInstance) {
    const auto* pInstance = static_cast<const CInstance*>(pGroup);
    for (int i = 0; i < pInstance->m_vars.GetLength(); ++i)
      if (CObject* p = pInstance->m_vars.GetNode(i)) f(p);
  }
}

}  // namespace

void TrackForCycles(CycleLink* pLink, CObject* pOwner, CycleLink::Kind kind) {
  pLink->pOwner = pOwner;
  pLink->kind = kind;
  pLink->pPrev = nullptr;
  pLink->pNext = s_pFirst;
  if (s_pFirst) s_pFirst->pPrev = pLink;
  s_pFirst = pLink;
}

void UntrackForCycles(CycleLink* pLink) {
  if (pLink->pPrev) pLink->pPrev->pNext = pLink->pNext;
  else if (s_pFirst == pLink) s_pFirst = pLink->pNext;
  if (pLink->pNext) pLink->pNext->pPrev = pLink->pPrev;
  pLink->pPrev = pLink->pNext = nullptr;
}

int CollectReferenceCycles() {
  // 1. Each tracked object's count less the holds the other tracked objects have on it: what
  //    is left is held from outside (a variable, the stack, the program).
  struct Entry {
    const CycleLink* pLink;
    int64_t nOutside;
    bool bReached;
  };
  std::vector<Entry> entries;
  std::unordered_map<const CObject*, size_t> index;
  for (const CycleLink* p = s_pFirst; p; p = p->pNext) {
    index.emplace(p->pOwner, entries.size());
    entries.push_back(Entry{p, p->pOwner->m_nRefCount, false});
  }
  if (entries.empty()) return 0;
  for (const Entry& e : entries) {
    ForEachHold(e.pLink, [&](CObject* p) {
      auto it = index.find(p);
      if (it != index.end()) --entries[it->second].nOutside;
    });
  }
  // 2. Everything an object held from outside reaches through those holds stays.
  std::vector<size_t> pending;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].nOutside > 0) {
      entries[i].bReached = true;
      pending.push_back(i);
    }
  }
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    ForEachHold(entries[i].pLink, [&](CObject* p) {
      auto it = index.find(p);
      if (it != index.end() && !entries[it->second].bReached) {
        entries[it->second].bReached = true;
        pending.push_back(it->second);
      }
    });
  }
  // 3. The rest is held only by itself. Each keeps one reference of ours while its holds go,
  //    so none is freed halfway; letting go of ours then frees them all.
  std::vector<CObject*> garbage;
  for (const Entry& e : entries)
    if (!e.bReached) garbage.push_back(e.pLink->pOwner);
  for (CObject* p : garbage) p->AddRef();
  for (CObject* p : garbage) {
    if (p->m_obj == objArray) {
      static_cast<CArrayObject*>(p)->ReleaseElements();
    } else if (p->m_obj == objInstance) {
      static_cast<CInstance*>(p)->ReleaseVariables();
    }
  }
  for (CObject* p : garbage) p->Release();
  return static_cast<int>(garbage.size());
}
