/*
 * Converts between SYSTEMTIME and FILETIME ticks with its own proleptic Gregorian arithmetic.
 * DaysFromCivil and CivilFromDays map dates to days since 1970 and back, and
 * SignedTicksToSystemTime splits a signed tick count from 1601 into date, time and weekday.
 * SystemTimeToFileTime validates the fields and composes ticks from days and milliseconds. The
 * FileTime readers reject ticks at or above 2^63, and the local one first adds the zone offset in
 * force at that instant.
 */
#include "platform/win32time.h"

#include <ctime>

namespace platform {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kTicksPerDay = kSecondsPerDay * kFileTimeTicksPerSecond;
// DaysFromCivil(1601, 1, 1): 1601-01-01 lies this many days before 1970-01-01.
constexpr int64_t kDays1601 = -(kFileTimeUnixEpochSeconds / kSecondsPerDay);

// Rounds toward negative infinity, unlike plain division, so negative counts still leave a
// nonnegative remainder: FloorDiv(-1, 400) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int64_t year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// Counting years from March makes the leap day the last day of the year; eras of 400 years
// repeat exactly.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // For 1970-01-01 this gives era 4, yoe 369, doy 306 and doe 135080. Then 4 * 146097 + 135080 =
  // 719468, so the result is 0.
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;                                  // 0 to 399
  const int64_t mp = (month + 9) % 12;                                // March = 0
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;                   // 0 to 365
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // 0 to 146096
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t* pYear, int* pMonth, int* pDay) {
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Corrects for the era's leap days before dividing by 365, so the era's last day (doe 146096)
  // still lands in yoe 399 rather than 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March, so 10 and 11 are January and February, which belong to the next civil
  // year.
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *pYear = yoe + era * 400 + (month <= 2 ? 1 : 0);
  *pMonth = month;
  *pDay = day;
}

bool SignedTicksToSystemTime(int64_t ticks, SYSTEMTIME* pst) {
  const int64_t daysSince1601 = FloorDiv(ticks, kTicksPerDay);
  const int64_t ticksOfDay = ticks - daysSince1601 * kTicksPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(daysSince1601 + kDays1601, &year, &month, &day);
  if (year < 0 || year > 0xFFFF) return false;
  // FloorDiv keeps ticksOfDay at 0 or more, so every time field is nonnegative; 10000 ticks make
  // one millisecond.
  const int64_t ms = ticksOfDay / 10000;
  pst->wYear = static_cast<WORD>(year);
  pst->wMonth = static_cast<WORD>(month);
  // 1601-01-01 was a Monday.
  pst->wDayOfWeek = static_cast<WORD>((daysSince1601 % 7 + 7 + 1) % 7);
  pst->wDay = static_cast<WORD>(day);
  pst->wHour = static_cast<WORD>(ms / 3600000);
  pst->wMinute = static_cast<WORD>(ms / 60000 % 60);
  pst->wSecond = static_cast<WORD>(ms / 1000 % 60);
  pst->wMilliseconds = static_cast<WORD>(ms % 1000);
  return true;
}

int64_t LocalOffsetSeconds(int64_t unixSeconds) {
  // localtime_r need not notice a changed TZ by itself; tzset re-reads it (and returns at once
  // when it did not change).
  tzset();
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local;
  // When localtime_r fails, the offset is 0 and the time reads as UTC.
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

bool FileTimeToLocalSystemTime(const FILETIME& ft, SYSTEMTIME* pst) {
  const uint64_t ticks = FileTimeTicks(ft);
  if (ticks >= (uint64_t{1} << 63)) return false;
  const int64_t signedTicks = static_cast<int64_t>(ticks);
  // The offset is looked up at this UTC instant, so each date converts with its own zone rule. A
  // negative sum, such as an early time west of Greenwich, goes through as signed ticks.
  const int64_t unixSeconds = FloorDiv(signedTicks, kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds;
  return SignedTicksToSystemTime(signedTicks + LocalOffsetSeconds(unixSeconds) * kFileTimeTicksPerSecond, pst);
}

}  // namespace platform

BOOL SystemTimeToFileTime(const SYSTEMTIME* pst, FILETIME* pft) {
  if (!pst || !pft) return FALSE;
  if (pst->wYear < 1601 || pst->wYear > 30827 || pst->wMonth < 1 || pst->wMonth > 12 || pst->wDay < 1 ||
      pst->wDay > platform::DaysInMonth(pst->wMonth, pst->wYear) || pst->wHour > 23 || pst->wMinute > 59 ||
      pst->wSecond > 59 || pst->wMilliseconds > 999)
    return FALSE;
  // kDays1601 is negative, so subtracting it moves the origin from 1970 to 1601; 1601-01-01 gives
  // 0.
  const int64_t days = platform::DaysFromCivil(pst->wYear, pst->wMonth, pst->wDay) - platform::kDays1601;
  const int64_t ms = ((static_cast<int64_t>(pst->wHour) * 60 + pst->wMinute) * 60 + pst->wSecond) * 1000 +
                     pst->wMilliseconds;
  *pft = FileTimeFromTicks(static_cast<uint64_t>(days * platform::kTicksPerDay + ms * 10000));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* pft, SYSTEMTIME* pst) {
  if (!pft || !pst) return FALSE;
  const uint64_t ticks = FileTimeTicks(*pft);
  if (ticks >= (uint64_t{1} << 63)) return FALSE;
  return platform::SignedTicksToSystemTime(static_cast<int64_t>(ticks), pst) ? TRUE : FALSE;
}

void GetSystemTimeAsFileTime(FILETIME* pft) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // tv_nsec / 100 turns nanoseconds into ticks, and a clock reading before 1601 is clamped to tick
  // 0.
  const int64_t ticks = (static_cast<int64_t>(ts.tv_sec) + kFileTimeUnixEpochSeconds) * kFileTimeTicksPerSecond +
                        ts.tv_nsec / 100;
  *pft = FileTimeFromTicks(static_cast<uint64_t>(ticks < 0 ? 0 : ticks));
}
