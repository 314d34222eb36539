/*
 * Returns the platform layer's test overrides of memory, replacement failures and temporary
 * randomness to their start.
 */
#include "platform/platform_reset.h"

#include "platform/file.h"
#include "platform/win32sys.h"

void Platform_Reset() {
  platform::SetAvailablePhysicalMemoryForTest(-1);
  platform::FailReplacementsForTest(std::string());
  platform::SetNextTemporaryRandomForTest(-1);
}
