// The script object "Math" and the script class "Date".
#include "host/locale.h"
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "script/date_node.h"
#include "script/math_node.h"
#include "script/runner.h"
#include "script/string_object.h"
#include "script/values.h"
#include "support/script_run.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

// ---- Math ----

TEST(MathObject, ScriptsReachTheMethodsByName) {
  // Each case pairs a script expression with the text EvalText gives back for it. A runtime error
  // comes back as text starting "error: ", so error cases sit in the same table as values.
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"Math.round(2.5)", "3"},
      {"Math.round(-2.5)", "-2"},
      {"Math.round(-0.4)", "0"},  // not -0
      {"Math.round(-0.6)", "-1"},  // to the nearest whole number, not -0.1 truncated
      {"Math.round(-1.6)", "-2"},
      {"Math.round(-2)", "-2"},  // a whole number below zero is itself
      {"Math.round(0.49999997)", "0"},  // x + 0.5 would round up to 1 in single precision
      {"Math.round(1.49)", "1"},
      {"Math.atan2(1, 0)", "0"},  // the second argument is y
      {"Math.atan2(0, 1)", "1.570796"},
      {"Math.atan2(0, -1)", "-1.570796"},
      {"Math.itoa(-42)", "-42"},
      {"Math.itoa(2.9)", "2"},
      {"Math.itoa(-2.9)", "-2"},
      {"Math.itoa(100000000)", "100000000"},
      // A script number is a float: 123456789 is held as 123456792.
      {"Math.itoa(123456789)", "123456792"},
      {"Math.itoa(\"17\")", "17"},
      {"Math.max(0/0, 1)", "1"},
      {"Math.max(1, 0/0)", "nan"},
      {"Math.min(0/0, 1)", "1"},
      {"Math.max(-3, 2)", "2"},
      {"Math.min(-3, 2)", "-3"},
      {"Math.abs(-2.5)", "2.5"},
      {"Math.ceil(-1.5)", "-1"},
      {"Math.floor(-1.5)", "-2"},
      {"Math.pow(2, 10)", "1024"},
      {"Math.sqrt(16)", "4"},
      {"Math.exp(0)", "1"},
      {"Math.log(1)", "0"},
      {"Math.cos(0)", "1"},
      {"-Math.abs(3)", "-3"},
      {"Math.round()", "error: invalid number of parameters"},
      {"Math.abs(null)", "error: illegal null parameter"},
      {"new Math()", "error: Failed to create new object: \"Math\""},
  };
  // EXPECT_EQ does not stop the loop, so every row is checked, and the failure message names the
  // expression that failed.
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression), c.value) << c.expression;
}

TEST(MathObject, ItoaWritesEveryDigitOfTheIntegerItIsGiven) {
  // Only a script's float argument loses digits; the method itself keeps them all.
  for (int n : {123456789, -42, 0, INT32_MIN, INT32_MAX}) {
    // Called from C++, the method gets an int with no float conversion in between, so even
    // INT32_MIN and INT32_MAX must come back digit for digit.
    CStrObject* p = g_Math.itoa(n);
    EXPECT_EQ(std::string(p->GetSz()), std::to_string(n));
    // The caller owns the returned string object and releases it once its text has been compared.
    p->Release();
  }
}

TEST(MathObject, TrigonometryWorksInRadians) {
  // EXPECT_FLOAT_EQ allows a few units in the last place, since each angle is narrowed to float
  // before the call.
  EXPECT_FLOAT_EQ(g_Math.sin(static_cast<float>(M_PI / 6)), 0.5f);
  EXPECT_FLOAT_EQ(g_Math.tan(static_cast<float>(M_PI / 4)), 1.0f);
  EXPECT_FLOAT_EQ(g_Math.acos(0), static_cast<float>(M_PI / 2));
  EXPECT_FLOAT_EQ(g_Math.asin(1), static_cast<float>(M_PI / 2));
  EXPECT_FLOAT_EQ(g_Math.atan(1), static_cast<float>(M_PI / 4));
  // Here atan2 takes x first and y second, the reverse of std::atan2. With both arguments -1 the
  // order does not matter (-3π/4 either way); the next line, x 1 and y -1 giving -π/4, is the case
  // that tells the order apart.
  EXPECT_FLOAT_EQ(g_Math.atan2(-1, -1), static_cast<float>(-3 * M_PI / 4));
  EXPECT_FLOAT_EQ(g_Math.atan2(1, -1), static_cast<float>(-M_PI / 4));  // x 1, y -1
}

TEST(MathObject, RandomIsTheFixedFifteenBitSequenceOverItsLargestValue) {
  // The classic sequence from seed 1: 41, 18467, 6334, 26500, 19169.
  CorvaneSeedRand(1);
  // EXPECT_EQ compares exactly, so each result must equal the float quotient n / 32767 of the next
  // value in the sequence, e.g. 41 / 32767 first.
  for (int n : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(g_Math.random(), static_cast<float>(n) / 32767.0f);
  // Reseeding restarts the sequence, so the script call sees the first value again; 41/32767 times
  // 32767 prints as 41.
  CorvaneSeedRand(1);
  EXPECT_EQ(EvalText("Math.random() * 32767"), "41");
  // Leaves the shared generator reseeded to 1, so the draws made here do not shift what later code
  // draws.
  CorvaneSeedRand(1);
}

TEST(MathObject, IsOneObjectThatScriptsCannotFree) {
  // The count is read before the run so that the check after it shows every reference the script
  // took was given back.
  const int32_t nRefs = g_Math.m_nRefCount;
  {
    ScriptRun run("var m;\nfunction initialize() { m = Math; m = null; Math.abs(1); }\n");
    ASSERT_TRUE(run.ok());
    run.Call("initialize");
  }
  // The run was destroyed at the closing brace, so a reference still held through the cleared
  // variable would show here as a higher count.
  EXPECT_EQ(g_Math.m_nRefCount, nRefs);
  // A member of the same name does not hide it.
  EXPECT_EQ(EvalText("Math.abs(-1)", "var Math;"), "1");
}

// ---- Date ----

// The date a script would make with those constructor arguments.
CDateObject* MakeDate(const std::vector<float>& parts) {
  std::vector<CObject*> args;
  for (float f : parts) args.push_back(NewNumber(f));
  // The class name is passed with its length, 4. The helper releases its own references to the
  // argument numbers after construction; the caller owns the returned date and must release it.
  CDateObject* pDate = static_cast<CDateObject*>(CreateNewObject("Date", 4, args.data(), static_cast<int>(args.size())));
  for (CObject* p : args) p->Release();
  return pDate;
}

// Takes ownership of a fresh string result: it copies the text, then releases the object, so
// callers can pass toGMTString() and similar calls inline.
std::string Text(CStrObject* p) {
  std::string s = p->GetSz();
  p->Release();
  return s;
}

// The date's stored FILETIME as one 64-bit tick count; zero is 1 January 1601 UTC, as the
// zero-time tests below show.
uint64_t Ticks(const CDateObject* p) { return FileTimeTicks(p->m_time); }

// Ticks of a UTC time, from the C library's timegm.
uint64_t PeerTicks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  // Zero-initialised so the fields not set below hold no leftover values.
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm gives seconds since 1970 UTC. Adding kFileTimeUnixEpochSeconds moves the origin to
  // 1601, multiplying converts to ticks, and each millisecond is 10000 ticks, so 999 ms adds
  // 9,990,000.
  return static_cast<uint64_t>((static_cast<int64_t>(timegm(&t)) + kFileTimeUnixEpochSeconds) * kFileTimeTicksPerSecond +
                               ms * 10000LL);
}

TEST(DateObject, PartsAreAUtcCalendarTimeWithTwoDigitYearsInTheTwentiethCentury) {
  // args are the constructor's parts: year, month counted from 0, day, then optional hours,
  // minutes, seconds and milliseconds. So {2004, 2, 5} is 5 March 2004, and years 0 to 99 become
  // 1900 to 1999.
  struct Case {
    std::vector<float> args;
    uint64_t ticks;
  } cases[] = {
      {{99, 11, 31}, PeerTicks(1999, 12, 31)},
      {{0, 0, 1}, PeerTicks(1900, 1, 1)},
      {{2001, 0, 1, 12, 30}, PeerTicks(2001, 1, 1, 12, 30)},
      {{2004, 2, 5, 7, 8, 9}, PeerTicks(2004, 3, 5, 7, 8, 9)},
      {{2004, 2, 5, 7, 8, 9, 999}, PeerTicks(2004, 3, 5, 7, 8, 9, 999)},
      {{2000, 1, 29}, PeerTicks(2000, 2, 29)},
      {{2001.9f, 0.9f, 1.5f, 23.99f}, PeerTicks(2001, 1, 1, 23)},  // truncated toward zero
  };
  support::ScopedTimeZone zone(support::kTzCentralEurope);  // construction ignores the zone
  for (const Case& c : cases) {
    CDateObject* pDate = MakeDate(c.args);
    ASSERT_NE(pDate, nullptr);
    // The failure message prints the first three parts, which every row has.
    EXPECT_EQ(Ticks(pDate), c.ticks) << c.args[0] << "/" << c.args[1] << "/" << c.args[2];
    pDate->Release();
  }
}

TEST(DateObject, PartsThatFormNoCalendarTimeLeaveTheZeroTimeWithAnAssertionLine) {
  // Each row has one field out of range, a year outside 1601 to 30827 (30827 still works in the
  // text test below), or a part that is no finite int, such as NaN or 3e9.
  const std::vector<std::vector<float>> cases = {
      {2001, 12, 1},        // month 13
      {2001, -1, 1},        // month 0
      {2001, 0, 32},
      {2001, 0, 0},
      {2001, 1, 29},        // no 29 February in 2001
      {1900, 1, 29},
      {100, 0, 1},          // only 0 to 99 move to the 1900s; 100 is before 1601
      {1600, 11, 31},
      {30828, 0, 1},
      {67536, 0, 1},        // 2000 + 65536 would wrap into a valid year
      {2001, 65536, 1},
      {-1, 0, 1},
      {2001, 0, 1, 24},
      {2001, 0, 1, 0, 60},
      {2001, 0, 1, 0, 0, 60},
      {2001, 0, 1, 0, 0, 0, 1000},
      {2001, 0, 1, 0, 0, 0, -1},
      {2001, NAN, 1},
      {3e9f, 0, 1},
  };
  for (const std::vector<float>& args : cases) {
    // The capture collects diagnostic output so the line reporting the failed conversion can be
    // searched for.
    diag::Capture capture;
    CDateObject* pDate = MakeDate(args);
    ASSERT_NE(pDate, nullptr);
    EXPECT_EQ(Ticks(pDate), 0u) << args[0] << "/" << args[1] << "/" << args[2];
    // The construction reports the failed SystemTimeToFileTime call by its source text and goes on
    // with m_time still zero.
    EXPECT_NE(capture.error().find(": SystemTimeToFileTime(&st, &m_time)\n"), std::string::npos) << capture.error();
    // The zero time prints as the first instant of 1601 UTC.
    EXPECT_EQ(Text(pDate->toGMTString()), "01 Jan 1601 00:00:00 GMT");
    pDate->Release();
  }
}

TEST(DateObject, ArgumentCountsOtherThanNoneOrThreeToSevenAreARuntimeError) {
  for (const char* statement : {"new Date(2001, 0)", "new Date(2001)", "new Date(2001, 0, 1, 0, 0, 0, 0, 0)"}) {
    // The log line runs only if the constructor did not end the function. Each statement gets a
    // fresh run, so its errors do not mix with another's.
    ScriptRun run(std::string("function initialize() { var d = ") + statement + "; log(\"> after\"); }\n");
    ASSERT_TRUE(run.ok());
    run.Call("initialize");
    EXPECT_EQ(run.Errors(), std::vector<std::string>{"Wrong number of parameters to Date constructor"}) << statement;
    EXPECT_TRUE(run.Logs().empty()) << statement;  // the error ends the function
  }
  // The object made still holds the zero time.
  diag::Capture capture;
  // Outside a script the constructor still returns an object; the capture holds whatever
  // diagnostics it writes.
  CDateObject* pDate = MakeDate({2001, 0});
  EXPECT_EQ(Ticks(pDate), 0u);
  pDate->Release();
}

TEST(DateObject, NoArgumentsTakeTheCurrentUtcTime) {
  const int64_t before = support::SystemClockSeconds();
  CDateObject* pDate = MakeDate({});
  const int64_t after = support::SystemClockSeconds();
  // Dividing by the ticks per second and removing the 1601-to-1970 offset turns the stored time
  // into Unix seconds, which can be bracketed by the two clock readings taken around construction.
  const int64_t seconds = static_cast<int64_t>(Ticks(pDate) / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds;
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  pDate->Release();
}

TEST(DateObject, ScriptArgumentsAreResolvedAndConverted) {
  // The month arrives as the text "2", which converts to 2, that is March.
  EXPECT_EQ(EvalText("f()", "function f() { var y = 2004; var h = 7; return new Date(y, \"2\", 5, h).toGMTString(); }"),
            "05 Mar 2004 07:00:00 GMT");
  // A part that is no value at all (null, or a variable never set) converts to no number: the
  // date reports it as a part outside the calendar and keeps the zero time.
  ScriptRun run("var u;\nfunction initialize() { log(\"> \" + new Date(2001, 0, 1, null).toGMTString() + \" / \" +"
                " new Date(2001, u, 1).toGMTString()); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"01 Jan 1601 00:00:00 GMT / 01 Jan 1601 00:00:00 GMT"});
  // The bad part shows only as the diagnostic line in the run's output, not as a script error, so
  // the function goes on and logs both texts.
  EXPECT_NE(run.Output().find(": SystemTimeToFileTime(&st, &m_time)\n"), std::string::npos) << run.Output();
  EXPECT_TRUE(run.Errors().empty());
}

TEST(DateObject, UtcGettersAndTexts) {
  support::ScopedTimeZone zone(support::kTzUsEastern);  // none of these depends on it
  // Day numbers count from 0 for Sunday.
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"new Date(2004, 2, 5, 7, 8, 9).toGMTString()", "05 Mar 2004 07:08:09 GMT"},
      {"new Date(2004, 2, 5, 7, 8, 9).toUTCString()", "05 Mar 2004 07:08:09 UTC"},
      {"new Date(99, 11, 31).toGMTString()", "31 Dec 1999 00:00:00 GMT"},
      {"new Date(30827, 11, 31, 23, 59, 59).toGMTString()", "31 Dec 30827 23:59:59 GMT"},
      {"new Date(2001, 0, 1, 12, 30).getUTCHours()", "12"},
      {"new Date(2001, 0, 1, 12, 30).getUTCMinutes()", "30"},
      {"new Date(2001, 0, 1, 12, 30, 15, 250).getUTCSeconds()", "15"},
      {"new Date(2001, 0, 1, 12, 30, 15, 250).getUTCMilliseconds()", "250"},
      {"new Date(99, 11, 31).getUTCFullYear()", "1999"},
      {"new Date(99, 11, 31).getUTCMonth()", "11"},
      {"new Date(99, 11, 31).getUTCDate()", "31"},
      {"new Date(99, 11, 31).getUTCDay()", "5"},  // a Friday
      {"new Date(2000, 0, 2).getUTCDay()", "0"},  // a Sunday
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression), c.value) << c.expression;
}

TEST(DateObject, LocalGettersFollowTheZoneRuleOfTheDateItself) {
  // args are UTC parts. The other fields are the local values expected in tz, with month counted
  // from 0 and day from 0 for Sunday. For example, 31 Dec 2001 23:30 UTC in Central Europe is
  // 00:30 on Tuesday 1 January 2002.
  struct Case {
    const char* tz;
    std::vector<float> args;  // UTC
    int year, month, date, day, hours, minutes;
  } cases[] = {
      {support::kTzUtc, {2001, 0, 1, 12, 30}, 2001, 0, 1, 1, 12, 30},
      {support::kTzCentralEurope, {2001, 0, 1, 12, 30}, 2001, 0, 1, 1, 13, 30},
      {support::kTzCentralEurope, {2001, 6, 1, 12, 30}, 2001, 6, 1, 0, 14, 30},
      {support::kTzCentralEurope, {2001, 11, 31, 23, 30}, 2002, 0, 1, 2, 0, 30},
      {support::kTzUsEastern, {2001, 0, 1, 0, 30}, 2000, 11, 31, 0, 19, 30},
      {support::kTzUsEastern, {2001, 6, 1, 12, 30}, 2001, 6, 1, 0, 8, 30},
      {"IST-5:30", {2001, 0, 1, 12, 0}, 2001, 0, 1, 1, 17, 30},
  };
  for (const Case& c : cases) {
    // The zone is scoped to one iteration and set before construction, though only the local
    // getters depend on it.
    support::ScopedTimeZone zone(c.tz);
    CDateObject* pDate = MakeDate(c.args);
    EXPECT_EQ(pDate->getFullYear(), c.year) << c.tz;
    EXPECT_EQ(pDate->getMonth(), c.month) << c.tz;
    EXPECT_EQ(pDate->getDate(), c.date) << c.tz;
    EXPECT_EQ(pDate->getDay(), c.day) << c.tz;
    EXPECT_EQ(pDate->getHours(), c.hours) << c.tz;
    EXPECT_EQ(pDate->getMinutes(), c.minutes) << c.tz;
    pDate->Release();
  }
  // Seconds and milliseconds are checked once, in a zone offset by whole hours, where they equal
  // the UTC parts.
  support::ScopedTimeZone zone(support::kTzCentralEurope);
  CDateObject* pDate = MakeDate({2001, 0, 1, 12, 30, 15, 250});
  EXPECT_EQ(pDate->getSeconds(), 15);
  EXPECT_EQ(pDate->getMilliseconds(), 250);
  pDate->Release();
}

TEST(DateObject, TheZeroTimeWestOfGreenwichIsLocallyTheLastEveningOf1600) {
  support::ScopedTimeZone zone(support::kTzUsEastern);
  diag::Capture capture;
  // Month 12 is out of range, so the date keeps the zero time, 00:00 on 1 January 1601 UTC. Five
  // hours west that is 19:00 on 31 December 1600, so the local year is 1600 while the UTC year
  // stays 1601.
  CDateObject* pDate = MakeDate({2001, 12, 1});
  EXPECT_EQ(pDate->getUTCFullYear(), 1601);
  EXPECT_EQ(pDate->getFullYear(), 1600);
  EXPECT_EQ(pDate->getMonth(), 11);
  EXPECT_EQ(pDate->getDate(), 31);
  EXPECT_EQ(pDate->getHours(), 19);
  pDate->Release();
}

TEST(DateObject, LocaleTextIsTheLocalTimeInTheRegionsFormat) {
  support::ScopedTimeZone zone(support::kTzCentralEurope);
  CDateObject* pDate = MakeDate({2003, 2, 5, 13, 7});  // 14:07 in Central Europe
  // Language 0 writes month/day/year with a 12-hour clock.
  EXPECT_EQ(Text(pDate->toLocaleString()), "03/05/2003 2:07 PM");
  // g_nCurLanguage is global. With 2 the same time is written day.month.year with a 24-hour clock,
  // and it is set back to 0 before the script check and any later test.
  g_nCurLanguage = 2;
  EXPECT_EQ(Text(pDate->toLocaleString()), "05.03.2003 14:07");
  g_nCurLanguage = 0;
  pDate->Release();
  EXPECT_EQ(EvalText("new Date(2003, 2, 5, 13, 7).toLocaleString()"), "03/05/2003 2:07 PM");
}

TEST(DateObject, LeapYearsAndMonthLengthsUseOnlyTheArguments) {
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"isLeapYear(2000)", "1"}, {"isLeapYear(1900)", "0"}, {"isLeapYear(2004)", "1"},
      {"isLeapYear(2001)", "0"}, {"getDaysInMonth(2, 1900)", "28"}, {"getDaysInMonth(2, 2000)", "29"},
      {"getDaysInMonth(1, 2001)", "31"}, {"getDaysInMonth(4, 2001)", "30"},
      {"getDaysInMonth(12, 2001)", "31"}, {"getDaysInMonth(13, 2001)", "0"},
      {"getDaysInMonth(0, 2001)", "0"}, {"SetSystemClock()", "null"},
  };
  // Each helper is called on an unrelated date, so the results can depend only on the arguments.
  // getDaysInMonth counts months from 1 and gives 0 for a month outside 1 to 12.
  for (const Case& c : cases)
    EXPECT_EQ(EvalText(std::string("new Date(1999, 1, 1).") + c.expression), c.value) << c.expression;
}

}  // namespace
