// The runner's stack entries and the values they stand for (script/runner.h): an entry is a
// counted reference to an object, or a place that no object of its own stands for (an array
// element, an instance's member variable, a method bound to its object). What every part of the
// stack machine reads and releases entries with: the instruction loop (script/runner.cpp), the
// fused instructions (script/runner_fused.h), calls (script/runner_calls.cpp) and the error
// report (script/runner_stack.cpp). Used inside the runner only.
#pragma once

#include "base/debug.h"
#include "script/array_object.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/instance.h"
#include "script/runner.h"
#include "script/values.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace runner_detail {

// Messages name a class or function cut to these lengths.
constexpr int kMaxClassNameInMessage = 255;
constexpr int kMaxFunctionNameInMessage = 31;

inline int Cut(int cch, int cchMax) { return cch < cchMax ? cch : cchMax; }

// The condition of a jump and the operands of && and ||: not null and a number other than 0
// (a NaN counts as true).
inline bool IsTrue(CObject* p) {
  float f;
  return GetNumber(p, &f) && f != 0;
}

// Nodes compare by identity; instances of script classes are nodes too.
inline bool IsNodeValue(const CObject* p) { return p->m_obj == objNode || p->m_obj == objInstance; }

inline bool IsWhole(float f) { return std::isfinite(f) && std::trunc(f) == f; }

// Stack entries that stand for a place without an object of their own (runner.h). Every object
// is at least 8-byte aligned, so the low three bits of a real object pointer are 0.
enum : uintptr_t {
  kEntryElement = 1,  // array (counted), m_aux: the index
  kEntryMember = 2,   // instance (counted), m_aux: the member-variable slot
  kEntryNative = 3,   // object (counted), m_aux: the index into its method table
  kEntryMethod = 4,   // instance (counted), m_aux: the script function (counted)
  kEntryKindMask = 7,
};
static_assert(alignof(CObject) >= 8, "entry kinds live in the low bits of object pointers");

inline uintptr_t EntryKind(const CObject* p) { return reinterpret_cast<uintptr_t>(p) & kEntryKindMask; }
template <class T = CObject>
inline T* EntryTarget(const CObject* p) {
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{kEntryKindMask});
}
inline CObject* MakeEntry(const CObject* pTarget, uintptr_t kind) {
  return reinterpret_cast<CObject*>(reinterpret_cast<uintptr_t>(pTarget) | kind);
}

// Drops what an entry holds (the rare case of ReleaseEntry; kept out of line).
void ReleasePlaceEntry(CObject* p, uintptr_t aux);
__attribute__((always_inline)) inline void ReleaseEntry(CObject* p, uintptr_t aux) {
  if (__builtin_expect(EntryKind(p) == 0, 1)) {
    if (p) p->Release();
  } else {
    ReleasePlaceEntry(p, aux);
  }
}

// The reference object an entry stands for, holding what the entry held.
CObject* MaterializeEntry(CObject* p, uintptr_t aux);

// The value an entry yields when reading it is all its dereference would do (no error, no script
// run): stored through ppValue without a count (null for an empty slot or a null entry). False
// when the entry has to be dereferenced the general way.
inline bool PeekEntry(const CObject* p, uintptr_t aux, CObject** ppValue) {
  const CObject* pValue = nullptr;
  switch (EntryKind(p)) {
    case 0:
      if (!p) break;
      switch (p->m_obj) {
        case objNumber:
        case objString:
        case objNode:
        case objInstance:
        case objArray:
        case objVector3:
          pValue = p;
          break;
        case objLocalVariable:  // a box holds a value, never another reference
          pValue = static_cast<const CLocalVariable*>(p)->m_pValue;
          break;
        case objArrayElement: {
          const auto* pRef = static_cast<const CArrayElementReference*>(p);
          if (pRef->m_nIndex < 0 || pRef->m_nIndex >= pRef->m_pArray->m_nLength) return false;
          pValue = pRef->Peek();
          break;
        }
        case objMemberVar: {
          const auto* pRef = static_cast<const CMemberVarObject*>(p);
          if (pRef->m_nMember < 0 || pRef->m_nMember >= pRef->m_pObject->m_vars.GetLength()) return false;
          pValue = pRef->Peek();
          break;
        }
        default:
          return false;
      }
      break;
    case kEntryElement: {
      const CArrayObject* pArray = EntryTarget<CArrayObject>(p);
      const int32_t i = static_cast<int32_t>(aux);
      if (i < 0 || i >= pArray->m_nLength) return false;
      pValue = pArray->m_object[i];
      break;
    }
    case kEntryMember: {
      CInstance* pInstance = EntryTarget<CInstance>(p);
      const int32_t n = static_cast<int32_t>(aux);
      if (n < 0 || n >= pInstance->m_vars.GetLength()) return false;
      pValue = pInstance->m_vars.GetNode(n);
      break;
    }
    default:
      return false;
  }
  // What an element or slot holds came from a dereference, but an object whose Deref is its own
  // (a bound native method kept in a variable) is no value to read through.
  if (pValue && pValue->m_obj != objNumber && pValue->m_obj != objString && pValue->m_obj != objNode &&
      pValue->m_obj != objInstance && pValue->m_obj != objArray && pValue->m_obj != objVector3)
    return false;
  *ppValue = const_cast<CObject*>(pValue);
  return true;
}

// Dereference of an entry (consuming it): what Dereference of the reference object the entry
// stands for would give, reported the same way, without making that object where it can.
CObject* TakePlaceValue(CObject* p, uintptr_t aux);
__attribute__((always_inline)) inline CObject* TakeValue(CObject* p, uintptr_t aux) {
  return __builtin_expect(EntryKind(p) == 0, 1) ? Dereference(p) : TakePlaceValue(p, aux);
}

// An entry for an element or a member variable receives a value (the entry stays the caller's).
inline bool IsPlaceEntry(const CObject* p) {
  const uintptr_t kind = EntryKind(p);
  return kind == kEntryElement || kind == kEntryMember;
}
inline void AssignEntry(CObject* p, uintptr_t aux, CObject* pValue) {
  if (EntryKind(p) == kEntryElement)
    EntryTarget<CArrayObject>(p)->SetAt(static_cast<int32_t>(aux), pValue);
  else
    WriteMemberVar(EntryTarget<CInstance>(p), static_cast<int32_t>(aux), pValue);
}

// The number an entry stands for, without touching counts, or null.
__attribute__((always_inline)) inline const CNumObject* PeekNumber(const CObject* p, uintptr_t aux) {
  CObject* pValue;
  if (EntryKind(p) == 0) {
    if (!p) return nullptr;
    if (p->m_obj == objNumber) return static_cast<const CNumObject*>(p);
    if (p->m_obj == objLocalVariable) {
      const CObject* pHeld = static_cast<const CLocalVariable*>(p)->m_pValue;
      return pHeld && pHeld->m_obj == objNumber ? static_cast<const CNumObject*>(pHeld) : nullptr;
    }
  }
  return PeekEntry(p, aux, &pValue) && pValue && pValue->m_obj == objNumber ? static_cast<const CNumObject*>(pValue)
                                                                           : nullptr;
}

// The numbers the two entries on top of the stack (below sp) stand for, without touching
// counts: both, or *ppRight null (and *ppLeft too when the left is no number).
__attribute__((always_inline)) inline void PeekNumbers(CObject* const* stack, const uintptr_t* aux, uint32_t sp,
                                                       const CNumObject** ppLeft, const CNumObject** ppRight) {
  *ppLeft = PeekNumber(stack[sp - 2], aux[sp - 2]);
  *ppRight = *ppLeft ? PeekNumber(stack[sp - 1], aux[sp - 1]) : nullptr;
}

// The array an entry stands for, without touching counts, or null.
inline CArrayObject* PeekArray(const CObject* p, uintptr_t aux) {
  CObject* pValue;
  return PeekEntry(p, aux, &pValue) && pValue && pValue->m_obj == objArray ? static_cast<CArrayObject*>(pValue)
                                                                          : nullptr;
}

// A comparison (opEq ... opGe) of two numbers.
__attribute__((always_inline)) inline bool NumberComparison(uint8_t op, float a, float b) {
  switch (op) {
    case opEq: return a == b;
    case opNe: return a != b;
    case opLt: return a < b;
    case opGt: return a > b;
    case opLe: return a <= b;
    default: return a >= b;
  }
}

// Arithmetic and comparisons of two numbers, the common case of every expression; false for
// the operators that need more (shifts, bit operators).
__attribute__((always_inline)) inline bool NumberOperator(uint8_t op, float a, float b, float* pr) {
  switch (op) {
    case opAdd: *pr = a + b; return true;
    case opSub: *pr = a - b; return true;
    case opMul: *pr = a * b; return true;
    case opDiv: *pr = a / b; return true;
    case opMod: *pr = std::fmod(a, b); return true;
    case opEq: *pr = (a == b) ? 1.0f : 0.0f; return true;
    case opNe: *pr = (a != b) ? 1.0f : 0.0f; return true;
    case opLt: *pr = (a < b) ? 1.0f : 0.0f; return true;
    case opGt: *pr = (a > b) ? 1.0f : 0.0f; return true;
    case opLe: *pr = (a <= b) ? 1.0f : 0.0f; return true;
    case opGe: *pr = (a >= b) ? 1.0f : 0.0f; return true;
    default: return false;
  }
}

// "." with a name on an object in the cases that need no reference object: the entry it yields
// (holding its own counts) and the entry's second word. A member variable or function of an
// instance's class, the length of an array, a native method. False for anything else. Every Dot
// answers a name of the object's method table with that method, except an instance whose class
// has a member of that name and a node list (which this leaves to its Dot).
inline bool MemberEntry(CObject* pObject, CVarObject* pName, CObject** ppEntry, uintptr_t* pAux) {
  const int nType = pObject->m_obj;
  int nMember;
  CFunction* pFunction;
  if (nType == objInstance && static_cast<CInstance*>(pObject)->FindClassMember(pName, &nMember, &pFunction)) {
    pObject->AddRef();
    if (pFunction) {
      pFunction->AddRef();
      *ppEntry = MakeEntry(pObject, kEntryMethod);
      *pAux = reinterpret_cast<uintptr_t>(pFunction);
    } else {
      *ppEntry = MakeEntry(pObject, kEntryMember);
      *pAux = static_cast<uint32_t>(nMember);
    }
    return true;
  }
  if (nType == objArray && pName->m_length == 6 && std::memcmp(pName->m_text, "length", 6) == 0) {
    *ppEntry = NewNumber(static_cast<float>(static_cast<CArrayObject*>(pObject)->m_nLength));
    *pAux = 0;
    return true;
  }
  if (nType != objString && nType != objArray && nType != objNode && nType != objInstance) return false;
  const int nMethod = FindMethod(pObject, pName);
  if (nMethod < 0) return false;
  pObject->AddRef();
  *ppEntry = MakeEntry(pObject, kEntryNative);
  *pAux = static_cast<uint32_t>(nMethod);
  return true;
}

}  // namespace runner_detail

inline void CRunner::PushObject(CObject* pObject) {
  if (m_sp >= kStackSize) {
    Error("Script stack overflow (sp=%d)", static_cast<int>(m_sp));
    if (pObject) pObject->Release();
    return;
  }
  m_stack[m_sp++] = pObject;
}

inline CObject* CRunner::PopObject() {
  using namespace runner_detail;
  if (m_sp == 0) {
    ReportAssertFailure(__FILE__, __LINE__, "m_sp > 0");
    Error("Script stack underflow");
    return nullptr;
  }
  CObject* p = m_stack[--m_sp];
  m_stack[m_sp] = nullptr;
  return EntryKind(p) ? MaterializeEntry(p, m_aux[m_sp]) : p;
}

// Pop and Dereference in one, without a reference object for an entry that stands for a place.
__attribute__((always_inline)) inline CObject* CRunner::PopValue() {
  using namespace runner_detail;
  if (m_sp == 0) return PopObject();  // reports the underflow
  CObject* p = m_stack[--m_sp];
  m_stack[m_sp] = nullptr;
  return TakeValue(p, m_aux[m_sp]);
}

// Releases the entries from sp up.
inline void CRunner::ReleaseAbove(uint32_t sp) {
  while (m_sp > sp) {
    CObject* p = m_stack[--m_sp];
    m_stack[m_sp] = nullptr;
    runner_detail::ReleaseEntry(p, m_aux[m_sp]);
  }
}
