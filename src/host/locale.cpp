/*
 * Loads one language's string table from a 16-bit text file, looks translations up, formats dates
 * and times by region and language, and holds the time-zone table. LoadXlate reads the file with a
 * size cap, and LoadXlateFromBytes keeps each unit's low byte in s_table.text. XlateParser then
 * terminates keys and values inside that text and fills rgxlate and the index. Every rgxlate
 * pointer and index key therefore points into s_table.text, so FreeXlate clears all of them
 * together and each free or load bumps g_nLanguageSerial. SetLanguage swaps tables and empties the
 * valid title arrays.
 */
#include "host/locale.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/console_services.h"
#include "scene/text_handover.h"
#include "script/date_node.h"
#include "script/lexer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Index into rgszTranslateSection and the letter pairs of rgszLangCodes; SetLanguage only stores
// values in 0..LANGUAGE_COUNT-1.
int g_nCurLanguage = 0;
int g_nCurRegion = 1;

// The section name is also the file name: SetLanguage loads Q:\Language\<name>.dat.
const char* const rgszTranslateSection[LANGUAGE_COUNT] = {"English", "Japanese", "German",
                                                           "French",  "Spanish",  "Italian"};
// Two letters per language in section order; the extra byte holds the terminating NUL.
const char rgszLangCodes[2 * LANGUAGE_COUNT + 1] = "ENJADEFRESIT";

XLATE rgxlate[MAX_XLATE];

namespace {

// Language indices used by the date, time and separator choices.
enum { kEnglish = 0, kJapanese = 1, kGerman = 2, kFrench = 3, kItalian = 5 };

// A language file larger than this is not a string table of 1000 entries; it is refused
// before anything is read into memory.
constexpr size_t kMaxXlateFileBytes = 8u << 20;

// Region in the high 16 bits, language in the low 16; FormatTime splits them back with >> 16 and &
// 0xFFFF, e.g. region 1 and Japanese give 0x10001.
int MakeLocale(int region, int language) { return (region << 16) | language; }

// The loaded table: the file as 8-bit text with keys and values terminated in place, and the
// index that finds a key's first entry without walking the table.
struct XlateTable {
  // Owns every key and value string; rgxlate and the index hold pointers into it, so it must
  // outlive them.
  std::vector<char> text;
  int count = 0;
  // emplace leaves an existing key's entry in place, so for a duplicate key the first entry in the
  // file wins even though rgxlate holds both.
  std::unordered_map<std::string_view, int> index;
};
XlateTable s_table;

// Adapts Translate to the hook's signature; Translate ignores the language argument.
const char* TranslateHook(const char* szText, char* szOut, int cchOut, int nLanguage) {
  return Translate(szText, szOut, cchOut, nLanguage);
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Reads the entries of the 8-bit text [p, end) (end points at a NUL) into the table.
class XlateParser {
 public:
  // end points at the NUL that LoadXlateFromBytes appends after the text.
  XlateParser(const char* szName, char* p, char* end) : m_szName(szName), m_p(p), m_end(end) {}

  // Lines end only at a carriage return; blanks, '#' comment lines and empty lines are skipped,
  // and the first failing entry stops the load while keeping the entries read before it.
  void Run() {
    while (m_p < m_end) {
      SkipBlanks();
      if (m_p >= m_end) break;
      if (*m_p == '#') {
        SkipToLineEnd();
        continue;
      }
      if (*m_p == '\r') {
        EndLine();
        continue;
      }
      if (!Entry()) break;
    }
  }

 private:
  void SkipBlanks() {
    while (m_p < m_end && IsBlank(*m_p)) ++m_p;
  }
  void SkipToLineEnd() {
    while (m_p < m_end && *m_p != '\r') ++m_p;
  }
  // Consumes the carriage return and one line feed after it.
  void EndLine() {
    ++m_p;
    if (m_p < m_end && *m_p == '\n') ++m_p;
    // The line count is only used in the error messages.
    ++m_nLine;
  }

  // Up to the closing quote or the line end; a backslash (when `escapes`) keeps the character
  // after it. The closing quote is consumed.
  size_t Quoted(char** ppStart, bool escapes) {
    // Steps over the opening quote.
    ++m_p;
    *ppStart = m_p;
    while (m_p < m_end && *m_p != '"' && *m_p != '\r') {
      // Stepping over the backslash keeps an escaped quote inside the span; the backslash itself
      // stays in the text for ExpandCStringQuiet to expand later.
      if (escapes && *m_p == '\\' && m_p + 1 < m_end && m_p[1] != '\r') ++m_p;
      ++m_p;
    }
    const size_t cch = static_cast<size_t>(m_p - *ppStart);
    // An unclosed quote ends at the line end, which then satisfies the end-of-line check.
    if (m_p < m_end && *m_p == '"') ++m_p;
    return cch;
  }

  // A bare key stops at a blank, a control character or '='; quoted keys keep their underscores
  // unchanged.
  size_t BareKey(char** ppStart) {
    *ppStart = m_p;
    while (m_p < m_end && static_cast<unsigned char>(*m_p) > ' ' && *m_p != '=') ++m_p;
    const size_t cch = static_cast<size_t>(m_p - *ppStart);
    // "Time_Zone_=" reads "Time Zone:": an underscore ending the key is a colon.
    const bool bColonAtEnd = m_p < m_end && (*m_p == '=' || IsBlank(*m_p));
    for (size_t i = 0; i < cch; ++i) {
      if ((*ppStart)[i] != '_') continue;
      (*ppStart)[i] = (i + 1 == cch && bColonAtEnd) ? ':' : ' ';
    }
    return cch;
  }

  // A bare value runs to the line end or to a '#', so only a quoted value can hold '#'; trailing
  // blanks are trimmed.
  size_t BareValue(char** ppStart) {
    *ppStart = m_p;
    while (m_p < m_end && *m_p != '\r' && *m_p != '\n' && *m_p != '#') ++m_p;
    size_t cch = static_cast<size_t>(m_p - *ppStart);
    while (cch > 0 && IsBlank((*ppStart)[cch - 1])) --cch;
    return cch;
  }

  // One entry line; false when the load stops here.
  bool Entry() {
    // EndLine advances m_nLine before the later messages are written, so they report the entry's
    // own line.
    const int nLine = m_nLine;
    char* pKey = nullptr;
    // Keys are read without escapes, so a quote always ends a quoted key.
    const size_t cchKey = *m_p == '"' ? Quoted(&pKey, false) : BareKey(&pKey);
    SkipBlanks();
    if (m_p >= m_end || *m_p != '=') {
      Trace("\x01[Language] %s(%d): invalid translation data: expected an '='\n", m_szName, m_nLine);
      return false;
    }
    ++m_p;
    SkipBlanks();
    char* pValue = nullptr;
    const size_t cchValue = (m_p < m_end && *m_p == '"') ? Quoted(&pValue, true) : BareValue(&pValue);
    SkipBlanks();
    // A comment may follow the value on the same line.
    if (m_p < m_end && *m_p == '#') SkipToLineEnd();
    // Anything else after the value fails the load, and so does a last line that has no carriage
    // return.
    if (m_p >= m_end || *m_p != '\r') {
      Trace("\x01[Language] %s(%d): expected end of line!\n", m_szName, m_nLine);
      return false;
    }
    EndLine();
    // Both ends lie before the line end just consumed, so terminating them in place cuts
    // nothing that is still to be read.
    pKey[cchKey] = 0;
    pValue[cchValue] = 0;
    // A character whose low byte is 0 (U+3000, U+0100 ...) ends the text it stands in.
    if (pKey[0] == 0 || pValue[0] == 0) {
      // An empty key or value skips only this entry; the load goes on.
      DebugTrace("%s(%d): missing key or value\n", m_szName, nLine);
      return true;
    }
    const char* szError = nullptr;
    const int cchRaw = static_cast<int>(std::strlen(pValue));
    // Escape sequences are expanded into the same buffer with room for cchRaw characters; a
    // negative result stops the load with the reported error.
    const int cchExpanded = ExpandCStringQuiet(pValue, cchRaw, pValue, cchRaw, &szError);
    if (cchExpanded < 0) {
      Trace("\x01[Language] %s(%d): %s\n", m_szName, nLine, szError ? szError : "invalid escape sequence");
      return false;
    }
    pValue[cchExpanded] = 0;
    // The assertion is reported, entries already read stay and the rest of the file is dropped.
    if (s_table.count >= MAX_XLATE) {
      ReportAssertFailure(__FILE__, __LINE__, "nXlate < MAX_XLATE");
      Trace("\x01[Language] %s(%d): the table holds at most %d entries; the rest of the file is ignored\n", m_szName, nLine,
            MAX_XLATE);
      return false;
    }
    rgxlate[s_table.count] = XLATE{pKey, pValue};
    s_table.index.emplace(std::string_view(pKey, std::strlen(pKey)), s_table.count);
    ++s_table.count;
    return true;
  }

  const char* m_szName;
  char* m_p;
  char* m_end;
  int m_nLine = 1;
};

}  // namespace

void Locale_InstallHooks() {
  // Dates (toLocaleString) write through the time formats; Text nodes translate through the table.
  g_localeHooks.formatTime = &FormatTime;
  g_localeHooks.translate = &TranslateHook;
}

// ---- Language tables ----

void FreeXlate() {
  // The check only reports; the table is cleared either way.
  if (!(g_nCurLanguage >= 0 && g_nCurLanguage < LANGUAGE_COUNT))
    ReportAssertFailure(__FILE__, __LINE__, "g_nCurLanguage >= 0 && g_nCurLanguage < countof(rgszTranslateSection)");
  s_table.index.clear();
  s_table.text.clear();
  s_table.text.shrink_to_fit();
  s_table.count = 0;
  // Clears the pointers into the text that has just been freed.
  for (XLATE& x : rgxlate) x = XLATE{nullptr, nullptr};
  ++g_nLanguageSerial;
}

void LoadXlateFromBytes(const char* szName, const unsigned char* pb, size_t cb) {
  FreeXlate();
  if (!szName) szName = "";
  size_t offset = 0;
  // A leading FF FE byte-order mark is skipped.
  if (cb >= 2 && pb[0] == 0xFF && pb[1] == 0xFE) offset = 2;
  // Two bytes per unit; e.g. 7 bytes after the mark give 3 units, and the odd last byte is
  // dropped. A null pb gives an empty table.
  const size_t cUnits = pb ? (cb - offset) / 2 : 0;
  if (pb && (cb - offset) % 2 != 0)
    Trace("\x01[Language] %s: the file ends in half a character; the last byte is ignored\n", szName);
  // Each 16-bit unit keeps its low byte; the NUL after the text ends every scan.
  s_table.text.assign(cUnits + 1, 0);
  // The low byte of a little-endian unit: bytes 41 00 give 'A'.
  for (size_t i = 0; i < cUnits; ++i) s_table.text[i] = static_cast<char>(pb[offset + 2 * i]);
  XlateParser(szName, s_table.text.data(), s_table.text.data() + cUnits).Run();
  ++g_nLanguageSerial;
}

void LoadXlate(const char* szLanguage) {
  if (!szLanguage) szLanguage = "";
  char szPath[300];
  std::snprintf(szPath, sizeof(szPath), "Q:\\Language\\%s.dat", szLanguage);
  std::vector<unsigned char> bytes;
  bool bRead = false;
  if (FILE* pFile = XboxFS_fopen(szPath, "rb")) {
    bRead = true;
    unsigned char buffer[8192];
    size_t cb;
    while ((cb = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0) {
      // The check comes before the bytes are appended, so a file over 8 MiB is refused as a whole
      // and the reading stops.
      if (bytes.size() + cb > kMaxXlateFileBytes) {
        Trace("\x01[Language] LoadXlate: %s.dat is larger than %zu bytes\n", szLanguage, kMaxXlateFileBytes);
        bRead = false;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + cb);
    }
    if (std::ferror(pFile)) bRead = false;
    std::fclose(pFile);
  }
  // A failed, oversized or empty read leaves no table at all; the previous language is not kept.
  if (!bRead || bytes.empty()) {
    FreeXlate();
    Trace("\x01[Language] LoadXlate: failed to load %s.dat\n", szLanguage);
    return;
  }
  LoadXlateFromBytes(szLanguage, bytes.data(), bytes.size());
}

void Locale_Exit() { FreeXlate(); }

int XlateCount() { return s_table.count; }

// Null when no table is loaded or the text is not a key; the index finds the key without walking
// rgxlate.
const char* LookupTranslation(const char* szText) {
  if (!szText || s_table.count == 0) return nullptr;
  const auto it = s_table.index.find(std::string_view(szText));
  return it == s_table.index.end() ? nullptr : rgxlate[it->second].m_szValue;
}

const char* Translate(const char* szText, char* szOut, int cchOut, int /*nLanguage*/) {
  if (!szOut || cchOut <= 0) return szOut;
  const char* szFound = LookupTranslation(szText);
  const char* szSource = szFound ? szFound : (szText ? szText : "");
  // At most cchOut-1 characters: with cchOut 4, "Hello" becomes "Hel". Untranslated text is copied
  // as it is, and a null text gives "".
  const size_t cch = strnlen(szSource, static_cast<size_t>(cchOut) - 1);
  std::memcpy(szOut, szSource, cch);
  szOut[cch] = 0;
  return szOut;
}

void GetLanguageCode(char* szOut, size_t cbOut) {
  if (!szOut || cbOut == 0) return;
  szOut[0] = 0;
  // Needs room for two letters and the NUL; otherwise the output stays empty.
  if (cbOut < 3 || g_nCurLanguage < 0 || g_nCurLanguage >= LANGUAGE_COUNT) return;
  szOut[0] = rgszLangCodes[2 * g_nCurLanguage];
  szOut[1] = rgszLangCodes[2 * g_nCurLanguage + 1];
  szOut[2] = 0;
}

void SetLanguage(int n) {
  // The same language with a table already loaded does nothing; with an empty table it loads
  // again.
  if (n == g_nCurLanguage && s_table.count > 0) return;
  if (n < 0 || n >= LANGUAGE_COUNT) {
    DebugTrace("CTranslator::SetLanguage: invalid language %d\n", n);
    return;
  }
  g_nCurLanguage = n;
  FreeXlate();
  LoadXlate(rgszTranslateSection[n]);
  // Runs only after the new table has been loaded.
  for (CTitleArray& titles : g_titles)
    if (titles.IsValid()) titles.DeleteAll();
}

// ---- Dates and times ----

char GetDateSeparator() {
  const int region = g_nCurRegion;
  const int language = g_nCurLanguage;
  // '.' for region 1 with German or Italian and for regions 2 and 3 with German, French or
  // Italian; '/' otherwise. The current globals decide, not FormatTime's locale argument.
  if (region == 1 && (language == kGerman || language == kItalian)) return '.';
  if ((region == 2 || region == 3) && (language == kGerman || language == kFrench || language == kItalian)) return '.';
  return '/';
}

bool FormatTime(char* szOut, int cchOut, const SYSTEMTIME* pst, int locale) {
  if (!szOut || !pst) return false;
  // -1 stands for the current region and language.
  if (locale == -1) locale = MakeLocale(g_nCurRegion, g_nCurLanguage);
  const char sep = GetDateSeparator();

  char szDate[32];
  // Region 1 English gives month/day/year, Japanese in regions 1 to 3 gives year/month/day, and
  // every other locale gives day/month/year; the trailing space separates the date from the time.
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
    // 12-hour clock: hour 0 gives 12 AM, hour 12 gives 12 PM and hour 14 gives 2 PM. Other locales
    // get a 24-hour clock.
    const int hour12 = pst->wHour % 12 == 0 ? 12 : pst->wHour % 12;
    std::snprintf(szTime, sizeof(szTime), "%d:%02d %s", hour12, pst->wMinute, pst->wHour >= 12 ? "PM" : "AM");
  } else {
    std::snprintf(szTime, sizeof(szTime), "%d:%02d", pst->wHour, pst->wMinute);
  }

  const size_t cchDate = std::strlen(szDate);
  const size_t cchTime = std::strlen(szTime);
  // Nothing is written unless the date, the time and the NUL all fit.
  if (cchOut < 0 || static_cast<size_t>(cchOut) < cchDate + cchTime + 1) return false;
  std::memcpy(szOut, szDate, cchDate);
  std::memcpy(szOut + cchDate, szTime, cchTime + 1);
  return true;
}

// ---- Time zones ----

namespace {

constexpr int Digit(char ch) { return ch - '0'; }

// Minutes west of UTC from a display name "GMT+hh[:mm]..." / "GMT-hh[:mm]...".
constexpr int16_t BiasOf(const char* name) {
  // "GMT-" gives a positive bias: "GMT-05EDT" gives 300 and "GMT+05:30" gives -330. Only a ':' at
  // index 6 adds minutes, and the letters after the digits are ignored.
  const int sign = name[3] == '-' ? 1 : -1;
  int minutes = (Digit(name[4]) * 10 + Digit(name[5])) * 60;
  if (name[6] == ':') minutes += Digit(name[7]) * 10 + Digit(name[8]);
  return static_cast<int16_t>(sign * minutes);
}

// Each bias is computed from the name at compile time; DaylightZone adds the daylight flag, a -60
// shift and the two names with their TZDATE rules.
constexpr TZINFO Zone(const char* name) {
  return TZINFO{name, 0, BiasOf(name), 0, 0, "", "", {0, 0, 0, 0}, {0, 0, 0, 0}};
}

constexpr TZINFO DaylightZone(const char* name, const char* stdname, TZDATE stddate, const char* dltname,
                              TZDATE dltdate) {
  return TZINFO{name, 1, BiasOf(name), 0, -60, stdname, dltname, stddate, dltdate};
}

}  // namespace

// Ordered by bias from GMT-12 to GMT+14; three zones carry daylight rules.
const TZINFO g_timezoneinfo[TIMEZONE_COUNT] = {
    Zone("GMT-12"), Zone("GMT-11"), Zone("GMT-10"), Zone("GMT-09YDT"), Zone("GMT-09PDT"), Zone("GMT-07MST"),
    Zone("GMT-07MDT"), Zone("GMT-06CAST"), Zone("GMT-06CDT"), Zone("GMT-06MDT"), Zone("GMT-06CCST"),
    DaylightZone("GMT-05EDT", "EST", {10, 5, 0, 2}, "EDT", {4, 1, 0, 2}), Zone("GMT-05EST"), Zone("GMT-05SPST"),
    Zone("GMT-04ADT"), Zone("GMT-04SWST"), Zone("GMT-04PSDT"), Zone("GMT-03:30"), Zone("GMT-03ESDT"),
    Zone("GMT-03SEST"), Zone("GMT-03GDT"), Zone("GMT-02"), Zone("GMT-01ADT"), Zone("GMT-01WAT"), Zone("GMT+00GST"),
    DaylightZone("GMT+00BST", "GMT", {10, 5, 0, 2}, "BST", {3, 5, 0, 1}), Zone("GMT+01WEDT"), Zone("GMT+01CEDT"),
    Zone("GMT+01RDT"), Zone("GMT+01SCDT"), Zone("GMT+01WDST"), Zone("GMT+02GTDT"), Zone("GMT+02EEDT"),
    Zone("GMT+02EDT"), Zone("GMT+02SAST"), Zone("GMT+02FLDT"), Zone("GMT+02JST"), Zone("GMT+03ADT"),
    Zone("GMT+03AST"), Zone("GMT+03RDT"), Zone("GMT+03EAST"), Zone("GMT+03:30"), Zone("GMT+04AST"),
    Zone("GMT+04CDT"), Zone("GMT+04:30"), Zone("GMT+05EDT"), Zone("GMT+05WAST"), Zone("GMT+05:30"),
    Zone("GMT+05:45"), Zone("GMT+06NCDT"), Zone("GMT+06CAST"), Zone("GMT+06SRST"), Zone("GMT+06:30"),
    Zone("GMT+07SAST"), Zone("GMT+07NADT"), Zone("GMT+08CST"), Zone("GMT+08NEDT"), Zone("GMT+08MPST"),
    Zone("GMT+08AWST"), Zone("GMT+08TST"), Zone("GMT+09TST"), Zone("GMT+09KST"), Zone("GMT+09YDT"),
    Zone("GMT+09:30ACDT"), Zone("GMT+09:30ACST"), Zone("GMT+10AEST"),
    DaylightZone("GMT+10AEDT", "AEST", {3, 5, 0, 2}, "AEDT", {10, 5, 0, 2}), Zone("GMT+10WPST"), Zone("GMT+10TDT"),
    Zone("GMT+10VDT"), Zone("GMT+11"), Zone("GMT+12NZDT"), Zone("GMT+12FST"), Zone("GMT+13"), Zone("GMT+14"),
};
