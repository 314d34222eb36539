/*
 * Parses key-value text in one pass. Reader walks a pointer through the bytes, skipping whitespace
 * and comments while counting lines, and yields braces and strings. Parse reads these tokens as a
 * key followed by its value, counts open blocks in a depth, and hands each string pair to the
 * callback as soon as it is read.
 */
#include "tools/vdf.h"

#include <cstring>

namespace vdf {

namespace {

class Reader {
 public:
  Reader(const char* text, size_t size) : m_p(text), m_end(text + size) {
    // Three leading marker bytes, when present, are skipped before any token is read.
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) m_p += 3;
  }

  enum class Token { End, Open, Close, String, Error };

  // The next token; for a string its text is in `value`.
  Token Next(std::string* value) {
    SkipSpaceAndComments();
    if (m_p >= m_end) return Token::End;
    const char c = *m_p;
    if (c == '{') {
      ++m_p;
      return Token::Open;
    }
    if (c == '}') {
      ++m_p;
      return Token::Close;
    }
    value->clear();
    // A quote starts a quoted string. Anything else starts a bare word that runs to the next
    // whitespace, brace or quote, so a "//" inside a word stays part of it.
    if (c == '"') return Quoted(value) ? Token::String : Token::Error;
    while (m_p < m_end && !IsSpace(*m_p) && *m_p != '{' && *m_p != '}' && *m_p != '"') value->push_back(*m_p++);
    return Token::String;
  }

  // A "[$WIN32]"-style condition right after a pair, on the same line.
  void SkipCondition() {
    // Looks ahead on a copy of the position. Only when a ']' comes before the next newline does
    // the reader jump past it, so an unmatched '[' is left to be read as a bare word.
    const char* p = m_p;
    while (p < m_end && (*p == ' ' || *p == '\t')) ++p;
    if (p >= m_end || *p != '[') return;
    const char* close = static_cast<const char*>(std::memchr(p, ']', static_cast<size_t>(m_end - p)));
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(m_end - p)));
    if (close && (!eol || close < eol)) m_p = close + 1;
  }

  int Line() const { return m_line; }
  void SetError(std::string* error, const char* what) const {
    // With a null error the message is dropped. The line given is where the reader stopped, which
    // for an unclosed string is the end of the text.
    if (error) *error = std::string(what) + " (line " + std::to_string(m_line) + ")";
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

  // A comment runs up to its newline but not past it, so that newline is still counted.
  void SkipSpaceAndComments() {
    while (m_p < m_end) {
      if (*m_p == '\n') {
        ++m_line;
        ++m_p;
      } else if (IsSpace(*m_p)) {
        ++m_p;
      } else if (*m_p == '/' && m_p + 1 < m_end && m_p[1] == '/') {
        while (m_p < m_end && *m_p != '\n') ++m_p;
      } else {
        return;
      }
    }
  }

  // A backslash and the character after it: the escape's character, or both kept as they
  // are when they name no escape.
  static bool Unescape(char c, char* out) {
    switch (c) {
      case 'n': *out = '\n'; return true;
      case 't': *out = '\t'; return true;
      case 'v': *out = '\v'; return true;
      case 'b': *out = '\b'; return true;
      case 'r': *out = '\r'; return true;
      case 'f': *out = '\f'; return true;
      case 'a': *out = '\a'; return true;
      case '\\': *out = '\\'; return true;
      case '?': *out = '?'; return true;
      case '"': *out = '"'; return true;
      case '\'': *out = '\''; return true;
      default: return false;
    }
  }

  // Copies plain runs in bulk up to the next quote, backslash or newline. Running off the end
  // returns false.
  bool Quoted(std::string* value) {
    ++m_p;  // the opening quote
    while (m_p < m_end) {
      const char* stop = m_p;
      while (stop < m_end && *stop != '"' && *stop != '\\' && *stop != '\n') ++stop;
      value->append(m_p, stop);
      m_p = stop;
      if (m_p >= m_end) break;
      if (*m_p == '"') {
        ++m_p;
        return true;
      }
      if (*m_p == '\n') {
        ++m_line;
        value->push_back(*m_p++);
        continue;
      }
      // A backslash: the escaped character never closes the string.
      if (m_p + 1 >= m_end) {
        // A backslash as the very last byte is kept, and the string counts as unclosed.
        value->push_back(*m_p++);
        break;
      }
      char c;
      if (Unescape(m_p[1], &c)) {
        value->push_back(c);
      } else {
        value->push_back('\\');
        value->push_back(m_p[1]);
        // An escaped newline still counts as a line.
        if (m_p[1] == '\n') ++m_line;
      }
      m_p += 2;
    }
    return false;
  }

  const char* m_p;
  const char* m_end;
  int m_line = 1;
};

}  // namespace

bool Parse(const char* text, size_t size, const PairCallback& onPair, std::string* error) {
  if (error) error->clear();
  // A null text reads as empty and succeeds without any pairs.
  if (!text) size = 0;
  Reader reader(text ? text : "", size);
  int depth = 0;
  std::string key, value;
  for (;;) {
    // A key and its value are read together, so a string in the value position is never taken for
    // a key.
    Reader::Token t = reader.Next(&key);
    if (t == Reader::Token::End) {
      if (depth == 0) return true;
      reader.SetError(error, "a block is not closed");
      return false;
    }
    if (t == Reader::Token::Error) {
      reader.SetError(error, "a string is not closed");
      return false;
    }
    if (t == Reader::Token::Close) {
      if (depth == 0) {
        reader.SetError(error, "a \"}\" without its block");
        return false;
      }
      --depth;
      continue;
    }
    if (t == Reader::Token::Open) {
      reader.SetError(error, "a block without a name");
      return false;
    }
    // The error for a missing value names the key's line, not the line where the reader stopped.
    const int keyLine = reader.Line();
    // A string completes a pair, and '{' opens a block whose name is never reported. A '}' or the
    // end means the key had no value.
    Reader::Token v = reader.Next(&value);
    if (v == Reader::Token::String) {
      // For example, "a" { "b" "c" } calls onPair("b", "c", 1).
      onPair(key, value, depth);
      reader.SkipCondition();
    } else if (v == Reader::Token::Open) {
      ++depth;
    } else if (v == Reader::Token::Error) {
      reader.SetError(error, "a string is not closed");
      return false;
    } else {
      if (error) *error = "the key \"" + key + "\" has no value (line " + std::to_string(keyLine) + ")";
      return false;
    }
  }
}

}  // namespace vdf
