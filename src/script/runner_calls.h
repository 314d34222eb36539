// Calls and frames of the script stack machine, the parts the instruction loop runs inline
// (script/runner.cpp): entering a script function and returning from it, and the check at every
// call and backward jump. The rest of the calls is in script/runner_calls.cpp. Used inside the
// runner only.
#pragma once

#include "base/object_pool.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/runner_stack.h"

namespace runner_detail {

using ContextPool = pool::FreeList<sizeof(RUNCONTEXT)>;

// Backward jumps and script calls between two looks into the window's event queue.
constexpr int32_t kQuitPollInterval = 1 << 16;
// Counts down to the next look (runner_calls.cpp); SetScriptStepBudget sets it to 0.
extern int32_t g_nUntilRunCheck;

// The check at every backward jump and every call of a script function: one flag and one
// counter, so it costs nothing a benchmark can see. When it says so, CheckRun decides.
inline bool CheckDue() { return g_bQuitRequested != 0 || --g_nUntilRunCheck < 0; }

// A quit request ends the run; a step budget is spent (the counter then comes back here at
// every step); now and then the host looks for a closed window. False (reported) when the
// script must stop.
bool CheckRun(CRunner* pRunner);

}  // namespace runner_detail

__attribute__((always_inline)) inline bool CRunner::PushContext(unsigned nParam, CFunction* pFunction, CObject* pSelf) {
  using runner_detail::ContextPool;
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
  using runner_detail::ContextPool;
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
  PushObject(pValue);
}

// Arguments are resolved in the caller's scope and each becomes a local of its own, so a
// function can assign to its parameters and a name passed in means what it means here.
// szName is the name the function was called by, for the message (cut to 31 characters).
__attribute__((always_inline)) inline bool CRunner::EnterFunction(CFunction* pFunction, CObject* pOwner,
                                                                 unsigned nParam, const char* szName) {
  using namespace runner_detail;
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
