// libFuzzer calls this once before the first input: the engine's registrations, as every
// program makes them from its main.
#include "support/engine_registration.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  support::RegisterEngine();
  return 0;
}
