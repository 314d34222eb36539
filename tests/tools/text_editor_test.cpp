// The XAP editor's code view driven through a real ImGui context as a user drives it: clicks
// and drags of the mouse, keys and typed characters through ImGuiIO.
#include "tools/text_editor.h"

#include "support/imgui_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Coordinates = TextEditor::Coordinates;

class CodeView : public testing::Test {
 protected:
  CodeView()
      : ui([this] {
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::SetNextWindowSize(ImVec2(800, 600));
          ImGui::Begin("Code", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
          editor.Render("##xapcode");
          ImGui::End();
        }) {
    editor.SetLanguageDefinition(LanguageDefinition::XAP());
  }

  // Sets the text and gives the view the focus with a click left of the first line's text
  // (on its line number), which puts the cursor at the start of the line.
  void Start(const std::string& text, int line = 0) {
    editor.SetText(text);
    ui.Frame();
    ASSERT_TRUE(ui.Has("##xapcode"));
    const auto& view = ui.Items().at("##xapcode");
    ui.ClickAt(view.minX + 2, view.minY + LineY(line));
    ASSERT_EQ(editor.GetCursorPosition(), Coordinates(line, 0));
  }
  float LineY(int line) const { return (static_cast<float>(line) + 0.5f) * (ImGui::GetFontSize() + 2.0f); }
  // A point far right of a line's text.
  void ClickLineEnd(int line, bool shift = false) {
    const auto& view = ui.Items().at("##xapcode");
    ui.ClickAt(view.maxX - 30, view.minY + LineY(line), shift);
  }

  TextEditor editor;
  support::ImGuiDriver ui;
};

TEST_F(CodeView, TypingAndArrowsMoveTheCursorByLineAndColumn) {
  Start("Group {\n}\n", 1);
  ui.Type("abc");
  EXPECT_EQ(editor.GetText(), "Group {\nabc}\n");
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 3));
  ui.PressKey(ImGuiKey_LeftArrow);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 2));
  ui.PressKey(ImGuiKey_UpArrow);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(0, 2));
  ui.PressKey(ImGuiKey_End);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(0, 7));
  ui.PressKey(ImGuiKey_DownArrow);  // the next line is shorter: its end
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 4));
  ui.PressKey(ImGuiKey_RightArrow);  // over the line end
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(2, 0));
  ui.PressKey(ImGuiKey_Home, true);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(0, 0));
  EXPECT_EQ(editor.GetTotalLines(), 3);
}

// Home goes to the line's first non-blank and from there to column 0, and back; Shift+Home
// selects the same way.
TEST_F(CodeView, HomeGoesToTheIndentationFirstAndThenToTheLineStart) {
  Start("Group {\n    Shape { }\n  \n}\n", 1);
  struct Row {
    const char* why;
    Coordinates from;
    bool shift;
    Coordinates cursor;
    const char* selected;
  };
  const Row rows[] = {
      {"inside the text: to the indentation", {1, 9}, false, {1, 4}, ""},
      {"at the indentation: to the line start", {1, 4}, false, {1, 0}, ""},
      {"at the line start: to the indentation", {1, 0}, false, {1, 4}, ""},
      {"within the indentation: to its end", {1, 2}, false, {1, 4}, ""},
      {"Shift+Home selects up to the indentation", {1, 11}, true, {1, 4}, "Shape {"},
      {"a line without indentation: its start", {0, 5}, false, {0, 0}, ""},
      {"a blank line: its start", {2, 2}, false, {2, 0}, ""},
  };
  for (const Row& r : rows) {
    editor.SetCursorPosition(r.from);
    ui.PressKey(ImGuiKey_Home, false, r.shift);
    EXPECT_EQ(editor.GetCursorPosition(), r.cursor) << r.why;
    EXPECT_EQ(editor.GetSelectedText(), r.selected) << r.why;
  }
  // A second Shift+Home widens the selection to the line start.
  editor.SetCursorPosition(Coordinates(1, 13));
  ui.PressKey(ImGuiKey_Home, false, true);
  ui.PressKey(ImGuiKey_Home, false, true);
  EXPECT_EQ(editor.GetSelectedText(), "    Shape { }");
}

TEST_F(CodeView, UndoAndRedoWalkTheChangesAndSayWhenTheyCan) {
  Start("");
  EXPECT_FALSE(editor.CanUndo());
  EXPECT_FALSE(editor.CanRedo());
  ui.Type("hello world");
  EXPECT_TRUE(editor.CanUndo());
  ui.PressKey(ImGuiKey_Z, true);  // a typed word is one change
  EXPECT_EQ(editor.GetText(), "hello");
  EXPECT_TRUE(editor.CanRedo());
  ui.PressKey(ImGuiKey_Z, true);
  EXPECT_EQ(editor.GetText(), "");
  EXPECT_FALSE(editor.CanUndo());
  ui.PressKey(ImGuiKey_Y, true);
  EXPECT_EQ(editor.GetText(), "hello");
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(0, 5));
  ui.PressKey(ImGuiKey_Z, true, true);  // Ctrl+Shift+Z redoes too
  EXPECT_EQ(editor.GetText(), "hello world");
  EXPECT_FALSE(editor.CanRedo());

  ui.PressKey(ImGuiKey_Z, true);
  ui.Type("!");  // a new change drops what could be redone
  EXPECT_EQ(editor.GetText(), "hello!");
  EXPECT_FALSE(editor.CanRedo());
  ui.PressKey(ImGuiKey_Backspace);
  ui.PressKey(ImGuiKey_Backspace);
  EXPECT_EQ(editor.GetText(), "hell");
  ui.PressKey(ImGuiKey_Z, true);
  EXPECT_EQ(editor.GetText(), "hello");
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(0, 5));
}

TEST_F(CodeView, ASelectionIsReplacedAndItsUndoBringsTextAndSelectionBack) {
  Start("DEF A Group { }\nShape { }", 0);
  ui.PressKey(ImGuiKey_RightArrow);
  ui.PressKey(ImGuiKey_RightArrow);
  ui.PressKey(ImGuiKey_RightArrow);
  ui.PressKey(ImGuiKey_End, false, true);  // Shift+End
  EXPECT_EQ(editor.GetSelectedText(), " A Group { }");
  ui.Type("X");
  EXPECT_EQ(editor.GetText(), "DEFX\nShape { }");
  ui.PressKey(ImGuiKey_Z, true);
  EXPECT_EQ(editor.GetText(), "DEF A Group { }\nShape { }");
  EXPECT_TRUE(editor.HasSelection());
  EXPECT_EQ(editor.GetSelectedText(), " A Group { }");

  // A range chosen by the program, cut and pasted elsewhere.
  editor.SetSelection(Coordinates(1, 0), Coordinates(1, 5));
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 5));
  ui.PressKey(ImGuiKey_X, true);
  EXPECT_EQ(editor.GetText(), "DEF A Group { }\n { }");
  ui.PressKey(ImGuiKey_Home, true);
  ui.PressKey(ImGuiKey_V, true);
  EXPECT_EQ(editor.GetText(), "ShapeDEF A Group { }\n { }");
  editor.SelectAll();
  EXPECT_EQ(editor.GetSelectedText(), editor.GetText());
}

TEST_F(CodeView, TheMouseMovesTheCursorAndDraggingSelectsAcrossLines) {
  Start("first line\nsecond\nthird", 0);
  ClickLineEnd(1);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 6));
  ClickLineEnd(2, true);  // Shift+click extends
  EXPECT_EQ(editor.GetSelectedText(), "\nthird");
  const auto& view = ui.Items().at("##xapcode");
  ui.DragTo(view.minX + 2, view.minY + LineY(0), view.maxX - 30, view.minY + LineY(1));
  EXPECT_EQ(editor.GetSelectedText(), "first line\nsecond");
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 6));
}

TEST_F(CodeView, TabsReachTheNextStopAndEnterKeepsTheIndentation) {
  Start("\tShape {", 0);
  ui.PressKey(ImGuiKey_End);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(0, 11)) << "a tab counts to column 4 at tab size 4";
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(editor.GetText(), "\tShape {\n\t");
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 4));
  ui.Type("ab");
  ui.PressKey(ImGuiKey_Tab);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 8));
  editor.SetTabSize(8);
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 16));
  editor.SetTabSize(4);

  // Tab on lines selected together indents them; Shift+Tab takes it back.
  editor.SetSelection(Coordinates(0, 0), Coordinates(1, 5));  // column 5: after the "a"
  ui.PressKey(ImGuiKey_Tab);
  EXPECT_EQ(editor.GetText(), "\t\tShape {\n\t\tab\t");
  ui.PressKey(ImGuiKey_Tab, false, true);
  ui.PressKey(ImGuiKey_Tab, false, true);
  EXPECT_EQ(editor.GetText(), "Shape {\nab\t");
  ui.PressKey(ImGuiKey_Z, true);
  EXPECT_EQ(editor.GetText(), "\tShape {\n\tab\t");
}

TEST_F(CodeView, TheTextComesBackByteForByteWithItsLineEnds) {
  const std::string crlf = "a\r\nb\xc3\xa9x\r\n\xff\xfe end\r\n";
  Start(crlf, 1);
  EXPECT_EQ(editor.GetText(), crlf);
  ui.PressKey(ImGuiKey_RightArrow);
  ui.PressKey(ImGuiKey_RightArrow);  // over the two bytes of one character
  EXPECT_EQ(editor.GetCursorPosition(), Coordinates(1, 2));
  ui.PressKey(ImGuiKey_Enter);  // a new line ends as the text's lines do
  EXPECT_EQ(editor.GetText(), "a\r\nb\xc3\xa9\r\nx\r\n\xff\xfe end\r\n");
  ui.PressKey(ImGuiKey_Backspace);
  EXPECT_EQ(editor.GetText(), crlf);

  const std::string mixed = "lf\ncrlf\r\nlast";
  editor.SetText(mixed);
  EXPECT_EQ(editor.GetText(), mixed);
  EXPECT_EQ(editor.GetTotalLines(), 3);
}

TEST_F(CodeView, ViewSettingsAndTheChangeCount) {
  Start("x");
  EXPECT_FALSE(editor.IsShowingWhitespaces());
  editor.SetShowWhitespaces(true);
  EXPECT_TRUE(editor.IsShowingWhitespaces());
  editor.SetTabSize(0);
  EXPECT_EQ(editor.GetTabSize(), 1);
  const uint64_t before = editor.GetChangeCount();
  ui.Frame(3);
  EXPECT_EQ(editor.GetChangeCount(), before) << "drawing changes nothing";
  ui.Type("y");
  EXPECT_GT(editor.GetChangeCount(), before);
  EXPECT_EQ(&TextEditor::GetDarkPalette(), &TextEditor::GetDarkPalette());
}

}  // namespace
