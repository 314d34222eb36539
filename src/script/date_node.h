// Script class "Date": a point in time, kept as a UTC file time (100-ns ticks since 1601), with
// calendar getters in UTC and in local time and the text forms.
//
//   new Date()                       the current time
//   new Date(y, m, d [, h, mi, s, ms]) that UTC calendar time; month 0 to 11, years 0 to 99
//                                    mean 1900 to 1999
//
// Local time uses the host's time-zone rules with the offset in force at the date itself
// (platform/win32time.h says why).
#pragma once

#include "platform/win32time.h"
#include "script/native.h"
#include "script/object.h"

class CStrObject;

// What scripts and Text nodes read from the host's language and time formats (host/locale.h),
// which install both at start.
struct LocaleHooks {
  // The locale's text of a date and time (see FormatTime in host/locale.h), for toLocaleString
  // and the Text node's clock. Without it the text stays empty.
  bool (*formatTime)(char* szOut, int cchOut, const SYSTEMTIME* pst, int locale);
  // Copies the translation of szText in the current language (or szText itself when the table
  // has none) into szOut, cut to cchOut - 1 characters and terminated; returns szOut. Without
  // it texts stay untranslated.
  const char* (*translate)(const char* szText, char* szOut, int cchOut, int nLanguage);
};
extern LocaleHooks g_localeHooks;

class CDateObject : public CObject {
 public:
  CDateObject();

  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCDateObject; }

  // Sets the time from the constructor arguments; a wrong count is a runtime error and parts
  // that form no valid time an assertion line, both leaving the zero time.
  void Construct(CObject** rgparam, int nParam);

  int getDate();
  int getDay();
  int getFullYear();
  int getHours();
  int getMilliseconds();
  int getMinutes();
  int getMonth();
  int getSeconds();
  int getUTCDate();
  int getUTCDay();
  int getUTCFullYear();
  int getUTCHours();
  int getUTCMilliseconds();
  int getUTCMinutes();
  int getUTCMonth();
  int getUTCSeconds();
  CStrObject* toGMTString();
  CStrObject* toLocaleString();
  CStrObject* toUTCString();
  // These two use only their arguments, not the date.
  int isLeapYear(int year);
  int getDaysInMonth(int month, int year);  // month from 1; 0 outside 1 to 12
  void SetSystemClock();  // the desktop's clock is not the program's to set

  static CObject* CreateNode();  // reads the constructor arguments (g_rgParam, g_nParam)
  static CNodeClass classCDateObject;
  static const FND c_rgfnd[];

  FILETIME m_time;

 private:
  SYSTEMTIME UTC() const;
  SYSTEMTIME Local() const;
  CStrObject* FormatUTC(const char* szZone) const;
};
