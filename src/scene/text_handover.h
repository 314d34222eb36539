// What the Text node and the key material read from the host while the scene draws.
//
// The on-screen keyboard (host) draws its key nodes itself: before each one it points
// g_szText at the key's label (or at the edited text, with g_nTextChar at the cursor) and sets
// g_bActiveKey for the selected key. The next Text node drawn takes g_szText over and clears it;
// the key material colours the key by g_bActiveKey.
//
// The language tables live in the host; a Text node translates through g_localeHooks.translate (script/date_node.h) and
// rebuilds its mesh when g_nLanguageSerial differs from the value it was built with.
#pragma once

#include <cstdint>

// The text the next Text node draws instead of its own, or null. That node clears it.
extern const char* g_szText;
// The cursor position in g_szText, -1 for none. Every text laid out while it is 0 or more and
// not past the text's end gets the blinking cursor there.
extern int g_nTextChar;
// The cursor position of the last hand-over a Text node took (-1 at start): a Text node given
// the same text with the cursor moved lays it out again.
extern int g_nTextCharLast;
// The key now being drawn is the keyboard's selected key.
extern bool g_bActiveKey;

// Changes whenever the current language or its loaded table changes (a language switch, a
// reload, the table freed at shut-down). Starts at 0.
extern uint32_t g_nLanguageSerial;
