/*
 * Colours one line of XAP scene text by turning it into runs of byte ranges, each with a syntax
 * class. The XAP definition is built once and holds keywords, node-type names, comment markers and
 * an ordered list of token rules. TokenizeLine walks the line and tries, at each position, a
 * pending block comment, then a block or line comment start, then each rule's hand-written matcher
 * in turn. Matched identifiers are reclassified against the tables, Push joins neighbouring runs
 * of equal class, and the returned flag carries block-comment state into the next line.
 */
#include "tools/xap_syntax.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigitChar(c); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "[ \t]*#.*"
size_t MatchPoundComment(const char* p, const char* end) {
  const char* q = p;
  while (q < end && IsBlank(*q)) ++q;
  if (q == end || *q != '#') return 0;
  // The length is measured from p, not q, so the leading blanks and everything after '#' up to the
  // line's end form one comment run.
  return static_cast<size_t>(end - p);
}

// "L?\"(\\\\.|[^\"])*\"": an escape pair or any other character up to a closing quote. Without
// a closing quote the expression still matches when an escaped quote can end it instead (the
// backslash read as a plain character): the last such quote, as backtracking finds it first.
size_t MatchString(const char* p, const char* end) {
  const char* q = p;
  if (q < end && *q == 'L') ++q;
  if (q == end || *q != '"') return 0;
  ++q;
  const char* lastEscapedQuote = nullptr;
  while (q < end) {
    // A backslash that is the line's last byte has no pair, so it falls through and is read as a
    // plain character.
    if (*q == '\\' && q + 1 < end) {
      if (q[1] == '"') lastEscapedQuote = q + 1;
      q += 2;
      continue;
    }
    if (*q == '"') return static_cast<size_t>(q + 1 - p);
    ++q;
  }
  // For the four bytes "a\" followed by a quote, the pair at offset 2 records the quote at offset
  // 3; no closing quote follows, so the match is 4 bytes long.
  return lastEscapedQuote ? static_cast<size_t>(lastEscapedQuote + 1 - p) : 0;
}

// "[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?"
size_t MatchNumber(const char* p, const char* end) {
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  if (q < end && IsDigitChar(*q)) {
    while (q < end && IsDigitChar(*q)) ++q;
    if (q < end && *q == '.') {
      ++q;
      while (q < end && IsDigitChar(*q)) ++q;
    }
  } else if (q + 1 < end && *q == '.' && IsDigitChar(q[1])) {
    ++q;
    while (q < end && IsDigitChar(*q)) ++q;
  } else {
    return 0;
  }
  // The exponent is taken only when digits follow it: "1e+" matches just "1", length 1.
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    if (e < end && IsDigitChar(*e)) {
      while (e < end && IsDigitChar(*e)) ++e;
      q = e;
    }
  }
  return static_cast<size_t>(q - p);
}

// "[a-zA-Z_][a-zA-Z0-9_]*"
size_t MatchIdentifier(const char* p, const char* end) {
  if (p == end || !IsIdentStart(*p)) return 0;
  const char* q = p + 1;
  while (q < end && IsIdentChar(*q)) ++q;
  return static_cast<size_t>(q - p);
}

// "[\[\]\{\}\(\)\<\>]"
size_t MatchPunctuation(const char* p, const char* end) {
  if (p == end) return 0;
  switch (*p) {
    case '[': case ']': case '{': case '}': case '(': case ')': case '<': case '>':
      return 1;
    default:
      return 0;
  }
}

const char* const kKeywords[] = {
    "DEF",   "USE",   "PROTO", "EXTERNPROTO", "Script",  "function", "var",    "if",
    "else",  "for",   "while", "do",          "return",  "break",    "continue", "new",
    "true",  "false", "null",  "sleep",       "eval",    "eventIn",  "eventOut", "field",
    "exposedField", "IS", "ROUTE", "TO",      "TRUE",    "FALSE",
};

const char* const kNodeTypes[] = {
    "Transform",      "Shape",          "Appearance",        "Material",     "MaxMaterial",
    "ImageTexture",   "Group",          "Inline",            "Switch",       "Billboard",
    "TimeSensor",     "Viewpoint",      "NavigationInfo",    "Background",   "AudioClip",
    "Sound",          "PeriodicAudioGroup", "Text",          "FontStyle",    "Box",
    "Cone",           "Cylinder",       "Sphere",            "Layer",        "Screen",
    "Level",          "Mesh",           "MeshNode",          "Joystick",     "Config",
    "Translator",     "Settings",       "SavedGameGrid",     "MemoryMonitor", "CopyDestination",
    "MusicCollection", "ScreenSaver",   "Keyboard",          "DVDPlayer",    "DiscDrive",
    "LiveAccounts",   "OverlayAlert",   "Folder",            "File",         "Recovery",
    "IndexedLineSet", "Coordinate",     "IndexedFaceSet",    "TextureCoordinate", "Normal",
    "Panel",          "HUD",            "DotField",          "StarField",    "DeltaField",
};

LanguageDefinition BuildXAP() {
  LanguageDefinition def;
  def.name = "XAP";
  def.caseSensitive = true;
  def.autoIndentation = true;
  def.commentStart = "/*";
  def.commentEnd = "*/";
  // "#" comments are the first token rule; "//" is the other line comment the compiler skips,
  // so it is coloured as one too.
  def.singleLineComment = "//";
  for (const char* k : kKeywords) def.keywords.insert(k);
  for (const char* t : kNodeTypes) def.identifiers.emplace(t, "XAP Node Type");
  // The order decides ties. Strings come before identifiers so that L"x" is not split into the
  // identifier L and a string. The pound rule comes first so a '#' line is never broken into
  // tokens.
  def.tokenRules = {
      {"[ \\t]*#.*", MatchPoundComment, SyntaxClass::Comment},
      {"L?\\\"(\\\\.|[^\\\"])*\\\"", MatchString, SyntaxClass::String},
      {"[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?", MatchNumber, SyntaxClass::Number},
      {"[a-zA-Z_][a-zA-Z0-9_]*", MatchIdentifier, SyntaxClass::Identifier},
      {"[\\[\\]\\{\\}\\(\\)\\<\\>]", MatchPunctuation, SyntaxClass::Punctuation},
  };
  return def;
}

void Push(std::vector<SyntaxRun>* runs, size_t begin, size_t end, SyntaxClass cls) {
  if (begin >= end) return;
  // The run is extended only when it ends exactly where the new one begins, so runs stay
  // contiguous and non-overlapping.
  if (!runs->empty() && runs->back().cls == cls && runs->back().end == begin) {
    runs->back().end = static_cast<uint32_t>(end);
    return;
  }
  runs->push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(end), cls});
}

bool StartsWith(std::string_view text, size_t pos, const std::string& prefix) {
  // An empty prefix never matches, so an empty comment marker switches that check off. The
  // subtraction relies on pos being at most the text's size.
  return !prefix.empty() && text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

SyntaxClass ClassifyIdentifier(const LanguageDefinition& def, std::string_view id) {
  std::string key(id);
  // Without case sensitivity the lookup key is upper-cased, so the tables would have to hold
  // upper-case entries. XAP is case sensitive, so "transform" stays a plain identifier.
  if (!def.caseSensitive) std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
  if (def.keywords.count(key)) return SyntaxClass::Keyword;
  if (def.identifiers.count(key)) return SyntaxClass::KnownIdentifier;
  return SyntaxClass::Identifier;
}

}  // namespace

const LanguageDefinition& LanguageDefinition::XAP() {
  // A function-local static, built on the first call; C++11 makes that initialization run once
  // even across threads.
  static const LanguageDefinition s_xap = BuildXAP();
  return s_xap;
}

bool TokenizeLine(const LanguageDefinition& def, std::string_view line, bool startsInComment,
                  std::vector<SyntaxRun>* runs) {
  runs->clear();
  const size_t n = line.size();
  const char* base = line.data();
  size_t pos = 0;
  bool inComment = startsInComment;
  while (pos < n) {
    if (inComment) {
      // With no end marker, a block comment never closes and colours the rest of every line.
      const size_t close = def.commentEnd.empty() ? std::string_view::npos : line.find(def.commentEnd, pos);
      if (close == std::string_view::npos) {
        Push(runs, pos, n, SyntaxClass::MultiLineComment);
        return true;
      }
      // The closing marker belongs to the comment run, and scanning resumes right after it.
      Push(runs, pos, close + def.commentEnd.size(), SyntaxClass::MultiLineComment);
      pos = close + def.commentEnd.size();
      inComment = false;
      continue;
    }
    if (StartsWith(line, pos, def.commentStart)) {
      Push(runs, pos, pos + def.commentStart.size(), SyntaxClass::MultiLineComment);
      pos += def.commentStart.size();
      inComment = true;
      continue;
    }
    if (StartsWith(line, pos, def.singleLineComment)) {
      Push(runs, pos, n, SyntaxClass::Comment);
      // A line comment ends the line, and inComment is false here, so the next line starts outside
      // a comment.
      break;
    }
    bool matched = false;
    for (const TokenRule& rule : def.tokenRules) {
      // Matchers are bounded by the line's end and never see the following line.
      const size_t length = rule.match(base + pos, base + n);
      if (length == 0) continue;
      SyntaxClass cls = rule.cls;
      if (cls == SyntaxClass::Identifier) cls = ClassifyIdentifier(def, line.substr(pos, length));
      Push(runs, pos, pos + length, cls);
      pos += length;
      matched = true;
      break;
    }
    if (matched) continue;
    // A run of blanks no rule takes at its first byte is taken by none at a later one either
    // (what follows the run decides), so it is passed over whole.
    size_t next = pos + 1;
    if (IsBlank(line[pos])) {
      while (next < n && IsBlank(line[next])) ++next;
    }
    // A single unmatched non-blank byte becomes a one-byte Default run, which Push joins to an
    // adjacent Default run.
    Push(runs, pos, next, SyntaxClass::Default);
    pos = next;
  }
  return inComment;
}
