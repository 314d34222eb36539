// Feeds arbitrary bytes to the class compiler as a class body (with functions, nested classes
// and "string:" imports), then checks that both bytecodes of every class it produced are well
// formed: known opcodes, operands inside the code, jumps onto instructions.
#include "base/debug.h"
#include "platform/diag_sink.h"
#include "script/class.h"
#include "support/test_nodes.h"
#include "support/xap_disasm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void CheckClass(CClass* pClass, const char* szWhat) {
  const std::string why = VerifyClass(pClass);
  if (!why.empty()) {
    std::fprintf(stderr, "malformed bytecode in %s: %s\n", szWhat, why.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool s_bReady = [] {
    testnodes::Require();
    diag::SetErrorSink([](const char*, size_t) {});
    return true;
  }();
  (void)s_bReady;

  // The compilers read zero-terminated text: a zero byte ends it early.
  const std::string text(reinterpret_cast<const char*>(data), size);
  Class_Init();
  CClass* pClass = new CClass;
  pClass->ParseFile("fuzz.xap", text.c_str());
  CheckClass(pClass, "the class");
  for (CDefine* p = g_classes->m_firstDefine; p; p = p->m_next)
    if (p->m_node && p->m_node->m_obj == objClass) CheckClass(static_cast<CClass*>(p->m_node), p->Name());
  pClass->Release();
  Class_Exit();
  ResetMessageBoxCount();
  return 0;
}
