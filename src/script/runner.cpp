#include "script/runner.h"

#include "platform/diag_sink.h"
#include "script/bytecode.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/debug.h"
#include "script/instance.h"
#include "script/lexer.h"
#include "script/node_base.h"
#include "script/object_pool.h"
#include "script/string_object.h"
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

CRunner::CRunner(CObject* pObject) : m_pSelf(pObject), m_pThis(pObject) {
  CORVANE_ASSERT(pObject != NULL);
  std::memset(m_stack, 0, sizeof(m_stack));
}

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
  m_ops = pFunction ? pFunction->m_rgop : nullptr;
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

void CRunner::Push(float n) { Push(new CNumObject(n)); }
void CRunner::Push(int n) { Push(new CNumObject(static_cast<float>(n))); }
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

bool CRunner::PushContext(unsigned nParam, CFunction* pFunction, CObject* pSelf) {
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
  m_ops = pFunction->m_rgop;
  m_cbops = static_cast<uint32_t>(pFunction->m_cbop);
  m_nop = 0;
  m_spFrame = m_sp - nParam;
  m_pSelf = pSelf;
  return true;
}

void CRunner::PopContext() {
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
bool CRunner::EnterFunction(CFunction* pFunction, CObject* pOwner, unsigned nParam, const char* pchName,
                            int cchName) {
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
    if (bOk) pResult = new CNumObject(r);
  } else if (!pLeft || !pRight || (IsNodeValue(pLeft) && IsNodeValue(pRight))) {
    if (op == opEq || op == opNe) {
      const bool bSame = pLeft == pRight;
      pResult = new CNumObject((op == opEq) == bSame ? 1.0f : 0.0f);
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
    if (bOk) pResult = new CNumObject(b ? 1.0f : 0.0f);
  } else if (op == opAdd) {
    CObject* pLeftText = pLeft->ToStr();
    CObject* pRightText = pRight->ToStr();
    const char* szLeft = (pLeftText && pLeftText->m_obj == objString) ? static_cast<CStrObject*>(pLeftText)->GetSz() : "";
    const char* szRight = (pRightText && pRightText->m_obj == objString) ? static_cast<CStrObject*>(pRightText)->GetSz() : "";
    const int cchLeft = (pLeftText && pLeftText->m_obj == objString) ? static_cast<CStrObject*>(pLeftText)->m_length : 0;
    const int cchRight = (pRightText && pRightText->m_obj == objString) ? static_cast<CStrObject*>(pRightText)->m_length : 0;
    CStrObject* pText = new CStrObject;
    pText->Append(szLeft, cchLeft);
    pText->Append(szRight, cchRight);
    pResult = pText;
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
  CNumObject* pResult = new CNumObject(r);
  pTarget->Assign(pResult);
  pTarget->Release();
  pCurrent->Release();
  pRight->Release();
  Push(pResult);
  return true;
}

bool CRunner::Fetch(uint32_t cb) { return m_ops && m_nop <= m_cbops && m_cbops - m_nop >= cb; }

inline CRunner::StepResult CRunner::StepImpl(CObject** ppRetObj) {
  if (!Fetch(1)) {
    // Running off the end of the code: compiled code always ends with a return.
    ReportAssertFailure(__FILE__, __LINE__, "m_nop < m_cbops");
    return StepResult::Failed;
  }
  const uint8_t op = m_ops[m_nop++];

#define QOR_NEED(cb)                                                 \
  do {                                                               \
    if (!Fetch(cb)) {                                                \
      ReportAssertFailure(__FILE__, __LINE__, "operand within code"); \
      return StepResult::Failed;                                     \
    }                                                                \
  } while (0)

  auto readInt = [this]() {
    int32_t n = 0;
    ReadCodeInt(m_ops + m_nop, m_cbops - m_nop, &n);
    m_nop += 4;
    return n;
  };

  switch (op) {
    case opNull:
      Push(static_cast<CObject*>(nullptr));
      break;

    case opNew: {
      QOR_NEED(8);
      const int32_t nArgs = readInt();
      const int32_t cchName = readInt();
      if (cchName < 0 || nArgs < 0) {
        ReportAssertFailure(__FILE__, __LINE__, "operand within code");
        return StepResult::Failed;
      }
      QOR_NEED(static_cast<uint32_t>(cchName));
      const char* pchName = reinterpret_cast<const char*>(m_ops + m_nop);
      m_nop += static_cast<uint32_t>(cchName);
      if (static_cast<uint32_t>(nArgs) > m_sp) {
        ReportAssertFailure(__FILE__, __LINE__, "m_sp >= nParam");
        return StepResult::Failed;
      }
      const uint32_t iFirst = m_sp - static_cast<uint32_t>(nArgs);
      CObject* pObject = CreateNewObject(pchName, cchName, &m_stack[iFirst], nArgs);
      if (!pObject) {
        Error("Failed to create new object: \"%.*s\"", Cut(cchName, kMaxClassNameInMessage), pchName);
        return StepResult::Failed;
      }
      ReleaseAbove(iFirst);
      Push(pObject);
      break;
    }

    case opName: {
      QOR_NEED(4);
      const int32_t cch = readInt();
      if (cch < 0) return StepResult::Failed;
      QOR_NEED(static_cast<uint32_t>(cch));
      Push(new CVarObject(reinterpret_cast<const char*>(m_ops + m_nop), cch));
      m_nop += static_cast<uint32_t>(cch);
      break;
    }

    case opJump: {
      QOR_NEED(4);
      const uint32_t nAddress = static_cast<uint32_t>(readInt());
      if (nAddress >= m_cbops) {
        ReportAssertFailure(__FILE__, __LINE__, "jump within code");
        return StepResult::Failed;
      }
      m_nop = nAddress;
      break;
    }

    case opJumpIfFalse: {
      QOR_NEED(4);
      const uint32_t nAddress = static_cast<uint32_t>(readInt());
      CObject* p = Dereference(Pop());
      const bool bTrue = IsTrue(p);
      if (p) p->Release();
      if (!bTrue) {
        if (nAddress >= m_cbops) {
          ReportAssertFailure(__FILE__, __LINE__, "jump within code");
          return StepResult::Failed;
        }
        m_nop = nAddress;
      }
      break;
    }

    case opCall: {
      QOR_NEED(1);
      const unsigned nParam = m_ops[m_nop++];
      if (!CallOp(nParam)) return StepResult::Failed;
      break;
    }

    case opReturn:
      if (m_pNextContext) {
        PopContext();
        break;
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

    case opString: {
      QOR_NEED(4);
      const int32_t cch = readInt();
      if (cch < 0) return StepResult::Failed;
      QOR_NEED(static_cast<uint32_t>(cch));
      Push(new CStrObject(reinterpret_cast<const char*>(m_ops + m_nop), cch));
      m_nop += static_cast<uint32_t>(cch);
      break;
    }

    case opNumber: {
      QOR_NEED(4);
      float f = 0;
      ReadCodeFloat(m_ops + m_nop, m_cbops - m_nop, &f);
      m_nop += 4;
      Push(new CNumObject(f));
      break;
    }

    case opAdd:
    case opSub:
    case opMul:
    case opDiv:
    case opEq:
    case opNe:
    case opLt:
    case opGt:
    case opLe:
    case opGe:
    case opMod:
    case opShl:
    case opShr:
    case opBitAnd:
    case opBitOr:
    case opBitXor:
      if (!BinaryOperator(op)) return StepResult::Failed;
      break;

    case opDot:
    case opIndex: {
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
          Error("Unknown member: %s",
                (pText && pText->m_obj == objString) ? static_cast<CStrObject*>(pText)->GetSz() : "");
          if (pText) pText->Release();
        }
      }
      pObject->Release();
      pRight->Release();
      Push(pResult);
      break;
    }

    case opAssign: {
      CObject* pValue = Dereference(Pop());
      CObject* pTarget = Pop();
      if (!pTarget) {
        Error("cannot assign to null");
        if (pValue) pValue->Release();
        return StepResult::Failed;
      }
      pTarget->Assign(pValue);
      pTarget->Release();
      Push(pValue);
      break;
    }

    case opLocal: {
      QOR_NEED(4);
      const int32_t nLocal = readInt();
      const uint32_t iSlot = m_spFrame + static_cast<uint32_t>(nLocal);
      if (nLocal < 0 || iSlot >= m_sp) {
        ReportAssertFailure(__FILE__, __LINE__, "m_spFrame + nLocal < m_sp");
        return StepResult::Failed;
      }
      CObject* pBox = m_stack[iSlot];
      if (!pBox) {
        pBox = new CLocalVariable;
        m_stack[iSlot] = pBox;
      }
      pBox->AddRef();
      Push(pBox);
      break;
    }

    case opLogicalAnd:
    case opLogicalOr: {
      CObject* pRight = Dereference(Pop());
      CObject* pLeft = Dereference(Pop());
      const bool a = IsTrue(pLeft);
      const bool b = IsTrue(pRight);
      if (pLeft) pLeft->Release();
      if (pRight) pRight->Release();
      Push(new CNumObject((op == opLogicalAnd ? (a && b) : (a || b)) ? 1.0f : 0.0f));
      break;
    }

    case opAddAssign:
    case opSubAssign:
    case opMulAssign:
    case opDivAssign:
    case opModAssign:
      if (!CompoundAssign(op)) return StepResult::Failed;
      break;

    case opThis:
      if (!m_pSelf) {
        ReportAssertFailure(__FILE__, __LINE__, "m_pSelf != NULL");
        Push(static_cast<CObject*>(nullptr));
        break;
      }
      m_pSelf->AddRef();
      Push(m_pSelf);
      break;

    case opEnterBlock: {
      QOR_NEED(4);
      const int32_t n = readInt();
      if (n < 0 || m_sp + static_cast<uint32_t>(n) > kStackSize) {
        Error("frame size %d would overflow stack (sp=%d)", n, static_cast<int>(m_sp));
        return StepResult::Failed;
      }
      for (uint32_t i = m_sp; i < m_sp + static_cast<uint32_t>(n); ++i) {
        if (m_stack[i]) {
          ReportAssertFailure(__FILE__, __LINE__, "m_stack[i] == NULL");
          m_stack[i]->Release();
          m_stack[i] = nullptr;
        }
      }
      m_sp += static_cast<uint32_t>(n);
      break;
    }

    case opLine:
      QOR_NEED(4);
      m_nLine = readInt();
      break;

    case opNegate: {
      CObject* p = Dereference(Pop());
      if (!p || p->m_obj != objNumber) {
        Error("expected a number");
        if (p) p->Release();
        return StepResult::Failed;
      }
      const float f = static_cast<CNumObject*>(p)->m_value;
      p->Release();
      Push(new CNumObject(-f));
      break;
    }

    case opPop: {
      CObject* p = Pop();
      if (p) p->Release();
      break;
    }

    case opLeaveBlock: {
      QOR_NEED(4);
      const int32_t n = readInt();
      if (n < 0 || static_cast<uint32_t>(n) > m_sp) {
        ReportAssertFailure(__FILE__, __LINE__, "m_sp >= nLocals");
        return StepResult::Failed;
      }
      ReleaseAbove(m_sp - static_cast<uint32_t>(n));
      break;
    }

    case opSleep: {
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
      break;
    }

    default:
      ReportAssertFailure(__FILE__, __LINE__, "FALSE");
      return StepResult::Failed;
  }
#undef QOR_NEED
  return StepResult::Continue;
}

bool CRunner::Step(CObject** ppRetObj) {
  g_pRunner = this;
  return StepImpl(ppRetObj) == StepResult::Continue;
}

CObject* CRunner::Run() {
  g_pRunner = this;
  for (;;) {
    CObject* pRet = nullptr;
    const StepResult result = StepImpl(&pRet);
    if (result == StepResult::Returned) {
      if (m_bError && pRet) {
        pRet->Release();
        return nullptr;
      }
      return pRet;
    }
    if (result == StepResult::Failed || m_bError) return nullptr;
  }
}

void CRunner::RunBehavior() {
  int nRestarts = 0;
  while (!IsSleeping()) {
    g_pRunner = this;
    const StepResult result = StepImpl(nullptr);
    if (result == StepResult::Continue && !m_bError) continue;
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
      pFunction = compiler.CreateFunction();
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
