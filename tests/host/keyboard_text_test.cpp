// The on-screen keyboard and the language tables with real Text nodes on a real device: the
// edited line, its cursor and every key's label reach the Text nodes the keyboard draws, and a
// language switch through the Translator lays translated texts out again. Fonts of rectangle
// glyphs (every character four vertices, the space none), so a mesh's size tells what it holds.
#include "host/keyboard.h"
#include "host/locale.h"

#include "render/corvane.h"
#include "render/d3dx_mesh.h"
#include "scene/shape.h"
#include "scene/text.h"
#include "scene/text_handover.h"
#include "script/group.h"
#include "support/language_file.h"
#include "support/script_run.h"
#include "support/shared_device_test.h"
#include "support/xtf_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 64;

// The Text node that is the geometry of a shape.
CTextNode* TextOf(CObject* shape) {
  return static_cast<CTextNode*>(static_cast<CShape*>(shape)->m_geometry);
}
int Vertices(const CTextNode* node) { return node->Mesh() ? static_cast<int>(node->Mesh()->GetNumVertices()) : 0; }

class KeyboardText : public qortest::SharedDeviceTest<kSide, kSide> {
 protected:
  void SetUp() override {
    SharedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Put("Q/Fonts/xbox.xtf", support::StandardRectangleFont("Xbox"));
    tree.Write("Q/Language/German.dat",
               support::Utf16LanguageFile("Hello=Hallo Welt\r\nDONE=FERTIG\r\nSPACE=LEER\r\n"));
    tree.Write("Q/Language/French.dat", support::Utf16LanguageFile("Hello=Bonjour\r\n"));
    ASSERT_EQ(D3DXCreateMatrixStack(0, &g_worldStack), S_OK);
    g_nEffectAlpha = 1.0f;
    CorvaneIdentityWorld();
    CorvaneUpdateWorld();

    std::string keys;
    for (int i = 0; i < KEYBOARD_KEYS; ++i) keys += "Shape { geometry Text {} }\n";
    m_run.reset(new ScriptRun(
        "DEF Language Translator {}\n"
        "DEF K Keyboard {\n"
        "  text Shape { geometry Text { translate false } }\n"
        "  keys [\n" + keys + "  ]\n"
        "}\n"
        "DEF Greeting Shape { geometry Text { text \"Hello\" } }\n"
        "function German() { Language.SetLanguage(2); }\n"
        "function French() { Language.SetLanguage(3); }\n"));
    ASSERT_TRUE(m_run->ok()) << m_run->Output();
    CGroup* root = static_cast<CGroup*>(m_run->root());
    k = static_cast<CKeyboard*>(root->m_children.GetNode(1));
    greeting = static_cast<CShape*>(root->m_children.GetNode(2));
  }
  void TearDown() override {
    m_run.reset();
    FreeXlate();
    g_nCurLanguage = 0;
    Text_Exit();
    g_szText = nullptr;
    g_nTextChar = -1;
    g_nTextCharLast = -1;
    if (g_worldStack) g_worldStack->Release();
    g_worldStack = nullptr;
    SharedDeviceTest::TearDown();
  }

  CTextNode* Line() { return TextOf(k->m_text); }
  CTextNode* Key(int n) { return TextOf(k->m_keys.GetNode(n)); }
  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (int i = 0; i < KEYBOARD_KEYS; ++i) labels.push_back(Key(i)->m_text ? Key(i)->m_text : "(none)");
    return labels;
  }

  std::unique_ptr<ScriptRun> m_run;
  CKeyboard* k = nullptr;
  CShape* greeting = nullptr;
};

TEST_F(KeyboardText, TheEditedLineWithItsCursorAndEveryLabelReachTheTextNodesDrawn) {
  k->Insert("hi");
  k->CursorLeft();
  k->Render();
  EXPECT_STREQ(Line()->m_text, "hi");
  EXPECT_EQ(Vertices(Line()), 2 * 4 + 4) << "two glyphs and the cursor between them";
  EXPECT_EQ(g_szText, nullptr);
  EXPECT_EQ(g_nTextChar, -1);
  const std::vector<std::string> alphabet = {
      "DONE",      "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",          //
      "SHIFT",     "a", "b", "c", "d", "e", "f", "g", "h", "i", "j",          //
      "CAPS LOCK", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",          //
      "ACCENTS",   "u", "v", "w", "x", "y", "z", "BACKSPACE",                 //
      "SYMBOLS",   "SPACE", "<", ">",
  };
  EXPECT_EQ(Labels(), alphabet);
  EXPECT_EQ(Vertices(Key(40)), 9 * 4) << "BACKSPACE";
  EXPECT_EQ(Vertices(Key(22)), 8 * 4) << "CAPS LOCK: eight glyphs and a space";

  // Typing moves the cursor; the line shows the new text on the next frame.
  k->selectKey(1, 1);
  k->activate();
  k->Render();
  EXPECT_STREQ(Line()->m_text, "hai");
  EXPECT_EQ(Vertices(Line()), 3 * 4 + 4);

  // The symbols layout, in upper case (caps lock stays on there): characters keep their low byte.
  k->selectKey(2, 0);
  k->activate();  // caps lock
  k->selectKey(4, 0);
  k->activate();  // symbols
  k->Render();
  const std::vector<std::string> symbols = {
      "DONE",      "(", ")", "&", "_", "^",    "%",    "\\", "/", "@", "#",   //
      "SHIFT",     "[", "]", "$", "\xA3", "\xAC", "\xA5", ";", ":", "'", "\"",  //
      "CAPS LOCK", "<", ">", "?", "!", "\xBF", "\xA1", "-", "*", "+", "=",   //
      "ACCENTS",   "{", "}", "\xAB", "\xBB", ",", ".", "BACKSPACE",            //
      "ALPHABET",  "SPACE", "<", ">",
  };
  EXPECT_EQ(Labels(), symbols);
  k->selectKey(3, 0);
  k->activate();  // accents, caps lock on: capitals where Latin-1 has them
  k->Render();
  EXPECT_STREQ(Key(12)->m_text, "\xC0") << "a grave";
  EXPECT_STREQ(Key(34)->m_text, "\xDD") << "y acute";
  EXPECT_STREQ(Key(35)->m_text, "\xFF") << "y diaeresis has no Latin-1 capital";
  EXPECT_STREQ(Key(37)->m_text, "\xDF") << "sharp s has no capital";
}

TEST_F(KeyboardText, ALanguageSwitchLaysTranslatedTextsOutAgain) {
  k->Insert("Hello");
  CTextNode* text = TextOf(greeting);
  auto frame = [&] {
    greeting->Render();
    k->Render();
  };
  frame();
  EXPECT_EQ(Vertices(text), 5 * 4) << "no table is loaded at start: the key itself";
  EXPECT_EQ(Vertices(Key(0)), 4 * 4) << "DONE";

  m_run->Call("German");
  frame();
  EXPECT_STREQ(text->m_text, "Hello") << "the node keeps its own text";
  EXPECT_EQ(Vertices(text), 9 * 4) << "Hallo Welt";
  EXPECT_EQ(Vertices(Key(0)), 6 * 4) << "FERTIG";
  EXPECT_EQ(Vertices(Key(42)), 4 * 4) << "LEER";
  EXPECT_EQ(Vertices(Line()), 5 * 4 + 4) << "the edited line is not translated";

  m_run->Call("French");
  frame();
  EXPECT_EQ(Vertices(text), 7 * 4) << "Bonjour";
  EXPECT_EQ(Vertices(Key(0)), 4 * 4) << "DONE again: French has no entry for it";

  Locale_Exit();
  frame();
  EXPECT_EQ(Vertices(text), 5 * 4) << "the table freed: untranslated again";
}

}  // namespace
