#include "base/debug.h"
#include "platform/diag_sink.h"
#include "script/lexer.h"
#include "support/engine_registration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads every token of a text.
std::vector<std::string> Tokens(const char* text, bool bAllowPaths = false, uint32_t ct = ct_any) {
  std::vector<std::string> out;
  const char* p = text;
  // Token signals the end by returning an empty token with the returned pointer on the terminator.
  // It does not advance there, so both conditions are tested to stop the loop.
  for (;;) {
    const char* pchToken;
    int cchToken;
    const char* pNext = Token(p, &pchToken, &cchToken, bAllowPaths, ct);
    if (cchToken == 0 && *pNext == 0) break;
    // The token is a pointer and length into the text, not a terminated string, so it is copied by
    // length. For quoted text, the quotes are left out.
    out.emplace_back(pchToken, static_cast<size_t>(cchToken));
    p = pNext;
  }
  return out;
}

class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartParse("", "lexer.xap", 1);
  }
  void TearDown() override {
    EndParse();
    support::ResetEngine();
  }
};

TEST_F(LexerTest, TokensFollowTheCharacterClasses) {
  struct Case {
    const char* text;
    bool paths;
    std::vector<std::string> tokens;
    const char* why;
  } cases[] = {
      {"abc_12.5", false, {"abc_12", ".5"}, "an identifier stops at '.', which starts a number"},
      {"abc_12.5", true, {"abc_12.5"}, "with paths a token runs to white space"},
      {"1.5e-3 -2 0x1F 1.2.3", false, {"1.5e-3", "-2", "0x1F", "1.2.3"}, "numbers swallow word characters"},
      {"10-i", false, {"10-i"}, "so 10-i is a single token"},
      {"f(g(x));", false, {"f", "(", "g", "(", "x", "));"}, "a run of punctuation is one token"},
      {"}, ,[ a", false, {"},", ",[", "a"}, "brace and comma, comma and bracket"},
      {"a\xA0" "b", false, {"a", "b"}, "bytes with the high bit set separate like blanks"},
      {"Q:\\Xips\\a.xap next", true, {"Q:\\Xips\\a.xap", "next"}, "paths keep every punctuation"},
      {"'it\\'s' \"x\"", false, {"it\\'s", "x"}, "an escaped quote does not end a quoted token"},
      {"\"open", false, {"open"}, "an unterminated quote runs to the end"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text, c.paths), c.tokens) << c.why << ": " << c.text;
}

TEST_F(LexerTest, EmptyTokenAtTheEndDoesNotMove) {
  const char* text = "  // only a comment";
  const char* pchToken;
  // Preset to -1 so the check shows that Token really writes 0 rather than leaving the old value.
  int cchToken = -1;
  const char* p = Token(text, &pchToken, &cchToken, false, ct_any);
  EXPECT_EQ(cchToken, 0);
  EXPECT_EQ(*p, 0);
  // Calling again at the end returns the same pointer, so a loop that never checks for the end
  // would spin forever.
  EXPECT_EQ(Token(p, &pchToken, &cchToken, false, ct_any), p);
}

TEST_F(LexerTest, CommentsAndDirectives) {
  struct Case {
    const char* text;
    uint32_t ct;
    std::vector<std::string> tokens;
    int lineAfter;  // g_nLine after reading everything, starting at 1
    const char* why;
  } cases[] = {
      {"a // b\nc", ct_any, {"a", "c"}, 2, "line comment; the line feed is counted"},
      {"a /* b\n\n c */ d", ct_any, {"a", "d"}, 3, "block comments count their line feeds"},
      {"a /* never closed\n b", ct_any, {"a"}, 2, "an unterminated block comment ends the text"},
      {"a # anything here\nb", ct_any, {"a", "b"}, 2, "a '#' line is a comment"},
      {"#line 100\nx", ct_any, {"x"}, 100, "the line after the directive gets its number"},
      {"#  line\t7 junk\r\nx", ct_any, {"x"}, 7, "blanks and tabs around the word; CR is not counted"},
      {"#line 99999999999\n\nx", ct_any, {"x"}, 1000000001, "a huge number is capped, never overflows"},
      {"#line -2147483648\nx", ct_any, {"x"}, -1000000000, "so is a huge negative one"},
      {"a # b // c\nd", ct_none, {"a", "#", "b", "//", "c", "d"}, 2, "with no comment forms both are text"},
      {"a\r\rb", ct_any, {"a", "b"}, 1, "carriage returns are not counted"},
  };
  // In the #line cases, the directive sets the number of the following line, so its own line feed
  // does not add one. The huge number is capped at 1000000000, and the extra blank line then makes
  // it 1000000001.
  for (const auto& c : cases) {
    // The lexer counts line feeds into this global, so it starts again from 1 for each case.
    g_nLine = 1;
    EXPECT_EQ(Tokens(c.text, false, c.ct), c.tokens) << c.why;
    EXPECT_EQ(g_nLine, c.lineAfter) << c.why;
  }
}

TEST_F(LexerTest, FileDirectiveNamesLaterErrors) {
  diag::Capture capture;
  g_nLine = 1;
  SkipWhite("#file \"dir/other.xap\"\n\nx", ct_any);
  EXPECT_STREQ(g_szFileName, "dir/other.xap");
  // Nothing changed the line number, so the two line feeds after the directive take it from 1 to
  // 3.
  SyntaxError("Invalid boolean value");
  EXPECT_EQ(capture.error(), "[MessageBox] Syntax Error\n\nFile: dir/other.xap\nLine: 3\n\nInvalid boolean value\n");
  EXPECT_TRUE(g_bParseError);

  const std::string longName(300, 'n');
  SkipWhite(("#file " + longName + "\n").c_str(), ct_any);
  // A 300-character name is kept to its first 259 characters.
  EXPECT_EQ(std::string(g_szFileName), longName.substr(0, 259));
}

TEST_F(LexerTest, BooleansAcceptAnyPrefixOfTheWords) {
  struct Case {
    const char* text;
    bool value;
    bool error;
  } cases[] = {
      {"true", true, false}, {"TRUE", true, false}, {"Tru", true, false}, {"T", true, false},
      {"f", false, false},   {"FALSE", false, false}, {"", true, false}, {"yes", true, true},
      {"truex", true, true},
  };
  for (const auto& c : cases) {
    diag::Capture capture;
    // The flag stays set once raised, so each case clears it first.
    g_bParseError = false;
    bool value = true;  // left alone on an error
    ParseBoolean(c.text, &value);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(g_bParseError, c.error) << c.text;
    EXPECT_EQ(capture.error().find("Invalid boolean value") != std::string::npos, c.error) << c.text;
  }
}

TEST_F(LexerTest, NumbersConvertLikeTheCLibrary) {
  int32_t n = -1;
  ParseInteger("12abc", &n);
  EXPECT_EQ(n, 12);
  ParseInteger("0x10", &n);
  // Only decimal digits are read, so "0x10" stops at 'x' and gives 0.
  EXPECT_EQ(n, 0);
  ParseInteger("-42", &n);
  EXPECT_EQ(n, -42);
  float f = 0;
  ParseNumber("1e3", &f);
  EXPECT_EQ(f, 1000.0f);
  ParseNumber("abc", &f);
  EXPECT_EQ(f, 0.0f);
  EXPECT_FALSE(g_bParseError) << "text that does not convert is not reported";

  float v[4] = {0, 0, 0, 0};
  const char* p = ParseVec4("1 2,3 4", v);  // a comma is a token of its own and reads as 0
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[3], 3.0f);
  // Four tokens are consumed: "1", "2", "," and "3". The returned pointer is left just before the
  // unread " 4".
  EXPECT_STREQ(p, " 4");
}

TEST_F(LexerTest, NumericTokensOfSixtyFourCharactersAreRefused) {
  diag::Capture capture;
  // A 63-character number is accepted and a 64-character one is refused.
  const std::string ok(63, '1');
  const std::string tooLong(64, '1');
  float f = 0;
  ParseNumber(ok.c_str(), &f);
  EXPECT_FALSE(g_bParseError);
  int32_t n = 5;
  const char* p = ParseInteger(tooLong.c_str(), &n);
  EXPECT_EQ(*p, 0) << "the whole token is read";
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(g_bParseError);
  EXPECT_NE(capture.error().find("Numeric value is too long (64 characters)"), std::string::npos);
}

TEST_F(LexerTest, StringsKeepTheirBackslashes) {
  char* sz = nullptr;
  ParseString("'a\\nb' rest", &sz);
  EXPECT_STREQ(sz, "a\\nb");
  // The parsed string is allocated with new[], so the caller frees it with delete[].
  delete[] sz;
  ParseString("word)", &sz);  // unquoted: one token
  EXPECT_STREQ(sz, "word");
  delete[] sz;
}

// Reinterprets the raw array bytes as 4-byte integers. Any trailing bytes short of 4 are dropped.
std::vector<int32_t> Ints(const std::vector<unsigned char>& bytes) {
  std::vector<int32_t> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::vector<float> Floats(const std::vector<unsigned char>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST_F(LexerTest, ArraysSeparateElementsByBlanksOrSingleCommas) {
  std::vector<unsigned char> bytes;
  const char* p = ParseIntArray("[ ] x", &bytes);
  EXPECT_TRUE(bytes.empty());
  EXPECT_STREQ(p, " x");
  ParseIntArray("[1,2 3]", &bytes);
  EXPECT_EQ(Ints(bytes), (std::vector<int32_t>{1, 2, 3}));
  // The last argument is the number of floats per element, so two elements of 3 give 6 floats. The
  // bytes from the earlier integer parse are replaced, not appended.
  ParseVecArray("[0 0 1, 1 0 0]", &bytes, 3);
  EXPECT_EQ(Floats(bytes), (std::vector<float>{0, 0, 1, 1, 0, 0}));
  ParseVecArray("[0.5,1.5]", &bytes, 1);
  EXPECT_EQ(Floats(bytes), (std::vector<float>{0.5f, 1.5f}));
  EXPECT_FALSE(g_bParseError);
}

TEST_F(LexerTest, BrokenArraysStopWithAnError) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 2 3]", "Expected '[' to start array"},
      {"[1 2 3", "Expected ']' to end array"},
      {"[1, 2,", "Expected ']' to end array"},
      {"[", "Expected ']' to end array"},
  };
  for (const auto& c : cases) {
    diag::Capture capture;
    g_bParseError = false;
    std::vector<unsigned char> bytes;
    const char* p = ParseIntArray(c.text, &bytes);
    // On a broken array the parser returns g_szEmptyText, so anything reading on from it finds no
    // more text.
    EXPECT_EQ(p, g_szEmptyText) << c.text;
    EXPECT_TRUE(g_bParseError) << c.text;
    EXPECT_NE(capture.error().find(c.message), std::string::npos) << c.text;
  }
}

TEST_F(LexerTest, EscapesExpand) {
  struct Case {
    std::string token;
    std::string bytes;  // expected output, or empty with an error
    const char* error;
  } cases[] = {
      {"\\x41AB", "AAB", nullptr},
      {"\\x4a\\x4A", "JJ", nullptr},
      {"\\101", "A", nullptr},
      {"\\0x", std::string("\0x", 2), nullptr},
      {"\\0101", "A", nullptr},   // any number of octal digits
      {"\\777", "\xff", nullptr},  // kept to 8 bits
      {"\\q\\\\\\'\\a", "q\\'a", nullptr},
      {"\\b\\f\\n\\r\\t", "\b\f\n\r\t", nullptr},
      {"abc\\", "", "backslash at end of string"},
      {"\\x4", "", "Invalid hex character escape sequence"},
      {"\\xg1", "", "Invalid hex character"},
  };
  for (const auto& c : cases) {
    diag::Capture capture;
    char sz[64];
    const int cch = ExpandCString(sz, sizeof(sz), c.token.data(), static_cast<int>(c.token.size()));
    if (c.error) {
      // A failure returns -1, and the message appears after the blank line of the error report.
      EXPECT_EQ(cch, -1) << c.token;
      EXPECT_NE(capture.error().find(std::string("\n\n") + c.error + "\n"), std::string::npos) << c.token;
    } else {
      ASSERT_GE(cch, 0) << c.token;
      EXPECT_EQ(std::string(sz, static_cast<size_t>(cch)), c.bytes) << c.token;
    }
  }
  diag::Capture capture;
  char tiny[3];
  EXPECT_EQ(ExpandCString(tiny, sizeof(tiny), "abcd", 4), -1);
  EXPECT_NE(capture.error().find("string constant is too long"), std::string::npos);
  // A 3-byte buffer takes exactly 3 characters because no terminator is written. A fourth
  // character overflows and fails.
  EXPECT_EQ(ExpandCString(tiny, sizeof(tiny), "abc", 3), 3) << "exactly full is fine";
}

TEST_F(LexerTest, NestedParseStateComesBack) {
  g_nLine = 12;
  g_bParseError = false;
  {
    // The guard saves the line number and file name and restores both when the block ends, even
    // after #file renamed the file and StartParse reset the line. The error flag is not restored.
    ParseStateGuard guard;
    StartParse("", "inner.xap", 1);
    SkipWhite("#file renamed.xap\n\n", ct_any);
    diag::Capture capture;
    SyntaxError("inner");
  }
  EXPECT_EQ(g_nLine, 12);
  EXPECT_STREQ(g_szFileName, "lexer.xap");
  EXPECT_TRUE(g_bParseError) << "an error inside stays set";
}

}  // namespace
