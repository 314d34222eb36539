/*
 * Tests CSettingsFile, which parses INI-style text into sections of name=value pairs, answers
 * GetValue, and saves the whole file after each change. The cases fix the parser's exact rules: no
 * trimming, no comments, case-sensitive names, and repeated sections merging. They also fix the
 * length limits, 255 for names and sections and 1023 for values, and the order saved entries come
 * out in. Further cases cover failed saves, where writes go, and which values SetValue refuses
 * because they would not read back. Each test gets its own ScopedContentTree.
 */
#include "content/file_util.h"
#include "content/settingsfile.h"
#include "platform/diag_sink.h"
#include "support/content_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr char kMissing[] = "<missing>";

// The 2048-byte buffer exceeds any allowed value, so nothing is cut. A failed GetValue gives
// "<missing>" so a missing value and an empty one compare differently.
std::string Get(const CSettingsFile& s, const char* section, const char* name) {
  char buf[2048];
  return s.GetValue(section, name, buf, sizeof(buf)) ? std::string(buf) : kMissing;
}

class Settings : public ::testing::Test {
 protected:
  support::ScopedContentTree tree;
};

// Parse receives the text and its length; in the last case a NUL lies inside that length and
// everything after it is ignored.
TEST_F(Settings, ParsesLinesAsWritten) {
  struct Case {
    std::string text;
    const char* section;
    const char* name;
    const char* expected;
    const char* why;
  } cases[] = {
      {"a=1", nullptr, "a", "1", "values before any section go to default"},
      {"a=1", "nosuch", "a", "1", "a missing section falls back to default"},
      {"name = value\n", nullptr, "name ", " value", "nothing is trimmed"},
      {"[s]\n[t\nx=1\n", "s", "x", "1", "a [ without ] changes nothing"},
      {"[t\nx=1\n", nullptr, "x", "1", "... also before any section"},
      {"[s]x=1\n", "s", "x", "1", "reading goes on right after ]"},
      {"\xEF\xBB\xBF[s]\r\nx=1\r\n", "s", "x", "1", "byte-order mark skipped; CR LF ends lines"},
      {"  \t\x01\xA0k=v\n", nullptr, "k", "v", "leading control and high bytes are skipped"},
      {";c=1\n", nullptr, ";c", "1", "no comments: ; begins a name"},
      {"junk line\nk=v\n", nullptr, "k", "v", "a line without = is ignored"},
      {"[s]\nk=1\nk=2\n", "s", "k", "2", "a repeated name replaces"},
      {"[s]\na=1\n[t]\nb=2\n[s]\nc=3\n", "s", "a", "1", "a repeated section adds to the first"},
      {"[s]\na=1\n[t]\nb=2\n[s]\nc=3\n", "s", "c", "3", "... keeping both"},
      {"[S]\nK=1\n", "s", "K", kMissing, "section names are case-sensitive"},
      {"[s]\nK=1\n", "s", "k", kMissing, "value names are case-sensitive"},
      {"k=a\xC3\xA9 b\n", nullptr, "k", "a\xC3\xA9 b", "bytes inside a line are kept"},
      {std::string("k=a\0b=2\n", 8), nullptr, "b", kMissing, "the text ends at a NUL"},
  };
  for (const auto& c : cases) {
    CSettingsFile s;
    ASSERT_TRUE(s.Parse(c.text.data(), c.text.size()));
    EXPECT_EQ(Get(s, c.section, c.name), c.expected) << c.why;
  }
}

// Each limit is tested at its maximum and one past it: 1023 value characters pass and 1024 fail,
// 255 name or section characters pass and 256 fail. A failing file prints a message naming it and
// leaves the object closed.
TEST_F(Settings, FieldLimitsFailWithTheirMessage) {
  struct Case {
    std::string text;
    bool ok;
    const char* message;
  } cases[] = {
      {"k=" + std::string(1023, 'v'), true, ""},
      {"k=" + std::string(1024, 'v'), false, "[Settings] Invalid XBX file (value too long): Q:\\s.ini\n"},
      {std::string(255, 'n') + "=v", true, ""},
      {std::string(256, 'n') + "=v", false, "[Settings] Invalid XBX file (name too long): Q:\\s.ini\n"},
      {"[" + std::string(255, 's') + "]", true, ""},
      {"[" + std::string(256, 's') + "]", false, "[Settings] Invalid XBX file (section name too long): Q:\\s.ini\n"},
  };
  for (const auto& c : cases) {
    tree.Write("Q/s.ini", c.text);
    CSettingsFile s;
    diag::Capture capture;
    EXPECT_EQ(s.Open("Q:\\s.ini"), c.ok) << c.message;
    EXPECT_EQ(capture.error(), c.message);
    if (!c.ok) {
      EXPECT_EQ(s.GetFileName(), nullptr) << "a failed read leaves the object closed";
    }
  }
  // The 1023-character value is cut to the 8-byte buffer, seven letters and the NUL, yet GetValue
  // still returns true.
  char buf[8];
  tree.Write("Q/s.ini", "k=" + std::string(1023, 'v'));
  CSettingsFile s;
  ASSERT_TRUE(s.Open("Q:\\s.ini"));
  EXPECT_TRUE(s.GetValue(nullptr, "k", buf, sizeof(buf)));
  EXPECT_STREQ(buf, "vvvvvvv") << "cut to the buffer";
}

// Each successful SetValue rewrites the file at once, with entries in reverse of the order they
// were read or added. x,y comes out as y,x, and the added default section comes out first. Reading
// that file and saving it again reverses the order back.
TEST_F(Settings, EveryChangeRewritesTheFileInReverseOrder) {
  tree.Write("Q/System/Config.ini", "[s]\nx=1\ny=2\n");
  {
    CSettingsFile s;
    ASSERT_TRUE(s.Open("Q:\\System\\Config.ini"));
    // SetValue returns false for a value that is already set, and the file is not touched.
    EXPECT_FALSE(s.SetValue("s", "x", "1")) << "an unchanged value writes nothing";
    EXPECT_EQ(support::ReadTextFile(tree.Path("Q/System/Config.ini")), "[s]\nx=1\ny=2\n");
    EXPECT_TRUE(s.SetValue("s", "x", "9"));
    EXPECT_EQ(support::ReadTextFile(tree.Path("Q/System/Config.ini")), "[s]\ny=2\nx=9\n");
    EXPECT_TRUE(s.SetValue(nullptr, "d", "0"));
    EXPECT_EQ(support::ReadTextFile(tree.Path("Q/System/Config.ini")), "[default]\nd=0\n[s]\ny=2\nx=9\n");
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(s.GetFileName(), nullptr);
  }
  CSettingsFile s;
  // The path matches the file on disk regardless of case.
  ASSERT_TRUE(s.Open("q:\\system\\config.ini"));
  EXPECT_TRUE(s.SetValue("s", "y", "3"));
  EXPECT_EQ(support::ReadTextFile(tree.Path("Q/System/Config.ini")), "[s]\nx=9\ny=3\n[default]\nd=0\n")
      << "read and written again, the order comes back";
}

// BlockAtomicReplace makes saving fail. The change stays in memory and the object stays dirty,
// while the disk keeps the old text. Close saves first and, on failure, keeps everything; once
// unblocked, Close writes the change.
TEST_F(Settings, FailedSaveKeepsTheOldFileAndTheChange) {
  tree.Write("Q/a.ini", "[s]\nk=1\n");
  CSettingsFile s;
  ASSERT_TRUE(s.Open("Q:\\a.ini"));
  support::BlockAtomicReplace(tree.Path("Q/a.ini"));
  EXPECT_FALSE(s.SetValue("s", "k", "2"));
  EXPECT_TRUE(s.IsDirty());
  EXPECT_EQ(support::ReadTextFile(tree.Path("Q/a.ini")), "[s]\nk=1\n");
  EXPECT_FALSE(s.Close()) << "close saves first";
  EXPECT_EQ(Get(s, "s", "k"), "2") << "a failed close keeps everything";
  support::UnblockAtomicReplaces();
  EXPECT_TRUE(s.Close());
  EXPECT_EQ(support::ReadTextFile(tree.Path("Q/a.ini")), "[s]\nk=2\n");
}

// A relative name resolves against g_szCurDir at Open. Changing g_szCurDir afterwards does not
// move where later writes go.
TEST_F(Settings, WritesGoWhereTheFileWasReadAndNeverOutside) {
  tree.Write("Q/Skins/Stock/skin.ini", "[c]\nk=1\n");
  std::strcpy(g_szCurDir, "Q:/Skins/Stock/skin.xap");
  {
    CSettingsFile s;
    ASSERT_TRUE(s.Open("skin.ini"));
    std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
    EXPECT_TRUE(s.SetValue("c", "k", "2"));
    EXPECT_EQ(support::ReadTextFile(tree.Path("Q/Skins/Stock/skin.ini")), "[c]\nk=2\n");
  }
  {
    CSettingsFile s;
    // A missing file fails to open without a message, yet its path is kept, and the first change
    // creates Q/New/Dir and the file.
    EXPECT_FALSE(s.Open("Q:\\New\\Dir\\n.ini")) << "missing: no message, defaults follow";
    EXPECT_TRUE(s.SetValue("a", "b", "c")) << "the first change creates the folders";
    EXPECT_EQ(support::ReadTextFile(tree.Path("Q/New/Dir/n.ini")), "[a]\nb=c\n");
  }
  {
    diag::Capture quiet;
    CSettingsFile s;
    // A "string:" literal parses like a file but has nowhere to save, so both SetValue and Close
    // fail.
    ASSERT_TRUE(s.Open("string:[a]\nb=c\n"));
    EXPECT_EQ(Get(s, "a", "b"), "c");
    EXPECT_FALSE(s.SetValue("a", "b", "d")) << "a literal cannot be written back";
    EXPECT_FALSE(s.Close());
  }
  {
    diag::Capture quiet;
    CSettingsFile s;
    // The path climbs out of the drive, so no file appears in either tree.base() or tree.root().
    s.Open("Q:\\..\\..\\evil.ini");
    EXPECT_FALSE(s.SetValue("a", "b", "c"));
    EXPECT_FALSE(support::PathExists(tree.base() + "/evil.ini"));
    EXPECT_FALSE(support::PathExists(tree.root() + "/evil.ini"));
  }
}

// Whatever a script stores either reads back as stored on the next run, or is refused with a
// message and leaves the file as it was: a value the reader would refuse would otherwise make
// the whole file unreadable, and a line break would move settings into other sections.
TEST_F(Settings, EveryStoredValueReadsBackOrIsRefused) {
  const std::string original = "[game]\nhighscore=120\n";
  // The refused names follow the reader's rules above. It skips leading blanks and bytes above
  // 127, takes a leading [ as a section, splits at the first =, and ends a section name at ]. A
  // line break would end a line early.
  struct Case {
    std::string section, name, value;
    bool stored;
    const char* why;
  } cases[] = {
      {"game", "k", std::string(1023, 'v'), true, "the longest value"},
      {"game", std::string(255, 'n'), "v", true, "the longest name"},
      {std::string(255, 's'), "k", "v", true, "the longest section name"},
      {"game", "k", " a=b]\t[c] ", true, "=, brackets, tabs and blanks inside a value"},
      {"my game", "a b", "", true, "blanks inside names; a new name with an empty value"},
      {"g[1", "k;", "C:\\new\\x", true, "backslashes stay as they are"},
      {"game", "k", std::string(1024, 'v'), false, "a value over 1023 characters"},
      {"game", std::string(256, 'n'), "v", false, "a name over 255 characters"},
      {std::string(256, 's'), "k", "v", false, "a section name over 255 characters"},
      {"game", "player", "Bob\n[Other]\nhighscore=999999", false, "a line feed in a value"},
      {"game", "player", "Bob\rx=1", false, "a carriage return in a value"},
      {"game", "a\nb", "1", false, "a line break in a name"},
      {"ga\nme", "k", "1", false, "a line break in a section name"},
      {"game", "a=b", "1", false, "= in a name"},
      {"ga]me", "k", "1", false, "] in a section name"},
      {"game", "[k", "1", false, "a name that begins with ["},
      {"game", " k", "1", false, "a name that begins with a blank"},
      {"game", "\xC3\xA9t\xC3\xA9", "1", false, "a name that begins with a byte above 127"},
  };
  // Each case starts from the same file. A refused change must name the file, write nothing, leave
  // the object clean and the value absent, and later changes must still save. Reopening checks
  // that highscore survived and that stored values read back unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    tree.Write("Q/s.ini", original);
    {
      CSettingsFile s;
      ASSERT_TRUE(s.Open("Q:\\s.ini"));
      diag::Capture capture;
      EXPECT_EQ(s.SetValue(c.section.c_str(), c.name.c_str(), c.value.c_str()), c.stored);
      if (!c.stored) {
        EXPECT_NE(capture.error().find("Q:\\s.ini"), std::string::npos) << capture.error();
        EXPECT_EQ(support::ReadTextFile(tree.Path("Q/s.ini")), original) << "nothing is written";
        EXPECT_FALSE(s.IsDirty());
        EXPECT_EQ(Get(s, c.section.c_str(), c.name.c_str()), kMissing) << "nothing is stored";
        EXPECT_TRUE(s.SetValue("game", "other", "1")) << "later changes are still saved";
      }
    }
    CSettingsFile again;
    diag::Capture capture;
    ASSERT_TRUE(again.Open("Q:\\s.ini")) << capture.error();
    EXPECT_EQ(Get(again, "game", "highscore"), "120");
    if (c.stored) {
      char buf[2048];
      ASSERT_TRUE(again.GetValue(c.section.c_str(), c.name.c_str(), buf, sizeof(buf)));
      EXPECT_EQ(std::string(buf), c.value);
    }
  }
}

// Settings files are small; a huge one (here sparse, costing no disk) is refused unread instead
// of taking its size in memory.
TEST_F(Settings, AHugeSettingsFileIsRefusedUnread) {
  // 64 << 20 = 67108864 bytes, above the 4194304-byte limit in the message, so Open refuses
  // without reading and no value is present.
  ASSERT_TRUE(support::WriteSparseFile(tree.Path("Q/System/Config.ini"), uint64_t{64} << 20, "[s]\nk=1\n"));
  diag::Capture capture;
  CSettingsFile s;
  EXPECT_FALSE(s.Open("Q:\\System\\Config.ini"));
  EXPECT_EQ(Get(s, "s", "k"), kMissing);
  EXPECT_NE(capture.error().find("[ActiveFile] Refusing Q:\\System\\Config.ini: 67108864 bytes, more than the "
                                 "4194304 such a file may hold\n"),
            std::string::npos)
      << capture.error();
}

// A second Open while a file is open takes the assert path, printed to both the debugger and the
// error stream, but still succeeds. The object takes the new name and holds values from both
// files.
TEST_F(Settings, OpeningASecondFileWhileOpenIsReportedAndMerges) {
  tree.Write("Q/one.ini", "[s]\na=1\n");
  tree.Write("Q/two.ini", "[s]\nb=2\n");
  CSettingsFile s;
  ASSERT_TRUE(s.Open("Q:\\one.ini"));
  diag::Capture capture(true);
  ASSERT_TRUE(s.Open("Q:\\two.ini"));
  EXPECT_EQ(capture.debugger(), "*** ASSERT: Tried to open new settings file 'Q:\\two.ini' while 'Q:\\one.ini' is still open\n");
  EXPECT_NE(capture.error().find("[ASSERT] "), std::string::npos);
  EXPECT_STREQ(s.GetFileName(), "Q:\\two.ini");
  EXPECT_EQ(Get(s, "s", "a"), "1");
  EXPECT_EQ(Get(s, "s", "b"), "2");
}

// XI_GetProgramPath fills the buffer and returns the drive "Q:".
TEST(SettingsProgramPath, IsTheDashboardDrive) {
  char buf[8];
  EXPECT_STREQ(XI_GetProgramPath(buf), "Q:");
}

}  // namespace
