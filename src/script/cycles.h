// Rings of references that counting alone never frees: an array holding itself ("a[0] = a"),
// arrays holding each other, an instance's member variable holding the instance or a node above
// it. The objects that can close such a ring (arrays and groups, which script instances are)
// keep a link in one list; the collector finds the rings nothing outside them holds and frees
// them. It runs when a scene goes (the class table closes, the editor replaces the scene).
#pragma once

#include <cstdint>

class CObject;

// The list entry an array or a group carries while it lives.
struct CycleLink {
  enum class Kind : uint8_t { Array, Group };
  CycleLink* pPrev = nullptr;
  CycleLink* pNext = nullptr;
  CObject* pOwner = nullptr;
  Kind kind = Kind::Array;
};

void TrackForCycles(CycleLink* pLink, CObject* pOwner, CycleLink::Kind kind);
void UntrackForCycles(CycleLink* pLink);

// Frees every ring of arrays and groups that nothing but its own members holds (through array
// elements, member variables and children; a reference held any other way keeps a ring alive).
// Returns the number of objects whose holds it dropped.
int CollectReferenceCycles();
