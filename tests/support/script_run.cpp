/*
 * Compiles script text into a class for tests, creates its root instance and captures the
 * diagnostic output. Tests can then pick log lines and runtime errors out of that output.
 * ScriptRun's constructor resets the counters and the class table before parsing. Its destructor
 * releases the root, then the class, before tearing the table down, and the Impl's capture
 * collects standard-error and debugger text throughout. EvalText wraps an expression in a
 * generated function, runs it and turns the result into text.
 */
#include "support/script_run.h"

#include "base/debug.h"
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "script/class.h"
#include "script/node_base.h"
#include "script/runner.h"
#include "script/string_object.h"
#include "support/test_nodes.h"

#include <sstream>

struct ScriptRun::Impl {
  diag::Capture capture{true};
};

ScriptRun::ScriptRun(const std::string& body, const char* szFileName) : m_pImpl(new Impl) {
  // The test node classes are registered before parsing so the body can name them.
  testnodes::Require();
  ResetMessageBoxCount();
  ResetRuntimeErrorCount();
  g_now = 0;
  Class_Init();
  m_pClass = new CClass;
  m_bOk = m_pClass->ParseFile(szFileName, body.c_str());
  // The root is created only after a successful parse; otherwise root() stays null and the
  // root-only Call and Frame do nothing.
  if (m_bOk) m_pRoot = m_pClass->CreateNode();
}

ScriptRun::~ScriptRun() {
  if (m_pRoot) m_pRoot->Release();
  // m_pClass is always set by the constructor, so it is released even when parsing failed, and
  // always after the root it made.
  m_pClass->Release();
  Class_Exit();
  g_now = 0;
  ResetMessageBoxCount();
  ResetRuntimeErrorCount();
  delete m_pImpl;
}

bool ScriptRun::Call(const char* szFunction) { return m_pRoot && CallFunction(m_pRoot, szFunction); }
bool ScriptRun::Call(CObject* pObject, const char* szFunction) { return CallFunction(pObject, szFunction); }

void ScriptRun::Frame(double now) {
  g_now = now;
  // Each frame advances by a fixed 1/60 s, whatever the gap between `now` values; only the clock
  // g_now takes `now`.
  if (m_pRoot) static_cast<CCorvaneNode*>(m_pRoot)->Advance(1.0f / 60);
}

const std::string& ScriptRun::Output() const { return m_pImpl->capture.error(); }
const std::string& ScriptRun::DebugOutput() const { return m_pImpl->capture.debugger(); }
void ScriptRun::Clear() { m_pImpl->capture.Clear(); }

std::vector<std::string> ScriptRun::Logs() const {
  std::vector<std::string> out;
  std::istringstream in(Output());
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 2, "> ") == 0) out.push_back(line.substr(2));
  return out;
}

std::vector<std::string> ScriptRun::Errors() const {
  std::vector<std::string> out;
  std::istringstream in(Output());
  std::string line;
  const std::string tag = "[RuntimeError] line ";
  while (std::getline(in, line)) {
    if (line.compare(0, tag.size(), tag) != 0) continue;
    const size_t colon = line.find(": ", tag.size());
    if (colon != std::string::npos) out.push_back(line.substr(colon + 2));
  }
  return out;
}

std::vector<int> ScriptRun::ErrorLines() const {
  std::vector<int> out;
  std::istringstream in(Output());
  std::string line;
  const std::string tag = "[RuntimeError] line ";
  while (std::getline(in, line))
    if (line.compare(0, tag.size(), tag) == 0) out.push_back(std::stoi(line.substr(tag.size())));
  return out;
}

std::string EvalText(const std::string& expression, const std::string& body) {
  // The function is appended after the body, on a new line, so the expression can refer to the
  // body's members.
  ScriptRun run(body + "\nfunction evaluate() { return " + expression + "; }\n", "eval_test.xap");
  if (!run.ok()) return "syntax error";
  CRunner* pRunner = new CRunner(run.root());
  if (!pRunner->SetFunc("evaluate")) {
    delete pRunner;
    return "no function";
  }
  CObject* pValue = pRunner->Run();
  delete pRunner;
  const std::vector<std::string> errors = run.Errors();
  // Runtime errors take precedence over any returned value, which is released unused.
  if (!errors.empty()) {
    if (pValue) pValue->Release();
    return "error: " + errors.front();
  }
  if (!pValue) return "null";
  CObject* pText = pValue->ToStr();
  // A ToStr result that is missing or not a string object gives "?".
  std::string text = pText && pText->m_obj == objString ? static_cast<CStrObject*>(pText)->GetSz() : "?";
  if (pText) pText->Release();
  pValue->Release();
  return text;
}
