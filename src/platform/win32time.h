// Win32-shaped calendar time: SYSTEMTIME, the conversions between it and FILETIME (100-ns ticks
// since 1601-01-01 UTC), the system clock and the local-time offset.
//
// The calendar arithmetic is our own (proleptic Gregorian, days counted from a civil date), so
// it does not depend on the C library's range for time_t or struct tm. Only the time-zone rules
// come from the C library (localtime_r, reading TZ).
//
// Daylight saving: a local time uses the offset in force at that instant (the zone's rule for
// that date), not today's offset. Windows converts every date with the offset of the moment the
// conversion runs, so a winter date read in summer came out an hour off; with the date's own
// rule the answer no longer depends on the day the program runs, and today's date reads the
// same either way.
#pragma once

#include "platform/win32types.h"

#include <cstdint>

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1 to 12
  WORD wDayOfWeek;  // 0 = Sunday; ignored by SystemTimeToFileTime
  WORD wDay;        // 1 to 31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600;

inline uint64_t FileTimeTicks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME FileTimeFromTicks(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// FALSE unless every part lies in its range: year 1601 to 30827, month 1 to 12, day 1 to the
// days of that month, hour 0 to 23, minute and second 0 to 59, milliseconds 0 to 999.
BOOL SystemTimeToFileTime(const SYSTEMTIME* pst, FILETIME* pft);
// FALSE for ticks of 2^63 or more (as Windows refuses them).
BOOL FileTimeToSystemTime(const FILETIME* pft, SYSTEMTIME* pst);
// The current UTC time from the system clock.
void GetSystemTimeAsFileTime(FILETIME* pft);

namespace platform {

bool IsLeapYear(int64_t year);
// Days of the month (1 to 12) of that year; 0 for a month outside 1 to 12.
int DaysInMonth(int month, int64_t year);
// Days from 1970-01-01 to the civil date (negative before it), and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t* pYear, int* pMonth, int* pDay);

// Calendar parts of a signed tick count from 1601-01-01 (negative ticks lie before 1601, as the
// local time of an early UTC time west of Greenwich does). FALSE when the year does not fit a
// WORD.
bool SignedTicksToSystemTime(int64_t ticks, SYSTEMTIME* pst);

// Seconds east of UTC of the local time zone at that instant (seconds since 1970, UTC), from
// the C library's rules for TZ, read afresh on every call.
int64_t LocalOffsetSeconds(int64_t unixSeconds);

// The local calendar time of a UTC file time, with the offset in force at that instant.
bool FileTimeToLocalSystemTime(const FILETIME& ft, SYSTEMTIME* pst);

}  // namespace platform
