// The fused instructions' side of the instruction loop (script/superops.h makes the code they
// run): what their handlers (script/runner_fused.inc, compiled inside the loop) read locals,
// elements, members and chains with, and the operators of each fused family. Used inside the
// runner only.
#pragma once

#include "script/runner_stack.h"
#include "script/superops.h"

#include <cstdint>
#include <vector>

// The operators of the fused families, in the order of their opcodes (opEq ... opGe, opAdd ...
// opDiv): index, name, result for the numbers a and b.
#define QOR_FUSED_COMPARISONS(Y) \
  Y(0, eq, a == b) Y(1, ne, a != b) Y(2, lt, a < b) Y(3, gt, a > b) Y(4, le, a <= b) Y(5, ge, a >= b)
#define QOR_FUSED_ARITHMETIC(Y) Y(0, add, a + b) Y(1, sub, a - b) Y(2, mul, a * b) Y(3, div, a / b)
static_assert(opNe - opEq == 1 && opLt - opEq == 2 && opGt - opEq == 3 && opLe - opEq == 4 && opGe - opEq == 5);
static_assert(opSub - opAdd == 1 && opMul - opAdd == 2 && opDiv - opAdd == 3);

namespace runner_detail {

// The member-variable slot "." with that name reaches on an instance, when the name remembers
// it for the instance's class (CInstance::FindClassMember); -1 otherwise.
inline int32_t RememberedSlot(const CInstance* pInstance, const CVarObject* pName) {
  const int32_t n = pName->m_nDotMember;
  return pName->m_pDotClass == pInstance->m_pClass && pName->m_nDotGeneration == g_nNameSpaceGeneration &&
                 !pName->m_pDotFunction && n >= 0 && n < pInstance->m_vars.GetLength()
             ? n
             : -1;
}

// A value that reads as itself (its dereference is itself and needs nothing), or null.
inline bool IsPlainValue(const CObject* p) {
  if (!p) return true;
  const int nType = p->m_obj;
  return nType == objNumber || nType == objString || nType == objNode || nType == objInstance || nType == objArray ||
         nType == objVector3;
}

// What "." with a name reads when that is a member variable of an instance's class and reading
// it is all the dereference does (PeekEntry): the value, not counted.
inline bool PeekMember(CObject* pObject, CVarObject* pName, CObject** ppValue) {
  if (!pObject || pObject->m_obj != objInstance) return false;
  CInstance* pInstance = static_cast<CInstance*>(pObject);
  int32_t nMember = RememberedSlot(pInstance, pName);
  if (nMember < 0) {
    CFunction* pFunction;
    int n;
    if (!pInstance->FindClassMember(pName, &n, &pFunction) || pFunction) return false;
    nMember = n;
  }
  CObject* pValue = pInstance->m_vars.GetNode(nMember);
  if (!IsPlainValue(pValue)) return false;
  *ppValue = pValue;
  return true;
}

// The same for "[i]" on an array with an element at that index.
inline bool PeekElement(CObject* pObject, float fIndex, CObject** ppValue) {
  if (!pObject || pObject->m_obj != objArray) return false;
  const CArrayObject* pArray = static_cast<CArrayObject*>(pObject);
  const int32_t i = TruncToInt32(fIndex);
  if (i < 0 || i >= pArray->m_nLength || !IsPlainValue(pArray->m_object[i])) return false;
  *ppValue = pArray->m_object[i];
  return true;
}

// The name object the opName at nop pushes, not counted for the caller (the function holds it):
// one per function and name, so that the instructions that name the same member share it (a
// long function that names the same member on every line makes one object, not one a line).
// Everything a name remembers of its lookups is checked against the object it is used on, so
// where it was used last does not matter.
CObject* NameAt(CFunction* pFunction, uint32_t nop, const char* pch, int cch);

// Stands in a chain's place in its function's constants after the chain's first run, which goes
// step by step: the steps are decoded when the chain runs again, so code that runs only once
// pays for no decoding. Never freed: its count never comes down to 0.
extern CObject* const g_pChainRanOnce;

// The steps of a chain (opxChain, script/superops.h), decoded the second time it runs and kept
// as the constant of its base instruction (which has none of its own).
class CChainCode : public CObject {
 public:
  enum StepKind : uint8_t { kMember, kLocalIndex, kNumberIndex };
  struct Step {
    StepKind kind;
    int32_t nLocal;      // kLocalIndex: the local holding the index
    float fIndex;        // kNumberIndex: the index
    CVarObject* pName;   // kMember: the name (counted), the constant of its opName
  };

  // The chain whose base instruction is at nopBase; with bPartner, also a chain that follows it
  // with an operator after both (m_pPartner).
  static CChainCode* Decode(CFunction* pFunction, uint32_t nopBase, bool bPartner = true);
  ~CChainCode() override;

  std::vector<Step> m_steps;
  uint32_t m_nopEnd = 0;
  bool m_bThis = false;       // the base: self (opThis) or the local m_nBaseLocal
  int32_t m_nBaseLocal = 0;
  CChainCode* m_pPartner = nullptr;  // the chain that follows, when an operator follows both
  uint8_t m_opPair = 0;              // that operator
  uint8_t m_opFinish = 0;     // the arithmetic operator of "t = x op (a op b);", or 0
};

// Reads a chain's steps from pValue in place, the last one included, as the chain's fast path
// reads the steps before its last one: the value at the end (not counted), or false.
// Every caller takes an array or an instance from a step to go on and a number at the end, so
// what a step reads needs no other test (PeekMember and PeekElement make sure it reads as itself).
// Inlined at both places the product of two chains reads them: it is the inner step of a matrix
// product.
__attribute__((always_inline)) inline bool PeekChain(const CChainCode* pChain, CObject* pValue, CObject* const* stack, uint32_t spFrame, uint32_t sp,
                      CObject** ppValue) {
  for (const CChainCode::Step& step : pChain->m_steps) {
    if (!pValue) return false;
    if (step.kind == CChainCode::kMember) {
      if (pValue->m_obj != objInstance) return false;
      CInstance* pInstance = static_cast<CInstance*>(pValue);
      int32_t nMember = RememberedSlot(pInstance, step.pName);
      if (nMember < 0) {
        CFunction* pFunction;
        int n;
        if (!pInstance->FindClassMember(step.pName, &n, &pFunction) || pFunction) return false;
        nMember = n;
      }
      pValue = pInstance->m_vars.GetNode(nMember);
      continue;
    }
    float fIndex = step.fIndex;
    if (step.kind == CChainCode::kLocalIndex) {
      const uint32_t iSlot = spFrame + static_cast<uint32_t>(step.nLocal);
      const CObject* pIndex = iSlot < sp ? stack[iSlot] : nullptr;
      if (pIndex && EntryKind(pIndex) == 0 && pIndex->m_obj == objLocalVariable)
        pIndex = static_cast<const CLocalVariable*>(pIndex)->m_pValue;
      if (!pIndex || EntryKind(pIndex) || pIndex->m_obj != objNumber) return false;
      fIndex = static_cast<const CNumObject*>(pIndex)->m_value;
    }
    if (pValue->m_obj != objArray) return false;
    const CArrayObject* pArray = static_cast<const CArrayObject*>(pValue);
    const int32_t i = TruncToInt32(fIndex);
    if (i < 0 || i >= pArray->m_nLength) return false;
    pValue = pArray->m_object[i];
  }
  if (!pValue || (pValue->m_obj != objArray && pValue->m_obj != objInstance && pValue->m_obj != objNumber)) return false;
  *ppValue = pValue;
  return true;
}

// What a local holds (not counted) by its slot number, as LocalValue reads it.
__attribute__((always_inline)) inline bool LocalValueAt(CObject* const* stack, uint32_t spFrame, uint32_t sp,
                                                        int32_t nLocal, CObject** ppValue) {
  const uint32_t iSlot = spFrame + static_cast<uint32_t>(nLocal);
  CObject* p = iSlot < sp ? stack[iSlot] : nullptr;
  if (!p || EntryKind(p)) return false;
  *ppValue = p->m_obj != objLocalVariable ? p : static_cast<CLocalVariable*>(p)->m_pValue;
  return true;
}

// A place holding a local's value (a box's or the slot itself) receives a number: when nothing
// else holds its old number, that number takes the new value; otherwise it takes a new number
// and lets the old value go.
__attribute__((always_inline)) inline void StoreNumber(CObject** ppValue, float r) {
  CObject* pOld = *ppValue;
  if (pOld && pOld->m_obj == objNumber && pOld->m_nRefCount == 1) {
    static_cast<CNumObject*>(pOld)->m_value = r;
  } else {
    // A number of its own, never one of the shared small integers, so that the next number
    // stored here goes into it.
    *ppValue = new CNumObject(r);
    if (pOld) pOld->Release();
  }
}

// Where a local's value lives: in its box, or in the slot itself.
__attribute__((always_inline)) inline CObject** LocalValuePlace(CObject** ppSlot) {
  CObject* p = *ppSlot;
  return p && p->m_obj == objLocalVariable ? &static_cast<CLocalVariable*>(p)->m_pValue : ppSlot;
}

}  // namespace runner_detail

// Local slots. A local's slot holds null (never assigned), its box, or its value without a box:
// arguments and numbers that fused instructions store are kept unboxed, and opLocal puts a box
// around the value the first time a reference to the local is taken. Nothing can tell the two
// apart: a box is only ever reached through its slot or the references opLocal hands out.
//
// The slot the opLocal operand at pop names, or null when it lies at or above the stack top or
// holds an entry that stands for a place (no local does). Fused sequences only name slots 0 to
// 255 (script/superops.cpp).
__attribute__((always_inline)) inline CObject** CRunner::LocalSlot(const uint8_t* pop, uint32_t sp) {
  using namespace runner_detail;
  int32_t nLocal = 0;
  ReadCodeInt(pop, 4, &nLocal);
  const uint32_t iSlot = m_spFrame + static_cast<uint32_t>(nLocal);
  if (iSlot >= sp || EntryKind(m_stack[iSlot])) return nullptr;
  return &m_stack[iSlot];
}

// What a local holds, not counted: *ppValue (null for a box holding null). False when the slot
// is out of reach (LocalSlot) or empty.
__attribute__((always_inline)) inline bool CRunner::LocalValue(const uint8_t* pop, uint32_t sp,
                                                              CObject** ppValue) {
  CObject** ppSlot = LocalSlot(pop, sp);
  CObject* p = ppSlot ? *ppSlot : nullptr;
  if (!p) return false;
  *ppValue = __builtin_expect(p->m_obj != objLocalVariable, 1) ? p : static_cast<CLocalVariable*>(p)->m_pValue;
  return true;
}

// The number that local holds, or null.
__attribute__((always_inline)) inline const CNumObject* CRunner::LocalNumber(const uint8_t* pop, uint32_t sp) {
  CObject* pValue;
  return LocalValue(pop, sp, &pValue) && pValue && pValue->m_obj == objNumber ? static_cast<const CNumObject*>(pValue)
                                                                             : nullptr;
}

// The element "opLocal a, opLocal i" at pop names (an opIndex follows): a local holding an
// array, a local holding a number. With ppValue, the element must lie within the array and hold
// a value that reads as itself (*ppValue, not counted); without, the index must not be negative.
// *ppArray and *pi, where given, receive the array (not counted) and the index.
__attribute__((always_inline)) inline bool CRunner::ElementValue(const uint8_t* pop, uint32_t sp, CObject** ppValue,
                                                                CArrayObject** ppArray, int32_t* pi) {
  using namespace runner_detail;
  CObject* pArrayValue;
  if (!LocalValue(pop, sp, &pArrayValue) || !pArrayValue || pArrayValue->m_obj != objArray) return false;
  CArrayObject* pArray = static_cast<CArrayObject*>(pArrayValue);
  const CNumObject* pIndex = LocalNumber(pop + 5, sp);
  if (!pIndex) return false;
  const int32_t i = TruncToInt32(pIndex->m_value);
  if (i < 0) return false;
  if (ppValue) {
    if (i >= pArray->m_nLength || !IsPlainValue(pArray->m_object[i])) return false;
    *ppValue = pArray->m_object[i];
  }
  if (ppArray) *ppArray = pArray;
  if (pi) *pi = i;
  return true;
}

// The number such an element holds.
__attribute__((always_inline)) inline bool CRunner::ElementNumber(const uint8_t* pop, uint32_t sp,
                                                                 const CNumObject** ppNumber) {
  CObject* pValue;
  if (!ElementValue(pop, sp, &pValue, nullptr, nullptr) || !pValue || pValue->m_obj != objNumber) return false;
  *ppNumber = static_cast<const CNumObject*>(pValue);
  return true;
}

