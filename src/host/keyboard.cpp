/*
 * Implements the Keyboard node, an on-screen keyboard: scripts move a selection over a grid of key
 * cells with selectUp/Down/Left/Right or selectKey, and press the selected key with activate,
 * which edits a text buffer at a cursor. KeyAt picks the grid from the current language and the
 * mode fields: a 5-by-11 Western grid, where runs of the same code form wide keys, or a 9-by-11
 * Japanese grid with empty cells. Render draws the frame node, then the text node, then the key
 * nodes, passing labels, the cursor and the highlight through g_szText, g_nTextChar and
 * g_bActiveKey. Setting "string" loads the buffer as unedited text (cursor -1). DONE writes the
 * trimmed text back to m_string and calls OnDone, and a refused action calls OnError.
 */
#include "host/keyboard.h"

#include "base/debug.h"
#include "host/locale.h"
#include "scene/text_handover.h"
#include "script/runner.h"

#include <cstddef>
#include <cstring>

namespace {

// Control keys by name, so the layouts below read like the keyboard.
constexpr uint16_t SHIFT = KEY_SHIFT, CAPS = KEY_CAPS, ALPHA = KEY_ALPHABET, SYMB = KEY_SYMBOLS,
                   ACCNT = KEY_ACCENTS, LEFT = KEY_LEFT, RIGHT = KEY_RIGHT, BKSP = KEY_BACKSPACE,
                   DONE = KEY_DONE, SPACE = KEY_SPACE, HIRA = KEY_HIRAGANA, KATA = KEY_KATAKANA,
                   ENGL = KEY_ENGLISH, NONE = KEY_NONE;

// Indexed directly by control code, so entries must follow the order of the KEY_ codes from
// KEY_SHIFT to KEY_NONE; the static_assert below catches a missing or extra entry.
constexpr const char* kControlLabels[] = {
    nullptr,   "SHIFT", "CAPS LOCK", "ALPHABET", "SYMBOLS",  "ACCENTS",  "<", ">",
    "BACKSPACE", "DONE", "SPACE",   "HIRAGANA", "KATAKANA", "ENGLISH", " ",
};
static_assert(sizeof(kControlLabels) / sizeof(kControlLabels[0]) == KEY_NONE + 1, "one label per control key");

// Codes outside this range are characters, whose low byte is the character that gets inserted or
// shown.
bool IsControl(uint16_t code) { return code >= KEY_SHIFT && code <= KEY_NONE; }

// Upper case of an 8-bit (Latin-1) character: a-z and the accented letters that have an
// 8-bit capital (not the sharp s, not y with diaeresis, not the division sign).
char UpperLatin1(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 0x20);
  // Example: 0xE9 (e acute) becomes 0xC9. 0xDF is below the range and 0xFF is above it, so both
  // stay as they are.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 0x20);
  return ch;
}

// Skips null entries and objects that are not nodes, so a short or mixed node array draws nothing
// in those slots.
void RenderNode(CObject* pNode) {
  if (pNode && IsNode(pNode)) static_cast<CCorvaneNode*>(pNode)->Render();
}

// Outside Japanese a selection inside a wide key counts as the key's first cell.
int FirstCellOfWideKey(int index) {
  // Western cells are numbered row * 11 + column. Backspace fills cells 40..43, space fills
  // 45..50, cursor left fills 51..52 and cursor right fills 53..54. Example: row 4, column 3 gives
  // 47, which maps to 45, the space key's node.
  if (index >= 41 && index <= 43) return 40;  // backspace
  if (index >= 46 && index <= 50) return 45;  // space
  if (index == 52) return 51;                 // cursor left
  if (index == 54) return 53;                 // cursor right
  return index;
}

}  // namespace

// clang-format off
const KeyboardLayout rgkeyAlpha = {
    {DONE,  u'1',  u'2',  u'3',  u'4',  u'5',  u'6',  u'7',  u'8',  u'9',  u'0'},
    {SHIFT, u'a',  u'b',  u'c',  u'd',  u'e',  u'f',  u'g',  u'h',  u'i',  u'j'},
    {CAPS,  u'k',  u'l',  u'm',  u'n',  u'o',  u'p',  u'q',  u'r',  u's',  u't'},
    {ACCNT, u'u',  u'v',  u'w',  u'x',  u'y',  u'z',  BKSP,  BKSP,  BKSP,  BKSP},
    {SYMB,  SPACE, SPACE, SPACE, SPACE, SPACE, SPACE, LEFT,  LEFT,  RIGHT, RIGHT},
};

// A run of one code along a row is a single wide key with one node. Each Western layout has 55
// cells with 10 repeats (3 backspace, 5 space, 1 left, 1 right), which leaves the 45 nodes that
// Render expects.
const KeyboardLayout rgkeySymbol = {
    {DONE,  u'(',  u')',  u'&',  u'_',  u'^',  u'%',  u'\\', u'/',  u'@',  u'#'},
    {SHIFT, u'[',  u']',  u'$',  u'£',  u'€',  u'¥',  u';',  u':',  u'\'', u'"'},
    {CAPS,  u'<',  u'>',  u'?',  u'!',  u'¿',  u'¡',  u'-',  u'*',  u'+',  u'='},
    {ACCNT, u'{',  u'}',  u'«',  u'»',  u',',  u'.',  BKSP,  BKSP,  BKSP,  BKSP},
    {ALPHA, SPACE, SPACE, SPACE, SPACE, SPACE, SPACE, LEFT,  LEFT,  RIGHT, RIGHT},
};

const KeyboardLayout rgkeyAccent = {
    {DONE,  u'1',  u'2',  u'3',  u'4',  u'5',  u'6',  u'7',  u'8',  u'9',  u'0'},
    {SHIFT, u'à',  u'á',  u'â',  u'ä',  u'è',  u'é',  u'ê',  u'ë',  u'ì',  u'í'},
    {CAPS,  u'î',  u'ï',  u'ò',  u'ó',  u'ô',  u'õ',  u'ù',  u'ú',  u'û',  u'ü'},
    {ALPHA, u'ý',  u'ÿ',  u'ç',  u'ß',  u'ñ',  u'æ',  BKSP,  BKSP,  BKSP,  BKSP},
    {SYMB,  SPACE, SPACE, SPACE, SPACE, SPACE, SPACE, LEFT,  LEFT,  RIGHT, RIGHT},
};

// Every one of the 99 Japanese cells has its own node slot. NONE cells keep their slot but are not
// drawn, and the selection movers skip over them.
const KeyboardLayoutJapanese HiraganaSet = {
    {u'あ', u'い', u'う', u'え', u'お', u'わ', u'を', u'ん', NONE,  NONE,  HIRA},
    {u'か', u'き', u'く', u'け', u'こ', u'ぁ', u'ぃ', u'ぅ', u'ぇ', u'ぉ', KATA},
    {u'さ', u'し', u'す', u'せ', u'そ', u'っ', u'ゃ', u'ゅ', u'ょ', u'ゎ', ENGL},
    {u'た', u'ち', u'つ', u'て', u'と', u'が', u'ぎ', u'ぐ', u'げ', u'ご', SPACE},
    {u'な', u'に', u'ぬ', u'ね', u'の', u'ざ', u'じ', u'ず', u'ぜ', u'ぞ', BKSP},
    {u'は', u'ひ', u'ふ', u'へ', u'ほ', u'だ', u'ぢ', u'づ', u'で', u'ど', LEFT},
    {u'ま', u'み', u'む', u'め', u'も', u'ば', u'び', u'ぶ', u'べ', u'ぼ', RIGHT},
    {u'や', NONE,  u'ゆ', NONE,  u'よ', u'ぱ', u'ぴ', u'ぷ', u'ぺ', u'ぽ', NONE},
    {u'ら', u'り', u'る', u'れ', u'ろ', u'ー', u'、', u'。', u'「', u'」', DONE},
};

const KeyboardLayoutJapanese KatakanaSet = {
    {u'ア', u'イ', u'ウ', u'エ', u'オ', u'ワ', u'ヲ', u'ン', u'ヴ', NONE,  HIRA},
    {u'カ', u'キ', u'ク', u'ケ', u'コ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', KATA},
    {u'サ', u'シ', u'ス', u'セ', u'ソ', u'ッ', u'ャ', u'ュ', u'ョ', u'ヮ', ENGL},
    {u'タ', u'チ', u'ツ', u'テ', u'ト', u'ガ', u'ギ', u'グ', u'ゲ', u'ゴ', SPACE},
    {u'ナ', u'ニ', u'ヌ', u'ネ', u'ノ', u'ザ', u'ジ', u'ズ', u'ゼ', u'ゾ', BKSP},
    {u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'ダ', u'ヂ', u'ヅ', u'デ', u'ド', LEFT},
    {u'マ', u'ミ', u'ム', u'メ', u'モ', u'バ', u'ビ', u'ブ', u'ベ', u'ボ', RIGHT},
    {u'ヤ', NONE,  u'ユ', NONE,  u'ヨ', u'パ', u'ピ', u'プ', u'ペ', u'ポ', NONE},
    {u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ー', u'、', u'。', u'「', u'」', DONE},
};

const KeyboardLayoutJapanese EnglishSet = {
    {u'A',  u'B',  u'C',  u'D',  u'E',  u'a',  u'b',  u'c',  u'd',  u'e',  HIRA},
    {u'F',  u'G',  u'H',  u'I',  u'J',  u'f',  u'g',  u'h',  u'i',  u'j',  KATA},
    {u'K',  u'L',  u'M',  u'N',  u'O',  u'k',  u'l',  u'm',  u'n',  u'o',  ENGL},
    {u'P',  u'Q',  u'R',  u'S',  u'T',  u'p',  u'q',  u'r',  u's',  u't',  SPACE},
    {u'U',  u'V',  u'W',  u'X',  u'Y',  u'u',  u'v',  u'w',  u'x',  u'y',  BKSP},
    {u'Z',  u'"',  u'\'', u'@',  u'#',  u'z',  u'(',  u')',  u'{',  u'}',  LEFT},
    {u'&',  u'^',  u'$',  u'¥',  u'%',  u'-',  u'+',  u'=',  u'*',  u'/',  RIGHT},
    {u'0',  u'1',  u'2',  u'3',  u'4',  u'?',  u'!',  u':',  u';',  u'\\', NONE},
    {u'5',  u'6',  u'7',  u'8',  u'9',  u'<',  u'>',  u',',  u'.',  u'_',  DONE},
};
// clang-format on

const char* KeyboardKeyLabel(uint16_t code, bool upper, char szBuffer[2]) {
  // A character label is written into the caller's two-char buffer and a pointer to that buffer is
  // returned. The buffer must outlive its use, and the next call overwrites it.
  if (IsControl(code)) return kControlLabels[code];
  szBuffer[0] = static_cast<char>(code & 0xFF);
  if (upper) szBuffer[0] = UpperLatin1(szBuffer[0]);
  szBuffer[1] = 0;
  return szBuffer;
}

// ---- The node ----

const PRD CKeyboard::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Keyboard"),
    PRD_ENTRY(CKeyboard, m_keys, pt_nodearray, "keys"),
    PRD_ENTRY(CKeyboard, m_frame, pt_node, "frame"),
    PRD_ENTRY(CKeyboard, m_text, pt_node, "text"),
    PRD_ENTRY(CKeyboard, m_control, pt_node, "control"),
    PRD_ENTRY(CKeyboard, m_mode, pt_integer, "mode"),
    PRD_ENTRY(CKeyboard, m_jmode, pt_integer, "jmode"),
    PRD_ENTRY(CKeyboard, m_shift, pt_boolean, "shift"),
    PRD_ENTRY(CKeyboard, m_caps, pt_boolean, "caps"),
    PRD_ENTRY(CKeyboard, m_string, pt_string, "string"),
    PRD_END,
};

// Methods scripts can call by name; each signature tag gives the argument types the script runner
// passes in.
const FND CKeyboard::c_rgfnd[] = {
    FND_ENTRY(CKeyboard, selectKey, sig_void_int_int, "selectKey"),
    FND_ENTRY(CKeyboard, selectUp, sig_void, "selectUp"),
    FND_ENTRY(CKeyboard, selectDown, sig_void, "selectDown"),
    FND_ENTRY(CKeyboard, selectLeft, sig_void, "selectLeft"),
    FND_ENTRY(CKeyboard, selectRight, sig_void, "selectRight"),
    FND_ENTRY(CKeyboard, activate, sig_void, "activate"),
    FND_ENTRY(CKeyboard, Backspace, sig_void, "Backspace"),
    FND_ENTRY(CKeyboard, Delete, sig_void, "Delete"),
    FND_ENTRY(CKeyboard, CursorLeft, sig_void, "CursorLeft"),
    FND_ENTRY(CKeyboard, CursorRight, sig_void, "CursorRight"),
    FND_ENTRY(CKeyboard, Shift, sig_void, "Shift"),
    FND_ENTRY(CKeyboard, CycleMode, sig_void, "CycleMode"),
    FND_ENTRY(CKeyboard, Insert, sig_void_sz, "Insert"),
    FND_END,
};

CNodeClass CKeyboard::classCKeyboard("Keyboard", sizeof(CKeyboard), &CKeyboard::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CKeyboard::m_rgprd);

CObject* CKeyboard::CreateNode() { return new CKeyboard; }

CKeyboard::CKeyboard() = default;

// m_string is freed with delete[] because activate allocates it with new[] when DONE is pressed.
CKeyboard::~CKeyboard() {
  if (m_text) m_text->Release();
  if (m_frame) m_frame->Release();
  if (m_control) m_control->Release();
  delete[] m_string;
}

// Read on every call, so a language change takes effect at once. ClampSelection fixes up a
// selection made on the taller Japanese grid.
bool CKeyboard::IsJapanese() const { return g_nCurLanguage == LANGUAGE_JAPANESE; }

int CKeyboard::Rows() const { return IsJapanese() ? KEYBOARD_ROWS_JAPANESE : KEYBOARD_ROWS; }

uint16_t CKeyboard::KeyAt(int row, int column) const {
  // Any cell off the grid reads as KEY_NONE, which selection and Render treat as an empty cell.
  if (row < 0 || row >= Rows() || column < 0 || column >= KEYBOARD_COLUMNS) return KEY_NONE;
  // A mode written out of range by a script selects the first layout of its kind.
  if (IsJapanese()) {
    switch (m_jmode) {
      case 1: return KatakanaSet[row][column];
      case 2: return EnglishSet[row][column];
      default: return HiraganaSet[row][column];
    }
  }
  switch (m_mode) {
    case 1: return rgkeySymbol[row][column];
    case 2: return rgkeyAccent[row][column];
    default: return rgkeyAlpha[row][column];
  }
}

const char* CKeyboard::Text() {
  // Terminates the buffer at m_nLength before returning it, so callers always get a C string of
  // exactly the edited length.
  m_rgch[m_nLength] = 0;
  return m_rgch;
}

// The language may have changed since the selection was made: 9 rows become 5.
void CKeyboard::ClampSelection() {
  if (m_nRow < 0) m_nRow = 0;
  if (m_nRow >= Rows()) m_nRow = Rows() - 1;
  if (m_nColumn < 0) m_nColumn = 0;
  if (m_nColumn >= KEYBOARD_COLUMNS) m_nColumn = KEYBOARD_COLUMNS - 1;
}

// A negative cursor marks text loaded through the "string" property that has not been edited. The
// first key typed replaces that text instead of adding to it. CursorLeft and CursorRight leave the
// text in place and only place the cursor.
void CKeyboard::ClearIfUnedited() {
  if (m_nCursor >= 0) return;
  m_nLength = 0;
  m_nCursor = 0;
  m_rgch[0] = 0;
}

// Every refused action ends here, so a script's OnError handler can give one feedback for all of
// them.
void CKeyboard::Error() { CallFunction(this, "OnError"); }

// Shifts the tail right by cch and copies the new bytes in; callers check the length limit first.
// Example: "abc" with cursor 1, inserting "X", gives "aXbc" with length 4 and cursor 2.
void CKeyboard::InsertAt(const char* pch, int cch) {
  std::memmove(m_rgch + m_nCursor + cch, m_rgch + m_nCursor, static_cast<size_t>(m_nLength - m_nCursor));
  std::memcpy(m_rgch + m_nCursor, pch, static_cast<size_t>(cch));
  m_nLength += cch;
  m_nCursor += cch;
  m_rgch[m_nLength] = 0;
}

char CKeyboard::CharacterOf(uint16_t code) const {
  const char ch = static_cast<char>(code & 0xFF);
  // The case flips when exactly one of caps and shift is on. With both on, a typed 'a' stays lower
  // case.
  return m_caps != m_shift ? UpperLatin1(ch) : ch;
}

bool CKeyboard::OnSetProperty(const PRD* pprd, const void* pvValue) {
  // Only the "string" property loads the edit buffer. At most KEYBOARD_MAX_TEXT bytes are copied,
  // null loads as empty, and the cursor goes to -1 (unedited). Every property write returns true.
  if (pprd->Offset() == offsetof(CKeyboard, m_string)) {
    const char* sz = *static_cast<const char* const*>(pvValue);
    const size_t cch = sz ? strnlen(sz, KEYBOARD_MAX_TEXT) : 0;
    std::memcpy(m_rgch, sz ? sz : "", cch);
    m_nLength = static_cast<int32_t>(cch);
    m_rgch[m_nLength] = 0;
    m_nCursor = -1;
  }
  return true;
}

bool CKeyboard::SeesUnchangedText(const PRD* pprd) { return pprd->Offset() == offsetof(CKeyboard, m_string); }

void CKeyboard::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  // The control node is advanced along with the keyboard each frame.
  if (m_control && IsNode(m_control)) static_cast<CCorvaneNode*>(m_control)->Advance(nSeconds);
}

void CKeyboard::Render() {
  RenderNode(m_frame);
  if (m_text) {
    g_szText = Text();
    // The cursor position is published for the text node; it is -1 for unedited text. It is reset
    // to -1 afterwards so text drawn later carries no cursor.
    g_nTextChar = m_nCursor;
    RenderNode(m_text);
    g_nTextChar = -1;
  }

  const bool japanese = IsJapanese();
  ClampSelection();
  const int nKeys = m_keys.GetLength();
  // The node array must match the layout, 99 nodes for Japanese and 45 for Western. If it does
  // not, no key is drawn, only the frame and the text.
  if (japanese && nKeys != KEYBOARD_KEYS_JAPANESE) {
    Trace("\x01[Keyboard] Japanese keyboard does not have 99 keys!\n");
  } else if (!japanese && nKeys != KEYBOARD_KEYS) {
    Trace("\x01[Keyboard] Keyboard does not have 45 keys!\n");
  } else {
    int selected = m_nRow * KEYBOARD_COLUMNS + m_nColumn;
    // Japanese cells map one-to-one onto nodes, so only the Western selection needs to move to the
    // first cell of a wide key.
    if (!japanese) selected = FirstCellOfWideKey(selected);
    const bool upper = !japanese && m_caps != m_shift;
    int nKey = 0;
    uint16_t previous = 0;
    for (int cell = 0; cell < Rows() * KEYBOARD_COLUMNS; ++cell) {
      const uint16_t code = KeyAt(cell / KEYBOARD_COLUMNS, cell % KEYBOARD_COLUMNS);
      // The rest of a wide key has no node of its own.
      const bool wideRest = !japanese && cell > 0 && code == previous;
      previous = code;
      if (wideRest) continue;
      g_szText = KeyboardKeyLabel(code, upper, m_szLabel);
      g_bActiveKey = cell == selected;
      // nKey advances for KEY_NONE cells too, so each Japanese node stays tied to its grid
      // position even though empty cells are not drawn.
      CObject* pKey = m_keys.GetNode(nKey++);
      if (code != KEY_NONE) RenderNode(pKey);
    }
  }
  // Nothing drawn after the keyboard may take over a key's label or its highlight.
  g_szText = nullptr;
  g_bActiveKey = false;
}

// ---- Selection ----

void CKeyboard::selectKey(int row, int column) {
  // Each coordinate that is out of range falls back to 0 on its own, without clamping. Example:
  // (9, 3) on the Western grid selects (0, 3). An empty Japanese cell can be selected this way,
  // and activate then does nothing there.
  m_nRow = (row < 0 || row >= Rows()) ? 0 : row;
  m_nColumn = (column < 0 || column >= KEYBOARD_COLUMNS) ? 0 : column;
}

void CKeyboard::selectUp() {
  ClampSelection();
  // Wraps through the column and skips empty cells, taking at most Rows() steps. Example: in
  // Japanese column 1, moving up from row 8 passes the empty row 7 and stops at row 6.
  for (int i = 0; i < Rows(); ++i) {
    m_nRow = m_nRow == 0 ? Rows() - 1 : m_nRow - 1;
    if (KeyAt(m_nRow, m_nColumn) != KEY_NONE) break;
  }
}

void CKeyboard::selectDown() {
  ClampSelection();
  for (int i = 0; i < Rows(); ++i) {
    m_nRow = m_nRow == Rows() - 1 ? 0 : m_nRow + 1;
    if (KeyAt(m_nRow, m_nColumn) != KEY_NONE) break;
  }
}

void CKeyboard::selectLeft() {
  ClampSelection();
  if (IsJapanese()) {
    for (int i = 0; i < KEYBOARD_COLUMNS; ++i) {
      m_nColumn = m_nColumn == 0 ? KEYBOARD_COLUMNS - 1 : m_nColumn - 1;
      if (KeyAt(m_nRow, m_nColumn) != KEY_NONE) break;
    }
    return;
  }
  // Western rows 3 and 4 hold wide keys, so one press crosses a whole key. From backspace (7..10)
  // the selection goes to 'z' (6). On row 4, space (1..6) goes to column 0, cursor left (7..8)
  // goes to 6 and cursor right (9..10) goes to 8. Column 0 wraps to 10 on every row.
  const int c = m_nColumn;
  if (c == 0) {
    m_nColumn = 10;
  } else if (m_nRow == 3) {
    m_nColumn = c >= 7 ? 6 : c - 1;
  } else if (m_nRow == 4) {
    m_nColumn = c <= 6 ? 0 : c <= 8 ? 6 : 8;
  } else {
    m_nColumn = c - 1;
  }
}

void CKeyboard::selectRight() {
  ClampSelection();
  if (IsJapanese()) {
    for (int i = 0; i < KEYBOARD_COLUMNS; ++i) {
      m_nColumn = m_nColumn == KEYBOARD_COLUMNS - 1 ? 0 : m_nColumn + 1;
      if (KeyAt(m_nRow, m_nColumn) != KEY_NONE) break;
    }
    return;
  }
  // Mirrors selectLeft. Backspace and column 10 wrap to column 0. On row 4, column 0 goes to space
  // (1), space goes to cursor left (7), and cursor left goes to cursor right (9).
  const int c = m_nColumn;
  if (c == 10) {
    m_nColumn = 0;
  } else if (m_nRow == 3) {
    m_nColumn = c >= 7 ? 0 : c + 1;
  } else if (m_nRow == 4) {
    m_nColumn = c == 0 ? 1 : c <= 6 ? 7 : c <= 8 ? 9 : 0;
  } else {
    m_nColumn = c + 1;
  }
}

// ---- Keys ----

void CKeyboard::activate() {
  ClampSelection();
  const uint16_t code = KeyAt(m_nRow, m_nColumn);
  switch (code) {
    case KEY_SHIFT:
      Shift();
      return;
    case KEY_CAPS:
      // In the symbol layout (mode 1), Caps and Shift are refused with OnError.
      if (m_mode == 1) {
        Error();
      } else {
        m_caps = !m_caps;
      }
      return;
    case KEY_ALPHABET:
    case KEY_SYMBOLS:
    case KEY_ACCENTS:
      // The codes ALPHABET, SYMBOLS and ACCENTS are consecutive, so this yields 0, 1 or 2, the
      // values KeyAt switches on. Example: ACCENTS gives 2, the accent layout. The selection keeps
      // its cell.
      m_mode = code - KEY_ALPHABET;
      return;
    case KEY_HIRAGANA:
    case KEY_KATAKANA:
    case KEY_ENGLISH:
      // The same arithmetic applies to HIRAGANA, KATAKANA and ENGLISH, giving jmode 0, 1 or 2.
      m_jmode = code - KEY_HIRAGANA;
      return;
    case KEY_LEFT:
      CursorLeft();
      return;
    case KEY_RIGHT:
      CursorRight();
      return;
    case KEY_BACKSPACE:
      Backspace();
      return;
    case KEY_DONE: {
      const char* sz = Text();
      // Leading and trailing spaces are trimmed. Example: "  ab " confirms as "ab". Text that is
      // empty or only spaces is refused with OnError. The edit buffer and the cursor keep the text
      // as it was typed.
      int first = 0;
      int end = m_nLength;
      while (first < end && sz[first] == ' ') ++first;
      while (end > first && sz[end - 1] == ' ') --end;
      if (first == end) {
        Error();
        return;
      }
      char* szConfirmed = new char[static_cast<size_t>(end - first) + 1];
      std::memcpy(szConfirmed, sz + first, static_cast<size_t>(end - first));
      szConfirmed[end - first] = 0;
      delete[] m_string;
      m_string = szConfirmed;
      CallFunction(this, "OnDone");
      return;
    }
    case KEY_SPACE:
      ClearIfUnedited();
      // At KEYBOARD_MAX_TEXT characters a space is dropped without OnError. A space leaves a
      // pending shift in place.
      if (m_nLength > KEYBOARD_MAX_TEXT - 1) return;
      InsertAt(" ", 1);
      return;
    case KEY_NONE:
      return;  // no key: nothing to insert
    default: {
      ClearIfUnedited();
      // The length check keeps the result at KEYBOARD_MAX_TEXT characters or fewer. Shift applies
      // to one character only, while caps stays on until it is toggled.
      if (m_nLength > KEYBOARD_MAX_TEXT - 1) {
        Error();
        return;
      }
      const char ch = CharacterOf(code);
      InsertAt(&ch, 1);
      m_shift = false;
      return;
    }
  }
}

void CKeyboard::Backspace() {
  ClearIfUnedited();
  if (m_nCursor == 0) {
    Error();
    return;
  }
  // Removes the byte before the cursor. Example: "abc" with cursor 2 becomes "ac" with cursor 1.
  std::memmove(m_rgch + m_nCursor - 1, m_rgch + m_nCursor, static_cast<size_t>(m_nLength - m_nCursor));
  --m_nLength;
  --m_nCursor;
  m_rgch[m_nLength] = 0;
}

void CKeyboard::Delete() {
  ClearIfUnedited();
  if (m_nCursor >= m_nLength) {
    Error();
    return;
  }
  // Deletes forward by stepping right and then backspacing. Example: "abc" with cursor 1 becomes
  // "ac", and the cursor stays at 1.
  CursorRight();
  Backspace();
}

void CKeyboard::CursorLeft() {
  // The first cursor move on unedited text keeps the text and puts the cursor at the start.
  // CursorRight puts it at the end, so the loaded text can be extended.
  if (m_nCursor < 0) {
    m_nCursor = 0;
    return;
  }
  if (m_nCursor == 0) {
    Error();
    return;
  }
  --m_nCursor;
}

void CKeyboard::CursorRight() {
  if (m_nCursor < 0) {
    m_nCursor = m_nLength;
    return;
  }
  if (m_nCursor >= m_nLength) {
    Error();
    return;
  }
  ++m_nCursor;
}

void CKeyboard::Shift() {
  if (m_mode == 1) {
    Error();
    return;
  }
  m_shift = !m_shift;
}

void CKeyboard::CycleMode() {
  // Both the Western and the Japanese mode step forward together, wrapping after 2.
  m_mode = (m_mode + 1) % 3;
  m_jmode = (m_jmode + 1) % 3;
}

void CKeyboard::Insert(const char* szText) {
  ClearIfUnedited();
  const size_t cch = szText ? std::strlen(szText) : 0;
  // The whole string goes in or none of it, so the result never exceeds KEYBOARD_MAX_TEXT.
  // Inserted bytes are not case-converted. Null or empty input inserts nothing but still clears
  // unedited text and releases shift.
  if (static_cast<size_t>(m_nLength) + cch > static_cast<size_t>(KEYBOARD_MAX_TEXT)) {
    Error();
    return;
  }
  if (cch > 0) InsertAt(szText, static_cast<int>(cch));
  m_shift = false;
}
