#include "host/locale.h"

#include "script/date_node.h"

#include <cstdio>
#include <cstring>

int g_nCurLanguage = 0;
int g_nCurRegion = 1;

namespace {

enum { kEnglish = 0, kJapanese = 1, kGerman = 2, kFrench = 3, kItalian = 5 };

int MakeLocale(int region, int language) { return (region << 16) | language; }

// The Date class's toLocaleString writes through these formats.
struct InstallFormatTimeHook {
  InstallFormatTimeHook() { g_pfnFormatTime = &FormatTime; }
} s_installFormatTimeHook;

}  // namespace

char GetDateSeparator() {
  const int region = g_nCurRegion;
  const int language = g_nCurLanguage;
  if (region == 1 && (language == kGerman || language == kItalian)) return '.';
  if ((region == 2 || region == 3) && (language == kGerman || language == kFrench || language == kItalian)) return '.';
  return '/';
}

bool FormatTime(char* szOut, int cchOut, const SYSTEMTIME* pst, int locale) {
  if (!szOut || !pst) return false;
  if (locale == -1) locale = MakeLocale(g_nCurRegion, g_nCurLanguage);
  const char sep = GetDateSeparator();

  char szDate[32];
  if (locale == MakeLocale(1, kEnglish)) {
    std::snprintf(szDate, sizeof(szDate), "%02d%c%02d%c%d ", pst->wMonth, sep, pst->wDay, sep, pst->wYear);
  } else if (locale == MakeLocale(1, kJapanese) || locale == MakeLocale(2, kJapanese) ||
             locale == MakeLocale(3, kJapanese)) {
    std::snprintf(szDate, sizeof(szDate), "%d%c%02d%c%02d ", pst->wYear, sep, pst->wMonth, sep, pst->wDay);
  } else {
    std::snprintf(szDate, sizeof(szDate), "%02d%c%02d%c%d ", pst->wDay, sep, pst->wMonth, sep, pst->wYear);
  }

  char szTime[32];
  const int region = locale >> 16;
  const int language = locale & 0xFFFF;
  if (region >= 1 && region <= 3 && (language == kEnglish || language == kJapanese)) {
    const int hour12 = pst->wHour % 12 == 0 ? 12 : pst->wHour % 12;
    std::snprintf(szTime, sizeof(szTime), "%d:%02d %s", hour12, pst->wMinute, pst->wHour >= 12 ? "PM" : "AM");
  } else {
    std::snprintf(szTime, sizeof(szTime), "%d:%02d", pst->wHour, pst->wMinute);
  }

  const size_t cchDate = std::strlen(szDate);
  const size_t cchTime = std::strlen(szTime);
  if (cchOut < 0 || static_cast<size_t>(cchOut) < cchDate + cchTime + 1) return false;
  std::memcpy(szOut, szDate, cchDate);
  std::memcpy(szOut + cchDate, szTime, cchTime + 1);
  return true;
}
