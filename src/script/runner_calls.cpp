// Calls and frames of the script stack machine: runners made, reset and run to the end, functions
// looked up and called from script (script, native and built-in), the run checks (quit
// requests, step and byte budgets), nested runs, and the entry points for native code (events
// and functions called by name, "eval"). What the instruction loop runs inline of this
// (entering and leaving a script function) is in script/runner_calls.h.
#include "script/runner.h"

#include "base/debug.h"
#include "base/engine_globals.h"
#include "base/object_pool.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/lexer.h"
#include "script/runner_calls.h"
#include "script/runner_stack.h"

#include <cstring>

using namespace runner_detail;

CRunner* g_pRunner = nullptr;
CObject* g_pThis = nullptr;
bool g_bInputEnable = true;
CObject** g_rgParam = nullptr;
int g_nParam = 0;
int64_t g_nScriptStepBudget = -1;
int64_t g_nScriptByteBudget = -1;
volatile std::sig_atomic_t g_bQuitRequested = 0;
bool (*g_pfnPollQuitRequest)() = nullptr;

namespace runner_detail {

int32_t g_nUntilRunCheck = kQuitPollInterval;

// A quit request ends the run; a step budget is spent (the counter then comes back here at
// every step); now and then the host looks for a closed window. False (reported) when the
// script must stop.
bool CheckRun(CRunner* pRunner) {
  const bool bBudget = g_nScriptStepBudget >= 0 || g_nScriptByteBudget >= 0;
  g_nUntilRunCheck = bBudget ? 0 : kQuitPollInterval;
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

}  // namespace runner_detail

namespace {

int s_nNestedRuns = 0;

#ifndef QOR_POOLS_DISABLED
// Runners are large (the stack lives inside them); a few freed ones are kept for the next event.
constexpr int kMaxFreeRunners = 16;
void* s_rgFreeRunners[kMaxFreeRunners];
int s_nFreeRunners = 0;
#endif

}  // namespace

void SetScriptStepBudget(int64_t nSteps) {
  g_nScriptStepBudget = nSteps;
  g_nUntilRunCheck = 0;  // the next step is counted
}

void SetScriptByteBudget(int64_t nBytes) {
  g_nScriptByteBudget = nBytes;
  g_nUntilRunCheck = 0;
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
    PushObject(pResult);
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
      PushObject(pResult);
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

// The loop for a run to the end is made with the loop (script/runner.cpp).
extern template CRunner::StepResult CRunner::Execute<CRunner::kRun>(CObject** ppRetObj);

CObject* CRunner::Run() {
  g_pRunner = this;
  CObject* pRet = nullptr;
  const StepResult result = Execute<kRun>(&pRet);
  if (result == StepResult::Returned && !m_bError) return pRet;
  if (pRet) pRet->Release();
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
