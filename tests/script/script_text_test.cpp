// A script's text as it reaches standard error: UTF-8 kept, other bytes read as Latin-1, and the
// cut at the line's limit on a whole character.
#include "script/script_text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// glibc's converter as the independent judge: UTF-8 to UTF-8 stops at the first ill-formed
// sequence (a lone byte, an overlong form, a surrogate, a sequence cut short).
bool IsValidUtf8(const std::string& text) {
  iconv_t cd = iconv_open("UTF-8", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  std::vector<char> out(text.size() * 4 + 16);
  char* pIn = in.data();
  size_t inLeft = in.size();
  char* pOut = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(cd, &pIn, &inLeft, &pOut, &outLeft);
  const bool ok = result != static_cast<size_t>(-1) && inLeft == 0 &&
                  iconv(cd, nullptr, nullptr, &pOut, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  return ok;
}

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!hex.empty()) hex += ' ';
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

TEST(ScriptText, Utf8StaysAsWrittenAndOtherBytesAreReadAsLatin1) {
  struct Case {
    std::string text;
    size_t limit;
    std::string expected;
    const char* why;
  };
  // "é" is C3 A9 in UTF-8 and E9 in Latin-1; "日" is E6 97 A5; "😀" is F0 9F 98 80.
  const std::string mixed = "a\xc3\xa9\xe6\x97\xa5" "b\xc3\xa9\xe6\x97\xa5";  // 1, 2, 3, 1, 2, 3 bytes: 12
  const Case cases[] = {
      {"plain ASCII", 510, "plain ASCII", "ASCII as it stands"},
      {"Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, \xe6\x97\xa5\xe6\x9c\xac", 510,
       "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, \xe6\x97\xa5\xe6\x9c\xac", "a UTF-8 .xap: unchanged"},
      {"Ol\xc3\xa1 \xf0\x9f\x98\x80", 502, "Ol\xc3\xa1 \xf0\x9f\x98\x80", "two- and four-byte characters unchanged"},
      {"Gr\xfc\xdf" "e aus dem Men\xfc", 510, "Gr\xc3\xbc\xc3\x9f" "e aus dem Men\xc3\xbc",
       "a Latin-1 .xap or a language table: each high byte encoded"},
      {"\xc4rger \xa0\xff", 510, "\xc3\x84rger \xc2\xa0\xc3\xbf", "Latin-1 from A0 to FF"},
      {"\x80\x9f", 510, "\xc2\x80\xc2\x9f", "lone continuation bytes are Latin-1 control characters"},
      {"Dock \xc3\xa9 \xe6\x97\xa5 / Caf\xe9", 510, "Dock \xc3\xa9 \xe6\x97\xa5 / Caf\xc3\xa9",
       "a mix: a saved game's UTF-8 name beside Latin-1 text"},
      {"\xe9\xc3\xa9\xe9", 510, "\xc3\xa9\xc3\xa9\xc3\xa9", "a Latin-1 byte right before and after a UTF-8 character"},
      {"\xc3", 510, "\xc3\x83", "a lead byte at the text's end is Latin-1"},
      {"\xe6\x97", 510, "\xc3\xa6\xc2\x97", "a three-byte sequence cut short: two Latin-1 characters"},
      {"\xc3(", 510, "\xc3\x83(", "a lead byte before ASCII"},
      {"\xc0\xaf\xe0\x80\xaf", 510, "\xc3\x80\xc2\xaf\xc3\xa0\xc2\x80\xc2\xaf", "overlong forms of '/' are not UTF-8"},
      {"\xed\xa0\x80", 510, "\xc3\xad\xc2\xa0\xc2\x80", "a UTF-16 surrogate is not UTF-8"},
      {"\xf4\x90\x80\x80", 510, "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80", "past U+10FFFF is not UTF-8"},
      // The cut: the longest run of whole characters that leaves room for "..." within the limit.
      {mixed, 12, mixed, "exactly the limit: no cut"},
      {mixed, 11, "a\xc3\xa9\xe6\x97\xa5" "b...", "limit 11 falls inside the last '日', the mark's room after 'b'"},
      {mixed, 10, "a\xc3\xa9\xe6\x97\xa5" "b...", "limit 10 falls inside the last '日', the mark's room after 'b'"},
      {mixed, 9, "a\xc3\xa9\xe6\x97\xa5...", "limit 9 falls after the second 'é', the mark's room after the first '日'"},
      {mixed, 8, "a\xc3\xa9...", "limit 8 falls inside the second 'é', the mark's room inside the first '日'"},
      {mixed, 7, "a\xc3\xa9...", "limit 7 falls after 'b', the mark's room inside the first '日'"},
      {mixed, 5, "a...", "limit 5 falls inside the first '日', the mark's room inside the first 'é'"},
      {mixed, 4, "a...", "limit 4 falls inside the first '日', the mark's room after 'a'"},
      {"\xe9\xe9\xe9\xe9", 8, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "Latin-1 grows to twice its bytes: 8 fit 8"},
      {"\xe9\xe9\xe9\xe9", 7, "\xc3\xa9\xc3\xa9...", "Latin-1 at an odd limit, which falls inside the last 'é'"},
      {"\xe9\xe9\xe9\xe9", 6, "\xc3\xa9...", "Latin-1 at an even limit: the mark's room ends inside the second 'é'"},
      {"x\xe9\xe6\x97\xa5\xe9", 8, "x\xc3\xa9\xe6\x97\xa5\xc3\xa9", "a mix of Latin-1 and UTF-8 that fits exactly"},
      {"x\xe9\xe6\x97\xa5\xe9", 7, "x\xc3\xa9...", "a mix cut inside its last Latin-1 character"},
      {"x\xe9\xe6\x97\xa5\xe9", 5, "x...", "a mix cut inside its UTF-8 character, the mark's room inside its first Latin-1 one"},
  };
  for (const Case& c : cases) {
    const std::string got = Utf8FromScriptText(c.text, c.limit);
    EXPECT_EQ(Hex(got), Hex(c.expected)) << c.why;
    EXPECT_LE(got.size(), c.limit) << c.why;
    EXPECT_TRUE(IsValidUtf8(got)) << c.why << ": " << Hex(got);
  }
}

TEST(ScriptText, EveryCutOfAMixedLineEndsOnTheLastWholeCharacterThatLeavesRoomForTheMark) {
  // One-, two- and three-byte characters, UTF-8 and Latin-1, at every limit from the mark's
  // three bytes up to past the whole line: a cut inside a character at any odd or even limit
  // shows.
  const std::string text = "\xe6\x97\xa5 a\xc3\xa9\xe9" "b\xe6\x9c\xac\xfc\xc3\xbc" "c";
  // "日 aééb本üüc" in UTF-8, and where each of its characters ends.
  const std::string whole = "\xe6\x97\xa5 a\xc3\xa9\xc3\xa9" "b\xe6\x9c\xac\xc3\xbc\xc3\xbc" "c";
  const size_t ends[] = {0, 3, 4, 5, 7, 9, 10, 13, 15, 17, 18};
  for (size_t limit = 3; limit <= 24; ++limit) {
    const std::string got = Utf8FromScriptText(text, limit);
    EXPECT_LE(got.size(), limit);
    EXPECT_TRUE(IsValidUtf8(got)) << "limit " << limit << ": " << Hex(got);
    if (limit >= whole.size()) {
      EXPECT_EQ(Hex(got), Hex(whole)) << "limit " << limit;
      continue;
    }
    size_t kept = 0;
    for (const size_t end : ends)
      if (end + 3 <= limit) kept = end;
    EXPECT_EQ(Hex(got), Hex(whole.substr(0, kept) + "...")) << "limit " << limit;
  }
}

}  // namespace
