// The on-screen keyboard: its layouts, moving the selection, pressing keys, editing the text, and
// what it hands to the Text node and the key material while it draws.
#include "host/keyboard.h"

#include "base/debug.h"
#include "host/locale.h"
#include "scene/text_handover.h"
#include "script/group.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a node saw of the hand-over when it was drawn. It takes g_szText over as a Text node does.
struct Drawn {
  std::string name;
  std::string text;  // "(none)" when g_szText was null
  // Holds g_nTextChar as it was at draw time; the tests expect the cursor index for the text node
  // and -1 for the frame and every key.
  int textChar;
  bool active;
  // Lets EXPECT_EQ compare whole Drawn records; all four fields must match.
  bool operator==(const Drawn& o) const {
    return name == o.name && text == o.text && textChar == o.textChar && active == o.active;
  }
};
// Collects one entry per probe in the order the keyboard draws them; it is cleared in TearDown and
// before each render whose entries are counted.
std::vector<Drawn> g_drawn;

// A node that records the hand-over instead of drawing, so the tests can read what the keyboard
// passed to the frame, the text node and each key.
class CKeyProbe : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCKeyProbe; }
  // m_name belongs to the node and is released with delete[].
  ~CKeyProbe() override { delete[] m_name; }
  // Clearing g_szText after reading it takes the text over, so a node drawn later without a fresh
  // hand-over records "(none)".
  void Render() override {
    g_drawn.push_back(Drawn{m_name ? m_name : "", g_szText ? g_szText : "(none)", g_nTextChar, g_bActiveKey});
    g_szText = nullptr;
  }
  static CObject* CreateNode() { return new CKeyProbe; }
  static CNodeClass classCKeyProbe;
  static const PRD m_rgprd[];
  char* m_name = nullptr;
};
// The header chains to CCorvaneNode's map and adds "name" as a string property, so `name "k0"` in
// a script fills m_name.
const PRD CKeyProbe::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "KeyProbe"),
    PRD_ENTRY(CKeyProbe, m_name, pt_string, "name"),
    PRD_END,
};
// Ties the script name "KeyProbe" to CreateNode and to CCorvaneNode as the parent class, so
// scripts can build these nodes.
CNodeClass CKeyProbe::classCKeyProbe("KeyProbe", sizeof(CKeyProbe), &CKeyProbe::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CKeyProbe::m_rgprd);
// Registered when the test program starts, like the classes the engine registers.
[[maybe_unused]] const bool kKeyProbeRegistered = (CKeyProbe::classCKeyProbe.Register(), true);

// Builds n probe nodes named by index; for n = 2 it gives two lines, named "k0" and "k1". The
// drawing tests rely on key i being named "k" plus i.
std::string KeyNodes(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "KeyProbe { name \"k" + std::to_string(i) + "\" }\n";
  return keys;
}

class Keyboard : public ::testing::Test {
 protected:
  // g_nCurLanguage is global and several tests set it to Japanese, so it is reset here to keep it
  // from reaching the next test.
  void TearDown() override {
    g_nCurLanguage = 0;
    g_drawn.clear();
  }

  // Defines a Keyboard named K with a frame, a text node and nKeys key probes; its done and error
  // handlers log, so the tests can follow events through Events. extra adds script functions the
  // test calls by name.
  void Make(int nKeys = KEYBOARD_KEYS, const std::string& extra = "") {
    m_run.reset(new ScriptRun(
        "DEF K Keyboard {\n"
        "  frame KeyProbe { name \"frame\" }\n"
        "  text KeyProbe { name \"text\" }\n"
        "  keys [\n" +
        KeyNodes(nKeys) +
        "  ]\n"
        "  function OnDone() { log(\"> done '\" + string + \"'\"); }\n"
        "  function OnError() { log(\"> error\"); }\n"
        "}\n" + extra));
    ASSERT_TRUE(m_run->ok()) << m_run->Output();
    // K is the first node the script defines, so it is taken as child 0 of the root group.
    k = static_cast<CKeyboard*>(static_cast<CGroup*>(m_run->root())->m_children.GetNode(0));
    ASSERT_NE(k, nullptr);
  }

  // Writes the "string" property as a script would, by name and length. The tests show that this
  // resets the edit: the text becomes the preset and the cursor becomes -1.
  void Preset(const char* sz) {
    char* p = const_cast<char*>(sz);
    k->SetProperty(k->FindProp("string", 6), &p, static_cast<int>(std::strlen(sz)));
  }
  // Selects the cell and presses it.
  void Press(int row, int column) {
    k->selectKey(row, column);
    k->activate();
  }
  // Returns the log lines since the last call and clears them, so each check sees only what
  // happened since the one before.
  std::vector<std::string> Events() {
    std::vector<std::string> logs = m_run->Logs();
    m_run->Clear();
    return logs;
  }

  std::unique_ptr<ScriptRun> m_run;
  CKeyboard* k = nullptr;
};

TEST_F(Keyboard, APresetTextIsReplacedByTypingOrKeptByMovingTheCursorFirst) {
  Make();
  Preset("Bob");
  // -1 marks an untouched preset; the first key typed replaces it, as "a" replacing "Bob" shows.
  EXPECT_EQ(k->m_nCursor, -1);
  Press(1, 1);  // a
  EXPECT_STREQ(k->Text(), "a");

  Preset("Cat");
  // From the -1 state CursorRight puts the cursor after the last character (3 for "Cat") and
  // CursorLeft before the first, as "cDan" shows.
  k->CursorRight();
  EXPECT_EQ(k->m_nCursor, 3);
  Press(1, 2);  // b
  EXPECT_STREQ(k->Text(), "Catb");

  Preset("Dan");
  k->CursorLeft();
  Press(1, 3);  // c
  EXPECT_STREQ(k->Text(), "cDan");

  // A 40-character preset is cut to KEYBOARD_MAX_TEXT characters and logs no error.
  Preset(std::string(40, 'x').c_str());
  EXPECT_EQ(k->m_nLength, KEYBOARD_MAX_TEXT) << "the first 31 characters";
  EXPECT_TRUE(Events().empty());
}

TEST_F(Keyboard, TheThirtySecondCharacterIsRefusedAndTheThirtySecondSpaceIgnored) {
  Make();
  // Row 2, column 1 is "k"; this fills the text to its limit of 31.
  for (int i = 0; i < KEYBOARD_MAX_TEXT; ++i) Press(2, 1);  // k
  EXPECT_EQ(k->m_nLength, 31);
  EXPECT_TRUE(Events().empty());
  // At the limit a character key logs an error, a space is ignored without one, and Insert logs an
  // error too.
  Press(2, 1);
  EXPECT_EQ(Events(), std::vector<std::string>{"error"});
  Press(4, 3);  // space
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(k->m_nLength, 31);
  k->Insert("z");
  EXPECT_EQ(Events(), std::vector<std::string>{"error"});
}

TEST_F(Keyboard, ShiftCountsForOneCharacterAndCapsLockUntilReleased) {
  Make();
  // Shift holds for one character only, giving "A" then "a". Caps lock gives "B" until it is
  // released, and shift pressed under caps gives one lower-case "b".
  Press(1, 0);  // shift
  Press(1, 1);  // A
  Press(1, 1);  // a
  Press(2, 0);  // caps lock
  Press(1, 2);  // B
  Press(1, 2);  // B
  Press(1, 0);  // shift with caps: lower case
  Press(1, 2);  // b
  Press(2, 0);  // caps off
  // Mode 2 is the accents layout, as pressing ACCENTS shows in the symbols test.
  k->m_mode = 2;
  Press(1, 0);
  Press(1, 1);  // à shifted is À
  EXPECT_STREQ(k->Text(), "AaBBb\xC0");
  // Shift() sets the flag, and Insert clears it even though no key was pressed.
  k->Shift();
  k->Insert("xy");
  EXPECT_FALSE(k->m_shift) << "an insert ends shift too";
}

TEST_F(Keyboard, DoneStoresTheTextWithoutOuterSpacesOrRefusesBlanks) {
  Make();
  // Text of spaces only is refused at done: an error is logged and m_string stays null.
  k->Insert("   ");
  Press(0, 0);
  EXPECT_EQ(Events(), std::vector<std::string>{"error"});
  EXPECT_EQ(k->m_string, nullptr);

  k->selectKey(0, 0);
  k->Backspace();
  k->Backspace();
  k->Backspace();
  // Done trims outer spaces ("  ab c " is stored as "ab c") and keeps the inner one. The edit text
  // stays untrimmed, so pressing done again gives the same result.
  k->Insert("  ab c ");
  Press(0, 0);
  EXPECT_EQ(Events(), std::vector<std::string>{"done 'ab c'"});
  EXPECT_STREQ(k->Text(), "  ab c ") << "editing may go on with the text as it was";
  Press(0, 0);
  EXPECT_EQ(Events(), std::vector<std::string>{"done 'ab c'"});
}

TEST_F(Keyboard, TheSymbolsLayoutRefusesShiftAndCapsLock) {
  Make();
  // Row 4, column 0 is SYMBOLS, which sets mode 1. In that mode the shift and caps cells (1,0 and
  // 2,0) and Shift() each log an error and set no flag.
  Press(4, 0);  // SYMBOLS
  EXPECT_EQ(k->m_mode, 1);
  Press(1, 0);
  Press(2, 0);
  k->Shift();
  EXPECT_EQ(Events(), (std::vector<std::string>{"error", "error", "error"}));
  EXPECT_FALSE(k->m_shift);
  EXPECT_FALSE(k->m_caps);
  Press(1, 5);  // the euro sign keeps the low byte of U+20AC
  Press(1, 4);  // pound
  // In the symbols layout row 4, column 0 is ALPHABET (mode 0); in the alphabet layout row 3,
  // column 0 is ACCENTS (mode 2), whose cell 3,4 is sharp s.
  Press(4, 0);  // ALPHABET
  EXPECT_EQ(k->m_mode, 0);
  Press(3, 0);  // ACCENTS
  EXPECT_EQ(k->m_mode, 2);
  Press(3, 4);  // sharp s
  EXPECT_STREQ(k->Text(), "\xAC\xA3\xDF");
}

TEST_F(Keyboard, EditingAtTheEndsOfTheTextIsRefused) {
  Make();
  // On an empty text each of them is refused.
  k->Backspace();
  // Each of the four edits logs one error on empty text, and the text stays empty.
  k->Delete();
  k->CursorLeft();
  k->CursorRight();
  EXPECT_EQ(Events(), (std::vector<std::string>{"error", "error", "error", "error"}));
  EXPECT_STREQ(k->Text(), "");
  k->Insert("abcd");
  k->CursorLeft();
  k->CursorLeft();
  // After two left moves from the end of "abcd" the cursor is 2; Delete removes the character at
  // the cursor and leaves the cursor at 2, while Backspace removes the one before it and moves the
  // cursor to 1.
  k->Delete();  // removes "c"
  EXPECT_STREQ(k->Text(), "abd");
  EXPECT_EQ(k->m_nCursor, 2);
  k->Backspace();
  EXPECT_STREQ(k->Text(), "ad");
  EXPECT_EQ(k->m_nCursor, 1);
  // Cells 4,7 and 4,10 are the LEFT and RIGHT keys, so the cursor returns to 1; the backspace key
  // at 3,9 then removes "a".
  Press(4, 7);  // cursor left key
  Press(4, 10);  // cursor right key
  Press(3, 9);  // backspace key
  EXPECT_STREQ(k->Text(), "d");
  EXPECT_TRUE(Events().empty());
  // CycleMode moves m_mode from 0 to 1 and sets m_jmode to the same value.
  k->CycleMode();
  EXPECT_EQ(k->m_mode, 1);
  EXPECT_EQ(k->m_jmode, 1);
}

TEST_F(Keyboard, SelectionMovesOverWideKeysAndWraps) {
  Make();
  enum Op { Up, Down, Left, Right };
  // Wide keys span cells: row 3, columns 7 to 10 is BKSP; row 4 has SPACE over 1 to 6, LEFT over 7
  // to 8 and RIGHT over 9 to 10. The cases show that Right lands on the first cell of the next
  // key, Left on the last cell of the previous key, and both wrap at the row ends; Up and Down
  // wrap between rows 0 and 4.
  struct Case {
    int row, column;
    Op op;
    int toRow, toColumn;
  } cases[] = {
      {0, 0, Left, 0, 10},  {0, 10, Right, 0, 0}, {0, 5, Left, 0, 4},   {2, 5, Right, 2, 6},
      {3, 9, Left, 3, 6},   {3, 7, Left, 3, 6},   {3, 6, Right, 3, 7},  {3, 8, Right, 3, 0},
      {4, 3, Left, 4, 0},   {4, 8, Left, 4, 6},   {4, 10, Left, 4, 8},  {4, 0, Right, 4, 1},
      {4, 2, Right, 4, 7},  {4, 7, Right, 4, 9},  {4, 9, Right, 4, 0},  {0, 4, Up, 4, 4},
      {4, 4, Down, 0, 4},   {2, 1, Down, 3, 1},
  };
  for (const Case& c : cases) {
    k->selectKey(c.row, c.column);
    switch (c.op) {
      case Up: k->selectUp(); break;
      case Down: k->selectDown(); break;
      case Left: k->selectLeft(); break;
      case Right: k->selectRight(); break;
    }
    // Row and column are folded into one number so a failure shows both; for example 3,6 becomes
    // 306.
    EXPECT_EQ(k->m_nRow * 100 + k->m_nColumn, c.toRow * 100 + c.toColumn)
        << "from " << c.row << "," << c.column << " op " << c.op;
  }
  k->selectKey(5, 11);
  EXPECT_EQ(k->m_nRow * 100 + k->m_nColumn, 0) << "outside the layout selects the first key";
}

TEST_F(Keyboard, JapaneseNavigationSkipsCellsWithoutAKey) {
  g_nCurLanguage = LANGUAGE_JAPANESE;
  // The Japanese layouts have nine rows of eleven cells, and the keyboard expects 99 key nodes.
  Make(KEYBOARD_KEYS_JAPANESE);
  struct Case {
    int row, column;
    bool right;  // else down
    int toRow, toColumn;
  } cases[] = {
      {0, 7, true, 0, 10},   // past the two empty cells of the first row
      {0, 10, true, 0, 0},   // wraps
      {6, 1, false, 8, 1},   // past the empty cell of row 7
      {8, 10, false, 0, 10},  // wraps from the last row
      {6, 10, false, 8, 10},  // row 7 has no key in the last column
  };
  for (const Case& c : cases) {
    k->selectKey(c.row, c.column);
    if (c.right) {
      k->selectRight();
    } else {
      k->selectDown();
    }
    EXPECT_EQ(k->m_nRow * 100 + k->m_nColumn, c.toRow * 100 + c.toColumn) << c.row << "," << c.column;
  }
  // Row 8 is kept because the layout has nine rows; in the five-row layout it would fall back to
  // the first key.
  k->selectKey(8, 5);
  EXPECT_EQ(k->m_nRow, 8) << "nine rows in Japanese";

  // A kana key inserts the low byte of its code point; an empty cell inserts nothing.
  Press(0, 0);  // あ U+3042
  Press(0, 8);  // no key
  // KATAKANA is cell 1,10 and ENGLISH is cell 2,10, in the control column of the Japanese layouts.
  Press(1, 10);  // KATAKANA
  Press(0, 8);  // ヴ U+30F4
  Press(2, 10);  // ENGLISH
  Press(0, 0);  // A
  // The literal is split so that "A" is not read as a third digit of the hex escape "\xF4".
  EXPECT_STREQ(k->Text(), "\x42\xF4" "A");
  EXPECT_TRUE(Events().empty());
}

TEST_F(Keyboard, TheSelectionStaysInsideTheLayoutWhenTheLanguageChanges) {
  g_nCurLanguage = LANGUAGE_JAPANESE;
  Make();
  // Row 8 is chosen under Japanese. After the switch, activate brings the row back to 4, the last
  // row of the five-row layout, and keeps column 3, which is part of SPACE.
  k->selectKey(8, 3);
  g_nCurLanguage = 0;
  k->activate();  // row 4, column 3: space
  EXPECT_EQ(k->m_nRow, 4);
  EXPECT_STREQ(k->Text(), " ");
  // Row 8 does not exist in this layout, so selectKey falls back to 0,0.
  k->selectKey(8, 3);  // not a row of this layout: the first key
  EXPECT_EQ(k->m_nRow, 0);
  g_nCurLanguage = LANGUAGE_JAPANESE;
  k->selectKey(7, 9);
  g_nCurLanguage = 0;
  // Starting from 7,9, the selection ends at 3,9 (309): one row above the last row of the five-row
  // layout, with the column kept even inside the wide backspace key.
  k->selectUp();
  EXPECT_EQ(k->m_nRow * 100 + k->m_nColumn, 309);
  k->Render();  // 45 keys: drawn without reading past the layout
  // Two entries are the frame and the text node; the rest are the 45 keys.
  EXPECT_EQ(g_drawn.size(), 2u + KEYBOARD_KEYS);
}

TEST_F(Keyboard, DrawingHandsTheTextAndEachKeysLabelToTheNodes) {
  Make();
  k->Insert("hi");
  k->CursorLeft();
  // 4,5 lies inside SPACE, which spans columns 1 to 6. Counting wide keys once gives 11 keys in
  // each of rows 0 to 2 (indices 0 to 32), 8 in row 3 (33 to 40) and SYMBOLS at 41, so SPACE is
  // key 42.
  k->selectKey(4, 5);  // inside the wide space key
  // With shift set, letter labels are drawn in upper case although the layout holds lower-case
  // letters.
  k->m_shift = true;
  g_drawn.clear();
  k->Render();
  ASSERT_EQ(g_drawn.size(), 2u + KEYBOARD_KEYS);
  // The frame receives no text. The text node receives "hi" with the cursor at 1, after CursorLeft
  // from 2. After drawing the globals are back at -1 and null.
  EXPECT_EQ(g_drawn[0], (Drawn{"frame", "(none)", -1, false}));
  EXPECT_EQ(g_drawn[1], (Drawn{"text", "hi", 1, false}));
  EXPECT_EQ(g_nTextChar, -1);
  EXPECT_EQ(g_szText, nullptr);
  std::vector<std::string> labels;
  int active = -1;
  for (size_t i = 2; i < g_drawn.size(); ++i) {
    EXPECT_EQ(g_drawn[i].name, "k" + std::to_string(i - 2));
    EXPECT_EQ(g_drawn[i].textChar, -1);
    labels.push_back(g_drawn[i].text);
    if (g_drawn[i].active) active = static_cast<int>(i - 2);
  }
  const std::vector<std::string> expected = {
      "DONE",    "1",     "2", "3", "4", "5", "6", "7", "8", "9", "0",          //
      "SHIFT",   "A",     "B", "C", "D", "E", "F", "G", "H", "I", "J",          //
      "CAPS LOCK", "K",   "L", "M", "N", "O", "P", "Q", "R", "S", "T",          //
      "ACCENTS", "U",     "V", "W", "X", "Y", "Z", "BACKSPACE",                 //
      "SYMBOLS", "SPACE", "<", ">",
  };
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(active, 42) << "the space key";
}

// The empty cells are columns 8 and 9 of row 0 and columns 1, 3 and 10 of row 7, so 94 keys are
// drawn.
TEST_F(Keyboard, JapaneseDrawsEveryCellButTheEmptyOnes) {
  g_nCurLanguage = LANGUAGE_JAPANESE;
  Make(KEYBOARD_KEYS_JAPANESE);
  k->selectKey(8, 10);
  k->Render();
  ASSERT_EQ(g_drawn.size(), 2u + 99 - 5) << "five cells have no key";
  EXPECT_EQ(g_drawn[2].text, "\x42");  // あ
  // Key nodes follow cell indices, so the two skipped cells leave k8 and k9 undrawn and cell 10 is
  // the ninth key drawn.
  EXPECT_EQ(g_drawn[2 + 8].text, "HIRAGANA") << "cells 8 and 9 of the first row are skipped";
  EXPECT_EQ(g_drawn[2 + 8].name, "k10");
  // DONE sits at 8,10, the selected cell, so it is the last one drawn and marked active.
  EXPECT_EQ(g_drawn.back().text, "DONE");
  EXPECT_TRUE(g_drawn.back().active);
}

TEST_F(Keyboard, AWrongNumberOfKeyNodesDrawsNoKeysAndSaysSoEveryFrame) {
  // With 44 key nodes only the frame and the text node are drawn, and the message is printed again
  // on each frame.
  Make(44);
  for (int frame = 0; frame < 2; ++frame) {
    m_run->Clear();
    g_drawn.clear();
    k->Render();
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[1].name, "text");
    EXPECT_EQ(m_run->Output(), "[Keyboard] Keyboard does not have 45 keys!\n");
  }
  g_nCurLanguage = LANGUAGE_JAPANESE;
  m_run->Clear();
  k->Render();
  // Under Japanese the required count is 99, and the message names that layout.
  EXPECT_EQ(m_run->Output(), "[Keyboard] Japanese keyboard does not have 99 keys!\n");
}

TEST_F(Keyboard, ScriptsDriveItThroughItsMethodsAndProperties) {
  // Cell 1,8 is "h" and the cell to its right is "i"; with "!" inserted, done gives "hi!".
  Make(KEYBOARD_KEYS,
       "function type() { K.selectKey(1, 8); K.activate(); K.selectRight(); K.activate(); K.Insert(\"!\"); "
       "K.selectKey(0, 0); K.activate(); }\n");
  m_run->Call("type");
  EXPECT_EQ(Events(), std::vector<std::string>{"done 'hi!'"});
}

// A script presets the name, the user types on and cancels, and the script presets the same name
// again for the next edit: the edit starts from the preset, not from the cancelled text.
TEST_F(Keyboard, WritingTheStringResetsTheEditEvenWithTheTextItHolds) {
  Make(KEYBOARD_KEYS, "function open() { K.string = \"Al\"; }\n"
                      "function typeOn() { K.CursorRight(); K.Insert(\"ice\"); }\n"
                      "function done() { K.selectKey(0, 0); K.activate(); }\n");
  m_run->Call("open");
  m_run->Call("typeOn");
  EXPECT_STREQ(k->Text(), "Alice");
  m_run->Call("open");  // cancelled: the same preset again
  EXPECT_STREQ(k->Text(), "Al");
  EXPECT_EQ(k->m_nCursor, -1);
  m_run->Call("done");
  EXPECT_EQ(Events(), std::vector<std::string>{"done 'Al'"});

  // After a confirmed edit the property holds the confirmed text; writing it resets the edit too.
  m_run->Call("typeOn");
  m_run->Call("done");
  EXPECT_EQ(Events(), std::vector<std::string>{"done 'Alice'"});
  m_run->Call("typeOn");
  EXPECT_STREQ(k->Text(), "Aliceice");
  // A Preset equal to the confirmed text still resets the edit to that text with the cursor at -1.
  Preset("Alice");
  EXPECT_STREQ(k->Text(), "Alice");
  EXPECT_EQ(k->m_nCursor, -1);
}

// Every cell of every layout, written out as the keyboard's documentation draws them: control keys
// by name, characters as themselves (each one code point).
std::vector<uint16_t> Cells(const std::string& rows) {
  // Control keys are written by name in the layout strings and mapped here to their key constants.
  static const std::pair<const char*, uint16_t> kNames[] = {
      {"SHIFT", KEY_SHIFT}, {"CAPS", KEY_CAPS},   {"ALPHABET", KEY_ALPHABET}, {"SYMBOLS", KEY_SYMBOLS},
      {"ACCENTS", KEY_ACCENTS}, {"LEFT", KEY_LEFT}, {"RIGHT", KEY_RIGHT},     {"BKSP", KEY_BACKSPACE},
      {"DONE", KEY_DONE},   {"SPACE", KEY_SPACE}, {"HIRAGANA", KEY_HIRAGANA}, {"KATAKANA", KEY_KATAKANA},
      {"ENGLISH", KEY_ENGLISH}, {"NONE", KEY_NONE},
  };
  std::vector<uint16_t> cells;
  size_t pos = 0;
  // Splits the rows on spaces and newlines; each token is one cell.
  while (pos < rows.size()) {
    if (rows[pos] == ' ' || rows[pos] == '\n') {
      ++pos;
      continue;
    }
    size_t end = rows.find_first_of(" \n", pos);
    if (end == std::string::npos) end = rows.size();
    const std::string token = rows.substr(pos, end - pos);
    pos = end;
    bool named = false;
    for (const auto& name : kNames) {
      if (token == name.first) {
        cells.push_back(name.second);
        named = true;
      }
    }
    if (named) continue;
    // One UTF-8 character.
    const unsigned char c0 = static_cast<unsigned char>(token[0]);
    uint32_t code = c0;
    // Decodes a UTF-8 character of one, two or three bytes. For "£" (bytes C2 A3) the result is
    // 0x02 << 6 | 0x23 = 0xA3; for "あ" (E3 81 82) it is 0x3000 | 0x40 | 0x02 = 0x3042. Single
    // bytes such as "\\" stay as they are.
    if (c0 >= 0xE0) code = (c0 & 0x0F) << 12 | (token[1] & 0x3F) << 6 | (token[2] & 0x3F);
    else if (c0 >= 0xC0) code = (c0 & 0x1F) << 6 | (token[1] & 0x3F);
    cells.push_back(static_cast<uint16_t>(code));
  }
  return cells;
}

template <size_t Rows>
std::vector<uint16_t> CellsOf(const uint16_t (&layout)[Rows][KEYBOARD_COLUMNS]) {
  std::vector<uint16_t> cells;
  for (const auto& row : layout) cells.insert(cells.end(), std::begin(row), std::end(row));
  return cells;
}

TEST(KeyboardLayouts, EveryCellHoldsItsKey) {
  // A wide key fills each of its cells with the same code, so BKSP appears four times, SPACE six
  // times, and LEFT and RIGHT twice each.
  EXPECT_EQ(CellsOf(rgkeyAlpha), Cells("DONE 1 2 3 4 5 6 7 8 9 0\n"
                                       "SHIFT a b c d e f g h i j\n"
                                       "CAPS k l m n o p q r s t\n"
                                       "ACCENTS u v w x y z BKSP BKSP BKSP BKSP\n"
                                       "SYMBOLS SPACE SPACE SPACE SPACE SPACE SPACE LEFT LEFT RIGHT RIGHT"));
  EXPECT_EQ(CellsOf(rgkeySymbol), Cells("DONE ( ) & _ ^ % \\ / @ #\n"
                                        "SHIFT [ ] $ £ € ¥ ; : ' \"\n"
                                        "CAPS < > ? ! ¿ ¡ - * + =\n"
                                        "ACCENTS { } « » , . BKSP BKSP BKSP BKSP\n"
                                        "ALPHABET SPACE SPACE SPACE SPACE SPACE SPACE LEFT LEFT RIGHT RIGHT"));
  EXPECT_EQ(CellsOf(rgkeyAccent), Cells("DONE 1 2 3 4 5 6 7 8 9 0\n"
                                        "SHIFT à á â ä è é ê ë ì í\n"
                                        "CAPS î ï ò ó ô õ ù ú û ü\n"
                                        "ALPHABET ý ÿ ç ß ñ æ BKSP BKSP BKSP BKSP\n"
                                        "SYMBOLS SPACE SPACE SPACE SPACE SPACE SPACE LEFT LEFT RIGHT RIGHT"));
  EXPECT_EQ(CellsOf(HiraganaSet), Cells("あ い う え お わ を ん NONE NONE HIRAGANA\n"
                                        "か き く け こ ぁ ぃ ぅ ぇ ぉ KATAKANA\n"
                                        "さ し す せ そ っ ゃ ゅ ょ ゎ ENGLISH\n"
                                        "た ち つ て と が ぎ ぐ げ ご SPACE\n"
                                        "な に ぬ ね の ざ じ ず ぜ ぞ BKSP\n"
                                        "は ひ ふ へ ほ だ ぢ づ で ど LEFT\n"
                                        "ま み む め も ば び ぶ べ ぼ RIGHT\n"
                                        "や NONE ゆ NONE よ ぱ ぴ ぷ ぺ ぽ NONE\n"
                                        "ら り る れ ろ ー 、 。 「 」 DONE"));
  EXPECT_EQ(CellsOf(KatakanaSet), Cells("ア イ ウ エ オ ワ ヲ ン ヴ NONE HIRAGANA\n"
                                        "カ キ ク ケ コ ァ ィ ゥ ェ ォ KATAKANA\n"
                                        "サ シ ス セ ソ ッ ャ ュ ョ ヮ ENGLISH\n"
                                        "タ チ ツ テ ト ガ ギ グ ゲ ゴ SPACE\n"
                                        "ナ ニ ヌ ネ ノ ザ ジ ズ ゼ ゾ BKSP\n"
                                        "ハ ヒ フ ヘ ホ ダ ヂ ヅ デ ド LEFT\n"
                                        "マ ミ ム メ モ バ ビ ブ ベ ボ RIGHT\n"
                                        "ヤ NONE ユ NONE ヨ パ ピ プ ペ ポ NONE\n"
                                        "ラ リ ル レ ロ ー 、 。 「 」 DONE"));
  EXPECT_EQ(CellsOf(EnglishSet), Cells("A B C D E a b c d e HIRAGANA\n"
                                       "F G H I J f g h i j KATAKANA\n"
                                       "K L M N O k l m n o ENGLISH\n"
                                       "P Q R S T p q r s t SPACE\n"
                                       "U V W X Y u v w x y BKSP\n"
                                       "Z \" ' @ # z ( ) { } LEFT\n"
                                       "& ^ $ ¥ % - + = * / RIGHT\n"
                                       "0 1 2 3 4 ? ! : ; \\ NONE\n"
                                       "5 6 7 8 9 < > , . _ DONE"));
}

TEST(KeyboardLayouts, KatakanaIsTheHiraganaLayoutMovedToItsBlock) {
  for (int r = 0; r < KEYBOARD_ROWS_JAPANESE; ++r) {
    for (int c = 0; c < KEYBOARD_COLUMNS; ++c) {
      const uint16_t h = HiraganaSet[r][c];
      uint16_t expected = h;
      // Hiragana from 0x3041 to 0x3096 moves up by 0x60 into the katakana block; for example
      // 0x3042 becomes 0x30A2. Other cells, such as punctuation and control keys, are shared
      // unchanged.
      if (h >= 0x3041 && h <= 0x3096) expected = static_cast<uint16_t>(h + 0x60);
      if (r == 0 && c == 8) expected = 0x30F4;  // ヴ where hiragana has no key
      EXPECT_EQ(KatakanaSet[r][c], expected) << r << "," << c;
      if (c == 10) {
        EXPECT_EQ(EnglishSet[r][c], h) << "the control column is shared";
      }
    }
  }
  // Each layout outside Japanese has 45 distinct keys once the wide keys are counted once.
  for (const KeyboardLayout* layout : {&rgkeyAlpha, &rgkeySymbol, &rgkeyAccent}) {
    int keys = 0;
    uint16_t previous = 0;
    for (int cell = 0; cell < KEYBOARD_ROWS * KEYBOARD_COLUMNS; ++cell) {
      const uint16_t code = (*layout)[cell / KEYBOARD_COLUMNS][cell % KEYBOARD_COLUMNS];
      keys += code != previous;
      previous = code;
    }
    EXPECT_EQ(keys, KEYBOARD_KEYS);
  }
}

}  // namespace
