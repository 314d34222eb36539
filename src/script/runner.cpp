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

// The number a stack entry stands for, without touching counts: a number, or a local box that
// holds one.
inline const CNumObject* PeekNumber(const CObject* p) {
  if (!p) return nullptr;
  if (p->m_obj == objNumber) return static_cast<const CNumObject*>(p);
  const CObject* pValue = nullptr;
  if (p->m_obj == objLocalVariable)
    pValue = static_cast<const CLocalVariable*>(p)->m_pValue;
  else if (p->m_obj == objArrayElement)
    pValue = static_cast<const CArrayElementReference*>(p)->Peek();  // null when out of bounds
  else if (p->m_obj == objMemberVar)
    pValue = static_cast<const CMemberVarObject*>(p)->Peek();
  return pValue && pValue->m_obj == objNumber ? static_cast<const CNumObject*>(pValue) : nullptr;
}

// The array a stack entry stands for without touching counts: an array, or a local box that holds
// one.
inline CArrayObject* PeekArray(CObject* p) {
  if (p && p->m_obj == objLocalVariable) p = static_cast<CLocalVariable*>(p)->m_pValue;
  return p && p->m_obj == objArray ? static_cast<CArrayObject*>(p) : nullptr;
}

// Arithmetic and comparisons of two numbers, the common case of every expression; false for
// the operators that need more (shifts, bit operators).
inline bool NumberOperator(uint8_t op, float a, float b, float* pr) {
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
    if (p) p->Release();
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
  m_ops = pFunction ? pFunction->m_rgopRun : nullptr;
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
  return p;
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
  m_ops = pFunction->m_rgopRun;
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
  CObject* pValue = Dereference(Pop());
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

// Arguments are resolved in the caller's scope and each gets a local box of its own, so a
// function can assign to its parameters and a name passed in means what it means here.
__attribute__((always_inline)) inline bool CRunner::EnterFunction(CFunction* pFunction, CObject* pOwner,
                                                                 unsigned nParam, const char* pchName, int cchName) {
  if (CheckDue() && !CheckRun(this)) return false;
  if (static_cast<int>(nParam) != pFunction->m_nParams) {
    Error("wrong number of arguments to %.*s (expected %d, got %u)", Cut(cchName, kMaxFunctionNameInMessage),
          pchName, pFunction->m_nParams, nParam);
    return false;
  }
  const uint32_t iFirst = m_sp - nParam;
  for (uint32_t i = iFirst; i < m_sp; ++i) {
    CObject* pValue = Dereference(m_stack[i]);
    m_stack[i] = new CLocalVariable(pValue);
  }
  if (m_bError) return false;
  if (!pOwner) pOwner = m_pSelf;
  g_pThis = pOwner;
  return PushContext(nParam, pFunction, pOwner);
}

bool CRunner::CallOp(unsigned nParam) {
  if (m_sp < nParam + 1) {
    ReportAssertFailure(__FILE__, __LINE__, "m_sp >= (unsigned int)(nParam + 1)");
    return false;
  }
  const uint32_t iCallee = m_sp - nParam - 1;
  CObject* pCallee = m_stack[iCallee];
  CObject** rgArgs = &m_stack[iCallee + 1];
  const int nType = pCallee ? pCallee->m_obj : -1;

  if (nType == objFunctionRef) {
    m_stack[iCallee] = nullptr;
    CObject* pResult = pCallee->Call(0, rgArgs, static_cast<int>(nParam));
    pCallee->Release();
    ReleaseAbove(iCallee);
    Push(pResult);
    return !m_bError;
  }

  if (nType == objMemberFunction) {
    auto* pBound = static_cast<CMemberFunctionObject*>(pCallee);
    if (!pBound->m_pObject) {
      ReportAssertFailure(__FILE__, __LINE__, "pFunction->m_pObject != NULL");
      return false;
    }
    const char* szName = pBound->m_pFunction->m_szName ? pBound->m_pFunction->m_szName : "";
    return EnterFunction(pBound->m_pFunction, pBound->m_pObject, nParam, szName,
                         static_cast<int>(std::strlen(szName)));
  }

  if (nType == objVariable) {
    auto* pName = static_cast<CVarObject*>(pCallee);
    // The same instruction calling the same function of the same instance: skip the lookup
    // while no name space has changed since.
    if (pName->m_pCallFunction && pName->m_pCallSelf == m_pSelf && pName->m_nCallGeneration == g_nNameSpaceGeneration &&
        m_pSelf->m_obj == objInstance && static_cast<CInstance*>(m_pSelf)->m_pClass == pName->m_pCallClass)
      return EnterFunction(pName->m_pCallFunction, m_pSelf, nParam, pName->m_text, pName->m_length);
    CObject* pResult = nullptr;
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
    return EnterFunction(pFunction, pOwner, nParam, pName->m_text, pName->m_length);
  }

  Error("object is not a function");
  return false;
}

bool CRunner::BinaryOperator(uint8_t op) {
  CObject* pRight = Dereference(Pop());
  CObject* pLeft = Dereference(Pop());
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
  CObject* pRight = Dereference(Pop());
  CObject* pTarget = Pop();
  if (!pTarget) {
    Error("cannot assign to null");
    if (pRight) pRight->Release();
    return false;
  }
  pTarget->AddRef();
  CObject* pCurrent = Dereference(pTarget);
  float a = 0;
  float b = 0;
  if (!pCurrent || !pRight || !GetNumber(pCurrent, &a) || !GetNumber(pRight, &b)) {
    Error("illegal null reference in compound assignment");
    if (pCurrent) pCurrent->Release();
    if (pRight) pRight->Release();
    pTarget->Release();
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
  pTarget->Assign(pResult);
  pTarget->Release();
  pCurrent->Release();
  pRight->Release();
  Push(pResult);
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
// The box of the local slot named by the opLocal operand at pop, or null (a slot beyond the stack
// top or not yet used).
// Fused sequences only name slots 0 to 255 (script/superops.cpp).
__attribute__((always_inline)) inline CLocalVariable* CRunner::LocalBox(const uint8_t* pop, uint32_t sp) const {
  int32_t nLocal = 0;
  ReadCodeInt(pop, 4, &nLocal);
  const uint32_t iSlot = m_spFrame + static_cast<uint32_t>(nLocal);
  if (iSlot >= sp) return nullptr;
  CObject* pBox = m_stack[iSlot];
  return pBox && pBox->m_obj == objLocalVariable ? static_cast<CLocalVariable*>(pBox) : nullptr;
}

// The number that local holds, or null.
__attribute__((always_inline)) inline const CNumObject* CRunner::LocalNumber(const uint8_t* pop,
                                                                            uint32_t sp) const {
  const CLocalVariable* pBox = LocalBox(pop, sp);
  const CObject* pValue = pBox ? pBox->m_pValue : nullptr;
  return pValue && pValue->m_obj == objNumber ? static_cast<const CNumObject*>(pValue) : nullptr;
}

// A local receives a number: when nothing else holds its old number, that number takes the new
// value; otherwise the box takes a new number and lets the old value go.
__attribute__((always_inline)) inline void StoreNumber(CLocalVariable* pBox, float r) {
  CObject* pOld = pBox->m_pValue;
  if (pOld && pOld->m_obj == objNumber && pOld->m_nRefCount == 1) {
    static_cast<CNumObject*>(pOld)->m_value = r;
  } else {
    pBox->m_pValue = NewNumber(r);
    if (pOld) pOld->Release();
  }
}

// The operators of the fused families, in the order of their opcodes (opEq ... opGe, opAdd ...
// opDiv): index, name, result for the numbers a and b.
#define QOR_FUSED_COMPARISONS(Y) \
  Y(0, eq, a == b) Y(1, ne, a != b) Y(2, lt, a < b) Y(3, gt, a > b) Y(4, le, a <= b) Y(5, ge, a >= b)
#define QOR_FUSED_ARITHMETIC(Y) Y(0, add, a + b) Y(1, sub, a - b) Y(2, mul, a * b) Y(3, div, a / b)
static_assert(opNe - opEq == 1 && opLt - opEq == 2 && opGt - opEq == 3 && opLe - opEq == 4 && opGe - opEq == 5);
static_assert(opSub - opAdd == 1 && opMul - opAdd == 2 && opDiv - opAdd == 3);

template <int kMode>
CRunner::StepResult CRunner::Execute(CObject** ppRetObj) {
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
  s_rgLabels[opxTestLocal + i] = &&opx_test_local_##name;     \
  s_rgLabels[opxTestNumber + i] = &&opx_test_number_##name;
#define QOR_ARITH_LABELS(i, name, expr)                       \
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
    s_rgLabels[opxElement] = &&opx_element;
    s_rgLabels[opxStoreLocal] = &&opx_store;
    s_rgLabels[opxStoreNumber] = &&opx_store;
    s_rgLabels[opxReturnLocal] = &&opx_return_local;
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
  // instruction as a Class object and kept in the function's constant cache.
#define QOR_TEXT_CONSTANT(Class)                                                             \
  {                                                                                          \
    const uint32_t nopSite = nop - 1;                                                        \
    QOR_NEED(4);                                                                             \
    int32_t cch = 0;                                                                         \
    QOR_READ_INT(cch);                                                                       \
    if (cch < 0) QOR_FAIL();                                                                 \
    QOR_NEED(cch);                                                                           \
    CObject*& pConstant = m_pFunction->ConstantAt(nopSite);                                  \
    if (!pConstant) pConstant = new Class(reinterpret_cast<const char*>(ops + nop), cch);    \
    pConstant->AddRef();                                                                     \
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

op_name:
  QOR_TEXT_CONSTANT(CVarObject)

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
  if (p && p->m_obj == objNumber) {
    bTrue = static_cast<CNumObject*>(p)->m_value != 0;
    p->Release();
  } else {
    QOR_SAVE();
    p = Dereference(p);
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
    CObject* pValue = m_sp > 0 ? Pop() : nullptr;
    pValue = Dereference(pValue);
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
  CObject*& pConstant = m_pFunction->ConstantAt(nopSite);
  if (!pConstant) {
    float f = 0;
    ReadCodeFloat(ops + nop, cbops - nop, &f);
    pConstant = NewNumber(f);
  }
  nop += 4;
  pConstant->AddRef();
  QOR_PUSH(pConstant);
  QOR_NEXT();
}

op_binary:
  if (sp >= 2) {
    // Two numbers (or locals holding numbers): no dereference, no counting of the operands.
    const CNumObject* pLeft = PeekNumber(m_stack[sp - 2]);
    const CNumObject* pRight = pLeft ? PeekNumber(m_stack[sp - 1]) : nullptr;
    float r;
    if (pRight && NumberOperator(op, pLeft->m_value, pRight->m_value, &r)) {
      CObject* pLeftEntry = m_stack[sp - 2];
      CObject* pRightEntry = m_stack[sp - 1];
      m_stack[sp - 1] = nullptr;
      m_stack[sp - 2] = NewNumber(r);
      --sp;
      pLeftEntry->Release();
      pRightEntry->Release();
      QOR_NEXT();
    }
  }
  QOR_SAVE();
  if (!BinaryOperator(op)) return StepResult::Failed;
  QOR_LOAD();
  QOR_NEXT_CHECKED();

op_dot: {
  if (op == opIndex && sp >= 2) {
    // An array indexed by a number: the element's reference, without a dereference.
    CArrayObject* pArray = PeekArray(m_stack[sp - 2]);
    const CNumObject* pIndex = pArray ? PeekNumber(m_stack[sp - 1]) : nullptr;
    if (pIndex) {
      CObject* pLeftEntry = m_stack[sp - 2];
      CObject* pRightEntry = m_stack[sp - 1];
      m_stack[sp - 1] = nullptr;
      m_stack[sp - 2] = new CArrayElementReference(pArray, TruncToInt32(pIndex->m_value));
      --sp;
      pLeftEntry->Release();
      pRightEntry->Release();
      QOR_NEXT();
    }
  }
  QOR_SAVE();
  CObject* pRight = Pop();
  CObject* pLeft = Pop();
  if (op == opIndex && pRight) pRight = Dereference(pRight);
  if (!pLeft || !pRight) {
    Error("illegal null reference");
    if (pLeft) pLeft->Release();
    if (pRight) pRight->Release();
    return StepResult::Failed;
  }
  if (pRight->m_obj != objVariable && pRight->m_obj != objNumber && pRight->m_obj != objString)
    ReportAssertFailure(__FILE__, __LINE__,
                        "pObjRight->m_obj == objVariable || pObjRight->m_obj == objNumber || "
                        "pObjRight->m_obj == objString");
  CObject* pObject = Dereference(pLeft);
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

op_assign: {
  CObject* pTargetEntry = sp >= 2 ? m_stack[sp - 2] : nullptr;
  CObject* pValue = sp >= 2 ? m_stack[sp - 1] : nullptr;
  if (pTargetEntry && (!pValue || pValue->m_obj == objNumber || pValue->m_obj == objString)) {
    const int nTarget = pTargetEntry->m_obj;
    if (nTarget == objArrayElement || nTarget == objMemberVar) {
      // An array element or an instance's member variable receives a value: the general path
      // without its virtual calls.
      m_stack[sp - 1] = nullptr;
      m_stack[sp - 2] = nullptr;
      sp -= 2;
      QOR_SAVE();
      if (nTarget == objArrayElement)
        static_cast<CArrayElementReference*>(pTargetEntry)->CArrayElementReference::Assign(pValue);
      else
        static_cast<CMemberVarObject*>(pTargetEntry)->CMemberVarObject::Assign(pValue);
      pTargetEntry->Release();
      m_stack[sp++] = pValue;
      QOR_SAVE();
      QOR_NEXT_CHECKED();
    }
    if (nTarget == objLocalVariable) {
      // A local receives a value: no call out of the loop.
      CLocalVariable* pBox = static_cast<CLocalVariable*>(pTargetEntry);
      if (pValue) pValue->AddRef();
      CObject* pOld = pBox->m_pValue;
      pBox->m_pValue = pValue;
      if (pOld) pOld->Release();
      m_stack[sp - 1] = nullptr;
      m_stack[sp - 2] = pValue;  // the value's reference from the stack
      --sp;
      pBox->Release();
      QOR_NEXT();
    }
  }
  QOR_SAVE();
  CObject* pAssigned = Dereference(Pop());
  CObject* pTarget = Pop();
  if (!pTarget) {
    Error("cannot assign to null");
    if (pAssigned) pAssigned->Release();
    return StepResult::Failed;
  }
  pTarget->Assign(pAssigned);
  pTarget->Release();
  Push(pAssigned);
  QOR_LOAD();
  QOR_NEXT_CHECKED();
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
  }
  pBox->AddRef();
  QOR_PUSH(pBox);
  QOR_NEXT();
}

op_logical: {
  QOR_SAVE();
  CObject* pRight = Dereference(Pop());
  CObject* pLeft = Dereference(Pop());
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
  CObject* p = Dereference(Pop());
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
  if (p) p->Release();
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
    if (p) p->Release();
  }
  QOR_NEXT();
}

op_sleep: {
  QOR_SAVE();
  CObject* p = Dereference(Pop());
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
    CLocalVariable* pTarget = LocalBox(pSeq, sp);                                          \
    const CNumObject* pLeft = LocalNumber(pSeq + 5, sp);                                   \
    if (!pTarget || !pLeft || sp + 3 > kStackSize) goto op_local;                          \
    float b;                                                                               \
    if (kRightLocal) {                                                                     \
      const CNumObject* pRight = LocalNumber(pSeq + 10, sp);                               \
      if (!pRight) goto op_local;                                                          \
      b = pRight->m_value;                                                                 \
    } else {                                                                               \
      ReadCodeFloat(pSeq + 10, 4, &b);                                                     \
    }                                                                                      \
    const float a = pLeft->m_value;                                                        \
    StoreNumber(pTarget, (expr));                                                          \
    nop += kAssignSequenceLength - 1;                                                      \
    QOR_NEXT();                                                                            \
  }
  // "t = x op a[i];" where the element is a number within the array.
#define QOR_FUSED_ASSIGN_ELEMENT(label, expr)                                             \
  label: {                                                                                 \
    if (kMode == kSingle) goto op_local;                                                   \
    const uint8_t* pSeq = ops + nop;                                                       \
    CLocalVariable* pTarget = LocalBox(pSeq, sp);                                          \
    const CNumObject* pLeft = LocalNumber(pSeq + 5, sp);                                   \
    CLocalVariable* pArrayBox = LocalBox(pSeq + 10, sp);                                   \
    const CNumObject* pIndex = LocalNumber(pSeq + 15, sp);                                 \
    CArrayObject* pArray = pArrayBox ? PeekArray(pArrayBox) : nullptr;                     \
    if (!pTarget || !pLeft || !pArray || !pIndex || sp + 4 > kStackSize) goto op_local;   \
    const CNumObject* pRight = PeekNumber(pArray->GetAt(TruncToInt32(pIndex->m_value)));   \
    if (!pRight) goto op_local;                                                            \
    const float a = pLeft->m_value;                                                        \
    const float b = pRight->m_value;                                                       \
    StoreNumber(pTarget, (expr));                                                          \
    nop += kAssignElementSequenceLength - 1;                                               \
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
#define QOR_TEST_HANDLERS(i, name, expr)                    \
  QOR_FUSED_TEST(opx_test_local_##name, true, (expr))       \
  QOR_FUSED_TEST(opx_test_number_##name, false, (expr))
#define QOR_ARITH_HANDLERS(i, name, expr)                   \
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
#undef QOR_FUSED_ASSIGN
#undef QOR_FUSED_ASSIGN_ELEMENT
#undef QOR_FUSED_PUSH

opx_skip4:
  nop += 4;
  QOR_NEXT();

opx_return_local: {
  // The local's value goes on the stack in place of its box, which the return would have
  // dereferenced first thing (a box holds a value, never another reference).
  if (kMode == kSingle) goto op_local;
  CLocalVariable* pBox = LocalBox(ops + nop, sp);
  if (!pBox || sp + 1 > kStackSize) goto op_local;
  CObject* pValue = pBox->m_pValue;
  if (pValue) pValue->AddRef();
  m_stack[sp++] = pValue;
  nop += kReturnSequenceLength - 1;
  goto op_return;
}

opx_element: {
  // The element within the array: its value, which the operator that follows would have taken
  // from the reference first thing. Anything else goes the general way.
  if (kMode == kSingle) goto op_local;
  const uint8_t* pSeq = ops + nop;
  CLocalVariable* pArrayBox = LocalBox(pSeq, sp);
  const CNumObject* pIndex = LocalNumber(pSeq + 5, sp);
  CArrayObject* pArray = pArrayBox ? PeekArray(pArrayBox) : nullptr;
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
  CLocalVariable* pArrayBox = LocalBox(pSeq, sp);
  const CNumObject* pIndex = LocalNumber(pSeq + 5, sp);
  CArrayObject* pArray = pArrayBox ? PeekArray(pArrayBox) : nullptr;
  if (!pArray || !pIndex || sp + 3 > kStackSize) goto op_local;
  const int32_t i = TruncToInt32(pIndex->m_value);
  // Within the array or just past its end; the rest (errors included) goes the general way.
  if (i < 0 || i > pArray->m_nLength) goto op_local;
  CObject* pValue;
  if (op == opxStoreLocal) {
    CLocalVariable* pValueBox = LocalBox(pSeq + 11, sp);
    if (!pValueBox) goto op_local;
    pValue = pValueBox->m_pValue;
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
      for (int i = 0; i < nParam; ++i) pRunner->Push(new CLocalVariable(Dereference(rgParam[i])));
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
