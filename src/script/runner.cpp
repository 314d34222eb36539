// The script stack machine's instruction loop: CRunner::Execute, which runs the compiled
// instructions here and the fused ones from script/runner_fused.inc, with the general forms of
// its operators (BinaryOperator, CompoundAssign); one step and a behaviour's run until it
// sleeps. The stack's entries and the error report are in script/runner_stack.cpp; calls and
// frames, running to the end and the entry points for native code in script/runner_calls.cpp.
#include "script/runner.h"

#include "base/debug.h"
#include "base/engine_globals.h"
#include "script/array_object.h"
#include "script/bytecode.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/instance.h"
#include "script/node_base.h"
#include "script/runner_calls.h"
#include "script/runner_fused.h"
#include "script/runner_stack.h"
#include "script/string_object.h"
#include "script/superops.h"
#include "script/values.h"

#include <cmath>
#include <cstdint>

using namespace runner_detail;

// IsSleeping and CreateNewObject are defined with the loop, which runs them inline (opSleep,
// opNew).
bool CRunner::IsSleeping() {
  if (m_wakeup == 0) return false;
  if (m_wakeup > CorvaneGetNow()) return true;
  m_wakeup = 0;
  return false;
}

CObject* CreateNewObject(const char* pchClassName, int cchClassName, CObject** rgparam, int nParam) {
  CObject** rgSaved = g_rgParam;
  const int nSaved = g_nParam;
  g_rgParam = rgparam;
  g_nParam = nParam;
  CObject* pObject = nullptr;
  if (CClass* pClass = LookupClass(pchClassName, cchClassName))
    pObject = pClass->CreateNode();
  else
    pObject = NewNode(pchClassName, cchClassName);
  g_rgParam = rgSaved;
  g_nParam = nSaved;
  return pObject;
}

namespace runner_detail {

// The name object the opName at nop pushes, not counted for the caller (the function holds it):
// one per function and name, so that the instructions that name the same member share it (a
// long function that names the same member on every line makes one object, not one a line).
// Everything a name remembers of its lookups is checked against the object it is used on, so
// where it was used last does not matter.
CObject* NameAt(CFunction* pFunction, uint32_t nop, const char* pch, int cch) {
  if (CObject* pKept = pFunction->ConstantAt(nop)) return pKept;
  CObject* pName = pFunction->SharedName(pch, cch);
  if (!pName) {
    pName = new CVarObject(pch, cch);
    pFunction->ShareName(pch, cch, pName);
  }
  pName->AddRef();
  if (!pFunction->KeepConstantAt(nop, pName)) pName->Release();
  return pName;
}

}  // namespace runner_detail

bool CRunner::BinaryOperator(uint8_t op) {
  CObject* pRight = PopValue();
  CObject* pLeft = PopValue();
  CObject* pResult = nullptr;
  bool bOk = true;

  if (pLeft && pRight && pLeft->m_obj == objNumber && pRight->m_obj == objNumber) {
    const float a = static_cast<CNumObject*>(pLeft)->m_value;
    const float b = static_cast<CNumObject*>(pRight)->m_value;
    float r = 0;
    switch (op) {
      case opAdd: r = a + b; break;
      case opSub: r = a - b; break;
      case opMul: r = a * b; break;
      case opDiv: r = a / b; break;
      case opMod: r = std::fmod(a, b); break;
      case opEq: r = (a == b) ? 1.0f : 0.0f; break;
      case opNe: r = (a != b) ? 1.0f : 0.0f; break;
      case opLt: r = (a < b) ? 1.0f : 0.0f; break;
      case opGt: r = (a > b) ? 1.0f : 0.0f; break;
      case opLe: r = (a <= b) ? 1.0f : 0.0f; break;
      case opGe: r = (a >= b) ? 1.0f : 0.0f; break;
      case opShl:
        r = static_cast<float>(static_cast<uint32_t>(TruncToInt32(a)) << (static_cast<uint32_t>(TruncToInt32(b)) & 31));
        break;
      case opShr:
        r = static_cast<float>(static_cast<uint32_t>(TruncToInt32(a)) >> (static_cast<uint32_t>(TruncToInt32(b)) & 31));
        break;
      case opBitAnd:
      case opBitOr:
      case opBitXor: {
        if (!IsWhole(a) || !IsWhole(b)) {
          Error("type mismatch");
          bOk = false;
          break;
        }
        const uint32_t ua = static_cast<uint32_t>(TruncToInt32(a));
        const uint32_t ub = static_cast<uint32_t>(TruncToInt32(b));
        const uint32_t u = op == opBitAnd ? (ua & ub) : op == opBitOr ? (ua | ub) : (ua ^ ub);
        r = static_cast<float>(u);
        break;
      }
      default:
        Error("type mismatch");
        bOk = false;
        break;
    }
    if (bOk) pResult = NewNumber(r);
  } else if (!pLeft || !pRight || (IsNodeValue(pLeft) && IsNodeValue(pRight))) {
    if (op == opEq || op == opNe) {
      const bool bSame = pLeft == pRight;
      pResult = NewNumber((op == opEq) == bSame ? 1.0f : 0.0f);
    } else {
      Error("illegal null reference");
      bOk = false;
    }
  } else if (pLeft->m_obj == objString && pRight->m_obj == objString && op != opAdd) {
    const int n = std::strcmp(static_cast<CStrObject*>(pLeft)->GetSz(), static_cast<CStrObject*>(pRight)->GetSz());
    bool b = false;
    switch (op) {
      case opEq: b = n == 0; break;
      case opNe: b = n != 0; break;
      case opLt: b = n < 0; break;
      case opGt: b = n > 0; break;
      case opLe: b = n <= 0; break;
      case opGe: b = n >= 0; break;
      default:
        Error("type mismatch");
        bOk = false;
        break;
    }
    if (bOk) pResult = NewNumber(b ? 1.0f : 0.0f);
  } else if (op == opAdd) {
    CObject* pLeftText = pLeft->ToStr();
    CObject* pRightText = pRight->ToStr();
    const char* szLeft = (pLeftText && pLeftText->m_obj == objString) ? static_cast<CStrObject*>(pLeftText)->GetSz() : "";
    const char* szRight = (pRightText && pRightText->m_obj == objString) ? static_cast<CStrObject*>(pRightText)->GetSz() : "";
    const int cchLeft = (pLeftText && pLeftText->m_obj == objString) ? static_cast<CStrObject*>(pLeftText)->m_length : 0;
    const int cchRight = (pRightText && pRightText->m_obj == objString) ? static_cast<CStrObject*>(pRightText)->m_length : 0;
    if (static_cast<int64_t>(cchLeft) + cchRight > kMaxStringLength) {
      Error("String too long (more than %d characters)", kMaxStringLength);
      bOk = false;
    } else {
      CStrObject* pText = new CStrObject;
      pText->Reserve(cchLeft + cchRight);
      pText->Append(szLeft, cchLeft);
      pText->Append(szRight, cchRight);
      pResult = pText;
    }
    if (pLeftText) pLeftText->Release();
    if (pRightText) pRightText->Release();
  } else {
    Error("type mismatch error");
    bOk = false;
  }

  if (pLeft) pLeft->Release();
  if (pRight) pRight->Release();
  if (bOk) PushObject(pResult);
  return bOk;
}

bool CRunner::CompoundAssign(uint8_t op) {
  CObject* pRight = PopValue();
  // An element or member variable is read and written in place; anything else as an object.
  CObject* pTarget;
  uintptr_t aux = 0;
  if (m_sp > 0 && IsPlaceEntry(m_stack[m_sp - 1])) {
    pTarget = m_stack[--m_sp];
    aux = m_aux[m_sp];
    m_stack[m_sp] = nullptr;
  } else {
    pTarget = PopObject();
  }
  if (!pTarget) {
    Error("cannot assign to null");
    if (pRight) pRight->Release();
    return false;
  }
  CObject* pCurrent;
  if (EntryKind(pTarget)) {
    EntryTarget(pTarget)->AddRef();
    pCurrent = TakeValue(pTarget, aux);
  } else {
    pTarget->AddRef();
    pCurrent = Dereference(pTarget);
  }
  float a = 0;
  float b = 0;
  if (!pCurrent || !pRight || !GetNumber(pCurrent, &a) || !GetNumber(pRight, &b)) {
    Error("illegal null reference in compound assignment");
    if (pCurrent) pCurrent->Release();
    if (pRight) pRight->Release();
    ReleaseEntry(pTarget, aux);
    return false;
  }
  float r = 0;
  switch (op) {
    case opAddAssign: r = a + b; break;
    case opSubAssign: r = a - b; break;
    case opMulAssign: r = a * b; break;
    case opDivAssign: r = a / b; break;
    default: r = std::fmod(a, b); break;
  }
  CNumObject* pResult = NewNumber(r);
  if (EntryKind(pTarget))
    AssignEntry(pTarget, aux, pResult);
  else
    pTarget->Assign(pResult);
  ReleaseEntry(pTarget, aux);
  pCurrent->Release();
  pRight->Release();
  PushObject(pResult);
  return true;
}

// opDot and opIndex in their common cases, with no reference object: an array indexed by a
// number, or a name that MemberEntry takes. Reading the operands must be all their dereference
// would do (PeekEntry); the rest, errors included, goes the general way. On success the result
// is entry sp - 2 and entry sp - 1 is empty.
__attribute__((always_inline)) inline bool CRunner::DotEntry(uint8_t op, uint32_t sp) {
  CObject* pLeft = m_stack[sp - 2];
  CObject* pRight = m_stack[sp - 1];
  const uintptr_t auxLeft = m_aux[sp - 2];
  const uintptr_t auxRight = m_aux[sp - 1];
  CObject* pResult = nullptr;
  uintptr_t auxResult = 0;
  if (op == opIndex) {
    CArrayObject* pArray = PeekArray(pLeft, auxLeft);
    const CNumObject* pIndex = pArray ? PeekNumber(pRight, auxRight) : nullptr;
    if (!pIndex) return false;
    pArray->AddRef();
    pResult = MakeEntry(pArray, kEntryElement);
    auxResult = static_cast<uint32_t>(TruncToInt32(pIndex->m_value));
  } else {
    CObject* pObject;
    if (EntryKind(pRight) || !pRight || pRight->m_obj != objVariable || !PeekEntry(pLeft, auxLeft, &pObject) ||
        !pObject || !MemberEntry(pObject, static_cast<CVarObject*>(pRight), &pResult, &auxResult))
      return false;
  }
  m_stack[sp - 1] = nullptr;
  m_stack[sp - 2] = pResult;
  m_aux[sp - 2] = auxResult;
  ReleaseEntry(pLeft, auxLeft);
  ReleaseEntry(pRight, auxRight);
  return true;
}

// The interpreter loop. kSingle runs one instruction; kRun runs until the function returns, an
// instruction fails or an error was reported; kBehavior also stops once "sleep" has put the
// runner to sleep.
//
// The position, the code and the stack top live in locals while the loop runs (the common
// instructions touch nothing else); they are written back before anything that may look at the
// runner (calls, errors, nested runs) and read again afterwards. Each handler dispatches the
// next instruction itself through a table of labels; the fused instructions' handlers are
// included into the loop's body from script/runner_fused.inc.
//
// With GCC's global common subexpression elimination the dispatch of this loop comes out longer
// (values kept across dispatches live on the stack) and the 1e6-iteration loop ran a third slower;
// GCC's manual advises turning that pass off for code that dispatches by computed goto.
#if defined(__GNUC__) && !defined(__clang__)
#define QOR_DISPATCH_LOOP __attribute__((optimize("no-gcse")))
#else
#define QOR_DISPATCH_LOOP
#endif

template <int kMode>
QOR_DISPATCH_LOOP CRunner::StepResult CRunner::Execute(CObject** ppRetObj) {
  static const void* s_rgLabels[256];
  static bool s_bLabels = false;
  if (!s_bLabels) {
    for (const void*& p : s_rgLabels) p = &&op_invalid;
    s_rgLabels[opNull] = &&op_null;
    s_rgLabels[opNew] = &&op_new;
    s_rgLabels[opName] = &&op_name;
    s_rgLabels[opJump] = &&op_jump;
    s_rgLabels[opJumpIfFalse] = &&op_jump_if_false;
    s_rgLabels[opCall] = &&op_call;
    s_rgLabels[opReturn] = &&op_return;
    s_rgLabels[opString] = &&op_string;
    s_rgLabels[opNumber] = &&op_number;
    for (uint8_t op : {opAdd, opSub, opMul, opDiv, opEq, opNe, opLt, opGt, opLe, opGe, opMod, opShl, opShr, opBitAnd,
                       opBitOr, opBitXor})
      s_rgLabels[op] = &&op_binary;
    s_rgLabels[opDot] = &&op_dot;
    s_rgLabels[opIndex] = &&op_dot;
    s_rgLabels[opAssign] = &&op_assign;
    s_rgLabels[opLocal] = &&op_local;
    s_rgLabels[opLogicalAnd] = &&op_logical;
    s_rgLabels[opLogicalOr] = &&op_logical;
    for (uint8_t op : {opAddAssign, opSubAssign, opMulAssign, opDivAssign, opModAssign})
      s_rgLabels[op] = &&op_compound;
    s_rgLabels[opThis] = &&op_this;
    s_rgLabels[opEnterBlock] = &&op_enter_block;
    s_rgLabels[opLine] = &&op_line;
    s_rgLabels[opNegate] = &&op_negate;
    s_rgLabels[opPop] = &&op_pop;
    s_rgLabels[opLeaveBlock] = &&op_leave_block;
    s_rgLabels[opSleep] = &&op_sleep;
#define QOR_TEST_LABELS(i, name, expr)                        \
  s_rgLabels[opxPushCompareLocal + i] = &&opx_push_compare_local_##name; \
  s_rgLabels[opxPushCompareNumber + i] = &&opx_push_compare_number_##name; \
  s_rgLabels[opxCompareJump + i] = &&opx_compare_jump_##name; \
  s_rgLabels[opxTestLocal + i] = &&opx_test_local_##name;     \
  s_rgLabels[opxTestNumber + i] = &&opx_test_number_##name; \
  s_rgLabels[opxTestElements + i] = &&opx_test_elements_##name;
#define QOR_ARITH_LABELS(i, name, expr)                       \
  s_rgLabels[opxArithAssign + i] = &&opx_arith_assign_##name; \
  s_rgLabels[opxAssignElement + i] = &&opx_assign_element_##name; \
  s_rgLabels[opxAssignLocal + i] = &&opx_assign_local_##name; \
  s_rgLabels[opxAssignNumber + i] = &&opx_assign_number_##name; \
  s_rgLabels[opxPushLocal + i] = &&opx_push_local_##name;     \
  s_rgLabels[opxPushNumber + i] = &&opx_push_number_##name;
    QOR_FUSED_COMPARISONS(QOR_TEST_LABELS)
    QOR_FUSED_ARITHMETIC(QOR_ARITH_LABELS)
#undef QOR_TEST_LABELS
#undef QOR_ARITH_LABELS
    s_rgLabels[opxSkip4] = &&opx_skip4;
    s_rgLabels[opxSkipLine] = &&opx_skip_line;
    s_rgLabels[opxSkipJump] = &&opx_skip_jump;
    s_rgLabels[opxCopyElement] = &&opx_copy_element;
    s_rgLabels[opxTestPair] = &&opx_test_pair;
    s_rgLabels[opxTestPair + 1] = &&opx_test_pair;
    s_rgLabels[opxElement] = &&opx_element;
    s_rgLabels[opxStoreLocal] = &&opx_store;
    s_rgLabels[opxStoreNumber] = &&opx_store;
    s_rgLabels[opxReturnLocal] = &&opx_return_local;
    s_rgLabels[opxChain] = &&opx_chain;
    s_rgLabels[opxAssignPop] = &&opx_assign_pop;
    s_rgLabels[opxSetLocal] = &&opx_set;
    s_rgLabels[opxSetNumber] = &&opx_set;
    s_rgLabels[opxLogicalJump] = &&opx_logical_jump;
    s_rgLabels[opxLogicalJump + 1] = &&opx_logical_jump;
    s_rgLabels[opxEnd] = &&off_end;
    s_bLabels = true;
  }

  const uint8_t* ops = m_ops;
  uint32_t cbops = m_ops ? m_cbops : 0;
  uint32_t nop = m_nop;
  uint32_t sp = m_sp;
  uint8_t op;

#define QOR_SAVE() \
  do {             \
    m_nop = nop;   \
    m_sp = sp;     \
  } while (0)
#define QOR_LOAD()                   \
  do {                               \
    ops = m_ops;                     \
    cbops = m_ops ? m_cbops : 0;     \
    nop = m_nop;                     \
    sp = m_sp;                       \
  } while (0)
  // Every code ends with opxEnd one byte past its last instruction (script/superops.h), and
  // every instruction leaves the position at most there.
#define QOR_DISPATCH()                    \
  do {                                    \
    op = ops[nop++];                      \
    goto* s_rgLabels[op];                 \
  } while (0)
  // After an instruction that cannot report an error.
#define QOR_NEXT()                                  \
  do {                                              \
    if (kMode == kSingle) {                         \
      QOR_SAVE();                                   \
      return StepResult::Continue;                  \
    }                                               \
    QOR_DISPATCH();                                 \
  } while (0)
  // After an instruction that went out to other code, which may have reported an error.
#define QOR_NEXT_CHECKED()                          \
  do {                                              \
    if (kMode == kSingle) {                         \
      QOR_SAVE();                                   \
      return StepResult::Continue;                  \
    }                                               \
    if (m_bError) {                                 \
      QOR_SAVE();                                   \
      return StepResult::Failed;                    \
    }                                               \
    QOR_DISPATCH();                                 \
  } while (0)
#define QOR_FAIL()                \
  do {                            \
    QOR_SAVE();                   \
    return StepResult::Failed;    \
  } while (0)
#define QOR_NEED(cb)                                                 \
  do {                                                               \
    if (cbops - nop < static_cast<uint32_t>(cb)) {                   \
      ReportAssertFailure(__FILE__, __LINE__, "operand within code"); \
      QOR_FAIL();                                                    \
    }                                                                \
  } while (0)
#define QOR_READ_INT(n)                                    \
  do {                                                     \
    ReadCodeInt(ops + nop, cbops - nop, &(n));             \
    nop += 4;                                              \
  } while (0)
  // Pushes a counted reference; on a full stack the reference is dropped and the run fails.
#define QOR_PUSH(pObject)                                       \
  do {                                                          \
    CObject* pPushed_ = (pObject);                              \
    if (sp >= kStackSize) {                                     \
      QOR_SAVE();                                               \
      Error("Script stack overflow (sp=%d)", static_cast<int>(sp)); \
      if (pPushed_) pPushed_->Release();                        \
      return StepResult::Failed;                                \
    }                                                           \
    m_stack[sp++] = pPushed_;                                   \
  } while (0)
  // Pushes the text constant that follows the opcode (count, then characters), made once per
  // instruction as a Class object and kept in the function's constant cache (made afresh at
  // every step of a function's first run, which keeps no constants).
#define QOR_TEXT_CONSTANT(Class)                                                             \
  {                                                                                          \
    const uint32_t nopSite = nop - 1;                                                        \
    QOR_NEED(4);                                                                             \
    int32_t cch = 0;                                                                         \
    QOR_READ_INT(cch);                                                                       \
    if (cch < 0) QOR_FAIL();                                                                 \
    QOR_NEED(cch);                                                                           \
    CObject* pConstant = m_pFunction->ConstantAt(nopSite);                                   \
    if (pConstant) {                                                                         \
      pConstant->AddRef();                                                                   \
    } else {                                                                                 \
      pConstant = new Class(reinterpret_cast<const char*>(ops + nop), cch);                  \
      if (m_pFunction->KeepConstantAt(nopSite, pConstant)) pConstant->AddRef();              \
    }                                                                                        \
    nop += static_cast<uint32_t>(cch);                                                       \
    QOR_PUSH(pConstant);                                                                     \
    QOR_NEXT();                                                                              \
  }

  if (!ops || nop >= cbops) goto off_end;
  QOR_DISPATCH();

off_end:
  // opxEnd inside the code is no instruction.
  if (ops && nop > 0 && nop - 1 < cbops) goto op_invalid;
  // Running off the end of the code: compiled code always ends with a return.
  if (ops && nop > cbops) nop = cbops;
  ReportAssertFailure(__FILE__, __LINE__, "m_nop < m_cbops");
  QOR_FAIL();

op_invalid:
  ReportAssertFailure(__FILE__, __LINE__, "FALSE");
  QOR_FAIL();

op_null:
  QOR_PUSH(nullptr);
  QOR_NEXT();

op_new: {
  QOR_NEED(8);
  int32_t nArgs = 0;
  int32_t cchName = 0;
  QOR_READ_INT(nArgs);
  QOR_READ_INT(cchName);
  if (cchName < 0 || nArgs < 0) {
    ReportAssertFailure(__FILE__, __LINE__, "operand within code");
    QOR_FAIL();
  }
  QOR_NEED(cchName);
  const char* pchName = reinterpret_cast<const char*>(ops + nop);
  nop += static_cast<uint32_t>(cchName);
  if (static_cast<uint32_t>(nArgs) > sp) {
    ReportAssertFailure(__FILE__, __LINE__, "m_sp >= nParam");
    QOR_FAIL();
  }
  QOR_SAVE();
  const uint32_t iFirst = m_sp - static_cast<uint32_t>(nArgs);
  MaterializeEntries(iFirst, m_sp);  // the factories take the arguments as objects
  CObject* pObject = CreateNewObject(pchName, cchName, &m_stack[iFirst], nArgs);
  if (!pObject) {
    Error("Failed to create new object: \"%.*s\"", Cut(cchName, kMaxClassNameInMessage), pchName);
    return StepResult::Failed;
  }
  ReleaseAbove(iFirst);
  PushObject(pObject);
  QOR_LOAD();
  QOR_NEXT_CHECKED();
}

op_name: {
  // A name that stands for a member variable of self, as its last lookup found (CVarObject):
  // the slot itself, as the name's dereference or assignment would reach it.
  CObject* pConstant = m_pFunction->ConstantAt(nop - 1);
  if (pConstant && sp < kStackSize) {
    if (CInstance* pInstance = static_cast<CVarObject*>(pConstant)->RememberedMemberOwner(m_pSelf)) {
      g_pThis = pInstance;
      pInstance->AddRef();
      m_stack[sp] = MakeEntry(pInstance, kEntryMember);
      m_aux[sp] = static_cast<uint32_t>(static_cast<CVarObject*>(pConstant)->m_nVarMember);
      ++sp;
      int32_t cch = 0;
      ReadCodeInt(ops + nop, 4, &cch);
      nop += 4 + static_cast<uint32_t>(cch);
      QOR_NEXT();
    }
  }
  {
    const uint32_t nopSite = nop - 1;
    QOR_NEED(4);
    int32_t cch = 0;
    QOR_READ_INT(cch);
    if (cch < 0) QOR_FAIL();
    QOR_NEED(cch);
    CObject* pName = pConstant ? pConstant
                               : NameAt(m_pFunction, nopSite, reinterpret_cast<const char*>(m_pFunction->m_rgop + nop), cch);
    pName->AddRef();
    nop += static_cast<uint32_t>(cch);
    QOR_PUSH(pName);
    QOR_NEXT();
  }
}

op_jump: {
  QOR_NEED(4);
  int32_t nAddress = 0;
  QOR_READ_INT(nAddress);
  if (static_cast<uint32_t>(nAddress) >= cbops) {
    ReportAssertFailure(__FILE__, __LINE__, "jump within code");
    QOR_FAIL();
  }
  if (static_cast<uint32_t>(nAddress) < nop && CheckDue()) {
    QOR_SAVE();
    if (!CheckRun(this)) return StepResult::Failed;
  }
  nop = static_cast<uint32_t>(nAddress);
  QOR_NEXT();
}

op_jump_if_false: {
  QOR_NEED(4);
  int32_t nAddress = 0;
  QOR_READ_INT(nAddress);
  if (sp == 0) {
    QOR_SAVE();
    PopObject();  // reports the underflow
    return StepResult::Failed;
  }
  CObject* p = m_stack[--sp];
  m_stack[sp] = nullptr;
  bool bTrue;
  if (EntryKind(p) == 0 && p && p->m_obj == objNumber) {
    bTrue = static_cast<CNumObject*>(p)->m_value != 0;
    p->Release();
  } else {
    QOR_SAVE();
    p = TakeValue(p, m_aux[sp]);
    bTrue = IsTrue(p);
    if (p) p->Release();
    QOR_LOAD();
    if (m_bError) QOR_FAIL();
  }
  if (!bTrue) {
    if (static_cast<uint32_t>(nAddress) >= cbops) {
      ReportAssertFailure(__FILE__, __LINE__, "jump within code");
      QOR_FAIL();
    }
    nop = static_cast<uint32_t>(nAddress);
  }
  QOR_NEXT();
}

op_call: {
  QOR_NEED(1);
  const unsigned nParam = ops[nop++];
  QOR_SAVE();
  // A call of the script function this instruction called last time (CallOp), taken straight in.
  CObject* pCallee = sp >= nParam + 1 ? m_stack[sp - nParam - 1] : nullptr;
  if (EntryKind(pCallee) == 0 && pCallee && pCallee->m_obj == objVariable) {
    const CVarObject* pName = static_cast<const CVarObject*>(pCallee);
    if (CFunction* pFunction = RememberedCall(pName)) {
      if (!EnterFunction(pFunction, m_pSelf, nParam, pName->m_text)) return StepResult::Failed;
      QOR_LOAD();
      QOR_NEXT();
    }
  } else if (EntryKind(pCallee) == kEntryMethod) {
    // A script function bound to an instance ("object.method(...)").
    CFunction* pFunction = reinterpret_cast<CFunction*>(m_aux[sp - nParam - 1]);
    if (!EnterFunction(pFunction, EntryTarget(pCallee), nParam, pFunction->m_szName ? pFunction->m_szName : ""))
      return StepResult::Failed;
    QOR_LOAD();
    QOR_NEXT();
  }
  if (!CallOp(nParam)) return StepResult::Failed;
  QOR_LOAD();
  QOR_NEXT_CHECKED();
}

op_return:
  QOR_SAVE();
  if (m_pNextContext) {
    PopContext();
    QOR_LOAD();
    QOR_NEXT_CHECKED();
  }
  {
    CObject* pValue = m_sp > 0 ? PopValue() : nullptr;
    if (ppRetObj)
      *ppRetObj = pValue;
    else if (pValue)
      pValue->Release();
  }
  return StepResult::Returned;

op_string:
  QOR_TEXT_CONSTANT(CStrObject)

op_number: {
  const uint32_t nopSite = nop - 1;
  QOR_NEED(4);
  CObject* pConstant = m_pFunction->ConstantAt(nopSite);
  if (pConstant) {
    pConstant->AddRef();
  } else {
    float f = 0;
    ReadCodeFloat(ops + nop, cbops - nop, &f);
    pConstant = NewNumber(f);
    if (m_pFunction->KeepConstantAt(nopSite, pConstant)) pConstant->AddRef();
  }
  nop += 4;
  QOR_PUSH(pConstant);
  QOR_NEXT();
}

op_binary:
  if (sp >= 2) {
    // Two numbers (or locals holding numbers): no dereference, no counting of the operands.
    const CNumObject* pLeft;
    const CNumObject* pRight;
    PeekNumbers(m_stack, m_aux, sp, &pLeft, &pRight);
    float r;
    if (pRight && NumberOperator(op, pLeft->m_value, pRight->m_value, &r)) {
      CObject* pLeftEntry = m_stack[sp - 2];
      CObject* pRightEntry = m_stack[sp - 1];
      m_stack[sp - 1] = nullptr;
      m_stack[sp - 2] = NewNumber(r);
      --sp;
      ReleaseEntry(pLeftEntry, m_aux[sp - 1]);
      ReleaseEntry(pRightEntry, m_aux[sp]);
      QOR_NEXT();
    }
  }
  QOR_SAVE();
  if (!BinaryOperator(op)) return StepResult::Failed;
  QOR_LOAD();
  QOR_NEXT_CHECKED();

op_dot: {
  // The common cases (an element of an array, a member of an instance, a method) without a
  // reference object; the rest goes the general way.
  if (sp >= 2 && DotEntry(op, sp)) {
    --sp;
    QOR_NEXT();
  }
  QOR_SAVE();
  // Both come off as they stand; the index is dereferenced, then the object.
  auto popEntry = [this](uintptr_t* pAux) -> CObject* {
    *pAux = 0;
    if (m_sp == 0) return PopObject();  // reports the underflow
    CObject* p = m_stack[--m_sp];
    *pAux = m_aux[m_sp];
    m_stack[m_sp] = nullptr;
    return p;
  };
  uintptr_t auxRight;
  uintptr_t auxLeft;
  CObject* pRight = popEntry(&auxRight);
  CObject* pLeft = popEntry(&auxLeft);
  if (op == opIndex) {
    if (pRight) pRight = TakeValue(pRight, auxRight);
  } else if (EntryKind(pRight)) {
    pRight = MaterializeEntry(pRight, auxRight);
  }
  if (!pLeft || !pRight) {
    Error("illegal null reference");
    ReleaseEntry(pLeft, auxLeft);
    if (pRight) pRight->Release();
    return StepResult::Failed;
  }
  if (pRight->m_obj != objVariable && pRight->m_obj != objNumber && pRight->m_obj != objString)
    ReportAssertFailure(__FILE__, __LINE__,
                        "pObjRight->m_obj == objVariable || pObjRight->m_obj == objNumber || "
                        "pObjRight->m_obj == objString");
  CObject* pObject = TakeValue(pLeft, auxLeft);
  if (!pObject) {
    Error("illegal null reference");
    pRight->Release();
    return StepResult::Failed;
  }
  CObject* pResult = pObject->Dot(pRight);
  if (!pResult) {
    if (pRight->m_obj == objVariable) {
      Error("Unknown member: %s", static_cast<CVarObject*>(pRight)->m_text);
    } else {
      CObject* pText = pRight->ToStr();
      Error("Unknown member: %s", (pText && pText->m_obj == objString) ? static_cast<CStrObject*>(pText)->GetSz() : "");
      if (pText) pText->Release();
    }
  }
  pObject->Release();
  pRight->Release();
  PushObject(pResult);
  QOR_LOAD();
  QOR_NEXT_CHECKED();
}

op_assign:
opx_assign_pop: {
  // The assigned value is pushed; after opxAssignPop (an assignment as a statement) it is let go
  // at once and the opPop that follows is skipped, unless the assignment failed (then the run
  // stops there, as it would after opAssign).
#define QOR_ASSIGNED(pAssignedValue)                            \
  do {                                                          \
    CObject* pAssigned_ = (pAssignedValue);                     \
    if (op == opxAssignPop && kMode != kSingle && !m_bError) {  \
      if (pAssigned_) pAssigned_->Release();                    \
      ++nop;                                                    \
    } else {                                                    \
      m_stack[sp++] = pAssigned_;                               \
    }                                                           \
  } while (0)
  if (sp >= 2) {
    // A local, an element or a member variable receives a value that reading its entry gives
    // (PeekEntry): the general path without its calls. The value is taken as its dereference
    // takes it (a count for the value, the entry let go), then the target stores it.
    CObject* pTargetEntry = m_stack[sp - 2];
    CObject* pValueEntry = m_stack[sp - 1];
    const uintptr_t auxTarget = m_aux[sp - 2];
    const uintptr_t auxValue = m_aux[sp - 1];
    constexpr int kPlaceEntry = -2;
    const int nTarget = !pTargetEntry                ? -1
                        : IsPlaceEntry(pTargetEntry) ? kPlaceEntry
                        : EntryKind(pTargetEntry)    ? -1
                                                     : pTargetEntry->m_obj;
    CObject* pValue;
    if ((nTarget == objLocalVariable || nTarget == kPlaceEntry || nTarget == objArrayElement ||
         nTarget == objMemberVar) &&
        PeekEntry(pValueEntry, auxValue, &pValue)) {
      if (pValue) pValue->AddRef();
      m_stack[sp - 1] = nullptr;
      m_stack[sp - 2] = nullptr;
      sp -= 2;
      ReleaseEntry(pValueEntry, auxValue);
      if (nTarget == objLocalVariable) {
        // A local receives a value: no call out of the loop.
        CLocalVariable* pBox = static_cast<CLocalVariable*>(pTargetEntry);
        if (pValue) pValue->AddRef();
        CObject* pOld = pBox->m_pValue;
        pBox->m_pValue = pValue;
        if (pOld) pOld->Release();
        pBox->Release();
        QOR_ASSIGNED(pValue);
        QOR_NEXT();
      }
      QOR_SAVE();
      if (nTarget == kPlaceEntry)
        AssignEntry(pTargetEntry, auxTarget, pValue);
      else if (nTarget == objArrayElement)
        static_cast<CArrayElementReference*>(pTargetEntry)->CArrayElementReference::Assign(pValue);
      else
        static_cast<CMemberVarObject*>(pTargetEntry)->CMemberVarObject::Assign(pValue);
      ReleaseEntry(pTargetEntry, auxTarget);
      QOR_ASSIGNED(pValue);
      QOR_SAVE();
      QOR_NEXT_CHECKED();
    }
  }
  QOR_SAVE();
  CObject* pAssigned = PopValue();
  if (m_sp > 0 && IsPlaceEntry(m_stack[m_sp - 1])) {
    CObject* pTarget = m_stack[--m_sp];
    m_stack[m_sp] = nullptr;
    AssignEntry(pTarget, m_aux[m_sp], pAssigned);
    ReleaseEntry(pTarget, m_aux[m_sp]);
    QOR_LOAD();
    QOR_ASSIGNED(pAssigned);
    QOR_SAVE();
    QOR_NEXT_CHECKED();
  }
  CObject* pTarget = PopObject();
  if (!pTarget) {
    Error("cannot assign to null");
    if (pAssigned) pAssigned->Release();
    return StepResult::Failed;
  }
  pTarget->Assign(pAssigned);
  pTarget->Release();
  QOR_LOAD();
  QOR_ASSIGNED(pAssigned);
  QOR_SAVE();
  QOR_NEXT_CHECKED();
#undef QOR_ASSIGNED
}

op_local: {
  QOR_NEED(4);
  int32_t nLocal = 0;
  QOR_READ_INT(nLocal);
  const uint32_t iSlot = m_spFrame + static_cast<uint32_t>(nLocal);
  if (nLocal < 0 || iSlot >= sp) {
    ReportAssertFailure(__FILE__, __LINE__, "m_spFrame + nLocal < m_sp");
    QOR_FAIL();
  }
  CObject* pBox = m_stack[iSlot];
  if (!pBox) {
    pBox = new CLocalVariable;
    m_stack[iSlot] = pBox;
  } else if (EntryKind(pBox)) {
    // Code that names a slot above its locals reaches whatever lies there, as an object.
    pBox = MaterializeEntry(pBox, m_aux[iSlot]);
    m_stack[iSlot] = pBox;
  } else if (pBox->m_obj != objLocalVariable) {
    // The first reference to a local that held its value unboxed: the value goes into a box.
    pBox = new CLocalVariable(pBox);
    m_stack[iSlot] = pBox;
  }
  pBox->AddRef();
  QOR_PUSH(pBox);
  QOR_NEXT();
}

op_logical: {
  QOR_SAVE();
  CObject* pRight = PopValue();
  CObject* pLeft = PopValue();
  const bool a = IsTrue(pLeft);
  const bool b = IsTrue(pRight);
  if (pLeft) pLeft->Release();
  if (pRight) pRight->Release();
  PushObject(NewNumber((op == opLogicalAnd ? (a && b) : (a || b)) ? 1.0f : 0.0f));
  QOR_LOAD();
  QOR_NEXT_CHECKED();
}

op_compound:
  QOR_SAVE();
  if (!CompoundAssign(op)) return StepResult::Failed;
  QOR_LOAD();
  QOR_NEXT_CHECKED();

op_this:
  if (!m_pSelf) {
    ReportAssertFailure(__FILE__, __LINE__, "m_pSelf != NULL");
    QOR_PUSH(nullptr);
    QOR_NEXT();
  }
  m_pSelf->AddRef();
  QOR_PUSH(m_pSelf);
  QOR_NEXT();

op_enter_block: {
  QOR_NEED(4);
  int32_t n = 0;
  QOR_READ_INT(n);
  if (n < 0 || sp + static_cast<uint32_t>(n) > kStackSize) {
    QOR_SAVE();
    Error("frame size %d would overflow stack (sp=%d)", n, static_cast<int>(sp));
    return StepResult::Failed;
  }
  for (uint32_t i = sp; i < sp + static_cast<uint32_t>(n); ++i) m_stack[i] = nullptr;
  sp += static_cast<uint32_t>(n);
  QOR_NEXT();
}

op_line:
  QOR_NEED(4);
  QOR_READ_INT(m_nLine);
  QOR_NEXT();

op_negate: {
  QOR_SAVE();
  CObject* p = PopValue();
  if (!p || p->m_obj != objNumber) {
    Error("expected a number");
    if (p) p->Release();
    return StepResult::Failed;
  }
  const float f = static_cast<CNumObject*>(p)->m_value;
  p->Release();
  PushObject(NewNumber(-f));
  QOR_LOAD();
  QOR_NEXT_CHECKED();
}

op_pop: {
  if (sp == 0) {
    QOR_SAVE();
    PopObject();  // reports the underflow
    return StepResult::Failed;
  }
  CObject* p = m_stack[--sp];
  m_stack[sp] = nullptr;
  ReleaseEntry(p, m_aux[sp]);
  QOR_NEXT();
}

op_leave_block: {
  QOR_NEED(4);
  int32_t n = 0;
  QOR_READ_INT(n);
  if (n < 0 || static_cast<uint32_t>(n) > sp) {
    ReportAssertFailure(__FILE__, __LINE__, "m_sp >= nLocals");
    QOR_FAIL();
  }
  const uint32_t spTarget = sp - static_cast<uint32_t>(n);
  while (sp > spTarget) {
    CObject* p = m_stack[--sp];
    m_stack[sp] = nullptr;
    ReleaseEntry(p, m_aux[sp]);
  }
  QOR_NEXT();
}

op_sleep: {
  QOR_SAVE();
  CObject* p = PopValue();
  if (!p) {
    Error("illegal null reference");
    return StepResult::Failed;
  }
  if (p->m_obj != objNumber) {
    Error("expected a number");
    p->Release();
    return StepResult::Failed;
  }
  m_wakeup = CorvaneGetNow() + static_cast<CNumObject*>(p)->m_value;
  p->Release();
  if (kMode == kBehavior && IsSleeping()) return StepResult::Slept;
  QOR_LOAD();
  QOR_NEXT_CHECKED();
}

  // The fused instructions (script/superops.h).
#include "script/runner_fused.inc"

#undef QOR_SAVE
#undef QOR_LOAD
#undef QOR_DISPATCH
#undef QOR_NEXT
#undef QOR_NEXT_CHECKED
#undef QOR_FAIL
#undef QOR_NEED
#undef QOR_READ_INT
#undef QOR_PUSH
#undef QOR_TEXT_CONSTANT
}

// Run is with the calls (script/runner_calls.cpp), where CallFunction and ExecuteScript run it
// inline.
template CRunner::StepResult CRunner::Execute<CRunner::kRun>(CObject** ppRetObj);

bool CRunner::Step(CObject** ppRetObj) {
  g_pRunner = this;
  return Execute<kSingle>(ppRetObj) == StepResult::Continue;
}

void CRunner::RunBehavior() {
  int nRestarts = 0;
  while (!IsSleeping()) {
    g_pRunner = this;
    if (Execute<kBehavior>(nullptr) == StepResult::Slept) return;
    ResetFunc();
    if (++nRestarts >= 2) {
      // The whole function ran from its top without a sleep that ends the frame.
      if (!m_bReportedNoSleep) {
        m_bReportedNoSleep = true;
        Trace("\x01[Behavior] a behaviour restarted without sleeping; it goes on next frame\n");
      }
      return;
    }
  }
}
