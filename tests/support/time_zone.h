// Tests that depend on the local time zone set TZ for their own scope. POSIX rule strings need
// no time-zone database, so the answers are the same on every machine.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// Whole seconds since 1970 of the clock the system time reads (CLOCK_REALTIME). A test that
// brackets a reading of the system time must bracket it with this clock: time() may read a
// coarser copy of it that lags by a few milliseconds, so at the turn of a second it can still
// say the second before.
int64_t SystemClockSeconds();

// Central Europe: UTC+1, and UTC+2 from the last Sunday of March 01:00 UTC to the last Sunday of
// October 01:00 UTC.
constexpr const char* kTzCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// US Eastern (rules of 2007 on): UTC-5, and UTC-4 from the second Sunday of March to the first
// Sunday of November.
constexpr const char* kTzUsEastern = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kTzUtc = "UTC0";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool m_hadValue;
  std::string m_oldValue;
};

}  // namespace support
