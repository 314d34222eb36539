// Region and language of the dashboard, and the date and time texts they call for.
//
// For now this holds the formats only; the language tables and the Translator node join it
// here.
#pragma once

#include "platform/win32time.h"

// 0 English, 1 Japanese, 2 German, 3 French, 4 Spanish, 5 Italian. Starts at English.
extern int g_nCurLanguage;
// Fixed at 1 on this system (DashInit sets it).
extern int g_nCurRegion;

// "." or "/", for the current region and language.
char GetDateSeparator();

// The date and the time of `pst` as the locale writes them: the date ("%02d/%02d/%d " month
// first, year first or day first, with the current region's separator) and then the time (a
// 12-hour clock with AM/PM for the English and Japanese locales of regions 1 to 3, else 24
// hours). Locale -1 is (g_nCurRegion << 16) | g_nCurLanguage. False, with nothing written, when
// the text and its NUL do not fit cchOut bytes.
bool FormatTime(char* szOut, int cchOut, const SYSTEMTIME* pst, int locale);
