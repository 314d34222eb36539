// Running script text in tests: a class body compiled as a class of its own, its root instance,
// and everything the run printed, with the parts tests look at picked out.
#pragma once

#include <string>
#include <vector>

class CClass;
class CObject;

class ScriptRun {
 public:
  // Compiles the class body and creates its root instance; nothing runs yet except what the
  // construction does. The class table, the error counters and the message-box limit start
  // afresh.
  explicit ScriptRun(const std::string& body, const char* szFileName = "test.xap");
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  bool ok() const { return m_bOk; }
  CClass* cls() const { return m_pClass; }
  CObject* root() const { return m_pRoot; }

  // Sends an event (CallFunction) to the root, or to another object.
  bool Call(const char* szFunction);
  bool Call(CObject* pObject, const char* szFunction);
  // Advances the root one frame at the given clock (seconds).
  void Frame(double now);

  // Everything written to standard error since the start (or the last Clear).
  const std::string& Output() const;
  // Everything written to the debugger output since then.
  const std::string& DebugOutput() const;
  void Clear();
  // Lines the script wrote with log("> ...") (the marker removed), in order.
  std::vector<std::string> Logs() const;
  // The messages of the "[RuntimeError] line N: message" lines, and their line numbers.
  std::vector<std::string> Errors() const;
  std::vector<int> ErrorLines() const;

 private:
  struct Impl;
  Impl* m_pImpl;
  CClass* m_pClass = nullptr;
  CObject* m_pRoot = nullptr;
  bool m_bOk = false;
};

// The value of one expression, evaluated in a function of a fresh class (with the class body
// given around it), as its text; or the first runtime error's message prefixed with "error: ".
std::string EvalText(const std::string& expression, const std::string& body = "");
