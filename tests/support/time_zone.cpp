#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace support {

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = std::getenv("TZ");
  m_hadValue = old != nullptr;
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
