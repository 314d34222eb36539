/*
 * Implements the script Date class on top of a single UTC file time. With no constructor arguments
 * the time is the current one; with three to seven calendar parts, each part is read as a whole
 * number, range-checked and converted. A failure leaves the zero time. Every getter converts the
 * stored time to a calendar record, either UTC or local, and reads one field from it. The text
 * forms format the UTC record themselves; the local form is left to the installed locale hook.
 */
#include "script/date_node.h"

#include "base/debug.h"
#include "script/node.h"
#include "script/runner.h"
#include "script/string_object.h"
#include "script/values.h"

#include <cstdio>

CNodeClass CDateObject::classCDateObject("Date", sizeof(CDateObject), &CDateObject::CreateNode,
                                         &CObject::classCObject, nullptr);

// All hooks start null, so until the host installs them toLocaleString yields an empty text.
LocaleHooks g_localeHooks = {};

// Maps each script method name to its member function and call signature; FND_END closes the
// table.
const FND CDateObject::c_rgfnd[] = {
    FND_ENTRY(CDateObject, getDate, sig_int, "getDate"),
    FND_ENTRY(CDateObject, getDay, sig_int, "getDay"),
    FND_ENTRY(CDateObject, getFullYear, sig_int, "getFullYear"),
    FND_ENTRY(CDateObject, getHours, sig_int, "getHours"),
    FND_ENTRY(CDateObject, getMilliseconds, sig_int, "getMilliseconds"),
    FND_ENTRY(CDateObject, getMinutes, sig_int, "getMinutes"),
    FND_ENTRY(CDateObject, getMonth, sig_int, "getMonth"),
    FND_ENTRY(CDateObject, getSeconds, sig_int, "getSeconds"),
    FND_ENTRY(CDateObject, getUTCDate, sig_int, "getUTCDate"),
    FND_ENTRY(CDateObject, getUTCDay, sig_int, "getUTCDay"),
    FND_ENTRY(CDateObject, getUTCFullYear, sig_int, "getUTCFullYear"),
    FND_ENTRY(CDateObject, getUTCHours, sig_int, "getUTCHours"),
    FND_ENTRY(CDateObject, getUTCMilliseconds, sig_int, "getUTCMilliseconds"),
    FND_ENTRY(CDateObject, getUTCMinutes, sig_int, "getUTCMinutes"),
    FND_ENTRY(CDateObject, getUTCMonth, sig_int, "getUTCMonth"),
    FND_ENTRY(CDateObject, getUTCSeconds, sig_int, "getUTCSeconds"),
    FND_ENTRY(CDateObject, toGMTString, sig_str, "toGMTString"),
    FND_ENTRY(CDateObject, toLocaleString, sig_str, "toLocaleString"),
    FND_ENTRY(CDateObject, toUTCString, sig_str, "toUTCString"),
    FND_ENTRY(CDateObject, isLeapYear, sig_int_int, "isLeapYear"),
    FND_ENTRY(CDateObject, getDaysInMonth, sig_int_int_int, "getDaysInMonth"),
    FND_ENTRY(CDateObject, SetSystemClock, sig_void, "SetSystemClock"),
    FND_END,
};

namespace {

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A constructor argument as a whole number; false for null.
bool ArgumentPart(CObject* pArg, int32_t* pn) {
  if (pArg) pArg->AddRef();
  pArg = Dereference(pArg);
  float f = 0;
  const bool bNumber = GetNumber(pArg, &f);
  if (pArg) pArg->Release();
  *pn = TruncToInt32(f);
  return bNumber;
}

}  // namespace

CDateObject::CDateObject() : m_time{0, 0} {}

CObject* CDateObject::CreateNode() {
  CDateObject* pDate = new CDateObject;
  pDate->Construct(g_rgParam, g_nParam);
  return pDate;
}

void CDateObject::Construct(CObject** rgparam, int nParam) {
  m_time = FILETIME{0, 0};
  if (nParam == 0) {
    GetSystemTimeAsFileTime(&m_time);
    return;
  }
  if (nParam < 3 || nParam > 7 || !rgparam) {
    RuntimeError("Wrong number of parameters to Date constructor\n");
    return;
  }
  // Year, month (0 to 11), day, hours, minutes, seconds, milliseconds.
  int32_t rgnArg[7] = {0, 0, 0, 0, 0, 0, 0};
  bool bValid = true;
  // ArgumentPart comes before && so that every part is read even after one fails; bValid only
  // collects the failures.
  for (int i = 0; i < nParam; ++i) bValid = ArgumentPart(rgparam[i], &rgnArg[i]) && bValid;
  int64_t rgn[7];
  for (int i = 0; i < 7; ++i) rgn[i] = rgnArg[i];
  // Years 0 to 99 mean 1900 to 1999, so 95 becomes 1995. 2024 stays 2024, and a negative year
  // stays negative and fails the range check below.
  if (rgn[0] >= 0 && rgn[0] <= 99) rgn[0] += 1900;
  // Script months run from 0 and the calendar record's from 1, so 11 (December) becomes 12.
  rgn[1] += 1;
  // A part that does not fit the calendar record is out of range; narrowing it would wrap it
  // into a valid but unrelated time.
  for (int64_t n : rgn)
    if (n < 0 || n > 0xFFFF) bValid = false;
  SYSTEMTIME st{};
  if (bValid) {
    st.wYear = static_cast<WORD>(rgn[0]);
    st.wMonth = static_cast<WORD>(rgn[1]);
    st.wDay = static_cast<WORD>(rgn[2]);
    st.wHour = static_cast<WORD>(rgn[3]);
    st.wMinute = static_cast<WORD>(rgn[4]);
    st.wSecond = static_cast<WORD>(rgn[5]);
    st.wMilliseconds = static_cast<WORD>(rgn[6]);
  }
  // SystemTimeToFileTime also rejects parts that fit 16 bits but not the calendar, such as month
  // 13 or hour 25. Both kinds of failure report an assertion line and keep the zero time.
  if (!bValid || !SystemTimeToFileTime(&st, &m_time)) {
    ReportAssertFailure(__FILE__, __LINE__, "SystemTimeToFileTime(&st, &m_time)");
    m_time = FILETIME{0, 0};
  }
}

SYSTEMTIME CDateObject::UTC() const {
  SYSTEMTIME st{};
  FileTimeToSystemTime(&m_time, &st);
  return st;
}

SYSTEMTIME CDateObject::Local() const {
  SYSTEMTIME st{};
  // If the local conversion fails, the getters fall back to UTC fields rather than returning an
  // empty record.
  if (!platform::FileTimeToLocalSystemTime(m_time, &st)) st = UTC();
  return st;
}

int CDateObject::getDate() { return Local().wDay; }
int CDateObject::getDay() { return Local().wDayOfWeek; }
int CDateObject::getFullYear() { return Local().wYear; }
int CDateObject::getHours() { return Local().wHour; }
int CDateObject::getMilliseconds() { return Local().wMilliseconds; }
int CDateObject::getMinutes() { return Local().wMinute; }
// Undoes the +1 applied in Construct, giving 0 to 11 again.
int CDateObject::getMonth() { return Local().wMonth - 1; }
int CDateObject::getSeconds() { return Local().wSecond; }
int CDateObject::getUTCDate() { return UTC().wDay; }
int CDateObject::getUTCDay() { return UTC().wDayOfWeek; }
int CDateObject::getUTCFullYear() { return UTC().wYear; }
int CDateObject::getUTCHours() { return UTC().wHour; }
int CDateObject::getUTCMilliseconds() { return UTC().wMilliseconds; }
int CDateObject::getUTCMinutes() { return UTC().wMinute; }
int CDateObject::getUTCMonth() { return UTC().wMonth - 1; }
int CDateObject::getUTCSeconds() { return UTC().wSecond; }

CStrObject* CDateObject::FormatUTC(const char* szZone) const {
  const SYSTEMTIME st = UTC();
  // Keeps the name lookup inside the twelve entries even if the record's month is outside 1 to 12.
  const int iMonth = st.wMonth >= 1 && st.wMonth <= 12 ? st.wMonth - 1 : 0;
  char sz[64];
  // Day and time fields are padded to two digits and the year is not. The zone text comes last,
  // and 64 bytes holds the longest result.
  std::snprintf(sz, sizeof(sz), "%02d %s %d %02d:%02d:%02d %s", st.wDay, kMonthNames[iMonth], st.wYear, st.wHour,
                st.wMinute, st.wSecond, szZone);
  return new CStrObject(sz);
}

CStrObject* CDateObject::toGMTString() { return FormatUTC("GMT"); }
CStrObject* CDateObject::toUTCString() { return FormatUTC("UTC"); }

CStrObject* CDateObject::toLocaleString() {
  const SYSTEMTIME st = Local();
  char sz[32];
  // A text that does not fit stays empty.
  if (!g_localeHooks.formatTime || !g_localeHooks.formatTime(sz, sizeof(sz), &st, -1)) sz[0] = 0;
  return new CStrObject(sz);
}

int CDateObject::isLeapYear(int year) { return platform::IsLeapYear(year) ? 1 : 0; }

int CDateObject::getDaysInMonth(int month, int year) { return platform::DaysInMonth(month, year); }

// Deliberately does nothing, so scripts that call it run on without an effect.
void CDateObject::SetSystemClock() {}
