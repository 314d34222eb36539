// What the script benchmarks share: the engine's class system for the length of a benchmark, a
// compiled class with its root instance, a function run for its numeric result, and the error
// lines kept out of the benchmark's output.
#pragma once

#include "platform/diag_sink.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/runner.h"
#include "script/values.h"

#include <cmath>
#include <string>

namespace scriptbench {

// Scripts print nothing here, but errors would: keep the benchmark's output clean.
class QuietOutput {
 public:
  QuietOutput() : m_prev(diag::SetErrorSink([](const char*, size_t) {})) {}
  ~QuietOutput() { diag::SetErrorSink(m_prev); }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  diag::Sink m_prev;
};

// The engine's class system, from construction to destruction (made before any Program).
class ScriptEngine {
 public:
  ScriptEngine() { Class_Init(); }
  ~ScriptEngine() { Class_Exit(); }
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;
};

// A compiled class and its root instance.
class Program {
 public:
  explicit Program(const std::string& text, const char* szFileName = "bench.xap") {
    m_pClass = new CClass;
    m_bOk = m_pClass->ParseFile(szFileName, text.c_str());
    m_pRoot = m_bOk ? m_pClass->CreateNode() : nullptr;
  }
  ~Program() {
    if (m_pRoot) m_pRoot->Release();
    m_pClass->Release();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  bool ok() const { return m_bOk && m_pRoot; }
  CObject* root() const { return m_pRoot; }
  CClass* cls() const { return m_pClass; }

 private:
  CClass* m_pClass;
  CObject* m_pRoot;
  bool m_bOk;
};

// Runs a function of the root instance and keeps its result: a number, or NaN for anything else.
inline double RunForResult(CObject* pRoot, const char* szFunc) {
  NestedRunScope scope;
  pRoot->AddRef();
  CRunner* pRunner = new CRunner(pRoot);
  double result = std::nan("");
  if (pRunner->SetFunc(szFunc)) {
    g_pRunner = pRunner;
    CObject* pValue = pRunner->Run();
    if (pValue && pValue->m_obj == objNumber) result = static_cast<CNumObject*>(pValue)->m_value;
    if (pValue) pValue->Release();
  }
  delete pRunner;
  pRoot->Release();
  return result;
}

}  // namespace scriptbench
