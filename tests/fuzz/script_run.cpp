// Feeds arbitrary bytes to the class compiler as a start-up class and runs what compiles: the
// root instance is built, gets "initialize" and a few events, and advances a few frames, with
// a step budget so that loops end and a byte budget so that a run cannot build huge strings or
// arrays step after step (the fuzzing build also makes the largest string and array small).
// Nothing the scripts do may crash the program or corrupt memory.
//
// Scripts can make reference cycles (an array that holds itself, an instance whose member holds
// the instance), which counted references never free; leak reports are therefore switched off
// for what this target allocates. The unit tests check that ordinary runs free everything.
#include "base/debug.h"
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "script/class.h"
#include "script/node_base.h"
#include "script/runner.h"
#include "support/test_nodes.h"

#include <cstdint>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define QOR_FUZZ_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_FUZZ_LSAN 1
#endif
#endif
#ifdef QOR_FUZZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool s_bReady = [] {
    testnodes::Require();
    diag::SetErrorSink([](const char*, size_t) {});
    return true;
  }();
  (void)s_bReady;
#ifdef QOR_FUZZ_LSAN
  __lsan_disable();
#endif

  const std::string text(reinterpret_cast<const char*>(data), size);
  g_now = 0;
  SetScriptStepBudget(20000);
  SetScriptByteBudget(int64_t{32} << 20);
  Class_Init();
  CClass* pClass = new CClass;
  if (pClass->ParseFile("Q:\\Xips\\default.xap", text.c_str())) {
    CObject* pRoot = pClass->CreateNode();
    if (pRoot) {
      CallFunction(pRoot, "initialize");
      for (int k = 0; k < 4; ++k) {
        g_now = k * 0.5;
        static_cast<CCorvaneNode*>(pRoot)->Advance(0.5f);
        CallFunction(pRoot, "OnEvent");
      }
      pRoot->Release();
    }
  }
  pClass->Release();
  Class_Exit();
  SetScriptStepBudget(-1);
  SetScriptByteBudget(-1);
  g_now = 0;
  g_bInputEnable = true;
  ResetMessageBoxCount();
  ResetRuntimeErrorCount();
#ifdef QOR_FUZZ_LSAN
  __lsan_enable();
#endif
  return 0;
}
