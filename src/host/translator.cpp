/*
 * Exposes the locale layer to scripts as the "Translator" node class: the function table routes
 * each script call to a method that forwards to the global locale functions and wraps the result
 * in a new CStrObject. Failed lookups fall back to the untranslated text, so a missing entry shows
 * the original wording.
 */
#include "host/translator.h"

#include "host/locale.h"
#include "script/string_object.h"

#include <cstdio>
#include <cstring>
#include <string>

CNodeClass CTranslator::classCTranslator("Translator", sizeof(CTranslator), &CTranslator::CreateNode,
                                         &CCorvaneNode::classCCorvaneNode, nullptr);

// Each entry binds a method to its script name and call signature; FND_END closes the table.
const FND CTranslator::c_rgfnd[] = {
    FND_ENTRY(CTranslator, SetLanguage, sig_void_int, "SetLanguage"),
    FND_ENTRY(CTranslator, Translate, sig_str_sz, "Translate"),
    FND_ENTRY(CTranslator, GetLanguageCode, sig_str, "GetLanguageCode"),
    FND_ENTRY(CTranslator, GetDateSeparator, sig_str, "GetDateSeparator"),
    FND_ENTRY(CTranslator, FormatNumber, sig_str_int, "FormatNumber"),
    FND_ENTRY(CTranslator, GetTimeZoneCount, sig_int, "GetTimeZoneCount"),
    FND_ENTRY(CTranslator, GetTimeZoneText, sig_str_int, "GetTimeZoneText"),
    FND_ENTRY(CTranslator, TranslateStripColon, sig_str_sz, "TranslateStripColon"),
    FND_END,
};

CObject* CTranslator::CreateNode() { return new CTranslator; }

void CTranslator::SetLanguage(int nLanguage) { ::SetLanguage(nLanguage); }

CStrObject* CTranslator::Translate(const char* szText) {
  const char* szFound = LookupTranslation(szText);
  return new CStrObject(szFound ? szFound : szText);
}

CStrObject* CTranslator::GetLanguageCode() {
  char sz[3];
  ::GetLanguageCode(sz, sizeof(sz));
  return new CStrObject(sz);
}

CStrObject* CTranslator::GetDateSeparator() {
  // One character plus the terminator, so the separator becomes a one-letter string.
  const char sz[2] = {::GetDateSeparator(), 0};
  return new CStrObject(sz);
}

CStrObject* CTranslator::FormatNumber(int nNumber) {
  // Sixteen bytes hold any 32-bit int: "-2147483648" is 11 characters plus the terminator.
  char sz[16];
  std::snprintf(sz, sizeof(sz), "%d", nNumber);
  return new CStrObject(sz);
}

int CTranslator::GetTimeZoneCount() { return TIMEZONE_COUNT; }

CStrObject* CTranslator::GetTimeZoneText(int nZone) {
  // An out-of-range zone gives an empty string instead of indexing g_timezoneinfo.
  if (nZone < 0 || nZone >= TIMEZONE_COUNT) return new CStrObject("");
  return Translate(g_timezoneinfo[nZone].dispname);
}

CStrObject* CTranslator::TranslateStripColon(const char* szText) {
  const char* szFound = LookupTranslation(szText);
  // A null text becomes empty, and only one colon goes, so an untranslated "A::" becomes "A:".
  std::string text = szFound ? szFound : (szText ? szText : "");
  if (!text.empty() && text.back() == ':') text.pop_back();
  return new CStrObject(text.c_str());
}
