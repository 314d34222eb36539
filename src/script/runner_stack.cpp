// The script stack machine's stack: the entries that stand for a place made into objects or
// values, pushing and popping, and the runtime-error report with its stack dump.
#include "script/runner.h"

#include "base/debug.h"
#include "base/engine_globals.h"
#include "platform/diag_sink.h"
#include "script/runner_stack.h"
#include "script/string_object.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace runner_detail;

namespace runner_detail {

// Drops what an entry holds.
void ReleasePlaceEntry(CObject* p, uintptr_t aux) {
  // As a bound member function lets go: its function, then its instance.
  if (EntryKind(p) == kEntryMethod) reinterpret_cast<CFunction*>(aux)->Release();
  EntryTarget(p)->Release();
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

}  // namespace runner_detail

namespace {

int s_nErrorCount = 0;

void WriteErrorLine(const char* szText) {
  diag::WriteError(szText, std::strlen(szText));
  diag::FlushError();
}

// The text the trace and the message box show for a runtime error.
void FormatRuntimeError(char (&szText)[1024], int nLine, const char* szMessage) {
  if (nLine != 0)
    std::snprintf(szText, sizeof(szText), "Runtime Error\n\nLine: %d\n\n%s", nLine, szMessage);
  else
    std::snprintf(szText, sizeof(szText), "Runtime Error\n\n%s", szMessage);
}

// The report of an error outside any running script: the same lines, without a stack.
void ReportRuntimeError(int nLine, const char* szMessage) {
  char szText[1024];
  FormatRuntimeError(szText, nLine, szMessage);
  // The console's trace of the dialog text: standard error has the same in the tagged line
  // below and in the message box.
  DebugTrace("\a%s\n", szText);
  if (s_nErrorCount < kMaxRuntimeErrorLines) {
    char szLine[640];
    std::snprintf(szLine, sizeof(szLine), "[RuntimeError] line %d: %s\n", nLine, szMessage);
    WriteErrorLine(szLine);
    if (++s_nErrorCount == kMaxRuntimeErrorLines) WriteErrorLine("[RuntimeError] (suppressing further errors)\n");
  }
}

void ShowRuntimeError(int nLine, const char* szMessage) {
  char szText[1024];
  FormatRuntimeError(szText, nLine, szMessage);
  CorvaneMessageBox(szText, 0);
}

}  // namespace

int RuntimeErrorCount() { return s_nErrorCount; }
void ResetRuntimeErrorCount() { s_nErrorCount = 0; }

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
  DebugTrace("ops: 0x%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(ops));
  DebugTrace("nop: %d\n", static_cast<int>(nop));
  DebugTrace("spFrame: %d\n", static_cast<int>(spFrame));
  DebugTrace("sp: %d\n", static_cast<int>(sp));
  DebugTrace("self:\n");
  if (pSelf) pSelf->Dump();
  DebugTrace("this:\n");
  if (pThis) pThis->Dump();
}

}  // namespace

void CRunner::DumpStack() {
  DebugTrace("\nStack Trace\n{\n");
  DumpFrame(m_ops, m_nop, m_spFrame, m_sp, m_pSelf, m_pThis);
  for (RUNCONTEXT* p = m_pNextContext; p; p = p->m_pNextContext) {
    DebugTrace("{\nContext: 0x%08" PRIxPTR "\n", reinterpret_cast<uintptr_t>(p));
    DumpFrame(p->m_ops, p->m_nop, p->m_spFrame, p->m_sp, p->m_pSelf, p->m_pThis);
    DebugTrace("}\n");
  }
  DebugTrace("}\n");
}

void CRunner::Push(CObject* pObject) { PushObject(pObject); }
void CRunner::Push(float n) { PushObject(NewNumber(n)); }
void CRunner::Push(int n) { PushObject(NewNumber(static_cast<float>(n))); }
void CRunner::Push(const char* pch, int cch) {
  PushObject(cch < 0 ? new CStrObject(pch) : new CStrObject(pch, cch));
}

CObject* CRunner::Pop() { return PopObject(); }

// Entries that stand for a place become the reference objects they stand for, for code that
// takes the arguments as objects.
void CRunner::MaterializeEntries(uint32_t iFirst, uint32_t iEnd) {
  for (uint32_t i = iFirst; i < iEnd; ++i)
    if (EntryKind(m_stack[i])) m_stack[i] = MaterializeEntry(m_stack[i], m_aux[i]);
}
