// Script class "Translator": the language tables for scripts. SetLanguage switches the language
// (the only way it ever changes); the other methods translate texts, name the language and
// format the way the current region and language want.
#pragma once

#include "script/native.h"
#include "script/node_base.h"

class CStrObject;

class CTranslator : public CCorvaneNode {
 public:
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCTranslator; }

  void SetLanguage(int nLanguage);
  CStrObject* Translate(const char* szText);  // the translation, or the text itself
  CStrObject* GetLanguageCode();
  CStrObject* GetDateSeparator();
  CStrObject* FormatNumber(int nNumber);  // "%d", no grouping
  int GetTimeZoneCount();                 // 75
  CStrObject* GetTimeZoneText(int nZone);  // translated display name; "" outside 0..74
  CStrObject* TranslateStripColon(const char* szText);  // one trailing ":" removed

  static CObject* CreateNode();
  static CNodeClass classCTranslator;
  static const FND c_rgfnd[];
};
