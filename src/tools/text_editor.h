// The code view of the XAP editor: a multi-line text editor drawn with Dear ImGui into a child
// region of the window it is rendered in. It keeps the text as lines of bytes (saved back
// unchanged; UTF-8 sequences count as one character for the cursor), colours it from a language
// definition, shows tabs to the tab size and, when asked, blanks as dots and arrows, and has
// undo and redo, a cursor and a selection, the clipboard, line numbers and error markers.
//
// Keys and mouse come through ImGuiIO while its region has the focus (given by a click or by
// Focus(); Escape, which Dear ImGui takes as leaving a child region, leaves it there):
// characters, Enter (with automatic indentation), Tab and Shift+Tab (indenting the selected
// lines), Backspace, Delete, the arrows, Home, End, Page Up and Page Down (Shift extends the
// selection; Ctrl with the arrows moves by words, with Home and End to the ends of the text),
// Ctrl+Z undo, Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V (also
// Ctrl+Insert, Shift+Insert and Shift+Delete); a click places the cursor, Shift+click and
// dragging select, a double click selects a word.
//
// Positions: `Coordinates` count lines and columns from 0; a column is where a character shows
// (a tab reaches the next multiple of the tab size).
#pragma once

#include "tools/xap_syntax.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TextEditor {
 public:
  enum class PaletteIndex {
    Default,
    Keyword,
    Number,
    String,
    Punctuation,
    Identifier,
    KnownIdentifier,
    Comment,
    MultiLineComment,
    Background,
    Cursor,
    Selection,
    ErrorMarker,
    LineNumber,
    CurrentLineFill,
    CurrentLineEdge,
    Whitespace,
    Max
  };
  using Palette = std::array<ImU32, static_cast<size_t>(PaletteIndex::Max)>;

  struct Coordinates {
    int mLine = 0;
    int mColumn = 0;
    Coordinates() = default;
    Coordinates(int line, int column) : mLine(line), mColumn(column) {}
    bool operator==(const Coordinates& o) const { return mLine == o.mLine && mColumn == o.mColumn; }
    bool operator!=(const Coordinates& o) const { return !(*this == o); }
  };

  // Line number (from 1) -> message, drawn as a red band with the message on hover.
  using ErrorMarkers = std::map<int, std::string>;

  TextEditor();

  void SetLanguageDefinition(const LanguageDefinition& def);
  const LanguageDefinition* GetLanguageDefinition() const { return m_language; }
  void SetPalette(const Palette& palette) { m_palette = palette; }
  const Palette& GetPalette() const { return m_palette; }
  static const Palette& GetDarkPalette();
  void SetErrorMarkers(const ErrorMarkers& markers) { m_errorMarkers = markers; }
  const ErrorMarkers& GetErrorMarkers() const { return m_errorMarkers; }

  // The whole text; lines are joined with the line end the text was set with ("\r\n" when its
  // first line ended so, else "\n"). Setting it empties the undo history.
  void SetText(const std::string& text);
  std::string GetText() const;
  std::string GetSelectedText() const;
  int GetTotalLines() const { return static_cast<int>(m_lines.size()); }
  // Every change to the text (edits, undo, redo, SetText) makes this grow.
  uint64_t GetChangeCount() const { return m_changeCount; }

  void SetShowWhitespaces(bool show) { m_showWhitespaces = show; }
  bool IsShowingWhitespaces() const { return m_showWhitespaces; }
  // 1 to 32.
  void SetTabSize(int size);
  int GetTabSize() const { return m_tabSize; }

  Coordinates GetCursorPosition() const;
  void SetCursorPosition(const Coordinates& position);
  // Selects from start to end (clamped to the text); the cursor goes to end.
  void SetSelection(const Coordinates& start, const Coordinates& end);
  void SelectAll();
  bool HasSelection() const { return !(m_cursor == m_anchor); }
  Coordinates GetSelectionStart() const;
  Coordinates GetSelectionEnd() const;

  bool CanUndo() const { return m_undoIndex > 0; }
  bool CanRedo() const { return m_undoIndex < static_cast<int>(m_undo.size()); }
  void Undo(int steps = 1);
  void Redo(int steps = 1);

  // Editing at the cursor as the keys do, for callers other than the keyboard.
  void InsertText(const std::string& text);
  void Copy();
  void Cut();
  void Paste();
  void Delete();

  // Draws the view into a child region named `title` of the given size (0 = the remaining
  // area) and handles the keys and mouse aimed at it.
  void Render(const char* title, const ImVec2& size = ImVec2(), bool border = false);
  // Gives the view the keyboard at its next Render, as a click into it does.
  void Focus() { m_focusRequested = true; }
  // The next Render scrolls the cursor's line into the view with `lines` lines of the text below
  // it (where the text has them): a line shown to be mended is read with what follows it.
  void ShowCursorWithLinesBelow(int lines);
  // Whether the last Render changed the text.
  bool IsTextChanged() const { return m_textChanged; }

 private:
  // A place in the text: a line and a byte index into it (always at a character's start).
  struct Pos {
    int line = 0;
    int index = 0;
    bool operator==(const Pos& o) const { return line == o.line && index == o.index; }
    bool operator<(const Pos& o) const { return line < o.line || (line == o.line && index < o.index); }
  };
  struct Line {
    std::string text;
    bool cr = false;  // the line ends in "\r\n" (the last line has no end)
    std::vector<SyntaxRun> runs;
  };
  // One undoable change: at `start`, `removed` was replaced by `added`; the cursor and anchor
  // before and after.
  struct UndoRecord {
    Pos start;
    std::string removed;
    std::string added;
    Pos cursorBefore, anchorBefore;
    Pos cursorAfter, anchorAfter;
    bool typing = false;  // typed characters, which later ones may join
  };

  // ---- Text ----
  // Lines split at "\n"; a "\r" before it is the line's end, not its text.
  static std::vector<Line> SplitLines(const std::string& text);
  Pos Clamp(Pos p) const;
  Pos FromCoordinates(const Coordinates& c) const;
  Coordinates ToCoordinates(const Pos& p) const;
  int ColumnOf(int line, int index) const;
  int IndexOfColumn(int line, int column) const;
  int NextIndex(int line, int index) const;
  int PrevIndex(int line, int index) const;
  Pos EndOf(Pos start, const std::string& text) const;
  std::string TextBetween(Pos a, Pos b) const;
  // Replaces [a, b) by text; returns where the new text ends.
  Pos ReplaceRaw(Pos a, Pos b, const std::string& text);
  // ReplaceRaw with an undo record; the cursor ends after the new text. Typed characters join
  // the record of the characters typed just before them, up to a blank.
  void Edit(Pos a, Pos b, const std::string& text, bool typing = false);
  void TextChanged(int fromLine);

  // ---- Cursor and selection ----
  Pos SelStart() const { return m_anchor < m_cursor ? m_anchor : m_cursor; }
  Pos SelEnd() const { return m_anchor < m_cursor ? m_cursor : m_anchor; }
  void MoveTo(Pos p, bool select);
  Pos WordStart(Pos p) const;
  Pos WordEnd(Pos p) const;
  Pos WordLeft(Pos p) const;
  Pos WordRight(Pos p) const;

  // ---- Keys and mouse ----
  void HandleKeyboard();
  void HandleMouse(const ImVec2& textOrigin);
  void EnterCharacter(unsigned int c);
  void EnterNewLine();
  void IndentSelection(bool outdent);
  void Backspace();
  Pos PosAtScreen(const ImVec2& mouse, const ImVec2& textOrigin) const;

  // ---- Drawing ----
  void Colorize(int upToLine);
  void EnsureCursorVisible();
  ImU32 ColorOf(SyntaxClass cls) const;

  const LanguageDefinition* m_language = nullptr;
  Palette m_palette;
  ErrorMarkers m_errorMarkers;
  std::vector<Line> m_lines;
  std::vector<uint8_t> m_endsInComment;  // per line, valid below m_colorValidUpTo
  int m_colorValidUpTo = 0;
  int m_maxColumns = 0;  // the widest line, for the horizontal scroll range
  bool m_crlf = false;
  int m_tabSize = 4;
  bool m_showWhitespaces = false;

  Pos m_cursor;
  Pos m_anchor;
  int m_preferredColumn = -1;  // kept over vertical moves
  std::vector<UndoRecord> m_undo;
  int m_undoIndex = 0;  // records below it are done
  size_t m_undoBytes = 0;
  bool m_typingRun = false;  // the last change was typing, with nothing in between
  uint64_t m_changeCount = 0;
  bool m_textChanged = false;
  bool m_scrollToCursor = false;
  int m_linesBelowCursor = 0;  // for the next scroll to the cursor only
  bool m_mouseSelecting = false;
  bool m_focusRequested = false;
  bool m_hadFocus = false;  // the view had the keyboard in the last Render

  // Measured each Render.
  float m_charAdvance = 7.0f;
  float m_lineHeight = 15.0f;
  float m_textStartX = 0.0f;  // from the region's left edge to column 0 (after the line numbers)
  int m_visibleLines = 20;
  float m_lastViewHeight = -1.0f;  // and the frame it was measured in
  int m_lastRenderFrame = -1;
};
