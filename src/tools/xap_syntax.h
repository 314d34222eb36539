// Colouring of scene-file text for the XAP editor's code view: a language definition (keywords,
// the known node types, comment forms and the token rules tried at each position) and a
// tokenizer that splits one line into coloured runs. The tokenizer is a pure function of the
// definition, the line and whether the line begins inside a "/* */" comment; the code view
// keeps that state from line to line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What a run of text is, which decides its colour.
enum class SyntaxClass : uint8_t {
  Default,
  Keyword,
  Number,
  String,
  Punctuation,
  Identifier,
  KnownIdentifier,
  Comment,           // a single-line comment
  MultiLineComment,  // inside "/*" ... "*/"
};

// Length of the token the rule matches at the start of [p, end), or 0 for none.
using TokenMatcher = size_t (*)(const char* p, const char* end);

// One token rule: the regular expression it stands for (ECMAScript syntax, anchored at the
// position; written down for the reader and for the tests, which check the matcher against
// it), the matcher that implements it without backtracking, and the class of what it matches.
struct TokenRule {
  const char* pattern;
  TokenMatcher match;
  SyntaxClass cls;
};

struct LanguageDefinition {
  std::string name;
  bool caseSensitive = true;
  bool autoIndentation = true;
  std::string commentStart;  // block comments
  std::string commentEnd;
  std::string singleLineComment;
  std::unordered_set<std::string> keywords;
  std::unordered_map<std::string, std::string> identifiers;  // name -> declaration text
  std::vector<TokenRule> tokenRules;                         // tried in this order

  // The scene-file language, built on first use.
  static const LanguageDefinition& XAP();
};

// A run [begin, end) of a line's bytes and its class.
struct SyntaxRun {
  uint32_t begin;
  uint32_t end;
  SyntaxClass cls;
  bool operator==(const SyntaxRun& o) const { return begin == o.begin && end == o.end && cls == o.cls; }
};

// Splits one line (without its line end) into runs that cover it from start to end, adjacent
// runs of the same class joined. At each position, in this order: a block comment start, a
// single-line comment start, then the token rules; an identifier becomes a keyword or a known
// identifier when the definition lists it; a byte no rule matches is Default. Returns whether
// the line ends inside a block comment.
bool TokenizeLine(const LanguageDefinition& def, std::string_view line, bool startsInComment,
                  std::vector<SyntaxRun>* runs);
