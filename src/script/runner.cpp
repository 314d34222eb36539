// The script stack machine: the runner's instruction loop, calls, events, time-slicing and errors.
#include "script/runner.h"

#include "base/debug.h"
#include "base/engine_globals.h"
#include "base/object_pool.h"
#include "platform/diag_sink.h"
#include "script/array_object.h"
#include "script/bytecode.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/instance.h"
#include "script/lexer.h"
#include "script/node_base.h"
#include "script/string_object.h"
#include "script/superops.h"
#include "script/values.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

CRunner* g_pRunner = nullptr;
CObject* g_pThis = nullptr;
bool g_bInputEnable = true;
CObject** g_rgParam = nullptr;
int g_nParam = 0;
int64_t g_nScriptStepBudget = -1;
int64_t g_nScriptByteBudget = -1;
volatile std::sig_atomic_t g_bQuitRequested = 0;
bool (*g_pfnPollQuitRequest)() = nullptr;

namespace {

int s_nErrorCount = 0;
int s_nNestedRuns = 0;

#ifndef QOR_POOLS_DISABLED
// Runners are large (the stack lives inside them); a few freed ones are kept for the next event.
constexpr int kMaxFreeRunners = 16;
void* s_rgFreeRunners[kMaxFreeRunners];
int s_nFreeRunners = 0;
#endif

using ContextPool = pool::FreeList<sizeof(RUNCONTEXT)>;

// Messages name a class or function cut to these lengths.
constexpr int kMaxClassNameInMessage = 255;
constexpr int kMaxFunctionNameInMessage = 31;

int Cut(int cch, int cchMax) { return cch < cchMax ? cch : cchMax; }

// The condition of a jump and the operands of && and ||: not null and a number other than 0
// (a NaN counts as true).
bool IsTrue(CObject* p) {
  float f;
  return GetNumber(p, &f) && f != 0;
}

// Nodes compare by identity; instances of script classes are nodes too.
bool IsNodeValue(const CObject* p) { return p->m_obj == objNode || p->m_obj == objInstance; }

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

// Drops what an entry holds.
__attribute__((noinline)) void ReleasePlaceEntry(CObject* p, uintptr_t aux) {
  // As a bound member function lets go: its function, then its instance.
  if (EntryKind(p) == kEntryMethod) reinterpret_cast<CFunction*>(aux)->Release();
  EntryTarget(p)->Release();
}
__attribute__((always_inline)) inline void ReleaseEntry(CObject* p, uintptr_t aux) {
  if (__builtin_expect(EntryKind(p) == 0, 1)) {
    if (p) p->Release();
  } else {
    ReleasePlaceEntry(p, aux);
  }
}

// The reference object an entry stands for, holding what the entry held.
CObject* MaterializeEntry(CObject* p, uintptr_t aux) {
  CObject* pTarget = EntryTarget(p);
  CObject* pObject = p;
  switch (EntryKind(p)) {
    case kEntryElement:
      pObject = new CArrayElementReference(static_cast<CArrayObject*>(pTarget), static_cast<int32_t>(aux));
      break;
    case kEntryMember:
      pObject = new CMemberVarObject(static_cast<CInstance*>(pTarget), static_cast<int32_t>(aux));
      break;
    case kEntryNative:
      pObject = new CFunctionObject(pTarget, static_cast<int32_t>(aux));
      break;
    case kEntryMethod: {
      CFunction* pFunction = reinterpret_cast<CFunction*>(aux);
      pObject = new CMemberFunctionObject(static_cast<CInstance*>(pTarget), pFunction);
      pFunction->Release();
      break;
    }
    default:
      return p;
  }
  pTarget->Release();  // the new object holds its own reference
  return pObject;
}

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
CObject* TakePlaceValue(CObject* p, uintptr_t aux) {
  switch (EntryKind(p)) {
    case kEntryElement: {
      CArrayObject* pArray = EntryTarget<CArrayObject>(p);
      CObject* pValue = pArray->ReadAt(static_cast<int32_t>(aux));
      pArray->Release();
      return Dereference(pValue);
    }
    case kEntryMember: {
      CInstance* pInstance = EntryTarget<CInstance>(p);
      CObject* pValue = ReadMemberVar(pInstance, static_cast<int32_t>(aux));
      pInstance->Release();
      return Dereference(pValue);
    }
    default:
      return Dereference(MaterializeEntry(p, aux));
  }
}
__attribute__((always_inline)) inline CObject* TakeValue(CObject* p, uintptr_t aux) {
  return __builtin_expect(EntryKind(p) == 0, 1) ? Dereference(p) : TakePlaceValue(p, aux);
}

// An entry for an element or a member variable receives a value (the entry stays the caller's).
inline bool IsPlaceEntry(const CObject* p) {
  const uintptr_t kind = EntryKind(p);
  return kind == kEntryElement || kind == kEntryMember;
}
void AssignEntry(CObject* p, uintptr_t aux, CObject* pValue) {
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

// Backward jumps and script calls between two looks into the window's event queue.
constexpr int32_t kQuitPollInterval = 1 << 16;
int32_t s_nUntilCheck = kQuitPollInterval;

// The check at every backward jump and every call of a script function: one flag and one
// counter, so it costs nothing a benchmark can see. When it says so, CheckRun decides.
inline bool CheckDue() { return g_bQuitRequested != 0 || --s_nUntilCheck < 0; }

// A quit request ends the run; a step budget is spent (the counter then comes back here at
// every step); now and then the host looks for a closed window. False (reported) when the
// script must stop.
bool CheckRun(CRunner* pRunner) {
  const bool bBudget = g_nScriptStepBudget >= 0 || g_nScriptByteBudget >= 0;
  s_nUntilCheck = bBudget ? 0 : kQuitPollInterval;
  if (!g_bQuitRequested && !bBudget && g_pfnPollQuitRequest && g_pfnPollQuitRequest()) g_bQuitRequested = 1;
  if (g_bQuitRequested) {
    pRunner->Error("script stopped: the program is quitting");
    return false;
  }
  if (g_nScriptByteBudget == 0) {
    pRunner->Error("script ran too long");
    return false;
  }
  if (g_nScriptStepBudget < 0) return true;
  if (g_nScriptStepBudget == 0) {
    pRunner->Error("script ran too long");
    return false;
  }
  --g_nScriptStepBudget;
  return true;
}

bool IsWhole(float f) { return std::isfinite(f) && std::trunc(f) == f; }

void WriteErrorLine(const char* szText) {
  diag::WriteError(szText, std::strlen(szText));
  diag::FlushError();
}

// The report of an error outside any running script: the same lines, without a stack.
void ReportRuntimeError(int nLine, const char* szMessage) {
  char szText[1024];
  if (nLine != 0)
    std::snprintf(szText, sizeof(szText), "Runtime Error\n\nLine: %d\n\n%s", nLine, szMessage);
  else
    std::snprintf(szText, sizeof(szText), "Runtime Error\n\n%s", szMessage);
  Trace("\x01\a%s\n", szText);
  if (s_nErrorCount < kMaxRuntimeErrorLines) {
    char szLine[640];
    std::snprintf(szLine, sizeof(szLine), "[RuntimeError] line %d: %s\n", nLine, szMessage);
    WriteErrorLine(szLine);
    if (++s_nErrorCount == kMaxRuntimeErrorLines) WriteErrorLine("[RuntimeError] (suppressing further errors)\n");
  }
}

void ShowRuntimeError(int nLine, const char* szMessage) {
  char szText[1024];
  if (nLine != 0)
    std::snprintf(szText, sizeof(szText), "Runtime Error\n\nLine: %d\n\n%s", nLine, szMessage);
  else
    std::snprintf(szText, sizeof(szText), "Runtime Error\n\n%s", szMessage);
  CorvaneMessageBox(szText, 0);
}

}  // namespace

void SetScriptStepBudget(int64_t nSteps) {
  g_nScriptStepBudget = nSteps;
  s_nUntilCheck = 0;  // the next step is counted
}

void SetScriptByteBudget(int64_t nBytes) {
  g_nScriptByteBudget = nBytes;
  s_nUntilCheck = 0;
}

int RuntimeErrorCount() { return s_nErrorCount; }
void ResetRuntimeErrorCountForTest() { s_nErrorCount = 0; }

void RuntimeError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (g_pRunner) {
    g_pRunner->ErrorV(format, args);
  } else {
    char szMessage[512];
    std::vsnprintf(szMessage, sizeof(szMessage), format, args);
    ReportRuntimeError(0, szMessage);
    ShowRuntimeError(0, szMessage);
  }
  va_end(args);
}

// ---------------------------------------------------------------------------------------------
// Nested runs

NestedRunScope::NestedRunScope() : m_pRunner(g_pRunner), m_pThis(g_pThis), m_bAllowed(true) {
  if (++s_nNestedRuns > kMaxNestedRuns) {
    m_bAllowed = false;
    RuntimeError("script calls nested too deeply (more than %d)", kMaxNestedRuns);
  }
}

NestedRunScope::~NestedRunScope() {
  --s_nNestedRuns;
  g_pRunner = m_pRunner;
  g_pThis = m_pThis;
}

// ---------------------------------------------------------------------------------------------
// Runner

void* CRunner::operator new(size_t cb) {
#ifndef QOR_POOLS_DISABLED
  if (cb == sizeof(CRunner) && s_nFreeRunners > 0) return s_rgFreeRunners[--s_nFreeRunners];
#endif
  return ::operator new(cb);
}

void CRunner::operator delete(void* pv) {
  if (!pv) return;
#ifndef QOR_POOLS_DISABLED
  if (s_nFreeRunners < kMaxFreeRunners) {
    s_rgFreeRunners[s_nFreeRunners++] = pv;
    return;
  }
#endif
  ::operator delete(pv);
}

// The stack is not cleared here: entries at and above the top are never read, every push
// writes its entry and a block clears the slots it reserves.
CRunner::CRunner(CObject* pObject) : m_pSelf(pObject), m_pThis(pObject) { CORVANE_ASSERT(pObject != NULL); }

CRunner::~CRunner() {
  ResetFunc();
  if (m_pFunction) m_pFunction->Release();
  if (g_pRunner == this) g_pRunner = nullptr;
}

void CRunner::ReleaseAbove(uint32_t sp) {
  while (m_sp > sp) {
    CObject* p = m_stack[--m_sp];
    m_stack[m_sp] = nullptr;
    ReleaseEntry(p, m_aux[m_sp]);
  }
}

void CRunner::ResetFunc() {
  ReleaseAbove(0);
  // Unwind the saved frames back to the function the runner was started with: it starts
  // again from its own beginning, with its own self and "this".
  while (RUNCONTEXT* pContext = m_pNextContext) {
    m_pNextContext = pContext->m_pNextContext;
    if (m_pFunction) m_pFunction->Release();
    if (m_pSelf) m_pSelf->Release();  // every called frame holds its self
    m_pFunction = pContext->m_pFunction;
    m_ops = pContext->m_ops;
    m_cbops = pContext->m_cbops;
    m_pSelf = pContext->m_pSelf;
    m_pThis = pContext->m_pThis;
    ContextPool::Free(pContext);
  }
  m_bError = false;
  m_nop = 0;
  m_spFrame = 0;
  m_wakeup = 0;
}

bool CRunner::SetFunc(const char* szFunc) {
  ResetFunc();
  if (!szFunc) return false;
  CObject* pOwner = nullptr;
  CFunction* pFunction = LookupFunction(szFunc, static_cast<int>(std::strlen(szFunc)), pOwner);
  if (!pFunction) return false;
  SetFunc(pFunction);
  m_pThis = pOwner;
  return true;
}

void CRunner::SetFunc(CFunction* pFunction) {
  ResetFunc();
  if (pFunction) pFunction->AddRef();
  if (m_pFunction) m_pFunction->Release();
  m_pFunction = pFunction;
  m_ops = pFunction ? pFunction->CodeToRun() : nullptr;
  m_cbops = pFunction ? static_cast<uint32_t>(pFunction->m_cbop) : 0;
  m_nLine = 0;
}

void CRunner::Push(CObject* pObject) {
  if (m_sp >= kStackSize) {
    Error("Script stack overflow (sp=%d)", static_cast<int>(m_sp));
    if (pObject) pObject->Release();
    return;
  }
  m_stack[m_sp++] = pObject;
}

void CRunner::Push(float n) { Push(NewNumber(n)); }
void CRunner::Push(int n) { Push(NewNumber(static_cast<float>(n))); }
void CRunner::Push(const char* pch, int cch) {
  Push(cch < 0 ? new CStrObject(pch) : new CStrObject(pch, cch));
}

CObject* CRunner::Pop() {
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
  if (m_sp == 0) return Pop();  // reports the underflow
  CObject* p = m_stack[--m_sp];
  m_stack[m_sp] = nullptr;
  return TakeValue(p, m_aux[m_sp]);
}

// Entries that stand for a place become the reference objects they stand for, for code that
// takes the arguments as objects.
void CRunner::MaterializeEntries(uint32_t iFirst, uint32_t iEnd) {
  for (uint32_t i = iFirst; i < iEnd; ++i)
    if (EntryKind(m_stack[i])) m_stack[i] = MaterializeEntry(m_stack[i], m_aux[i]);
}

bool CRunner::IsSleeping() {
  if (m_wakeup == 0) return false;
  if (m_wakeup > CorvaneGetNow()) return true;
  m_wakeup = 0;
  return false;
}

__attribute__((always_inline)) inline bool CRunner::PushContext(unsigned nParam, CFunction* pFunction, CObject* pSelf) {
  RUNCONTEXT* pContext = static_cast<RUNCONTEXT*>(ContextPool::Allocate());
  pContext->m_pNextContext = m_pNextContext;
  pContext->m_ops = m_ops;
  pContext->m_nop = m_nop;
  pContext->m_spFrame = m_spFrame;
  pContext->m_pSelf = m_pSelf;
  pContext->m_pThis = m_pThis;
  pContext->m_sp = m_sp - nParam - 1;
  pContext->m_pFunction = m_pFunction;
  pContext->m_cbops = m_cbops;
  m_pNextContext = pContext;

  pFunction->AddRef();
  pSelf->AddRef();
  m_pFunction = pFunction;
  m_ops = pFunction->CodeToRun();
  m_cbops = static_cast<uint32_t>(pFunction->m_cbop);
  m_nop = 0;
  m_spFrame = m_sp - nParam;
  m_pSelf = pSelf;
  return true;
}

__attribute__((always_inline)) inline void CRunner::PopContext() {
  RUNCONTEXT* pContext = m_pNextContext;
  if (!pContext) {
    ReportAssertFailure(__FILE__, __LINE__, "pContext != NULL");
    return;
  }
  // The value is resolved where it was returned, before the frame goes.
  CObject* pValue = PopValue();
  ReleaseAbove(pContext->m_sp);
  if (m_pFunction) m_pFunction->Release();
  CObject* pCalledSelf = m_pSelf;
  m_pFunction = pContext->m_pFunction;
  m_ops = pContext->m_ops;
  m_cbops = pContext->m_cbops;
  m_nop = pContext->m_nop;
  m_spFrame = pContext->m_spFrame;
  m_pSelf = pContext->m_pSelf;
  m_pThis = pContext->m_pThis;
  g_pThis = m_pThis;
  m_pNextContext = pContext->m_pNextContext;
  ContextPool::Free(pContext);
  if (pCalledSelf) pCalledSelf->Release();
  Push(pValue);
}

// Arguments are resolved in the caller's scope and each becomes a local of its own, so a
// function can assign to its parameters and a name passed in means what it means here.
// szName is the name the function was called by, for the message (cut to 31 characters).
__attribute__((always_inline)) inline bool CRunner::EnterFunction(CFunction* pFunction, CObject* pOwner,
                                                                 unsigned nParam, const char* szName) {
  static_assert(kMaxFunctionNameInMessage == 31, "the message below cuts names to 31 characters");
  if (CheckDue() && !CheckRun(this)) return false;
  if (static_cast<int>(nParam) != pFunction->m_nParams) {
    Error("wrong number of arguments to %.31s (expected %d, got %u)", szName, pFunction->m_nParams, nParam);
    return false;
  }
  const uint32_t iFirst = m_sp - nParam;
  // The values go into the locals' slots unboxed (see LocalSlot).
  for (uint32_t i = iFirst; i < m_sp; ++i) m_stack[i] = TakeValue(m_stack[i], m_aux[i]);
  if (m_bError) return false;
  if (!pOwner) pOwner = m_pSelf;
  g_pThis = pOwner;
  return PushContext(nParam, pFunction, pOwner);
}

// The function a name called last time from self, while that still holds (CallOp), or null.
__attribute__((always_inline)) inline CFunction* CRunner::RememberedCall(const CVarObject* pName) const {
  return pName->m_pCallFunction && pName->m_pCallSelf == m_pSelf && pName->m_nCallGeneration == g_nNameSpaceGeneration &&
                 m_pSelf->m_obj == objInstance && static_cast<CInstance*>(m_pSelf)->m_pClass == pName->m_pCallClass
             ? pName->m_pCallFunction
             : nullptr;
}

bool CRunner::CallOp(unsigned nParam) {
  if (m_sp < nParam + 1) {
    ReportAssertFailure(__FILE__, __LINE__, "m_sp >= (unsigned int)(nParam + 1)");
    return false;
  }
  const uint32_t iCallee = m_sp - nParam - 1;
  CObject* pCallee = m_stack[iCallee];
  CObject** rgArgs = &m_stack[iCallee + 1];
  const uintptr_t kind = EntryKind(pCallee);
  const int nType = kind ? -1 : pCallee ? pCallee->m_obj : -1;

  if (nType == objFunctionRef || kind == kEntryNative) {
    m_stack[iCallee] = nullptr;
    // A native method takes the values of its arguments, in order, before anything else: an
    // argument that stands for a place gives its value here, and with it every argument before
    // it, so the order stays.
    uint32_t iLastPlace = 0;
    for (uint32_t i = 0; i < nParam; ++i)
      if (EntryKind(rgArgs[i])) iLastPlace = i + 1;
    for (uint32_t i = 0; i < iLastPlace; ++i) rgArgs[i] = TakeValue(rgArgs[i], m_aux[iCallee + 1 + i]);
    CObject* pResult;
    if (kind == kEntryNative) {
      CObject* pObject = EntryTarget(pCallee);
      pResult = pObject->Call(static_cast<int>(m_aux[iCallee]), rgArgs, static_cast<int>(nParam));
      pObject->Release();
    } else {
      pResult = pCallee->Call(0, rgArgs, static_cast<int>(nParam));
      pCallee->Release();
    }
    ReleaseAbove(iCallee);
    Push(pResult);
    return !m_bError;
  }

  if (kind == kEntryMethod) {
    CFunction* pFunction = reinterpret_cast<CFunction*>(m_aux[iCallee]);
    const char* szName = pFunction->m_szName ? pFunction->m_szName : "";
    return EnterFunction(pFunction, EntryTarget(pCallee), nParam, szName);
  }

  if (nType == objMemberFunction) {
    auto* pBound = static_cast<CMemberFunctionObject*>(pCallee);
    if (!pBound->m_pObject) {
      ReportAssertFailure(__FILE__, __LINE__, "pFunction->m_pObject != NULL");
      return false;
    }
    const char* szName = pBound->m_pFunction->m_szName ? pBound->m_pFunction->m_szName : "";
    return EnterFunction(pBound->m_pFunction, pBound->m_pObject, nParam, szName);
  }

  if (nType == objVariable) {
    auto* pName = static_cast<CVarObject*>(pCallee);
    // The same instruction calling the same function of the same instance: skip the lookup
    // while no name space has changed since.
    if (CFunction* pFunction = RememberedCall(pName)) return EnterFunction(pFunction, m_pSelf, nParam, pName->m_text);
    CObject* pResult = nullptr;
    if (IsBuiltIn(pName->m_text, pName->m_length)) MaterializeEntries(iCallee + 1, m_sp);
    if (ExecuteBuiltIn(pName->m_text, pName->m_length, static_cast<int>(nParam), rgArgs, pResult)) {
      m_stack[iCallee] = nullptr;
      ReleaseAbove(iCallee);  // the built-in has consumed the arguments
      pCallee->Release();
      Push(pResult);
      return true;
    }
    CObject* pOwner = nullptr;
    CFunction* pFunction = LookupFunction(pName->m_text, pName->m_length, pOwner);
    if (!pFunction) {
      Error("unknown function: %.*s", Cut(pName->m_length, kMaxFunctionNameInMessage), pName->m_text);
      return false;
    }
    // Found on the instance itself (its members or its class): remember it. Functions found on
    // scene parents depend on the parent chain, which nothing tracks, so they are looked up
    // every time.
    if (pOwner == m_pSelf && m_pSelf->m_obj == objInstance && m_pSelf->m_members == nullptr) {
      pName->m_pCallSelf = m_pSelf;
      pName->m_pCallClass = static_cast<CInstance*>(m_pSelf)->m_pClass;
      pName->m_pCallFunction = pFunction;
      pName->m_nCallGeneration = g_nNameSpaceGeneration;
    }
    return EnterFunction(pFunction, pOwner, nParam, pName->m_text);
  }

  Error("object is not a function");
  return false;
}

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
  if (bOk) Push(pResult);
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
    pTarget = Pop();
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
  Push(pResult);
  return true;
}

namespace {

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

// Stands in a chain's place in its function's constants after the chain's first run, which goes
// step by step: the steps are decoded when the chain runs again, so code that runs only once
// pays for no decoding. Never freed: its count never comes down to 0.
CObject* const s_pChainRanOnce = [] {
  CObject* pObject = new CObject;
  pObject->m_nRefCount = CObject::kImmortalRefCount;
  return pObject;
}();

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

  static CChainCode* Decode(CFunction* pFunction, uint32_t nopBase, bool bPartner = true) {
    const uint8_t* pCode = pFunction->m_rgop;
    const uint32_t cbop = static_cast<uint32_t>(pFunction->m_cbop);
    CChainCode* pChain = new CChainCode;
    pChain->m_bThis = pCode[nopBase] == opThis;
    if (!pChain->m_bThis) ReadCodeInt(pCode + nopBase + 1, 4, &pChain->m_nBaseLocal);
    uint32_t q = nopBase + (pChain->m_bThis ? 1 : 5);
    for (uint32_t cb; (cb = ChainStepLength(pCode, cbop, q)) != 0; q += cb) {
      Step step{kMember, 0, 0, nullptr};
      if (pCode[q] == opName) {
        int32_t cch = 0;
        ReadCodeInt(pCode + q + 1, 4, &cch);
        CObject* pConstant = NameAt(pFunction, q, reinterpret_cast<const char*>(pCode + q + 5), cch);
        pConstant->AddRef();
        step.pName = static_cast<CVarObject*>(pConstant);
      } else if (pCode[q] == opLocal) {
        step.kind = kLocalIndex;
        ReadCodeInt(pCode + q + 1, 4, &step.nLocal);
      } else {
        step.kind = kNumberIndex;
        ReadCodeFloat(pCode + q + 1, 4, &step.fIndex);
      }
      pChain->m_steps.push_back(step);
    }
    pChain->m_nopEnd = q;
    // Another chain right after this one and an operator after both ("m.a[i] * m.b[j]"), and
    // whether an arithmetic operator, opAssign and opPop follow that ("s = s + m.a[i] * m.b[j];").
    const uint32_t cbBase = q < cbop && pCode[q] == opThis ? 1 : 5;
    int32_t nLocal = 0;
    if (bPartner && q < cbop &&
        (pCode[q] == opThis || (pCode[q] == opLocal && cbop - q > 5 && ReadCodeInt(pCode + q + 1, 4, &nLocal) &&
                                            nLocal >= 0 && nLocal < kMaxFusedSlot)) &&
        ChainStepLength(pCode, cbop, q + cbBase) > 0) {
      uint32_t e = q + cbBase;
      for (uint32_t cb; (cb = ChainStepLength(pCode, cbop, e)) != 0;) e += cb;
      float r;
      if (e < cbop && NumberOperator(pCode[e], 1, 1, &r)) {
        pChain->m_pPartner = Decode(pFunction, q, false);
        pChain->m_opPair = pCode[e];
        if (cbop - e > 3 && pCode[e + 1] >= opAdd && pCode[e + 1] <= opDiv && pCode[e + 2] == opAssign &&
            pCode[e + 3] == opPop)
          pChain->m_opFinish = pCode[e + 1];
      }
    }
    return pChain;
  }
  ~CChainCode() override {
    for (const Step& step : m_steps)
      if (step.pName) step.pName->Release();
    if (m_pPartner) m_pPartner->Release();
  }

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

}  // namespace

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
// next instruction itself through a table of labels.
// Local slots. A local's slot holds null (never assigned), its box, or its value without a box:
// arguments and numbers that fused instructions store are kept unboxed, and opLocal puts a box
// around the value the first time a reference to the local is taken. Nothing can tell the two
// apart: a box is only ever reached through its slot or the references opLocal hands out.
//
// The slot the opLocal operand at pop names, or null when it lies at or above the stack top or
// holds an entry that stands for a place (no local does). Fused sequences only name slots 0 to
// 255 (script/superops.cpp).
__attribute__((always_inline)) inline CObject** CRunner::LocalSlot(const uint8_t* pop, uint32_t sp) {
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

// The operators of the fused families, in the order of their opcodes (opEq ... opGe, opAdd ...
// opDiv): index, name, result for the numbers a and b.
#define QOR_FUSED_COMPARISONS(Y) \
  Y(0, eq, a == b) Y(1, ne, a != b) Y(2, lt, a < b) Y(3, gt, a > b) Y(4, le, a <= b) Y(5, ge, a >= b)
#define QOR_FUSED_ARITHMETIC(Y) Y(0, add, a + b) Y(1, sub, a - b) Y(2, mul, a * b) Y(3, div, a / b)
static_assert(opNe - opEq == 1 && opLt - opEq == 2 && opGt - opEq == 3 && opLe - opEq == 4 && opGe - opEq == 5);
static_assert(opSub - opAdd == 1 && opMul - opAdd == 2 && opDiv - opAdd == 3);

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
  Push(pObject);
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
    Pop();  // reports the underflow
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
    if (m_sp == 0) return Pop();  // reports the underflow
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
  Push(pResult);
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
  CObject* pTarget = Pop();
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
  Push(NewNumber((op == opLogicalAnd ? (a && b) : (a || b)) ? 1.0f : 0.0f));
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
  Push(NewNumber(-f));
  QOR_LOAD();
  QOR_NEXT_CHECKED();
}

op_pop: {
  if (sp == 0) {
    QOR_SAVE();
    Pop();  // reports the underflow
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

  // Fused instructions (script/superops.h). Their sequences were checked to lie within the code
  // when the code was made. One instruction at a time (Step) runs the sequence as compiled.
  // Tests: jump unless "a cmp b". A jump back spends a step, so that sequence runs as compiled.
#define QOR_FUSED_TEST(label, kRightLocal, expr)                                          \
  label: {                                                                                 \
    if (kMode == kSingle) goto op_local;                                                   \
    const uint8_t* pSeq = ops + nop;                                                       \
    const CNumObject* pLeft = LocalNumber(pSeq, sp);                                       \
    if (!pLeft || sp + 2 > kStackSize) goto op_local;                                      \
    float b;                                                                               \
    if (kRightLocal) {                                                                     \
      const CNumObject* pRight = LocalNumber(pSeq + 5, sp);                                \
      if (!pRight) goto op_local;                                                          \
      b = pRight->m_value;                                                                 \
    } else {                                                                               \
      ReadCodeFloat(pSeq + 5, 4, &b);                                                      \
    }                                                                                      \
    const float a = pLeft->m_value;                                                        \
    const uint32_t nopNext = nop - 1 + kTestSequenceLength;                                \
    if (expr) {                                                                            \
      nop = nopNext;                                                                       \
    } else {                                                                               \
      int32_t nAddress = 0;                                                                \
      ReadCodeInt(pSeq + 11, 4, &nAddress);                                                \
      if (static_cast<uint32_t>(nAddress) < nopNext || static_cast<uint32_t>(nAddress) >= cbops) goto op_local; \
      nop = static_cast<uint32_t>(nAddress);                                               \
    }                                                                                      \
    QOR_NEXT();                                                                            \
  }
  // "t = a op b;" (StoreNumber).
#define QOR_FUSED_ASSIGN(label, kRightLocal, expr)                                        \
  label: {                                                                                 \
    if (kMode == kSingle) goto op_local;                                                   \
    const uint8_t* pSeq = ops + nop;                                                       \
    CObject** ppTarget = LocalSlot(pSeq, sp);                                              \
    const CNumObject* pLeft = LocalNumber(pSeq + 5, sp);                                   \
    if (!ppTarget || !pLeft || sp + 3 > kStackSize) goto op_local;                         \
    float b;                                                                               \
    if (kRightLocal) {                                                                     \
      const CNumObject* pRight = LocalNumber(pSeq + 10, sp);                               \
      if (!pRight) goto op_local;                                                          \
      b = pRight->m_value;                                                                 \
    } else {                                                                               \
      ReadCodeFloat(pSeq + 10, 4, &b);                                                     \
    }                                                                                      \
    const float a = pLeft->m_value;                                                        \
    StoreNumber(LocalValuePlace(ppTarget), (expr));                                        \
    nop += kAssignSequenceLength - 1;                                                      \
    QOR_NEXT();                                                                            \
  }
  // "t = x op a[i];" where the element is a number within the array.
#define QOR_FUSED_ASSIGN_ELEMENT(label, expr)                                             \
  label: {                                                                                 \
    if (kMode == kSingle) goto op_local;                                                   \
    const uint8_t* pSeq = ops + nop;                                                       \
    CObject** ppTarget = LocalSlot(pSeq, sp);                                              \
    const CNumObject* pLeft = LocalNumber(pSeq + 5, sp);                                   \
    CObject* pArrayValue = nullptr;                                                        \
    const bool bArray = LocalValue(pSeq + 10, sp, &pArrayValue);                          \
    const CNumObject* pIndex = LocalNumber(pSeq + 15, sp);                                 \
    CArrayObject* pArray = bArray ? PeekArray(pArrayValue, 0) : nullptr;                   \
    if (!ppTarget || !pLeft || !pArray || !pIndex || sp + 4 > kStackSize) goto op_local;  \
    const CNumObject* pRight = PeekNumber(pArray->GetAt(TruncToInt32(pIndex->m_value)), 0); \
    if (!pRight) goto op_local;                                                            \
    const float a = pLeft->m_value;                                                        \
    const float b = pRight->m_value;                                                       \
    StoreNumber(LocalValuePlace(ppTarget), (expr));                                        \
    nop += kAssignElementSequenceLength - 1;                                               \
    QOR_NEXT();                                                                            \
  }
  // "t = <x> op <y>;" with the target's box and both operands on the stack: the box takes the
  // number (StoreNumber), the operands' entries and the box's entry go, and the opAssign and
  // opPop that follow are done with.
#define QOR_FUSED_ARITH_ASSIGN(label, i, expr)                                            \
  label: {                                                                                 \
    CObject* pTarget = sp >= 3 ? m_stack[sp - 3] : nullptr;                                \
    const bool bBox = pTarget && EntryKind(pTarget) == 0 && pTarget->m_obj == objLocalVariable; \
    const CNumObject* pLeft = nullptr;                                                     \
    const CNumObject* pRight = nullptr;                                                    \
    if (kMode != kSingle && (bBox || IsPlaceEntry(pTarget))) {                             \
      PeekNumbers(m_stack, m_aux, sp, &pLeft, &pRight);                                    \
    }                                                                                      \
    if (!pRight) {                                                                         \
      op = static_cast<uint8_t>(opAdd + (i));                                              \
      goto op_binary;                                                                      \
    }                                                                                      \
    const float a = pLeft->m_value;                                                        \
    const float b = pRight->m_value;                                                       \
    CObject* pLeftEntry = m_stack[sp - 2];                                                 \
    CObject* pRightEntry = m_stack[sp - 1];                                                \
    const uintptr_t auxTarget = m_aux[sp - 3];                                             \
    const uintptr_t auxLeft = m_aux[sp - 2];                                               \
    const uintptr_t auxRight = m_aux[sp - 1];                                              \
    m_stack[sp - 1] = nullptr;                                                             \
    m_stack[sp - 2] = nullptr;                                                             \
    m_stack[sp - 3] = nullptr;                                                             \
    sp -= 3;                                                                               \
    if (bBox) {                                                                            \
      StoreNumber(&static_cast<CLocalVariable*>(pTarget)->m_pValue, (expr));               \
      ReleaseEntry(pLeftEntry, auxLeft);                                                   \
      ReleaseEntry(pRightEntry, auxRight);                                                 \
      pTarget->Release();                                                                  \
      nop += 2;                                                                            \
      QOR_NEXT();                                                                          \
    }                                                                                      \
    /* An element or a member variable takes a new number, as opAssign would store it. */ \
    CNumObject* pResult = NewNumber(expr);                                                 \
    ReleaseEntry(pLeftEntry, auxLeft);                                                     \
    ReleaseEntry(pRightEntry, auxRight);                                                   \
    QOR_SAVE();                                                                            \
    AssignEntry(pTarget, auxTarget, pResult);                                              \
    ReleaseEntry(pTarget, auxTarget);                                                      \
    if (m_bError) {                                                                        \
      /* The run stops at the opAssign, its value pushed. */                               \
      m_stack[sp++] = pResult;                                                             \
      ++nop;                                                                               \
      QOR_SAVE();                                                                          \
      return StepResult::Failed;                                                           \
    }                                                                                      \
    pResult->Release();                                                                    \
    nop += 2;                                                                              \
    QOR_NEXT();                                                                            \
  }
  // "a op b" pushed as a new number.
#define QOR_FUSED_PUSH(label, kRightLocal, expr)                                          \
  label: {                                                                                 \
    if (kMode == kSingle) goto op_local;                                                   \
    const uint8_t* pSeq = ops + nop;                                                       \
    const CNumObject* pLeft = LocalNumber(pSeq, sp);                                       \
    if (!pLeft || sp + 2 > kStackSize) goto op_local;                                      \
    float b;                                                                               \
    if (kRightLocal) {                                                                     \
      const CNumObject* pRight = LocalNumber(pSeq + 5, sp);                                \
      if (!pRight) goto op_local;                                                          \
      b = pRight->m_value;                                                                 \
    } else {                                                                               \
      ReadCodeFloat(pSeq + 5, 4, &b);                                                      \
    }                                                                                      \
    const float a = pLeft->m_value;                                                        \
    m_stack[sp++] = NewNumber(expr);                                                       \
    nop += kPushSequenceLength - 1;                                                        \
    QOR_NEXT();                                                                            \
  }
  // A comparison of the two numbers on the stack and the jump that tests it: no number is made
  // for the result. A jump outside the code goes the compiled way (which reports it).
#define QOR_FUSED_COMPARE_JUMP(label, i, expr)                                            \
  label: {                                                                                 \
    const CNumObject* pLeft = nullptr;                                                     \
    const CNumObject* pRight = nullptr;                                                    \
    if (kMode != kSingle && sp >= 2) {                                                     \
      PeekNumbers(m_stack, m_aux, sp, &pLeft, &pRight);                                    \
    }                                                                                      \
    int32_t nAddress = 0;                                                                  \
    ReadCodeInt(ops + nop + 1, 4, &nAddress);                                              \
    if (!pRight || static_cast<uint32_t>(nAddress) >= cbops) {                             \
      op = static_cast<uint8_t>(opEq + (i));                                               \
      goto op_binary;                                                                      \
    }                                                                                      \
    const float a = pLeft->m_value;                                                        \
    const float b = pRight->m_value;                                                       \
    CObject* pLeftEntry = m_stack[sp - 2];                                                 \
    CObject* pRightEntry = m_stack[sp - 1];                                                \
    m_stack[sp - 1] = nullptr;                                                             \
    m_stack[sp - 2] = nullptr;                                                             \
    sp -= 2;                                                                               \
    ReleaseEntry(pLeftEntry, m_aux[sp]);                                                   \
    ReleaseEntry(pRightEntry, m_aux[sp + 1]);                                              \
    nop = (expr) ? nop + 5 : static_cast<uint32_t>(nAddress);                             \
    QOR_NEXT();                                                                            \
  }
  // "if (a[i] cmp b[j])": both elements numbers within their arrays, read in place.
#define QOR_FUSED_TEST_ELEMENTS(label, expr)                                              \
  label: {                                                                                 \
    if (kMode == kSingle) goto op_local;                                                   \
    const uint8_t* pSeq = ops + nop;                                                       \
    const CNumObject* pLeft;                                                               \
    const CNumObject* pRight;                                                              \
    if (!ElementNumber(pSeq, sp, &pLeft) || !ElementNumber(pSeq + 11, sp, &pRight) ||      \
        sp + 4 > kStackSize)                                                               \
      goto op_local;                                                                       \
    int32_t nAddress = 0;                                                                  \
    ReadCodeInt(pSeq + 23, 4, &nAddress);                                                  \
    if (static_cast<uint32_t>(nAddress) >= cbops) goto op_local;                           \
    const float a = pLeft->m_value;                                                        \
    const float b = pRight->m_value;                                                       \
    nop = (expr) ? nop - 1 + kTestElementsSequenceLength : static_cast<uint32_t>(nAddress); \
    QOR_NEXT();                                                                            \
  }
#define QOR_TEST_HANDLERS(i, name, expr)                    \
  QOR_FUSED_TEST(opx_test_local_##name, true, (expr))       \
  QOR_FUSED_TEST(opx_test_number_##name, false, (expr))     \
  QOR_FUSED_TEST_ELEMENTS(opx_test_elements_##name, (expr)) \
  QOR_FUSED_PUSH(opx_push_compare_local_##name, true, ((expr) ? 1.0f : 0.0f)) \
  QOR_FUSED_PUSH(opx_push_compare_number_##name, false, ((expr) ? 1.0f : 0.0f)) \
  QOR_FUSED_COMPARE_JUMP(opx_compare_jump_##name, i, (expr))
#define QOR_ARITH_HANDLERS(i, name, expr)                   \
  QOR_FUSED_ARITH_ASSIGN(opx_arith_assign_##name, i, (expr)) \
  QOR_FUSED_ASSIGN_ELEMENT(opx_assign_element_##name, (expr)) \
  QOR_FUSED_ASSIGN(opx_assign_local_##name, true, (expr))   \
  QOR_FUSED_ASSIGN(opx_assign_number_##name, false, (expr)) \
  QOR_FUSED_PUSH(opx_push_local_##name, true, (expr))       \
  QOR_FUSED_PUSH(opx_push_number_##name, false, (expr))
  QOR_FUSED_COMPARISONS(QOR_TEST_HANDLERS)
  QOR_FUSED_ARITHMETIC(QOR_ARITH_HANDLERS)
#undef QOR_TEST_HANDLERS
#undef QOR_ARITH_HANDLERS
#undef QOR_FUSED_TEST
#undef QOR_FUSED_TEST_ELEMENTS
#undef QOR_FUSED_ASSIGN
#undef QOR_FUSED_ASSIGN_ELEMENT
#undef QOR_FUSED_ARITH_ASSIGN
#undef QOR_FUSED_COMPARE_JUMP
#undef QOR_FUSED_PUSH

opx_skip4:
  nop += 4;
  QOR_NEXT();

opx_skip_line:
  // One instruction at a time, the empty block's marker is a step of its own.
  if (kMode == kSingle) goto opx_skip4;
  ReadCodeInt(ops + nop + 5, 4, &m_nLine);
  nop += 9;
  QOR_DISPATCH();

opx_skip_jump:
  if (kMode == kSingle) goto opx_skip4;
  nop += 5;
  goto op_jump;

opx_test_pair: {
  // "if (a < b && c < d)": two comparisons of numeric locals (or a local and a constant), both
  // made as the compiled code makes them, and the jump. The bytes inside the sequence may start
  // fused instructions of their own, so the operators are read from the compiled code.
  if (kMode == kSingle) goto op_local;
  const uint8_t* pSeq = ops + nop;
  const uint8_t* pCode = m_pFunction->m_rgop + (nop - 1);
  float rgf[4];
  for (int k = 0; k < 4; ++k) {
    const uint32_t nopOperand = static_cast<uint32_t>(k / 2) * 11 + static_cast<uint32_t>(k % 2) * 5;
    if (pCode[nopOperand] == opLocal) {
      const CNumObject* pNumber = LocalNumber(pSeq + nopOperand, sp);
      if (!pNumber) goto op_local;
      rgf[k] = pNumber->m_value;
    } else {
      ReadCodeFloat(pSeq + nopOperand, 4, &rgf[k]);
    }
  }
  int32_t nAddress = 0;
  ReadCodeInt(pSeq + 23, 4, &nAddress);
  if (static_cast<uint32_t>(nAddress) >= cbops || sp + 3 > kStackSize) goto op_local;
  const bool bLeft = NumberComparison(pCode[10], rgf[0], rgf[1]);
  const bool bRight = NumberComparison(pCode[21], rgf[2], rgf[3]);
  const bool bTrue = op == opxTestPair ? (bLeft && bRight) : (bLeft || bRight);
  nop = bTrue ? nop - 1 + kTestPairSequenceLength : static_cast<uint32_t>(nAddress);
  QOR_NEXT();
}

opx_copy_element: {
  // "a[i] = b[j];" with both elements within their arrays and b[j] a value: a[i] takes it as the
  // assignment would store it. The rest (an element past the end, errors) goes the compiled way.
  if (kMode == kSingle) goto op_local;
  const uint8_t* pSeq = ops + nop;
  CObject* pValue;
  CArrayObject* pTo = nullptr;
  int32_t i = 0;
  if (!ElementValue(pSeq + 11, sp, &pValue, nullptr, nullptr) || !ElementValue(pSeq, sp, nullptr, &pTo, &i) ||
      i >= pTo->m_nLength || sp + 3 > kStackSize)
    goto op_local;
  if (pValue) pValue->AddRef();
  CObject* pOld = pTo->m_object[i];
  pTo->m_object[i] = pValue;
  nop += kCopyElementSequenceLength - 1;
  if (pOld && pOld->m_obj != objNumber) {
    // Letting the old value go may reach further than a number.
    QOR_SAVE();
    pOld->Release();
    QOR_NEXT_CHECKED();
  }
  if (pOld) pOld->Release();
  QOR_NEXT();
}

opx_return_local: {
  // The local's value goes on the stack in place of its box, which the return would have
  // dereferenced first thing (a box holds a value, never another reference).
  if (kMode == kSingle) goto op_local;
  CObject* pValue;
  if (!LocalValue(ops + nop, sp, &pValue) || sp + 1 > kStackSize) goto op_local;
  if (pValue) pValue->AddRef();
  m_stack[sp++] = pValue;
  nop += kReturnSequenceLength - 1;
  goto op_return;
}

opx_set: {
  // "t = v;" or "t = k;": the local takes the value in its slot (unboxed when it has no box yet).
  // An empty or unreachable source goes the compiled way.
  if (kMode == kSingle) goto op_local;
  CObject** ppTarget = LocalSlot(ops + nop, sp);
  if (!ppTarget || sp + 2 > kStackSize) goto op_local;
  if (op == opxSetNumber) {
    float f = 0;
    ReadCodeFloat(ops + nop + 5, 4, &f);
    StoreNumber(LocalValuePlace(ppTarget), f);
  } else {
    CObject* pValue;
    if (!LocalValue(ops + nop + 5, sp, &pValue)) goto op_local;
    if (pValue) pValue->AddRef();
    CObject** ppPlace = LocalValuePlace(ppTarget);
    CObject* pOld = *ppPlace;
    *ppPlace = pValue;
    if (pOld) pOld->Release();
  }
  nop += kSetSequenceLength - 1;
  QOR_NEXT();
}

opx_logical_jump: {
  // "x && y" or "x || y" on two numbers and the jump that tests it; anything else (nulls,
  // strings, a jump outside the code) goes the compiled way.
  const bool bAnd = op == opxLogicalJump;
  const CNumObject* pLeft = nullptr;
  const CNumObject* pRight = nullptr;
  if (kMode != kSingle && sp >= 2) {
    PeekNumbers(m_stack, m_aux, sp, &pLeft, &pRight);
  }
  int32_t nAddress = 0;
  ReadCodeInt(ops + nop + 1, 4, &nAddress);
  if (!pRight || static_cast<uint32_t>(nAddress) >= cbops) {
    op = bAnd ? opLogicalAnd : opLogicalOr;
    goto op_logical;
  }
  const bool a = pLeft->m_value != 0;
  const bool b = pRight->m_value != 0;
  CObject* pLeftEntry = m_stack[sp - 2];
  CObject* pRightEntry = m_stack[sp - 1];
  m_stack[sp - 1] = nullptr;
  m_stack[sp - 2] = nullptr;
  sp -= 2;
  // As opLogical lets them go: the right operand's entry, the left's, and their values.
  ReleaseEntry(pRightEntry, m_aux[sp + 1]);
  ReleaseEntry(pLeftEntry, m_aux[sp]);
  nop = (bAnd ? (a && b) : (a || b)) ? nop + 5 : static_cast<uint32_t>(nAddress);
  QOR_NEXT();
}

opx_chain: {
  // The base and every step but the last are read in place, without counts: nothing runs
  // between them, so nothing can change what they read. The last step's result is pushed as
  // its opDot or opIndex would have pushed it. Anything else (an empty or non-numeric local, an
  // element outside its array, a step that needs a reference object or reports an error) runs
  // the base as compiled and the steps one by one.
  if (kMode == kSingle) goto opx_chain_base;
  {
    CObject* pDecoded = m_pFunction->ConstantAt(nop - 1);
    if (pDecoded == s_pChainRanOnce) {
      CChainCode* pNew = CChainCode::Decode(m_pFunction, nop - 1);
      if (!m_pFunction->KeepConstantAt(nop - 1, pNew)) {
        pNew->Release();
        goto opx_chain_base;
      }
      pDecoded = pNew;
    } else if (!pDecoded) {
      s_pChainRanOnce->AddRef();
      if (!m_pFunction->KeepConstantAt(nop - 1, s_pChainRanOnce)) s_pChainRanOnce->Release();
      goto opx_chain_base;
    }
    const CChainCode* pChain = static_cast<const CChainCode*>(pDecoded);
    CObject* pValue;
    if (pChain->m_bThis) {
      pValue = m_pSelf;
    } else {
      if (!LocalValue(ops + nop, sp, &pValue)) goto opx_chain_base;
    }
    if (!pValue || sp + 2 > kStackSize) goto opx_chain_base;
    if (const CChainCode* pPartner = pChain->m_pPartner; pPartner && sp + 3 <= kStackSize) {
      // "<chain> op <chain>" on two numbers: the result as the operator would push it. With
      // "t = x op2" around it and t a local's box, t takes the number as opxArithAssign would
      // store it. Anything else runs the chain alone.
      CObject* pPartnerBase = nullptr;
      CObject* pLeft;
      CObject* pRight;
      float r;
      if ((pPartner->m_bThis ? (pPartnerBase = m_pSelf) != nullptr
                             : LocalValueAt(m_stack, m_spFrame, sp, pPartner->m_nBaseLocal, &pPartnerBase)) &&
          PeekChain(pChain, pValue, m_stack, m_spFrame, sp, &pLeft) && pLeft && pLeft->m_obj == objNumber &&
          PeekChain(pPartner, pPartnerBase, m_stack, m_spFrame, sp, &pRight) && pRight && pRight->m_obj == objNumber &&
          NumberOperator(pChain->m_opPair, static_cast<CNumObject*>(pLeft)->m_value,
                         static_cast<CNumObject*>(pRight)->m_value, &r)) {
        const uint32_t nopAfter = pPartner->m_nopEnd + 1;
        if (pChain->m_opFinish && sp >= 2) {
          CObject* pTarget = m_stack[sp - 2];
          CObject* pXEntry = m_stack[sp - 1];
          const CNumObject* pX = PeekNumber(pXEntry, m_aux[sp - 1]);
          float r2;
          if (pX && pTarget && EntryKind(pTarget) == 0 && pTarget->m_obj == objLocalVariable &&
              NumberOperator(pChain->m_opFinish, pX->m_value, r, &r2)) {
            StoreNumber(&static_cast<CLocalVariable*>(pTarget)->m_pValue, r2);
            m_stack[sp - 1] = nullptr;
            m_stack[sp - 2] = nullptr;
            sp -= 2;
            ReleaseEntry(pXEntry, m_aux[sp + 1]);
            pTarget->Release();
            nop = nopAfter + 3;
            QOR_NEXT();
          }
        }
        m_stack[sp++] = NewNumber(r);
        nop = nopAfter;
        QOR_NEXT();
      }
    }
    const CChainCode::Step* pStep = pChain->m_steps.data();
    const CChainCode::Step* pLastStep = pStep + pChain->m_steps.size() - 1;
    CObject* pEntry = nullptr;
    uintptr_t aux = 0;
    float fIndex = 0;
    for (;; ++pStep) {
      fIndex = pStep->fIndex;
      if (pStep->kind == CChainCode::kLocalIndex) {
        const uint32_t iSlot = m_spFrame + static_cast<uint32_t>(pStep->nLocal);
        const CObject* pIndex = iSlot < sp ? m_stack[iSlot] : nullptr;
        if (pIndex && EntryKind(pIndex) == 0 && pIndex->m_obj == objLocalVariable)
          pIndex = static_cast<const CLocalVariable*>(pIndex)->m_pValue;
        if (!pIndex || EntryKind(pIndex) || pIndex->m_obj != objNumber) goto opx_chain_base;
        fIndex = static_cast<const CNumObject*>(pIndex)->m_value;
      }
      if (pStep == pLastStep) break;
      if (pStep->kind == CChainCode::kMember ? !PeekMember(pValue, pStep->pName, &pValue)
                                             : !PeekElement(pValue, fIndex, &pValue))
        goto opx_chain_base;
      if (!pValue) goto opx_chain_base;
    }
    if (pStep->kind == CChainCode::kMember) {
      if (!MemberEntry(pValue, pStep->pName, &pEntry, &aux)) goto opx_chain_base;
    } else {
      if (pValue->m_obj != objArray) goto opx_chain_base;
      pValue->AddRef();
      pEntry = MakeEntry(pValue, kEntryElement);
      aux = static_cast<uint32_t>(TruncToInt32(fIndex));
    }
    m_stack[sp] = pEntry;
    m_aux[sp] = aux;
    ++sp;
    nop = pChain->m_nopEnd;
    QOR_NEXT();
  }
opx_chain_base:
  if (m_pFunction->m_rgop[nop - 1] == opThis) goto op_this;
  goto op_local;
}

opx_element: {
  // The element within the array: its value, which the operator that follows would have taken
  // from the reference first thing. Anything else goes the general way.
  if (kMode == kSingle) goto op_local;
  const uint8_t* pSeq = ops + nop;
  CObject* pArrayValue = nullptr;
  const bool bArray = LocalValue(pSeq, sp, &pArrayValue);
  const CNumObject* pIndex = LocalNumber(pSeq + 5, sp);
  CArrayObject* pArray = bArray ? PeekArray(pArrayValue, 0) : nullptr;
  if (!pArray || !pIndex || sp + 2 > kStackSize) goto op_local;
  const int32_t i = TruncToInt32(pIndex->m_value);
  if (i < 0 || i >= pArray->m_nLength) goto op_local;
  CObject* pValue = pArray->m_object[i];
  if (pValue) pValue->AddRef();
  m_stack[sp++] = pValue;
  nop += kElementSequenceLength - 1;
  QOR_NEXT();
}

opx_store: {
  if (kMode == kSingle) goto op_local;
  const uint8_t* pSeq = ops + nop;
  CObject* pArrayValue = nullptr;
  const bool bArray = LocalValue(pSeq, sp, &pArrayValue);
  const CNumObject* pIndex = LocalNumber(pSeq + 5, sp);
  CArrayObject* pArray = bArray ? PeekArray(pArrayValue, 0) : nullptr;
  if (!pArray || !pIndex || sp + 3 > kStackSize) goto op_local;
  const int32_t i = TruncToInt32(pIndex->m_value);
  // Within the array or just past its end; the rest (errors included) goes the general way.
  if (i < 0 || i > pArray->m_nLength) goto op_local;
  CObject* pValue;
  if (op == opxStoreLocal) {
    if (!LocalValue(pSeq + 11, sp, &pValue)) goto op_local;
    if (pValue) pValue->AddRef();
  } else {
    float f = 0;
    ReadCodeFloat(pSeq + 11, 4, &f);
    pValue = NewNumber(f);
  }
  QOR_SAVE();
  pArray->AddRef();  // the element's reference would hold it
  pArray->SetAt(i, pValue);
  pArray->Release();
  if (pValue) pValue->Release();
  nop += kStoreSequenceLength - 1;
  QOR_NEXT_CHECKED();
}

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

bool CRunner::Step(CObject** ppRetObj) {
  g_pRunner = this;
  return Execute<kSingle>(ppRetObj) == StepResult::Continue;
}

CObject* CRunner::Run() {
  g_pRunner = this;
  CObject* pRet = nullptr;
  const StepResult result = Execute<kRun>(&pRet);
  if (result == StepResult::Returned && !m_bError) return pRet;
  if (pRet) pRet->Release();
  return nullptr;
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

void CRunner::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ErrorV(format, args);
  va_end(args);
}

void CRunner::ErrorV(const char* format, va_list args) {
  if (m_bError) return;
  m_bError = true;
  char szMessage[512];
  std::vsnprintf(szMessage, sizeof(szMessage), format, args);
  ReportRuntimeError(m_nLine, szMessage);
  DumpStack();
  ShowRuntimeError(m_nLine, szMessage);
}

namespace {

void DumpFrame(const uint8_t* ops, uint32_t nop, uint32_t spFrame, uint32_t sp, CObject* pSelf, CObject* pThis) {
  Trace("ops: 0x%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(ops));
  Trace("nop: %d\n", static_cast<int>(nop));
  Trace("spFrame: %d\n", static_cast<int>(spFrame));
  Trace("sp: %d\n", static_cast<int>(sp));
  Trace("self:\n");
  if (pSelf) pSelf->Dump();
  Trace("this:\n");
  if (pThis) pThis->Dump();
}

}  // namespace

void CRunner::DumpStack() {
  Trace("\nStack Trace\n{\n");
  DumpFrame(m_ops, m_nop, m_spFrame, m_sp, m_pSelf, m_pThis);
  for (RUNCONTEXT* p = m_pNextContext; p; p = p->m_pNextContext) {
    Trace("{\nContext: 0x%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(p));
    DumpFrame(p->m_ops, p->m_nop, p->m_spFrame, p->m_sp, p->m_pSelf, p->m_pThis);
    Trace("}\n");
  }
  Trace("}\n");
}

CObject* CRunner::LookupVariable(const char* pchName, int cchName, CObject** ppFoundOn) {
  CObject* pFound = m_pSelf ? LookupMember(m_pSelf, pchName, cchName, ppFoundOn) : nullptr;
  if (!pFound && m_pThis && m_pThis != m_pSelf) pFound = LookupMember(m_pThis, pchName, cchName, ppFoundOn);
  return pFound;
}

CFunction* CRunner::LookupFunction(const char* pchName, int cchName, CObject*& pOwner) {
  pOwner = m_pSelf;
  if (!m_pSelf) return nullptr;
  if (CFunction* pFunction = m_pSelf->FindMemberFunction(pchName, cchName)) return pFunction;
  if (m_pSelf->m_pParent) {
    // The nearest parent that knows the name decides (LookupMember climbs further itself).
    CObject* pFoundOn = nullptr;
    CObject* pFound = LookupMember(m_pSelf->m_pParent, pchName, cchName, &pFoundOn);
    if (pFound) {
      CFunction* pFunction = pFound->m_obj == objFunction ? static_cast<CFunction*>(pFound) : nullptr;
      pFound->Release();  // still held by its owner's members
      if (pFunction) {
        pOwner = pFoundOn;
        return pFunction;
      }
      ReportAssertFailure(__FILE__, __LINE__, "FALSE");
    }
  }
  pOwner = nullptr;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Entry points for native code

bool CallFunction(CObject* pObject, const char* szFunc, int nParam, CObject** rgParam) {
  auto releaseArgs = [&]() {
    for (int i = 0; i < nParam; ++i)
      if (rgParam && rgParam[i]) rgParam[i]->Release();
  };
  if (!pObject || !szFunc || nParam < 0 || (nParam > 0 && !rgParam)) {
    releaseArgs();
    return false;
  }
  NestedRunScope scope;
  if (!scope.Allowed()) {
    releaseArgs();
    return false;
  }
  g_pThis = pObject;
  pObject->AddRef();  // the object stays while its handler runs, whatever the handler does
  CRunner* pRunner = new CRunner(pObject);
  bool bRan = false;
  if (pRunner->SetFunc(szFunc)) {
    g_pRunner = pRunner;
    const CFunction* pFunction = pRunner->Function();
    if (pFunction && pFunction->m_nParams != nParam) {
      pRunner->Error("wrong number of arguments to %.*s (expected %d, got %d)", kMaxFunctionNameInMessage, szFunc,
                     pFunction->m_nParams, nParam);
      releaseArgs();
    } else {
      for (int i = 0; i < nParam; ++i) pRunner->Push(Dereference(rgParam[i]));  // the locals, unboxed
      CObject* pResult = pRunner->Run();
      if (pResult) pResult->Release();
      bRan = true;
    }
  } else {
    releaseArgs();
  }
  delete pRunner;
  pObject->Release();
  return bRan;
}

bool ExecuteScript(CObject* pObject, const char* szScript) {
  if (!pObject || !szScript) return false;
  CFunction* pFunction = nullptr;
  const bool bOuterParseError = g_bParseError;
  {
    // The text is a parse of its own: its errors name "eval" and count lines from 1, and the
    // parse state of whatever was being compiled comes back afterwards.
    ParseStateGuard guard;
    StartParse(szScript, "eval", 1);
    CFunctionCompiler compiler(false);
    const char* p = compiler.ParseBlock(szScript);
    if (!IsParseStopped(p) && !compiler.HadError()) {
      p = SkipWhite(p, ct_any);
      if (*p != 0) compiler.SyntaxError("Stuff past expected end of file!");
    }
    if (!compiler.HadError()) {
      compiler.Write(opReturn);
      pFunction = compiler.CreateScriptFunction();
    }
    EndParse();
  }
  g_bParseError = bOuterParseError;
  if (!pFunction) return false;

  NestedRunScope scope;
  if (!scope.Allowed()) {
    pFunction->Release();
    return false;
  }
  pObject->AddRef();
  CRunner* pRunner = new CRunner(pObject);
  pRunner->SetFunc(pFunction);
  pFunction->Release();  // the runner holds it
  CObject* pResult = pRunner->Run();
  if (pResult) pResult->Release();
  delete pRunner;
  pObject->Release();
  return true;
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
