// The XAP editor's code view: text as lines of bytes, cursor and selection, editing, undo,
// colouring and drawing with Dear ImGui.
#include "tools/text_editor.h"

#include "tools/ui_probe.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// Undo history beyond this many bytes of kept text drops its oldest records.
constexpr size_t kMaxUndoBytes = 64u << 20;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the character starting at s[i]: a whole UTF-8 sequence, or 1 for any byte that does
// not start one (so every byte string can be walked and is kept as it is).
int CharLengthAt(const std::string& s, int i) {
  // The lead byte's high bits give the expected length (110xxxxx 2, 1110xxxx 3, 11110xxx 4).
  const unsigned char c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
  int n = 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
  }
  // A sequence cut off by the end of the line, or broken by a byte that is not 10xxxxxx, counts as
  // one byte, so the walk always advances and never reads past the text.
  if (n == 1 || i + n > static_cast<int>(s.size())) return 1;
  for (int k = 1; k < n; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(s[static_cast<size_t>(i + k)]))) return 1;
  }
  return n;
}

// Every byte of 0x80 or above counts, so a multi-byte UTF-8 character stays inside a word for
// double-click selection and Ctrl+arrow moves.
bool IsWordByte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

// Example: 0xE9 gives the two bytes C3 A9; 0x20AC gives E2 82 AC.
void AppendUtf8(std::string* out, unsigned int cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Example with tab size 4: column 5 gives 8, and column 8 gives 12, so a tab starting on a stop
// still moves a full width.
int NextTabStop(int column, int tabSize) { return (column / tabSize + 1) * tabSize; }

}  // namespace

TextEditor::TextEditor() : m_palette(GetDarkPalette()) {
  m_lines.push_back(Line());
  // m_endsInComment is kept one entry per line; TextChanged resizes it after each edit.
  m_endsInComment.resize(1);
}

const TextEditor::Palette& TextEditor::GetDarkPalette() {
  // Entries follow PaletteIndex's order, since drawing indexes this array by it; the static is
  // built once, so the returned reference stays valid.
  static const Palette s_dark = {{
      IM_COL32(220, 220, 215, 255),  // Default
      IM_COL32(110, 160, 240, 255),  // Keyword
      IM_COL32(120, 220, 140, 255),  // Number
      IM_COL32(225, 150, 90, 255),   // String
      IM_COL32(235, 235, 235, 255),  // Punctuation
      IM_COL32(205, 205, 205, 255),  // Identifier
      IM_COL32(90, 210, 200, 255),   // KnownIdentifier
      IM_COL32(100, 175, 80, 255),   // Comment
      IM_COL32(80, 150, 75, 255),    // MultiLineComment
      IM_COL32(22, 22, 26, 255),     // Background
      IM_COL32(235, 235, 235, 255),  // Cursor
      IM_COL32(40, 90, 160, 140),    // Selection
      IM_COL32(200, 30, 30, 90),     // ErrorMarker
      IM_COL32(110, 140, 110, 255),  // LineNumber
      IM_COL32(255, 255, 255, 12),   // CurrentLineFill
      IM_COL32(120, 120, 120, 60),   // CurrentLineEdge
      IM_COL32(90, 90, 100, 255),    // Whitespace
  }};
  return s_dark;
}

void TextEditor::SetLanguageDefinition(const LanguageDefinition& def) {
  m_language = &def;
  m_colorValidUpTo = 0;
}

void TextEditor::SetTabSize(int size) {
  // Clamps to 1..32; the minimum of 1 keeps NextTabStop from dividing by zero.
  m_tabSize = std::max(1, std::min(32, size));
}

// ---- Text ----

std::vector<TextEditor::Line> TextEditor::SplitLines(const std::string& text) {
  // Always yields at least one line, and a trailing newline yields a final empty line: "a\r\nb\n"
  // gives "a" (cr), "b", "". A '\r' not directly before '\n' stays in the text.
  std::vector<Line> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    Line line;
    if (nl == std::string::npos) {
      line.text = text.substr(start);
      lines.push_back(std::move(line));
      return lines;
    }
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') {
      line.cr = true;
      --end;
    }
    line.text = text.substr(start, end - start);
    lines.push_back(std::move(line));
    start = nl + 1;
  }
}

void TextEditor::SetText(const std::string& text) {
  m_lines = SplitLines(text);
  // Only the first line's ending decides which ending EnterNewLine inserts; a text with no newline
  // uses "\n".
  m_crlf = m_lines.size() > 1 && m_lines[0].cr;
  m_cursor = m_anchor = Pos();
  m_undo.clear();
  m_undoIndex = 0;
  m_undoBytes = 0;
  m_typingRun = false;
  m_preferredColumn = -1;
  TextChanged(0);
}

// Each line is rejoined with its own ending, so GetText after SetText returns the same bytes,
// mixed endings included.
std::string TextEditor::GetText() const { return TextBetween(Pos(), Pos{GetTotalLines() - 1, static_cast<int>(m_lines.back().text.size())}); }

std::string TextEditor::GetSelectedText() const { return TextBetween(SelStart(), SelEnd()); }

// Clamps bytes, not characters: the line into 0..last line, the index into 0..that line's length.
TextEditor::Pos TextEditor::Clamp(Pos p) const {
  p.line = std::max(0, std::min(p.line, GetTotalLines() - 1));
  const int size = static_cast<int>(m_lines[static_cast<size_t>(p.line)].text.size());
  p.index = std::max(0, std::min(p.index, size));
  return p;
}

// Counts one column per character and a tab up to the next stop; example with tab size 4: "\tab"
// at index 2 gives 4 for the tab plus 1 for 'a' = 5.
int TextEditor::ColumnOf(int line, int index) const {
  const std::string& s = m_lines[static_cast<size_t>(line)].text;
  int column = 0;
  for (int i = 0; i < index && i < static_cast<int>(s.size()); i += CharLengthAt(s, i))
    column = s[static_cast<size_t>(i)] == '\t' ? NextTabStop(column, m_tabSize) : column + 1;
  return column;
}

// Returns the index of the last character boundary whose column does not pass `column`; with tab
// size 4 and "\tab", column 2 falls inside the tab and gives index 0, column 5 gives 2, and any
// column past the end gives the line's length.
int TextEditor::IndexOfColumn(int line, int column) const {
  const std::string& s = m_lines[static_cast<size_t>(line)].text;
  int col = 0;
  int i = 0;
  while (i < static_cast<int>(s.size())) {
    const int next = s[static_cast<size_t>(i)] == '\t' ? NextTabStop(col, m_tabSize) : col + 1;
    if (next > column) break;
    col = next;
    i += CharLengthAt(s, i);
  }
  return i;
}

int TextEditor::NextIndex(int line, int index) const {
  const std::string& s = m_lines[static_cast<size_t>(line)].text;
  if (index >= static_cast<int>(s.size())) return static_cast<int>(s.size());
  return index + CharLengthAt(s, index);
}

int TextEditor::PrevIndex(int line, int index) const {
  if (index <= 0) return 0;
  const std::string& s = m_lines[static_cast<size_t>(line)].text;
  int j = index - 1;
  while (j > 0 && index - j < 4 && IsContinuation(static_cast<unsigned char>(s[static_cast<size_t>(j)]))) --j;
  // The lead byte found is taken only when its sequence ends exactly at `index`; otherwise one
  // byte back. Example: "aé" is 61 C3 A9, index 3 steps to 2, then 1, and C3's length 2 equals 3 -
  // 1, so 1.
  return CharLengthAt(s, j) == index - j ? j : index - 1;
}

TextEditor::Pos TextEditor::FromCoordinates(const Coordinates& c) const {
  Pos p;
  // A row past the last line goes to the end of the text rather than being clamped to the last
  // line's column.
  if (c.mLine >= GetTotalLines()) {
    p.line = GetTotalLines() - 1;
    p.index = static_cast<int>(m_lines.back().text.size());
    return p;
  }
  p.line = std::max(0, c.mLine);
  // Negative rows and columns are treated as 0.
  p.index = IndexOfColumn(p.line, std::max(0, c.mColumn));
  return p;
}

TextEditor::Coordinates TextEditor::ToCoordinates(const Pos& p) const { return Coordinates(p.line, ColumnOf(p.line, p.index)); }

// The position just after `text` inserted at `start`. Example: start (3,5) and "ab\ncd" give
// (4,2); with no newline the index simply grows by the text's size.
TextEditor::Pos TextEditor::EndOf(Pos start, const std::string& text) const {
  const size_t last = text.rfind('\n');
  if (last == std::string::npos) return Pos{start.line, start.index + static_cast<int>(text.size())};
  const int newlines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // The index counts only the bytes after the last '\n', since the new last line starts with what
  // was inserted.
  return Pos{start.line + newlines, static_cast<int>(text.size() - last - 1)};
}

std::string TextEditor::TextBetween(Pos a, Pos b) const {
  if (b < a) std::swap(a, b);
  a = Clamp(a);
  b = Clamp(b);
  std::string out;
  for (int l = a.line; l <= b.line; ++l) {
    const Line& line = m_lines[static_cast<size_t>(l)];
    const int from = l == a.line ? a.index : 0;
    const int to = l == b.line ? b.index : static_cast<int>(line.text.size());
    out.append(line.text, static_cast<size_t>(from), static_cast<size_t>(to - from));
    if (l != b.line) out += line.cr ? "\r\n" : "\n";
  }
  return out;
}

// Replaces without an undo record and returns the end of the inserted text; Edit, Undo and Redo
// all go through here. Example: on line "hello", replacing (0,1)..(0,4) with "X\nY" leaves "hX"
// and "Yo" and returns (1,1).
TextEditor::Pos TextEditor::ReplaceRaw(Pos a, Pos b, const std::string& text) {
  if (b < a) std::swap(a, b);
  a = Clamp(a);
  b = Clamp(b);
  const std::string prefix = m_lines[static_cast<size_t>(a.line)].text.substr(0, static_cast<size_t>(a.index));
  const std::string suffix = m_lines[static_cast<size_t>(b.line)].text.substr(static_cast<size_t>(b.index));
  const bool lastCr = m_lines[static_cast<size_t>(b.line)].cr;

  std::vector<Line> pieces = SplitLines(text);
  pieces.front().text.insert(0, prefix);
  // Taken before the suffix is appended, so it points just after the inserted text; with a single
  // piece the prefix is already counted in its size.
  const Pos end{a.line + static_cast<int>(pieces.size()) - 1, static_cast<int>(pieces.back().text.size())};
  pieces.back().text += suffix;
  // The last new line keeps the ending of the last replaced line, while the other pieces take the
  // endings in `text`.
  pieces.back().cr = lastCr;

  m_lines.erase(m_lines.begin() + a.line, m_lines.begin() + b.line + 1);
  m_lines.insert(m_lines.begin() + a.line, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  TextChanged(a.line);
  return end;
}

void TextEditor::TextChanged(int fromLine) {
  // Colours from fromLine on are stale; lines above keep their runs and comment state.
  m_colorValidUpTo = std::min(m_colorValidUpTo, fromLine);
  m_endsInComment.resize(m_lines.size());
  ++m_changeCount;
  m_textChanged = true;
  // Every change rescans the whole text for its widest line, which Render uses for the horizontal
  // scroll range.
  m_maxColumns = 0;
  for (int l = 0; l < GetTotalLines(); ++l)
    m_maxColumns = std::max(m_maxColumns, ColumnOf(l, static_cast<int>(m_lines[static_cast<size_t>(l)].text.size())));
}

void TextEditor::Edit(Pos a, Pos b, const std::string& text, bool typing) {
  if (b < a) std::swap(a, b);
  a = Clamp(a);
  b = Clamp(b);
  UndoRecord r;
  r.start = a;
  // The removed text must be read before ReplaceRaw overwrites it.
  r.removed = TextBetween(a, b);
  r.added = text;
  r.cursorBefore = m_cursor;
  r.anchorBefore = m_anchor;
  // An edit that removes and adds nothing leaves the cursor, selection and history untouched.
  if (r.removed.empty() && r.added.empty()) return;
  const Pos end = ReplaceRaw(a, b, text);
  m_cursor = m_anchor = end;
  m_preferredColumn = -1;
  m_scrollToCursor = true;
  r.cursorAfter = r.anchorAfter = end;
  r.typing = typing;

  // A new change ends every redo.
  while (static_cast<int>(m_undo.size()) > m_undoIndex) {
    // The byte count follows every record dropped so the limit below stays exact.
    m_undoBytes -= m_undo.back().removed.size() + m_undo.back().added.size();
    m_undo.pop_back();
  }
  const bool blank = text.size() == 1 && IsBlankByte(text[0]);
  // Merges only while typing continues: the previous record was typing, nothing happened in
  // between that clears m_typingRun (a move, undo, redo), nothing is removed now, and the new text
  // starts where the record's text ends. A blank starts a new record, so typing "ab cd" leaves the
  // records "ab" and " cd".
  if (typing && m_typingRun && !blank && r.removed.empty() && !m_undo.empty() && m_undo.back().typing &&
      EndOf(m_undo.back().start, m_undo.back().added) == a) {
    // Typing a word is one change.
    m_undo.back().added += text;
    m_undo.back().cursorAfter = m_undo.back().anchorAfter = end;
    m_undoBytes += text.size();
  } else {
    m_undoBytes += r.removed.size() + r.added.size();
    m_undo.push_back(std::move(r));
  }
  // Drops the oldest records while over the limit but keeps the newest, even when it alone is
  // larger.
  while (m_undoBytes > kMaxUndoBytes && m_undo.size() > 1) {
    m_undoBytes -= m_undo.front().removed.size() + m_undo.front().added.size();
    m_undo.erase(m_undo.begin());
  }
  // Every edit leaves nothing to redo.
  m_undoIndex = static_cast<int>(m_undo.size());
  m_typingRun = typing;
}

void TextEditor::Undo(int steps) {
  for (int i = 0; i < steps && CanUndo(); ++i) {
    // The reference stays valid because ReplaceRaw does not touch m_undo.
    const UndoRecord& r = m_undo[static_cast<size_t>(--m_undoIndex)];
    // The record's added text spans from its start to EndOf(start, added); putting the removed
    // text back there reverses it.
    ReplaceRaw(r.start, EndOf(r.start, r.added), r.removed);
    // Clamped in case the restored positions do not fit the current lines.
    m_cursor = Clamp(r.cursorBefore);
    m_anchor = Clamp(r.anchorBefore);
  }
  m_typingRun = false;
  m_preferredColumn = -1;
  m_scrollToCursor = true;
}

void TextEditor::Redo(int steps) {
  for (int i = 0; i < steps && CanRedo(); ++i) {
    const UndoRecord& r = m_undo[static_cast<size_t>(m_undoIndex++)];
    // The mirror of Undo: the removed text now spans from start to EndOf(start, removed).
    ReplaceRaw(r.start, EndOf(r.start, r.removed), r.added);
    m_cursor = Clamp(r.cursorAfter);
    m_anchor = Clamp(r.anchorAfter);
  }
  m_typingRun = false;
  m_preferredColumn = -1;
  m_scrollToCursor = true;
}

// ---- Cursor and selection ----

TextEditor::Coordinates TextEditor::GetCursorPosition() const { return ToCoordinates(m_cursor); }

void TextEditor::SetCursorPosition(const Coordinates& position) { MoveTo(FromCoordinates(position), false); }

void TextEditor::SetSelection(const Coordinates& start, const Coordinates& end) {
  // Start becomes the anchor and end the cursor, so a backward selection keeps the cursor where
  // `end` puts it.
  m_anchor = FromCoordinates(start);
  m_cursor = FromCoordinates(end);
  m_typingRun = false;
  m_preferredColumn = -1;
  m_scrollToCursor = true;
}

// Row GetTotalLines() is past the last line, which FromCoordinates turns into the end of the text.
void TextEditor::SelectAll() { SetSelection(Coordinates(0, 0), Coordinates(GetTotalLines(), 0)); }

TextEditor::Coordinates TextEditor::GetSelectionStart() const { return ToCoordinates(SelStart()); }
TextEditor::Coordinates TextEditor::GetSelectionEnd() const { return ToCoordinates(SelEnd()); }

void TextEditor::MoveTo(Pos p, bool select) {
  m_cursor = Clamp(p);
  // Moving with `select` keeps the anchor, which extends the selection from it.
  if (!select) m_anchor = m_cursor;
  // m_preferredColumn is left alone here, so vertical moves can keep it across MoveTo.
  m_typingRun = false;
  m_scrollToCursor = true;
}

TextEditor::Pos TextEditor::WordStart(Pos p) const {
  const std::string& s = m_lines[static_cast<size_t>(p.line)].text;
  while (p.index > 0 && IsWordByte(static_cast<unsigned char>(s[static_cast<size_t>(p.index - 1)]))) --p.index;
  return Clamp(Pos{p.line, PrevIndex(p.line, NextIndex(p.line, p.index))});
}

TextEditor::Pos TextEditor::WordEnd(Pos p) const {
  const std::string& s = m_lines[static_cast<size_t>(p.line)].text;
  while (p.index < static_cast<int>(s.size()) && IsWordByte(static_cast<unsigned char>(s[static_cast<size_t>(p.index)])))
    ++p.index;
  return p;
}

TextEditor::Pos TextEditor::WordLeft(Pos p) const {
  // At a line's start the move crosses to the previous line's end.
  if (p.index == 0) return p.line > 0 ? Pos{p.line - 1, static_cast<int>(m_lines[static_cast<size_t>(p.line - 1)].text.size())} : p;
  const std::string& s = m_lines[static_cast<size_t>(p.line)].text;
  while (p.index > 0 && !IsWordByte(static_cast<unsigned char>(s[static_cast<size_t>(p.index - 1)]))) --p.index;
  while (p.index > 0 && IsWordByte(static_cast<unsigned char>(s[static_cast<size_t>(p.index - 1)]))) --p.index;
  return p;
}

TextEditor::Pos TextEditor::WordRight(Pos p) const {
  const std::string& s = m_lines[static_cast<size_t>(p.line)].text;
  // At a line's end the move goes to the next line's start, and stays put at the end of the text.
  if (p.index >= static_cast<int>(s.size())) return p.line + 1 < GetTotalLines() ? Pos{p.line + 1, 0} : p;
  while (p.index < static_cast<int>(s.size()) && IsWordByte(static_cast<unsigned char>(s[static_cast<size_t>(p.index)]))) ++p.index;
  while (p.index < static_cast<int>(s.size()) && !IsWordByte(static_cast<unsigned char>(s[static_cast<size_t>(p.index)]))) ++p.index;
  return p;
}

// ---- Editing ----

void TextEditor::InsertText(const std::string& text) { Edit(SelStart(), SelEnd(), text); }

void TextEditor::EnterCharacter(unsigned int c) {
  std::string text;
  AppendUtf8(&text, c);
  // Marked as typing so consecutive characters can merge into one undo record.
  Edit(SelStart(), SelEnd(), text, true);
}

void TextEditor::EnterNewLine() {
  // Uses the ending SetText found in the first line.
  std::string text = m_crlf ? "\r\n" : "\n";
  if (m_language && m_language->autoIndentation) {
    const Pos start = SelStart();
    const std::string& s = m_lines[static_cast<size_t>(start.line)].text;
    int n = 0;
    while (n < start.index && IsBlankByte(s[static_cast<size_t>(n)])) ++n;
    text.append(s, 0, static_cast<size_t>(n));
  }
  Edit(SelStart(), SelEnd(), text);
}

void TextEditor::IndentSelection(bool outdent) {
  // All the lines touched are rebuilt as one block and replaced by a single Edit, so one undo step
  // reverses the whole indent.
  const Pos a = SelStart();
  const Pos b = SelEnd();
  int last = b.line;
  if (b.line > a.line && b.index == 0) --last;  // a selection ending at a line's start leaves that line alone
  std::string block;
  bool changed = false;
  for (int l = a.line; l <= last; ++l) {
    std::string s = m_lines[static_cast<size_t>(l)].text;
    if (!outdent) {
      s.insert(0, "\t");
      changed = true;
    } else if (!s.empty() && s[0] == '\t') {
      s.erase(0, 1);
      changed = true;
    } else {
      size_t n = 0;
      while (n < s.size() && n < static_cast<size_t>(m_tabSize) && s[n] == ' ') ++n;
      if (n > 0) changed = true;
      s.erase(0, n);
    }
    block += s;
    if (l != last) block += m_lines[static_cast<size_t>(l)].cr ? "\r\n" : "\n";
  }
  // When no line can be outdented there is no edit and no undo record.
  if (!changed) return;
  Edit(Pos{a.line, 0}, Pos{last, static_cast<int>(m_lines[static_cast<size_t>(last)].text.size())}, block);
  // The indented lines stay selected.
  m_anchor = Pos{a.line, 0};
  // Edit just pushed this record (a non-typing edit never merges), so Redo also restores the
  // selection.
  m_undo.back().anchorAfter = m_anchor;
}

void TextEditor::Backspace() {
  if (HasSelection()) {
    Edit(SelStart(), SelEnd(), std::string());
  } else if (m_cursor.index > 0) {
    Edit(Pos{m_cursor.line, PrevIndex(m_cursor.line, m_cursor.index)}, m_cursor, std::string());
  } else if (m_cursor.line > 0) {
    // At a line's start the previous line's ending is removed, joining the two lines.
    Edit(Pos{m_cursor.line - 1, static_cast<int>(m_lines[static_cast<size_t>(m_cursor.line - 1)].text.size())}, m_cursor,
         std::string());
  }
}

void TextEditor::Delete() {
  if (HasSelection()) {
    Edit(SelStart(), SelEnd(), std::string());
    return;
  }
  const int size = static_cast<int>(m_lines[static_cast<size_t>(m_cursor.line)].text.size());
  if (m_cursor.index < size) {
    Edit(m_cursor, Pos{m_cursor.line, NextIndex(m_cursor.line, m_cursor.index)}, std::string());
  } else if (m_cursor.line + 1 < GetTotalLines()) {
    // At a line's end the line ending is removed, joining the next line.
    Edit(m_cursor, Pos{m_cursor.line + 1, 0}, std::string());
  }
}

void TextEditor::Copy() {
  if (HasSelection()) {
    ImGui::SetClipboardText(GetSelectedText().c_str());
  } else {
    // Without a selection the cursor's whole line is copied, without its ending.
    ImGui::SetClipboardText(m_lines[static_cast<size_t>(m_cursor.line)].text.c_str());
  }
}

void TextEditor::Cut() {
  // Without a selection nothing is cut, although Copy alone would copy the line.
  if (!HasSelection()) return;
  Copy();
  Edit(SelStart(), SelEnd(), std::string());
}

void TextEditor::Paste() {
  const char* text = ImGui::GetClipboardText();
  // An empty clipboard changes nothing, and records nothing.
  if (text && *text) Edit(SelStart(), SelEnd(), text);
}

// ---- Keys and mouse ----

void TextEditor::HandleKeyboard() {
  // Keys reach the text only while the view's window is focused; the Want flags then tell the
  // application that ImGui is using the keyboard.
  if (!ImGui::IsWindowFocused()) return;
  ImGuiIO& io = ImGui::GetIO();
  io.WantCaptureKeyboard = true;
  io.WantTextInput = true;
  const bool shift = io.KeyShift;
  // With macOS behaviours Cmd acts as Ctrl and Ctrl acts as Alt.
  const bool ctrl = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
  const bool alt = io.ConfigMacOSXBehaviors ? io.KeyCtrl : io.KeyAlt;
  // IsKeyPressed repeats by default, so held keys repeat their action.
  const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); };

  const auto vertical = [&](int lines) {
    // The column is fixed on the first vertical move and restored after MoveTo, so passing a short
    // line does not lose it: from column 20 across a 5-column line back to a 30-column one lands
    // on column 20 again.
    if (m_preferredColumn < 0) m_preferredColumn = ColumnOf(m_cursor.line, m_cursor.index);
    const int column = m_preferredColumn;
    Pos p{std::max(0, std::min(GetTotalLines() - 1, m_cursor.line + lines)), 0};
    p.index = IndexOfColumn(p.line, column);
    MoveTo(p, shift);
    m_preferredColumn = column;
  };

  // One key action per frame, first match wins; Ctrl+Shift+Z reaches the Redo branch only because
  // the Undo test requires no Shift.
  if (ctrl && !alt && !shift && pressed(ImGuiKey_Z)) {
    Undo();
  } else if (ctrl && !alt && ((!shift && pressed(ImGuiKey_Y)) || (shift && pressed(ImGuiKey_Z)))) {
    Redo();
  } else if (!alt && pressed(ImGuiKey_UpArrow)) {
    vertical(-1);
  } else if (!alt && pressed(ImGuiKey_DownArrow)) {
    vertical(1);
  } else if (!alt && pressed(ImGuiKey_PageUp)) {
    vertical(-std::max(1, m_visibleLines - 1));
  } else if (!alt && pressed(ImGuiKey_PageDown)) {
    vertical(std::max(1, m_visibleLines - 1));
  } else if (!alt && pressed(ImGuiKey_LeftArrow)) {
    // Left without Shift on a selection collapses it to its start instead of moving.
    if (HasSelection() && !shift) {
      MoveTo(SelStart(), false);
    } else if (ctrl) {
      MoveTo(WordLeft(m_cursor), shift);
    } else if (m_cursor.index > 0) {
      MoveTo(Pos{m_cursor.line, PrevIndex(m_cursor.line, m_cursor.index)}, shift);
    } else if (m_cursor.line > 0) {
      MoveTo(Pos{m_cursor.line - 1, static_cast<int>(m_lines[static_cast<size_t>(m_cursor.line - 1)].text.size())}, shift);
    }
    m_preferredColumn = -1;
  } else if (!alt && pressed(ImGuiKey_RightArrow)) {
    if (HasSelection() && !shift) {
      MoveTo(SelEnd(), false);
    } else if (ctrl) {
      MoveTo(WordRight(m_cursor), shift);
    } else if (m_cursor.index < static_cast<int>(m_lines[static_cast<size_t>(m_cursor.line)].text.size())) {
      MoveTo(Pos{m_cursor.line, NextIndex(m_cursor.line, m_cursor.index)}, shift);
    } else if (m_cursor.line + 1 < GetTotalLines()) {
      MoveTo(Pos{m_cursor.line + 1, 0}, shift);
    }
    m_preferredColumn = -1;
  } else if (!alt && pressed(ImGuiKey_Home)) {
    // As code editors do: to the line's first non-blank, and from there to its very start.
    Pos home;
    if (!ctrl) {
      const std::string& text = m_lines[static_cast<size_t>(m_cursor.line)].text;
      // find_first_not_of gives npos on an all-blank line; the min turns that into the line's end.
      const int firstNonBlank = static_cast<int>(std::min(text.find_first_not_of(" \t"), text.size()));
      home = Pos{m_cursor.line, m_cursor.index == firstNonBlank ? 0 : firstNonBlank};
    }
    // With Ctrl `home` stays Pos(), the start of the text.
    MoveTo(home, shift);
    m_preferredColumn = -1;
  } else if (!alt && pressed(ImGuiKey_End)) {
    // Ctrl+End goes to the end of the text, otherwise to the end of the cursor's line.
    const int line = ctrl ? GetTotalLines() - 1 : m_cursor.line;
    MoveTo(Pos{line, static_cast<int>(m_lines[static_cast<size_t>(line)].text.size())}, shift);
    m_preferredColumn = -1;
  } else if (ctrl && !alt && !shift && pressed(ImGuiKey_A)) {
    SelectAll();
  } else if (ctrl && !shift && !alt && (pressed(ImGuiKey_C) || pressed(ImGuiKey_Insert))) {
    Copy();
  } else if ((ctrl && !shift && !alt && pressed(ImGuiKey_V)) || (!ctrl && shift && !alt && pressed(ImGuiKey_Insert))) {
    Paste();
  } else if ((ctrl && !shift && !alt && pressed(ImGuiKey_X)) || (!ctrl && shift && !alt && pressed(ImGuiKey_Delete))) {
    Cut();
  } else if (!ctrl && !alt && pressed(ImGuiKey_Delete)) {
    Delete();
  } else if (!ctrl && !alt && pressed(ImGuiKey_Backspace)) {
    Backspace();
  } else if (!ctrl && !alt && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter))) {
    EnterNewLine();
  } else if (!ctrl && !alt && pressed(ImGuiKey_Tab)) {
    // Shift+Tab, or Tab over a selection spanning lines, changes indentation; otherwise a tab
    // replaces the selection.
    if (shift || (HasSelection() && SelStart().line != SelEnd().line)) {
      IndentSelection(shift);
    } else {
      EnterCharacter('\t');
    }
  }

  // Ctrl with Alt is AltGr on many keyboards, which types characters.
  if (!ctrl || alt) {
    // Characters below 32 and DEL are skipped, since Enter and Tab arrive through the key branches
    // above.
    for (int i = 0; i < io.InputQueueCharacters.Size; ++i) {
      const unsigned int c = io.InputQueueCharacters[i];
      if (c >= 32 && c != 127) EnterCharacter(c);
    }
  }
  // Cleared in every case, so characters typed with Ctrl held are dropped rather than reaching
  // another widget.
  io.InputQueueCharacters.resize(0);
}

TextEditor::Pos TextEditor::PosAtScreen(const ImVec2& mouse, const ImVec2& textOrigin) const {
  Pos p;
  // The line comes from the height; positions above or below the text clamp to the first or last
  // line.
  p.line = static_cast<int>(std::floor((mouse.y - textOrigin.y) / m_lineHeight));
  p.line = std::max(0, std::min(GetTotalLines() - 1, p.line));
  const float x = mouse.x - textOrigin.x - m_textStartX;
  const std::string& s = m_lines[static_cast<size_t>(p.line)].text;
  int column = 0;
  int i = 0;
  while (i < static_cast<int>(s.size())) {
    const int next = s[static_cast<size_t>(i)] == '\t' ? NextTabStop(column, m_tabSize) : column + 1;
    // A character's boundary is the middle of its columns, so a click in its left half lands
    // before it: with 8-pixel columns, x = 11 passes 'a' at index 0 (middle 4) and stops before
    // index 1 (middle 12).
    if (x < (static_cast<float>(column + next) * 0.5f) * m_charAdvance) break;
    column = next;
    i += CharLengthAt(s, i);
  }
  p.index = i;
  return p;
}

void TextEditor::HandleMouse(const ImVec2& textOrigin) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 windowPos = ImGui::GetWindowPos();
  const ImVec2 min(windowPos.x + ImGui::GetWindowContentRegionMin().x, windowPos.y + ImGui::GetWindowContentRegionMin().y);
  const ImVec2 max(windowPos.x + ImGui::GetWindowContentRegionMax().x, windowPos.y + ImGui::GetWindowContentRegionMax().y);
  // The content region excludes the scroll bars, so clicks on them do not move the cursor.
  const bool inText = io.MousePos.x >= min.x && io.MousePos.x < max.x && io.MousePos.y >= min.y && io.MousePos.y < max.y;
  const bool hovered = ImGui::IsWindowHovered() && inText;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

  if (hovered && ImGui::IsMouseClicked(0)) {
    const Pos p = PosAtScreen(io.MousePos, textOrigin);
    // A double click selects the word around the click, with the cursor at its end.
    if (ImGui::IsMouseDoubleClicked(0)) {
      m_anchor = WordStart(p);
      m_cursor = WordEnd(p);
      m_typingRun = false;
    } else {
      MoveTo(p, io.KeyShift);
      // Only a single click starts a drag selection; the anchor set by MoveTo stays at the click.
      m_mouseSelecting = true;
    }
    m_preferredColumn = -1;
  } else if (m_mouseSelecting && ImGui::IsMouseDown(0) && ImGui::IsMouseDragging(0)) {
    // Dragging moves only the cursor, so the selection grows from the anchor.
    m_cursor = PosAtScreen(io.MousePos, textOrigin);
    m_scrollToCursor = true;
  }
  // Releasing the button ends the drag on every frame, hovered or not.
  if (!ImGui::IsMouseDown(0)) m_mouseSelecting = false;
}

// ---- Drawing ----

void TextEditor::Colorize(int upToLine) {
  // Tokenizes from the first stale line to `upToLine` only; lines further down keep stale runs
  // until a later call reaches them.
  upToLine = std::min(upToLine, GetTotalLines() - 1);
  for (int l = m_colorValidUpTo; l <= upToLine; ++l) {
    Line& line = m_lines[static_cast<size_t>(l)];
    // Each line starts in the comment state the previous one ended in, which is why lines are done
    // in order from the first stale one.
    const bool startsInComment = l > 0 && m_endsInComment[static_cast<size_t>(l - 1)];
    if (m_language) {
      m_endsInComment[static_cast<size_t>(l)] = TokenizeLine(*m_language, line.text, startsInComment, &line.runs);
    } else {
      line.runs.clear();
      if (!line.text.empty()) line.runs.push_back({0, static_cast<uint32_t>(line.text.size()), SyntaxClass::Default});
      m_endsInComment[static_cast<size_t>(l)] = 0;
    }
  }
  // The max keeps a call for lines already valid from lowering the mark; only TextChanged and
  // SetLanguageDefinition lower it.
  m_colorValidUpTo = std::max(m_colorValidUpTo, upToLine + 1);
}

ImU32 TextEditor::ColorOf(SyntaxClass cls) const {
  // Indexed by the SyntaxClass value, so this order must match SyntaxClass's.
  static const PaletteIndex kIndex[] = {
      PaletteIndex::Default,    PaletteIndex::Keyword,    PaletteIndex::Number,
      PaletteIndex::String,     PaletteIndex::Punctuation, PaletteIndex::Identifier,
      PaletteIndex::KnownIdentifier, PaletteIndex::Comment, PaletteIndex::MultiLineComment,
  };
  return m_palette[static_cast<size_t>(kIndex[static_cast<size_t>(cls)])];
}

void TextEditor::ShowCursorWithLinesBelow(int lines) {
  m_scrollToCursor = true;
  // Only a request: Render runs EnsureCursorVisible once the view has settled, which then clears
  // the count.
  m_linesBelowCursor = std::max(0, lines);
}

void TextEditor::EnsureCursorVisible() {
  m_scrollToCursor = false;
  const ImGuiStyle& style = ImGui::GetStyle();
  // The scroll bar size is taken off both sides, since the view always shows the horizontal bar.
  const float height = ImGui::GetWindowHeight() - style.ScrollbarSize;
  const float width = ImGui::GetWindowWidth() - style.ScrollbarSize;
  const float scrollY = ImGui::GetScrollY();
  const float scrollX = ImGui::GetScrollX();
  const float top = static_cast<float>(m_cursor.line) * m_lineHeight;
  const float bottom = top + m_lineHeight;
  // The lines wanted below the cursor's line, as many as fit beside it (a view a few lines
  // high shows the line itself); past the text's end the scroll range stops it.
  const int fit = static_cast<int>(height / m_lineHeight) - 1;
  // Example: line height 18 and view height 180 give fit 9, so at most 4 lines are kept below the
  // cursor, however many were asked.
  const float below = static_cast<float>(std::max(0, std::min(m_linesBelowCursor, fit / 2))) * m_lineHeight;
  m_linesBelowCursor = 0;
  if (below > 0.0f && (top < scrollY + below || bottom + below > scrollY + height)) {
    // Scrolls so the wanted lines end at the bottom of the view.
    ImGui::SetScrollY(std::max(0.0f, bottom + below - height));
  } else if (top < scrollY) {
    ImGui::SetScrollY(top);
  } else if (bottom > scrollY + height) {
    ImGui::SetScrollY(bottom - height);
  }
  const float left = static_cast<float>(ColumnOf(m_cursor.line, m_cursor.index)) * m_charAdvance;
  const float textWidth = width - m_textStartX;
  if (left < scrollX) {
    // A margin of four characters is kept on either side when scrolling sideways.
    ImGui::SetScrollX(std::max(0.0f, left - 4 * m_charAdvance));
  } else if (left + m_charAdvance > scrollX + textWidth) {
    ImGui::SetScrollX(left + 4 * m_charAdvance - textWidth);
  }
}

void TextEditor::Render(const char* title, const ImVec2& size, bool border) {
  // Cleared at the start of each call, so afterwards it is set only by edits made inside this
  // call.
  m_textChanged = false;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, m_palette[static_cast<size_t>(PaletteIndex::Background)]);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // NoNavInputs keeps ImGui's keyboard navigation from taking the arrows the editor handles.
  ImGui::BeginChild(title, size, border,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysHorizontalScrollbar |
                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavInputs);

  ImFont* font = ImGui::GetFont();
  const float fontSize = ImGui::GetFontSize();
  // Every column is drawn the width of "#", whatever the character.
  m_charAdvance = font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, "#").x;
  m_lineHeight = std::floor(fontSize + 2.0f);
  char number[32];
  std::snprintf(number, sizeof(number), " %d ", GetTotalLines());
  // The gutter fits the largest line number with a blank on either side, plus one character of
  // space before the text.
  m_textStartX = font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, number).x + m_charAdvance;

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Dear ImGui's Escape leaves a child region for the window around it, where typed keys would
  // reach neither the text nor the dashboard: the text keeps the keyboard while it is typed
  // into (a click into the dashboard's picture gives the keys back, as from any text field).
  const ImGuiWindow* view = ImGui::GetCurrentWindow();
  // m_hadFocus is last frame's focus, so only an Escape taken while the text had the keys counts.
  const bool escapedToParent = m_hadFocus && GImGui->NavWindow == view->ParentWindow &&
                               ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  if (m_focusRequested || escapedToParent) ImGui::SetWindowFocus();
  m_focusRequested = false;
  const bool focused = ImGui::IsWindowFocused();
  m_hadFocus = focused;
  HandleKeyboard();
  HandleMouse(origin);
  // A line to be shown with the text below it waits until the view has had one height for two
  // frames running: a window that has just come up is fitted into the program's window in its
  // first frames, and scrolled for its first height the line would end up under the scroll bar.
  const float viewHeight = ImGui::GetWindowHeight();
  const int frame = ImGui::GetFrameCount();
  // Example: a view that was 400 pixels high last frame and is 400 now, rendered in consecutive
  // frames, is settled; a new height or a skipped frame waits another frame.
  const bool settled = viewHeight == m_lastViewHeight && frame == m_lastRenderFrame + 1;
  m_lastViewHeight = viewHeight;
  m_lastRenderFrame = frame;
  // A plain request runs at once; one with lines below waits for a settled view.
  if (m_scrollToCursor && (m_linesBelowCursor == 0 || settled)) EnsureCursorVisible();

  const float scrollY = ImGui::GetScrollY();
  const float regionHeight = ImGui::GetWindowHeight();
  // PageUp and PageDown move by one line less than this.
  m_visibleLines = std::max(1, static_cast<int>(regionHeight / m_lineHeight));
  const int first = std::max(0, static_cast<int>(std::floor(scrollY / m_lineHeight)));
  // Only lines within the scrolled view are coloured and drawn.
  const int last = std::min(GetTotalLines() - 1, static_cast<int>(std::floor((scrollY + regionHeight) / m_lineHeight)));
  Colorize(last);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 windowPos = ImGui::GetWindowPos();
  const float right = windowPos.x + ImGui::GetWindowWidth();
  const Pos selA = SelStart();
  const Pos selB = SelEnd();
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  for (int l = first; l <= last; ++l) {
    const Line& line = m_lines[static_cast<size_t>(l)];
    const float y = origin.y + static_cast<float>(l) * m_lineHeight;
    const float x0 = origin.x + m_textStartX;

    // Markers are keyed by line numbers that start at 1.
    auto marker = m_errorMarkers.find(l + 1);
    if (marker != m_errorMarkers.end()) {
      draw->AddRectFilled(ImVec2(origin.x, y), ImVec2(right, y + m_lineHeight),
                          m_palette[static_cast<size_t>(PaletteIndex::ErrorMarker)]);
      // Also while an item holds the mouse (a click into the view, a scroll bar dragged).
      if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && mouse.y >= y &&
          mouse.y < y + m_lineHeight) {
        ImGui::BeginTooltip();
        ImGui::Text("Error at line %d:", marker->first);
        ImGui::Separator();
        ImGui::TextUnformatted(marker->second.c_str());
        ui::ProbeItem("error message");
        ImGui::EndTooltip();
      }
    } else if (l == m_cursor.line && !HasSelection()) {
      // The current line is marked only without a selection, and an error marker on it takes its
      // place.
      draw->AddRectFilled(ImVec2(x0, y), ImVec2(right, y + m_lineHeight),
                          m_palette[static_cast<size_t>(PaletteIndex::CurrentLineFill)]);
      draw->AddRect(ImVec2(x0, y), ImVec2(right, y + m_lineHeight),
                    m_palette[static_cast<size_t>(PaletteIndex::CurrentLineEdge)]);
    }

    if (HasSelection() && l >= selA.line && l <= selB.line) {
      const float sx = x0 + static_cast<float>(l == selA.line ? ColumnOf(l, selA.index) : 0) * m_charAdvance;
      float ex = x0 + static_cast<float>(ColumnOf(l, l == selB.line ? selB.index : static_cast<int>(line.text.size()))) *
                          m_charAdvance;
      // A selected line that continues past its end gets one more column, showing its ending is
      // selected.
      if (l != selB.line) ex += m_charAdvance;  // the line end is selected too
      if (ex > sx)
        draw->AddRectFilled(ImVec2(sx, y), ImVec2(ex, y + m_lineHeight),
                            m_palette[static_cast<size_t>(PaletteIndex::Selection)]);
    }

    std::snprintf(number, sizeof(number), "%d", l + 1);
    const float numberWidth = font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, number).x;
    // The number is right-aligned to one character before the text.
    draw->AddText(font, fontSize, ImVec2(origin.x + m_textStartX - m_charAdvance - numberWidth, y + 1.0f),
                  m_palette[static_cast<size_t>(PaletteIndex::LineNumber)], number);

    // The text: each run in its colour, split at tabs, which reach the next tab stop.
    const char* text = line.text.data();
    int column = 0;
    for (const SyntaxRun& run : line.runs) {
      const ImU32 color = ColorOf(run.cls);
      int i = static_cast<int>(run.begin);
      const int end = static_cast<int>(run.end);
      while (i < end) {
        // A tab moves the column to the next stop; with whitespace shown it is drawn as an arrow
        // across that span.
        if (text[i] == '\t') {
          const int next = NextTabStop(column, m_tabSize);
          if (m_showWhitespaces) {
            const float ax = x0 + static_cast<float>(column) * m_charAdvance + 2.0f;
            const float bx = x0 + static_cast<float>(next) * m_charAdvance - 2.0f;
            const float my = y + m_lineHeight * 0.5f;
            const ImU32 ws = m_palette[static_cast<size_t>(PaletteIndex::Whitespace)];
            draw->AddLine(ImVec2(ax, my), ImVec2(bx, my), ws);
            draw->AddLine(ImVec2(bx, my), ImVec2(bx - 3.0f, my - 3.0f), ws);
            draw->AddLine(ImVec2(bx, my), ImVec2(bx - 3.0f, my + 3.0f), ws);
          }
          column = next;
          ++i;
          continue;
        }
        int j = i;
        int columns = 0;
        // Each stretch up to the next tab is drawn with one AddText; `columns` counts its
        // characters so the next stretch starts on the right column.
        while (j < end && text[j] != '\t') {
          if (m_showWhitespaces && text[j] == ' ') {
            const float cx = x0 + (static_cast<float>(column + columns) + 0.5f) * m_charAdvance;
            draw->AddCircleFilled(ImVec2(cx, y + m_lineHeight * 0.5f), 1.5f,
                                  m_palette[static_cast<size_t>(PaletteIndex::Whitespace)], 4);
          }
          j += CharLengthAt(line.text, j);
          ++columns;
        }
        draw->AddText(font, fontSize, ImVec2(x0 + static_cast<float>(column) * m_charAdvance, y + 1.0f), color,
                      text + i, text + j);
        column += columns;
        i = j;
      }
    }

    if (focused && l == m_cursor.line) {
      // The cursor blinks: shown for 0.6 of each second.
      const bool on = std::fmod(ImGui::GetTime(), 1.0) < 0.6;
      if (on) {
        const float cx = x0 + static_cast<float>(ColumnOf(l, m_cursor.index)) * m_charAdvance;
        draw->AddRectFilled(ImVec2(cx, y), ImVec2(cx + 1.5f, y + m_lineHeight),
                            m_palette[static_cast<size_t>(PaletteIndex::Cursor)]);
      }
    }
  }

  // The content size sets the scroll ranges.
  ImGui::Dummy(ImVec2(m_textStartX + static_cast<float>(m_maxColumns + 4) * m_charAdvance,
                      static_cast<float>(GetTotalLines()) * m_lineHeight));
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ui::ProbeItem(title);
}
