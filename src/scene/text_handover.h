// What the Text node and the key material read from the host while the scene draws.
//
// The on-screen keyboard (host) draws its key nodes itself: before each one it points
// g_szText at the key's label (or at the edited text, with g_nTextChar at the cursor) and sets
// g_bActiveKey for the selected key. The next Text node drawn takes g_szText over and clears it;
// the key material colours the key by g_bActiveKey.
//
// The language tables live in the host; a Text node translates through g_pfnTranslate and
// rebuilds its mesh when g_nLanguageSerial differs from the value it was built with.
#pragma once

#include <cstdint>

// The text the next Text node draws instead of its own, or null. That node clears it.
extern const char* g_szText;
// The cursor position in g_szText, -1 for none.
extern int g_nTextChar;
// The key now being drawn is the keyboard's selected key.
extern bool g_bActiveKey;

// Copies the translation of szText in the current language (or szText itself when the table
// has none) into szOut, cut to cchOut - 1 characters and terminated; returns szOut. Installed
// by the language tables; null until then (texts stay untranslated).
extern const char* (*g_pfnTranslate)(const char* szText, char* szOut, int cchOut, int nLanguage);
// Changes whenever the current language or its loaded table changes (a language switch, a
// reload, the table freed at shut-down). Starts at 0.
extern uint32_t g_nLanguageSerial;
