#include "base/engine_globals.h"

#include "platform/win32sys.h"

#include <cmath>

DWORD g_dwMainThreadId = GetCurrentThreadId();
XTIME g_now = 0;
bool g_desktopRestartRequested = false;

namespace {

unsigned s_randState = 1;

}  // namespace

int CorvaneRand() {
  s_randState = s_randState * 214013u + 2531011u;
  return static_cast<int>((s_randState >> 16) & 0x7FFF);
}

void CorvaneSeedRand(unsigned seed) { s_randState = seed; }

float rnd(float n) { return static_cast<float>(CorvaneRand()) * n / 32767.0f; }

float wrap(float n) {
  const float r = n - std::floor(n);
  // A tiny negative n rounds to exactly 1.0 here; the fraction of such an n is 0 to within
  // the precision of a float.
  return r < 1.0f ? r : 0.0f;
}
