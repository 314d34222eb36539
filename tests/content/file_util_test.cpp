/*
 * Tests the URL helpers in content/file_util.h: CleanFilePath, MakeAbsoluteURL2, MakeAbsoluteURL,
 * UpdateCurDirFromFile and MakePath. The UrlTest fixture sets the current file URL g_szCurDir to
 * Q:/Xips/default.xap before each test. Afterwards it restores that value and clears
 * g_pfnGetAppDir, because the tests change both globals. The cases record how URLs resolve, and
 * that each failure leaves an empty result rather than a partial one.
 */
#include "content/file_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Expected value for cases where the call must fail; the test compares it in place of the output.
constexpr char kFails[] = "<fails>";

// Restores the current file URL and the application-folder hook.
class UrlTest : public ::testing::Test {
 protected:
  void SetUp() override { std::strcpy(g_szCurDir, "Q:/Xips/default.xap"); }
  void TearDown() override {
    std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
    g_pfnGetAppDir = nullptr;
  }
};

// Cleaning drops a "file:" prefix in any case and everything from the first ?, and turns each /
// into \. Other prefixes such as "string:" stay, but their slashes still turn.
TEST_F(UrlTest, CleaningDropsFilePrefixQueryAndForwardSlashes) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"file:Q:/Xips/a.xap?x=1", "Q:\\Xips\\a.xap"},
      {"FILE:menu/a.xap", "menu\\a.xap"},
      {"a?b?c", "a"},
      {"string:x/y", "string:x\\y"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanFilePath(c.url), c.expected) << c.url;
  // "Q:/Xips" needs 8 bytes with its NUL, more than the 6 given, so the call fails and leaves an
  // empty string.
  char small[6];
  EXPECT_FALSE(CleanFilePath(small, sizeof(small), "Q:/Xips"));
  EXPECT_STREQ(small, "") << "a cut path could name another file";
}

TEST_F(UrlTest, RelativeUrlsResolveAgainstTheBaseFolder) {
  struct Case {
    const char* base;
    const char* url;
    const char* expected;
    const char* why;
  } cases[] = {
      {"Q:/Xips/default.xap", "menu/menu.xap", "Q:/Xips/menu/menu.xap", "the base's file name goes"},
      {"Q:\\Xips\\music\\music.xap", "../default.xap", "Q:\\Xips/default.xap", "one folder up; separators mix"},
      {"Q:/Xips/a/b.xap", "..\\..\\c.xap", "Q:/c.xap", "backslash climbing"},
      {"Q:/Xips/default.xap", "string:abc", "string:abc", "a colon anywhere: unchanged"},
      {"Q:/Xips/default.xap", "E:\\x", "E:\\x", "an absolute URL: unchanged"},
      {"Q:/Xips/default.xap", "\\\\srv\\x", "\\\\srv\\x", "a network-style path: unchanged"},
      {nullptr, "a.xap", "a.xap", "no base"},
      {"plainname", "a.xap", "a.xap", "a base with neither colon nor /"},
      {"Q:/Xips\\music\\m.xap", "x.xap", "Q:/Xips\\music/x.xap", "the last separator of either kind"},
      {"Q:/Xips/default.xap", "../../../../etc/passwd", kFails, "climbing above the drive fails"},
      {"Q:/Xips/default.xap", "../../x", kFails, "one step too many"},
      {"Xips/default.xap", "../../x", kFails, "no drive-less result either"},
      {"Q:", "x", kFails, "a base without folder"},
  };
  for (const auto& c : cases) {
    // out starts as "junk" so a failing call must be seen to clear it.
    std::string out = "junk";
    bool ok = MakeAbsoluteURL2(&out, c.base, c.url);
    EXPECT_EQ(ok ? out : std::string(kFails), c.expected) << c.why;
    if (!ok) {
      EXPECT_EQ(out, "") << c.why;
    }
  }
}

TEST_F(UrlTest, CurrentFileUrlAndApplicationFolder) {
  std::string out;
  ASSERT_TRUE(MakeAbsoluteURL(&out, "menu.xap"));
  EXPECT_EQ(out, "Q:/Xips/menu.xap");
  EXPECT_EQ(CleanFilePath(out.c_str()), "Q:\\Xips\\menu.xap");

  std::strcpy(g_szCurDir, "Skins/x.xap");  // a relative current URL resolves against "Q:\"
  ASSERT_TRUE(MakeAbsoluteURL(&out, "y.xap"));
  EXPECT_EQ(out, "Q:/Skins/y.xap");

  std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
  // UpdateCurDirFromFile replaces g_szCurDir with the resolved URL only when resolving succeeds.
  UpdateCurDirFromFile("music/music.xap");
  EXPECT_STREQ(g_szCurDir, "Q:/Xips/music/music.xap");
  UpdateCurDirFromFile("../../../x.xap");
  EXPECT_STREQ(g_szCurDir, "Q:/Xips/music/music.xap") << "a refused URL leaves it";

  // An application folder without a drive gives relative results, which are not taken.
  g_pfnGetAppDir = [] { return "app"; };
  std::strcpy(g_szCurDir, "rel/a.xap");
  UpdateCurDirFromFile("b.xap");
  EXPECT_STREQ(g_szCurDir, "rel/a.xap");

  // The name alone is 15 characters, more than the 10-byte buffer, so the call fails and empties
  // it.
  char small[10];
  EXPECT_FALSE(MakeAbsoluteURL(small, sizeof(small), "a-long-name.xap"));
  EXPECT_STREQ(small, "");
}

// A backslash is added only when the folder doesn't already end in one, and an empty folder gives
// the name alone. Folder and output may share a buffer.
TEST_F(UrlTest, MakePathJoinsWithOneBackslash) {
  char buf[32];
  EXPECT_TRUE(MakePath(buf, sizeof(buf), "Q:\\", "x.xap"));
  EXPECT_STREQ(buf, "Q:\\x.xap");
  EXPECT_TRUE(MakePath(buf, sizeof(buf), "Q:\\Skins", "a.xbx"));
  EXPECT_STREQ(buf, "Q:\\Skins\\a.xbx");
  EXPECT_TRUE(MakePath(buf, sizeof(buf), "", "a.xbx"));
  EXPECT_STREQ(buf, "a.xbx");
  std::strcpy(buf, "Q:\\Fonts");
  EXPECT_TRUE(MakePath(buf, sizeof(buf), buf, "f.xtf")) << "the buffer may be the folder";
  EXPECT_STREQ(buf, "Q:\\Fonts\\f.xtf");
  // "Q:\Fonts\f.xtf" is 14 characters and does not fit 8 bytes, so the call fails and empties the
  // buffer.
  EXPECT_FALSE(MakePath(buf, 8, "Q:\\Fonts", "f.xtf"));
  EXPECT_STREQ(buf, "");
}

}  // namespace
