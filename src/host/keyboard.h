// Script class "Keyboard": the on-screen keyboard for entering names and passcodes with the
// controller. The scene gives it a frame node, a Text node for the edited line, a control node
// and one node per key; the keyboard keeps the key layouts, the selection, the edited text (at
// most 31 characters) with its cursor, and the shift, caps-lock and layout modes.
//
// It draws its key nodes itself: before each key it points g_szText at the key's label and sets
// g_bActiveKey for the selected one; before the text node it hands over the edited text and the
// cursor in g_szText and g_nTextChar (scene/text_handover.h). "OnDone" tells the scripts that
// the text was confirmed (the string property then holds it without its outer spaces),
// "OnError" that an action was refused.
//
// Outside Japanese the keyboard has 5 rows of 11 cells and 45 key nodes (a wide key covers
// neighbouring cells: backspace, space, cursor left and right); in Japanese (language 1) it has
// 9 rows and 99 key nodes, one per cell.
#pragma once

#include "script/native.h"
#include "script/node_base.h"

#include <cstdint>

// Key codes of the layouts: 1 to 14 are control keys, every other code is a character (a
// Unicode code point; the edited text keeps its low byte).
enum KeyboardKeyCode : uint16_t {
  KEY_SHIFT = 1,
  KEY_CAPS = 2,
  KEY_ALPHABET = 3,
  KEY_SYMBOLS = 4,
  KEY_ACCENTS = 5,
  KEY_LEFT = 6,
  KEY_RIGHT = 7,
  KEY_BACKSPACE = 8,
  KEY_DONE = 9,
  KEY_SPACE = 10,
  KEY_HIRAGANA = 11,
  KEY_KATAKANA = 12,
  KEY_ENGLISH = 13,
  KEY_NONE = 14,  // no key: skipped by navigation, not drawn, inserts nothing
};

constexpr int KEYBOARD_COLUMNS = 11;
constexpr int KEYBOARD_ROWS = 5;
constexpr int KEYBOARD_ROWS_JAPANESE = 9;
constexpr int KEYBOARD_KEYS = 45;
constexpr int KEYBOARD_KEYS_JAPANESE = 99;
constexpr int KEYBOARD_MAX_TEXT = 31;

using KeyboardLayout = uint16_t[KEYBOARD_ROWS][KEYBOARD_COLUMNS];
using KeyboardLayoutJapanese = uint16_t[KEYBOARD_ROWS_JAPANESE][KEYBOARD_COLUMNS];

extern const KeyboardLayout rgkeyAlpha;   // mode 0
extern const KeyboardLayout rgkeySymbol;  // mode 1
extern const KeyboardLayout rgkeyAccent;  // mode 2
extern const KeyboardLayoutJapanese HiraganaSet;  // jmode 0
extern const KeyboardLayoutJapanese KatakanaSet;  // jmode 1
extern const KeyboardLayoutJapanese EnglishSet;   // jmode 2

// The label drawn on a key: the control key's name, or the character (its low byte), upper
// case when `upper`. szBuffer (2 bytes) holds a character's label.
const char* KeyboardKeyLabel(uint16_t code, bool upper, char szBuffer[2]);

class CKeyboard : public CCorvaneNode {
 public:
  CKeyboard();
  ~CKeyboard() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCKeyboard; }
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // A write of "string" resets the edit even with the text the property holds already (after a
  // cancelled edit the property still holds the preset, while the edited text does not).
  bool SeesUnchangedText(const PRD* pprd) override;
  // The node's own behaviour, then the control node's.
  void Advance(float nSeconds) override;
  // The frame, the text node with the edited text, then the keys of the current layout.
  void Render() override;

  void selectKey(int row, int column);
  void selectUp();
  void selectDown();
  void selectLeft();
  void selectRight();
  void activate();
  void Backspace();
  void Delete();
  void CursorLeft();
  void CursorRight();
  void Shift();
  void CycleMode();
  void Insert(const char* szText);

  // The layout in use: the Japanese set of m_jmode in Japanese, else the set of m_mode.
  bool IsJapanese() const;
  int Rows() const;
  uint16_t KeyAt(int row, int column) const;
  // The edited text (terminated).
  const char* Text();

  static CObject* CreateNode();
  static CNodeClass classCKeyboard;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  CNodeArray m_keys;
  CObject* m_frame = nullptr;
  CObject* m_text = nullptr;
  CObject* m_control = nullptr;
  char* m_string = nullptr;  // the confirmed text
  bool m_shift = false;
  bool m_caps = false;
  int32_t m_mode = 0;   // 0 alphabet, 1 symbols, 2 accents
  int32_t m_jmode = 0;  // 0 hiragana, 1 katakana, 2 English (in Japanese)
  char m_rgch[KEYBOARD_MAX_TEXT + 1] = {};
  int32_t m_nLength = 0;
  int32_t m_nCursor = -1;  // -1: not edited since the text was set
  int32_t m_nRow = 0;
  int32_t m_nColumn = 0;

 private:
  void ClampSelection();
  void ClearIfUnedited();
  void Error();
  void InsertAt(const char* pch, int cch);
  char CharacterOf(uint16_t code) const;
  char m_szLabel[2] = {};
};
