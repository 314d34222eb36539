/*
 * Reads the realtime clock and swaps TZ for a scope, calling tzset after each change so local-time
 * conversions see it.
 */
#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace support {

int64_t SystemClockSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = std::getenv("TZ");
  m_hadValue = old != nullptr;
  // Copied because a later setenv may overwrite the string getenv returned.
  if (old) m_oldValue = old;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (m_hadValue)
    setenv("TZ", m_oldValue.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace support
