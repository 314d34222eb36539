// Compiling XAP text in tests: a class body into a class, or a script block on its own, with
// everything the compilers print captured.
#pragma once

#include <string>
#include <vector>

class CClass;

// Compiles a class body as the file `szFileName`, with the class table set up for the
// compile and torn down afterwards. The message-box limit is reset first, so each compile shows
// its own boxes.
class CompiledClass {
 public:
  explicit CompiledClass(const std::string& text, const char* szFileName = "test.xap");
  ~CompiledClass();
  CompiledClass(const CompiledClass&) = delete;
  CompiledClass& operator=(const CompiledClass&) = delete;

  bool ok() const { return m_bOk; }
  CClass* cls() const { return m_pClass; }
  const std::string& errors() const { return m_errors; }      // standard error during the compile
  const std::string& debugOutput() const { return m_debugOutput; }  // the debugger output then
  const std::string& listing() const { return m_listing; }    // the class, then the class table
  // The "[SyntaxError] ..." lines' texts (the report after the tag, line breaks included), in order.
  std::vector<std::string> SyntaxErrors() const;
  // The construction bytecode alone, one instruction per line.
  std::string Construction() const;

 private:
  std::string m_text;
  CClass* m_pClass;
  bool m_bOk;
  std::string m_errors;
  std::string m_debugOutput;
  std::string m_listing;
};

// Compiles a script block (statements up to the end of the text) the way "eval" text is
// compiled, or a behaviour body; returns the listing and sets *pErrors to what was printed.
std::string CompileScript(const std::string& text, bool bBehavior = false, std::string* pErrors = nullptr,
                          bool bAddresses = false);

// The code of one expression statement: the lines between its opLine and its final opPop.
std::string ExpressionCode(const std::string& expression);
