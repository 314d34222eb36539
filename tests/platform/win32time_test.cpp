// Calendar time: our own conversions between file times and calendar parts against the C
// library's UTC calendar (gmtime_r, timegm) as the peer, the validity rules, and the local
// offset under POSIX zone rules.
#include "platform/win32time.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>

namespace {

// Shifts Unix seconds back to the 1601 epoch, scales them to ticks and adds 10000 ticks for each
// millisecond; 250 ms, for example, adds 2500000.
int64_t TicksOfUnix(int64_t seconds, int ms) {
  return (seconds + kFileTimeUnixEpochSeconds) * kFileTimeTicksPerSecond + ms * 10000LL;
}

// Instants from 1601 to 30827 (the whole range a calendar time may have), with the edges.
std::vector<int64_t> SampleUnixSeconds() {
  const int64_t first = -kFileTimeUnixEpochSeconds;  // 1601-01-01 00:00:00
  const int64_t last = 910670515199LL;               // 30827-12-31 23:59:59
  // 2100 is not a leap year, so its Feb 28 and Mar 1 lie exactly 86400 seconds apart (4107542400
  // minus 4107456000); 2000-02-29 does exist.
  std::vector<int64_t> out = {first, first + 86399, 0, -1, 951782400 /* 2000-02-29 */,
                              4107456000 /* 2100-02-28 */, 4107542400 /* 2100-03-01 */, last};
  // The fixed seed makes the 20000 random instants, and any failing one, the same on every run.
  std::mt19937_64 gen(7);
  std::uniform_int_distribution<int64_t> any(first, last);
  for (int i = 0; i < 20000; ++i) out.push_back(any(gen));
  return out;
}

TEST(Win32Time, CalendarPartsMatchTheCLibraryOverTheWholeRange) {
  for (int64_t seconds : SampleUnixSeconds()) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm peer;
    ASSERT_NE(gmtime_r(&t, &peer), nullptr);
    // The low ten bits stay non-negative even for seconds before 1970, and the modulus keeps them
    // below 1000: 1023 gives 23.
    const int ms = static_cast<int>((seconds & 0x3FF) % 1000);
    const FILETIME ft = FileTimeFromTicks(static_cast<uint64_t>(TicksOfUnix(seconds, ms)));
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << seconds;
    EXPECT_EQ(st.wYear, peer.tm_year + 1900) << seconds;
    EXPECT_EQ(st.wMonth, peer.tm_mon + 1) << seconds;
    EXPECT_EQ(st.wDay, peer.tm_mday) << seconds;
    EXPECT_EQ(st.wDayOfWeek, peer.tm_wday) << seconds;
    EXPECT_EQ(st.wHour, peer.tm_hour) << seconds;
    EXPECT_EQ(st.wMinute, peer.tm_min) << seconds;
    EXPECT_EQ(st.wSecond, peer.tm_sec) << seconds;
    EXPECT_EQ(st.wMilliseconds, ms) << seconds;

    // And back: the same file time, which timegm confirms.
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back)) << seconds;
    EXPECT_EQ(FileTimeTicks(back), FileTimeTicks(ft)) << seconds;
    // Sending the peer's own parts back through timegm checks that the reference matches as well.
    EXPECT_EQ(timegm(&peer), t);
  }
}

TEST(Win32Time, OnlyWholeValidCalendarTimesConvert) {
  struct Case {
    // The initialisers follow SYSTEMTIME's field order, so the third value is the day of the week.
    SYSTEMTIME st;  // year, month, day of week, day, hour, minute, second, ms
    bool valid;
  } cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, true},
      {{1600, 12, 0, 31, 23, 59, 59, 999}, false},
      {{30827, 12, 0, 31, 23, 59, 59, 999}, true},
      {{30828, 1, 0, 1, 0, 0, 0, 0}, false},
      {{2000, 2, 0, 29, 0, 0, 0, 0}, true},
      {{1900, 2, 0, 29, 0, 0, 0, 0}, false},
      {{2001, 2, 0, 29, 0, 0, 0, 0}, false},
      {{2001, 4, 0, 31, 0, 0, 0, 0}, false},
      {{2001, 0, 0, 1, 0, 0, 0, 0}, false},
      {{2001, 13, 0, 1, 0, 0, 0, 0}, false},
      {{2001, 1, 0, 0, 0, 0, 0, 0}, false},
      {{2001, 1, 0, 32, 0, 0, 0, 0}, false},
      {{2001, 1, 0, 1, 24, 0, 0, 0}, false},
      {{2001, 1, 0, 1, 0, 60, 0, 0}, false},
      {{2001, 1, 0, 1, 0, 0, 60, 0}, false},
      {{2001, 1, 0, 1, 0, 0, 0, 1000}, false},
      {{2001, 1, 6, 1, 0, 0, 0, 0}, true},  // a wrong day of the week is ignored
  };
  for (const Case& c : cases) {
    FILETIME ft{123, 456};
    EXPECT_EQ(SystemTimeToFileTime(&c.st, &ft) != FALSE, c.valid) << c.st.wYear << "-" << c.st.wMonth << "-"
                                                                   << c.st.wDay;
  }
  SYSTEMTIME st{2001, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  // 978307200 is 2001-01-01 00:00 UTC: the 12:30 instant used below, 978352200, less 45000
  // seconds.
  EXPECT_EQ(FileTimeTicks(ft), static_cast<uint64_t>(TicksOfUnix(978307200, 0)));
}

TEST(Win32Time, FileTimesFromTwoToTheSixtyThreeOnAreRefused) {
  SYSTEMTIME st{};
  FILETIME ft = FileTimeFromTicks(uint64_t{1} << 63);
  EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
  ft = FileTimeFromTicks((uint64_t{1} << 63) - 1);
  // One tick below 2^63 still converts and lands in 30828, a year that SystemTimeToFileTime
  // refuses, so the two directions accept different ranges.
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 30828);
}

TEST(Win32Time, SystemClockIsTheCurrentUtcTime) {
  FILETIME ft{};
  const int64_t before = support::SystemClockSeconds();
  GetSystemTimeAsFileTime(&ft);
  const int64_t after = support::SystemClockSeconds();
  // Ticks truncated to whole seconds have to fall between the two clock reads taken around the
  // call.
  const int64_t seconds = static_cast<int64_t>(FileTimeTicks(ft) / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

TEST(Win32Time, LocalTimeUsesTheRuleInForceAtThatInstant) {
  struct Case {
    const char* tz;
    int64_t unixSeconds;  // UTC
    int64_t offset;       // seconds east of UTC, from the zone's rule
    int hour, day;        // local
  } cases[] = {
      {support::kTzUtc, 978352200, 0, 12, 1},                   // 2001-01-01 12:30 UTC
      {support::kTzCentralEurope, 978352200, 3600, 13, 1},      // winter
      {support::kTzCentralEurope, 993990600, 7200, 14, 1},      // 2001-07-01 12:30 UTC, summer
      {support::kTzCentralEurope, 985481999, 3600, 1, 25},      // 2001-03-25 00:59:59 UTC
      {support::kTzCentralEurope, 985482000, 7200, 3, 25},      // 01:00:00 UTC: summer time begins
      {support::kTzCentralEurope, 1009841400, 3600, 0, 1},      // 2001-12-31 23:30 UTC: next day
      {support::kTzUsEastern, 978352200, -18000, 7, 1},         // winter
      {support::kTzUsEastern, 993990600, -14400, 8, 1},         // summer
      {support::kTzUsEastern, 978309000, -18000, 19, 31},       // 2001-01-01 00:30 UTC: day before
  };
  for (const Case& c : cases) {
    support::ScopedTimeZone zone(c.tz);
    EXPECT_EQ(platform::LocalOffsetSeconds(c.unixSeconds), c.offset) << c.tz << " " << c.unixSeconds;
    SYSTEMTIME st{};
    ASSERT_TRUE(platform::FileTimeToLocalSystemTime(FileTimeFromTicks(TicksOfUnix(c.unixSeconds, 250)), &st));
    EXPECT_EQ(st.wHour, c.hour) << c.tz << " " << c.unixSeconds;
    EXPECT_EQ(st.wDay, c.day) << c.tz << " " << c.unixSeconds;
    EXPECT_EQ(st.wMilliseconds, 250);
  }
}

TEST(Win32Time, LocalTimeOfTheEarliestFileTimeWestOfGreenwichLiesIn1600) {
  support::ScopedTimeZone zone(support::kTzUsEastern);
  SYSTEMTIME st{};
  // File time 0 is 1601-01-01 00:00 UTC; five hours west this gives a local date before the range
  // that SystemTimeToFileTime accepts.
  ASSERT_TRUE(platform::FileTimeToLocalSystemTime(FILETIME{0, 0}, &st));
  EXPECT_EQ(st.wYear, 1600);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 31);
  EXPECT_EQ(st.wHour, 19);
  EXPECT_EQ(st.wDayOfWeek, 0);  // the Sunday before Monday 1601-01-01
}

TEST(Win32Time, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(platform::IsLeapYear(2000));
  EXPECT_TRUE(platform::IsLeapYear(2004));
  EXPECT_FALSE(platform::IsLeapYear(1900));
  EXPECT_FALSE(platform::IsLeapYear(2001));
  EXPECT_EQ(platform::DaysInMonth(2, 1900), 28);
  EXPECT_EQ(platform::DaysInMonth(2, 2000), 29);
  EXPECT_EQ(platform::DaysInMonth(1, 2001), 31);
  EXPECT_EQ(platform::DaysInMonth(4, 2001), 30);
  EXPECT_EQ(platform::DaysInMonth(12, 2001), 31);
  // A month outside 1 to 12 gives 0 days rather than an error.
  EXPECT_EQ(platform::DaysInMonth(0, 2001), 0);
  EXPECT_EQ(platform::DaysInMonth(13, 2001), 0);
}

}  // namespace
