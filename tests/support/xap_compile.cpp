/*
 * Compiles XAP text for tests under a diagnostic capture. CompiledClass brings up the class table,
 * parses a class body, and keeps the result, the captured error and debugger text, and a listing
 * of the class and the whole table. Its destructor releases the class and shuts the table down.
 * CompileScript and ExpressionCode compile a bare statement block and return its disassembly.
 */
#include "support/xap_compile.h"

#include "base/debug.h"
#include "platform/diag_sink.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/lexer.h"
#include "support/test_nodes.h"
#include "support/xap_disasm.h"

CompiledClass::CompiledClass(const std::string& text, const char* szFileName) : m_text(text) {
  testnodes::Require();
  ResetMessageBoxCount();
  Class_Init();
  diag::Capture capture(true);
  m_pClass = new CClass;
  m_bOk = m_pClass->ParseFile(szFileName, m_text.c_str());
  m_errors = capture.error();
  m_debugOutput = capture.debugger();
  m_listing = DisassembleClass(m_pClass) + DisassembleClassTable();
}

CompiledClass::~CompiledClass() {
  // The class is released before Class_Exit, undoing the constructor's steps in reverse order.
  m_pClass->Release();
  Class_Exit();
  ResetMessageBoxCount();
}

std::vector<std::string> CompiledClass::SyntaxErrors() const {
  // Each report is written as "[SyntaxError] <text>\n"; the text itself holds line breaks, so cut
  // at the message's end.
  std::vector<std::string> out;
  const std::string tag = "[SyntaxError] ";
  size_t pos = 0;
  while ((pos = m_errors.find(tag, pos)) != std::string::npos) {
    const size_t start = pos + tag.size();
    const std::string headerEnd = "\n\n";
    // The text is "Syntax Error\n\nFile: ..\nLine: ..\n\n<message>": find the message's end at
    // the first line break after the second blank line.
    size_t body = m_errors.find(headerEnd, start);
    body = body == std::string::npos ? std::string::npos : m_errors.find(headerEnd, body + 2);
    size_t end = body == std::string::npos ? std::string::npos : m_errors.find('\n', body + 2);
    // When a blank line or the last line break is missing, the report runs to the end of the
    // captured text; searching again from end starts after this report.
    if (end == std::string::npos) end = m_errors.size();
    out.push_back(m_errors.substr(start, end - start));
    pos = end;
  }
  return out;
}

std::string CompiledClass::Construction() const {
  if (!m_pClass->m_pConstructor) return "";
  return DisassembleConstruction(m_pClass->m_pConstructor->m_rgop,
                                 static_cast<uint32_t>(m_pClass->m_pConstructor->m_cbop));
}

std::string CompileScript(const std::string& text, bool bBehavior, std::string* pErrors, bool bAddresses) {
  ResetMessageBoxCount();
  diag::Capture capture;
  CFunctionCompiler compiler(bBehavior);
  StartParse(text.c_str(), "script", 1);
  compiler.ParseBlock(text.c_str());
  EndParse();
  if (pErrors) *pErrors = capture.error();
  ResetMessageBoxCount();
  return DisassembleScript(compiler.Code(), compiler.GetAddress(), bAddresses);
}

std::string ExpressionCode(const std::string& expression) {
  const std::string listing = CompileScript(expression + ";");
  // For "a + 1" the listing is an opLine line, the expression's instructions and a final opPop,
  // and only the middle is kept. With no opLine the whole listing is returned; with no opPop after
  // it, all that follows the opLine line is returned.
  const size_t line = listing.find("opLine ");
  if (line == std::string::npos) return listing;
  const size_t start = listing.find('\n', line) + 1;
  const size_t end = listing.rfind("opPop\n");
  if (end == std::string::npos || end < start) return listing.substr(start);
  return listing.substr(start, end - start);
}
