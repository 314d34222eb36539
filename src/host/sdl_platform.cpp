#include "host/sdl_platform.h"

#include "platform/diag_sink.h"

#include <chrono>

namespace {
// The counter's zero: the first time anything asks, which is early in the program's start.
const std::chrono::steady_clock::time_point& TickZero() {
  static const std::chrono::steady_clock::time_point s_zero = std::chrono::steady_clock::now();
  return s_zero;
}
}  // namespace

DWORD GetTickCount() {
  const auto elapsed = std::chrono::steady_clock::now() - TickZero();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void OutputDebugStringA(const char* text) { diag::WriteDebugger(text); }
