// The XAP colouring: lines split into coloured runs, and each token rule's matcher against the
// regular expression it stands for (std::regex as the peer).
// std::regex (the peer) trips g++'s false maybe-uninitialized warning inside the standard library
// (clang has no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "tools/xap_syntax.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Maps each syntax class to the one letter the expected run strings use; note that KnownIdentifier
// is 'T', not 'K', which Keyword already holds.
char Letter(SyntaxClass cls) {
  switch (cls) {
    case SyntaxClass::Default: return 'D';
    case SyntaxClass::Keyword: return 'K';
    case SyntaxClass::Number: return 'N';
    case SyntaxClass::String: return 'S';
    case SyntaxClass::Punctuation: return 'P';
    case SyntaxClass::Identifier: return 'I';
    case SyntaxClass::KnownIdentifier: return 'T';
    case SyntaxClass::Comment: return 'C';
    case SyntaxClass::MultiLineComment: return 'M';
  }
  // Reached only when `cls` matches none of the cases above, since each case returns.
  return '?';
}

// "K(DEF) D( ) I(x)": each run's class letter and its text.
std::string Show(const std::string& line, const std::vector<SyntaxRun>& runs) {
  std::string out;
  for (const SyntaxRun& r : runs) {
    if (!out.empty()) out += ' ';
    out += Letter(r.cls);
    // The run's text is `line[begin, end)`; e.g. a run with begin 4 and end 8 on "DEF Root
    // Transform {" gives "Root", shown as "I(Root)".
    out += '(' + line.substr(r.begin, r.end - r.begin) + ')';
  }
  return out;
}

// One table case: `startsInComment` is the state the line is tokenized in, `runs` the expected
// `Show` string, and `endsInComment` the expected return value.
struct Row {
  const char* why;
  std::string line;
  bool startsInComment;
  std::string runs;
  bool endsInComment;
};

TEST(XapSyntax, LinesSplitIntoTheRunsOfTheLanguage) {
  const std::vector<Row> rows = {
      {"keyword, identifier, node type, punctuation", "DEF Root Transform {", false,
       "K(DEF) D( ) I(Root) D( ) T(Transform) D( ) P({)", false},
      {"number forms", "t 0 -1.5 .25 1e3 2.E-4", false,
       "I(t) D( ) N(0) D( ) N(-1.5) D( ) N(.25) D( ) N(1e3) D( ) N(2.E-4)", false},
      {"a string with escapes, then a # comment with its blank", "url \"Q:\\\\Xips\\\\a.xbx\" # note", false,
       "I(url) D( ) S(\"Q:\\\\Xips\\\\a.xbx\") C( # note)", false},
      {"a # line with its indentation", "  # whole line", false, "C(  # whole line)", false},
      {"a block comment inside a line", "a /* b */ c", false, "I(a) D( ) M(/* b */) D( ) I(c)", false},
      {"a block comment left open", "x /* open", false, "I(x) D( ) M(/* open)", true},
      {"the end of a block comment", "still */ y", true, "M(still */) D( ) I(y)", false},
      {"a whole line inside a block comment", "all comment", true, "M(all comment)", true},
      {"comment marks inside a string", "\"a /* not */ b\"", false, "S(\"a /* not */ b\")", false},
      {"a // line comment", "// slash \"x\"", false, "C(// slash \"x\")", false},
      {"a wide string and an identifier starting with L", "L\"wide\" Lx", false, "S(L\"wide\") D( ) I(Lx)", false},
      {"a string that is never closed", "\"open", false, "D(\") I(open)", false},
      {"an unclosed string ends at its last escaped quote", "\"a\\\" b", false, "S(\"a\\\") D( ) I(b)", false},
      {"script statement", "if (x < 10) return true;", false,
       "K(if) D( ) P(() I(x) D( ) P(<) D( ) N(10) P()) D( ) K(return) D( ) K(true) D(;)", false},
      {"keywords keep their letter case", "def Def DEF TRUE", false, "I(def) D( ) I(Def) D( ) K(DEF) D( ) K(TRUE)", false},
      {"tabs", "\tShape\t{", false, "D(\t) T(Shape) D(\t) P({)", false},
      {"a sign right after a name", "x-1", false, "I(x) N(-1)", false},
      {"bytes of other scripts", "caf\xc3\xa9", false, "I(caf) D(\xc3\xa9)", false},
      {"an empty line", "", false, "", false},
      {"an empty line inside a comment", "", true, "", true},
      {"adjacent punctuation joins", "Viewpoint{}", false, "T(Viewpoint) P({})", false},
      {"blanks before a # are part of the comment, blanks before other text are not", "   x  #", false,
       "D(   ) I(x) C(  #)", false},
  };
  const LanguageDefinition& xap = LanguageDefinition::XAP();
  for (const Row& r : rows) {
    std::vector<SyntaxRun> runs;
    // The return value says whether the line ends inside a block comment; the rows pair "left
    // open" (returns true) with lines that start with true, as consecutive lines would chain.
    const bool ends = TokenizeLine(xap, r.line, r.startsInComment, &runs);
    EXPECT_EQ(Show(r.line, runs), r.runs) << r.why;
    EXPECT_EQ(ends, r.endsInComment) << r.why;
    // The runs cover the line from its start to its end.
    uint32_t at = 0;
    for (const SyntaxRun& run : runs) {
      EXPECT_EQ(run.begin, at) << r.why;
      at = run.end;
    }
    EXPECT_EQ(at, r.line.size()) << r.why;
  }
}

TEST(XapSyntax, TheDefinitionListsTheLanguagesWords) {
  const LanguageDefinition& xap = LanguageDefinition::XAP();
  EXPECT_EQ(xap.name, "XAP");
  EXPECT_TRUE(xap.caseSensitive);
  // Exact counts, so adding or dropping a word from either list fails here until the count is
  // updated.
  EXPECT_EQ(xap.keywords.size(), 30u);
  EXPECT_EQ(xap.identifiers.size(), 55u);
  EXPECT_EQ(xap.identifiers.at("DeltaField"), "XAP Node Type");
  EXPECT_EQ(xap.commentStart, "/*");
  EXPECT_EQ(xap.commentEnd, "*/");
  // ASSERT stops the test here, so a change in the rule count is reported alone.
  ASSERT_EQ(xap.tokenRules.size(), 5u);
}

// Every rule's matcher takes exactly what its regular expression takes at each position.
TEST(XapSyntax, EachMatcherAgreesWithItsRegularExpression) {
  // Characters the rules react to: letters including 'L', 'E' and 'e', digits, dot, signs, quote,
  // backslash, '#', blanks, comment marks, brackets and operators.
  const std::string alphabet = "aLxE_e09.+-\"\\# \t/*{}[]<>();";
  std::vector<std::string> inputs = {"\"a\\\"b\\\"c", "\"\\\\\"", "L\"\"", "1.e5", "-.5e+3x", "  #  ", "+", ".",
                                     "\"a\\\\\" \"", "e10", "\"\\"};
  // A fixed seed makes the 4000 random inputs the same on every run, so a failure can be
  // reproduced.
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    std::string s;
    // A linear congruential step; the uint32_t arithmetic wraps modulo 2^32, and the shifts below
    // use its higher bits.
    x = x * 1103515245u + 12345u;
    // Lengths run from 1 to 10.
    const int length = static_cast<int>((x >> 16) % 10) + 1;
    for (int k = 0; k < length; ++k) {
      x = x * 1103515245u + 12345u;
      s += alphabet[(x >> 16) % alphabet.size()];
    }
    inputs.push_back(s);
  }
  for (const TokenRule& rule : LanguageDefinition::XAP().tokenRules) {
    const std::regex re(rule.pattern, std::regex::ECMAScript);
    for (const std::string& s : inputs) {
      for (size_t pos = 0; pos < s.size(); ++pos) {
        std::smatch m;
        // match_continuous only accepts a match beginning exactly at `pos`, which is how a matcher
        // is applied at a position.
        const bool found = std::regex_search(s.cbegin() + static_cast<long>(pos), s.cend(), m, re,
                                             std::regex_constants::match_continuous);
        // No match counts as length 0, the same value an empty match gives, so a matcher must
        // return 0 in both cases.
        const size_t expected = found ? static_cast<size_t>(m.length(0)) : 0;
        // The matcher gets the current position and the end of the input and must return the
        // regex's match length; ASSERT stops at the first disagreement, naming the pattern, input
        // and position.
        ASSERT_EQ(rule.match(s.data() + pos, s.data() + s.size()), expected)
            << rule.pattern << " on \"" << s << "\" at " << pos;
      }
    }
  }
}

}  // namespace
