// Region and language of the dashboard: the language tables that translate the content's
// English texts, the console's time-zone names, and the date and time texts of a locale.
//
// Language file "Q:\Language\<name>.dat" (outside input; every length and count is checked):
// - 16-bit little-endian text, optionally starting with the byte-order mark FF FE. Each unit
//   keeps only its low byte, so characters above 255 do not survive.
// - Lines end in a carriage return, optionally followed by a line feed; a line feed alone ends
//   nothing (a file saved with line feeds only stops at its first entry).
// - A line is empty, a comment (first non-blank "#"), or an entry:
//     blanks  key  blanks  "="  blanks  value  blanks  [# comment]  CR
//   The key is quoted ("..." up to the closing quote or the line end) or bare (characters
//   above the space other than "="; each "_" becomes a space, except that a "_" right before
//   the "=" or a blank becomes ":"). The value is quoted (a backslash keeps the next character
//   inside the quotes) or bare (up to a "#" or the line end, trailing blanks dropped); its C
//   escapes are expanded.
// - At most MAX_XLATE entries; further entries are refused with a trace line.
// A parse error is traced with the language name and line ("German(12): ...") and ends the
// load; the entries read before it stay.
//
// No table is loaded at start-up: until a script sets a language every text stays as it is.
#pragma once

#include "platform/win32time.h"

#include <cstddef>
#include <cstdint>

constexpr int LANGUAGE_COUNT = 6;
constexpr int MAX_XLATE = 1000;
constexpr int LANGUAGE_JAPANESE = 1;

// 0 English, 1 Japanese, 2 German, 3 French, 4 Spanish, 5 Italian. Starts at English.
extern int g_nCurLanguage;
// Fixed at 1 on this system (DashInit sets it).
extern int g_nCurRegion;

// The language names ("English" ... "Italian"), which are also the language files' names.
extern const char* const rgszTranslateSection[LANGUAGE_COUNT];
// The two-letter codes, two letters per language in the same order: "ENJADEFRESIT".
extern const char rgszLangCodes[2 * LANGUAGE_COUNT + 1];

// One entry of the loaded table: both texts live in the table's own copy of the file.
struct XLATE {
  const char* m_szKey;
  const char* m_szValue;
};
// The used entries come first; the first entry with a null key ends the table.
extern XLATE rgxlate[MAX_XLATE];

// Loads "Q:\Language\<name>.dat" through the virtual drive in place of the current table. A
// file that cannot be read leaves the table empty ("LoadXlate: failed to load <name>.dat").
void LoadXlate(const char* szLanguage);
// The same from bytes already read; szName names the table in the trace lines.
void LoadXlateFromBytes(const char* szName, const unsigned char* pb, size_t cb);
// Empties the table.
void FreeXlate();
// Shut-down: frees the table.
void Locale_Exit();
// Entries in the loaded table.
int XlateCount();

// The translation of szText in the loaded table (exact, case-sensitive; the first entry of a
// key counts), or null when there is none. The pointer lives until the table changes.
const char* LookupTranslation(const char* szText);
// Copies szText, or its translation when the table has one, into szOut, cut to cchOut - 1
// characters and terminated; returns szOut (untouched when cchOut is not positive). nLanguage
// (-1 = current) selects nothing: the loaded table is always used.
const char* Translate(const char* szText, char* szOut, int cchOut, int nLanguage = -1);

// The current language's two-letter code into szOut (cbOut >= 3); empty when the index is out
// of range or the buffer too small.
void GetLanguageCode(char* szOut, size_t cbOut);

// The Translator's language switch: nothing when n is the current language and a table is
// loaded; an index outside 0..5 is traced and ignored; otherwise the language becomes n, its
// table is loaded and the console's title lists are emptied. Every load or free of the table
// changes g_nLanguageSerial (scene/text_handover.h).
void SetLanguage(int n);

// "." or "/", for the current region and language.
char GetDateSeparator();

// The date and the time of `pst` as the locale writes them: the date ("%02d/%02d/%d " month
// first, year first or day first, with the current region's separator) and then the time (a
// 12-hour clock with AM/PM for the English and Japanese locales of regions 1 to 3, else 24
// hours). Locale -1 is (g_nCurRegion << 16) | g_nCurLanguage. False, with nothing written, when
// the text and its NUL do not fit cchOut bytes.
bool FormatTime(char* szOut, int cchOut, const SYSTEMTIME* pst, int locale);

// Installs the time formats and the translation as the locale hooks that dates and Text nodes
// (below the host) read (Host_Register calls it).
void Locale_InstallHooks();

// ---- The console's time zones ----

struct TZDATE {
  uint8_t month;
  uint8_t day;  // week of the month, 5 = the last
  uint8_t dayofweek;
  uint8_t hour;
};

struct TZINFO {
  const char* dispname;  // shown (translated) to the user; also the translation key
  int16_t dltflag;       // daylight saving is used
  int16_t bias;          // minutes west of UTC
  int16_t stdbias;
  int16_t dltbias;
  const char* stdname;
  const char* dltname;
  TZDATE stddate;
  TZDATE dltdate;
};

constexpr int TIMEZONE_COUNT = 75;
// Only the display names are read on this system; the bias comes from the name and the
// daylight-saving columns are filled for the zones the dashboard defaults to.
extern const TZINFO g_timezoneinfo[TIMEZONE_COUNT];
