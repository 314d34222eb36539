/*
 * Checks the game library: VGames_ParseIni filling a fixed table from games.ini text, the bytes
 * XboxFS_FillFakeXBEBytes writes, and the global g_vgames through load, save, add, update, delete,
 * folder matching and icon lookup. The GameLibrary fixture writes games.ini under a content tree
 * and reloads it, so each fixture test starts from the file it wrote. Expected games are compared
 * as one joined string per entry, so a wrong field shows in the failure text.
 */
#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "support/content_tree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The table is zeroed first, so count starts at 0 and any field the parser never sets reads as an
// empty string; diagnostics are captured to keep parse warnings out of the output.
std::unique_ptr<VirtualGameDB> Parse(const std::string& text) {
  auto db = std::make_unique<VirtualGameDB>();
  std::memset(db.get(), 0, sizeof(*db));
  diag::Capture quiet;
  VGames_ParseIni(text.data(), text.size(), db.get());
  return db;
}

// Joins the five fields with "|", so "Demo|ABCD||E|Games" means an empty launch command with the
// default drive and category.
std::string Describe(const VirtualGame& g) {
  return std::string(g.name) + "|" + g.titleID + "|" + g.launch + "|" + g.drive + "|" + g.category;
}

// Worked lengths: "Launch=" is 7 characters, so 1016 x's make the line exactly 1023 and the
// following "TitleID=5" pushes it to 1032 before the newline, which is why neither key is kept. A
// 200-character name keeps 127 characters, while a drive or category that does not fit is refused
// and leaves the default.
TEST(GamesIni, ReadsSectionsKeysAndDefaults) {
  struct Case {
    std::string text;
    std::vector<std::string> games;  // name|titleID|launch|drive|category
    const char* why;
  } cases[] = {
      {"[Demo]\nTitleID=ABCD\n", {"Demo|ABCD||E|Games"}, "drive E and category Games by default"},
      {"[A]\ntitleid=1\nTitleID=2\nLAUNCH=x\n", {"A|2||E|Games"}, "keys are case-sensitive"},
      {"TitleID=1\n[A]\n", {"A|||E|Games"}, "lines before the first section are ignored"},
      {"[A]\nTitleID=1\n[Broken\nLaunch=run a\n", {"A|1|run a|E|Games"}, "a [ line without ] is ignored"},
      {"[A]\r\nLaunch=a b \r\nDrive=F\r\nCategory=Apps\r\n", {"A||a b |F|Apps"}, "CR LF; values are not trimmed"},
      {"[A]\nnoequals\n\n\nLaunch=x=y\n", {"A||x=y|E|Games"}, "the value runs to the end of the line"},
      {"[a]b]\nTitleID=1\n", {"a]b|1||E|Games"}, "a name may hold ]"},
      {"[A]\nTitleID=../../a\n", {"A|||E|Games"}, "a title ID that is not hexadecimal is refused"},
      {"[A]\nTitleID=123456789\n", {"A|||E|Games"}, "more than 8 digits are refused"},
      {"[A]\nTitleID=abcdef01\n", {"A|abcdef01||E|Games"}, "8 hexadecimal digits"},
      {"[A]\nDrive=EFGH\nCategory=" + std::string(32, 'c') + "\n", {"A|||E|Games"}, "too long to be cut"},
      {"[A]\nLaunch=" + std::string(1016, 'x') + "TitleID=5\n", {"A|||E|Games"},
       "a line over 1023 characters is refused whole, not read as two lines"},
      {"[" + std::string(200, 'n') + "]\n", {std::string(127, 'n') + "|||E|Games"}, "a long name is cut"},
  };
  // Only the first db->count entries are read; the rest of the zeroed table is never compared.
  for (const auto& c : cases) {
    auto db = Parse(c.text);
    std::vector<std::string> got;
    for (int i = 0; i < db->count; ++i) got.push_back(Describe(db->games[i]));
    EXPECT_EQ(got, c.games) << c.why;
  }
}

TEST(GamesIni, TakesAtMost512Sections) {
  std::string text;
  // Sections G0 to G513 are written, two more than fit, so the last slot holds G511.
  for (int i = 0; i < 514; ++i) text += "[G" + std::to_string(i) + "]\n";
  text += "TitleID=1\n";  // belongs to a section beyond the table
  auto db = Parse(text);
  EXPECT_EQ(db->count, 512);
  EXPECT_STREQ(db->games[511].name, "G511");
  EXPECT_STREQ(db->games[511].titleID, "") << "keys of further sections are ignored";
}

TEST(SyntheticExecutable, HeaderCertificateAndName) {
  uint8_t b[868];
  ASSERT_EQ(XboxFS_FillFakeXBEBytes(b, sizeof(b), "Demo", 0x0000ABCD), 868u);
  // Reads little-endian; the top byte is cast first so that shifting a value of 0x80 or more by 24
  // does not overflow int.
  auto u32 = [&b](size_t o) { return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24; };
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "XBEH");
  EXPECT_EQ(u32(0x104), 0x00010000u);
  EXPECT_EQ(u32(0x108), 868u);
  // 0x00010178 is the 0x00010000 read at 0x104 plus 0x178, the offset of the next field checked.
  EXPECT_EQ(u32(0x118), 0x00010178u);
  EXPECT_EQ(u32(0x178), 492u);
  EXPECT_EQ(u32(0x180), 0x0000ABCDu);
  const uint8_t name[] = {'D', 0, 'e', 0, 'm', 0, 'o', 0};
  EXPECT_EQ(std::vector<uint8_t>(b + 0x184, b + 0x18C), std::vector<uint8_t>(name, name + 8));
  size_t nonZero = 0;
  for (size_t i = 0; i < sizeof(b); ++i) nonZero += b[i] != 0;
  // 18 bytes in all: the 4 magic letters, one for 0x00010000, two for 868 (0x64 0x03), three for
  // 0x00010178, two for 492 (0xEC 0x01), two for 0xABCD and the four name letters.
  EXPECT_EQ(nonZero, 4u + 1 + 2 + 2 + 1 + 2 + 2 + 4) << "every byte not listed is zero";

  std::string longName(50, 'x');
  ASSERT_EQ(XboxFS_FillFakeXBEBytes(b, sizeof(b), longName.c_str(), 1), 868u);
  // The name is stored as two-byte units, so unit 39 is the last kept of the 50 x's and unit 40
  // stays zero.
  EXPECT_EQ(b[0x184 + 2 * 39], 'x');
  EXPECT_EQ(b[0x184 + 2 * 40], 0) << "cut to 40 units";
  // One byte short of 868 yields 0 rather than a partial write.
  EXPECT_EQ(XboxFS_FillFakeXBEBytes(b, 867, "Demo", 1), 0u);
}

class GameLibrary : public ::testing::Test {
 protected:
  // Stdout is captured around the reload so each test can check the load message in loadOutput.
  void Load(const std::string& ini) {
    tree.Write("C/QOR Configs/games.ini", ini);
    testing::internal::CaptureStdout();
    VGames_Reload();
    loadOutput = testing::internal::GetCapturedStdout();
  }
  std::string Ini() { return support::ReadTextFile(tree.Path("C/QOR Configs/games.ini")); }
  support::ScopedContentTree tree;
  std::string loadOutput;
};

TEST_F(GameLibrary, LoadsOnceAndSavesTheWrittenForm) {
  Load("[Halo]\nTitleID=4d530004\nLaunch=xemu -dvd_path \"/g/halo.iso\"\nDrive=E\nCategory=Games\n\n[Tool]\nTitleID=1\n");
  EXPECT_EQ(loadOutput, "[VGames] Loaded 2 virtual games from games.ini\n");
  testing::internal::CaptureStdout();
  // After a reload the library already counts as loaded, so this load prints nothing.
  VGames_Load();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "loaded once";
  ASSERT_TRUE(VGames_Save());
  // Save writes all keys for every game, filling Tool's missing Launch, Drive and Category, and
  // ends each section with a blank line.
  EXPECT_EQ(Ini(),
            "[Halo]\nTitleID=4d530004\nLaunch=xemu -dvd_path \"/g/halo.iso\"\nDrive=E\nCategory=Games\n\n"
            "[Tool]\nTitleID=1\nLaunch=\nDrive=E\nCategory=Games\n\n");
  std::string saved = Ini();
  Load(saved);
  ASSERT_TRUE(VGames_Save());
  EXPECT_EQ(Ini(), saved) << "a saved library reads back the same";
}

TEST_F(GameLibrary, MissingFileIsAnEmptyLibraryWithoutMessage) {
  testing::internal::CaptureStdout();
  VGames_Reload();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Without games.ini the library is empty and a name lookup gives -1.
  EXPECT_EQ(g_vgames.count, 0);
  EXPECT_EQ(VGames_FindByName("x"), -1);
}

TEST_F(GameLibrary, DeletingKeepsIndicesAndRewritesTheFile) {
  Load("[A]\nTitleID=a\n\n[B]\nTitleID=b\nCategory=\n\n[C]\nTitleID=c\n\n");
  tree.Write("C/QOR Configs/icons/b.jpg", "j");
  tree.Write("C/QOR Configs/icons/b.png", "p");
  diag::Capture capture;
  // "a" finds section A, so deletion by name ignores letter case.
  EXPECT_TRUE(VGames_DeleteByName("a"));
  EXPECT_EQ(capture.error(), "[VGames] Deleted: A\n");
  // The deleted slot stays in the table: count remains 3 and C keeps index 2.
  EXPECT_EQ(g_vgames.count, 3);
  EXPECT_EQ(VGames_FindByName("c"), 2) << "indices do not shift";
  EXPECT_EQ(Ini(), "[B]\nTitleID=b\nLaunch=\nDrive=E\n\n[C]\nTitleID=c\nLaunch=\nDrive=E\nCategory=Games\n\n")
      << "no Category line for an empty category";
  EXPECT_TRUE(VGames_DeleteByName("B"));
  // Deleting B removes its stored .jpg icon only; the .png beside it stays.
  EXPECT_FALSE(support::PathExists(tree.Path("C/QOR Configs/icons/b.jpg")));
  EXPECT_TRUE(support::PathExists(tree.Path("C/QOR Configs/icons/b.png"))) << "a .png icon stays";
  EXPECT_FALSE(VGames_DeleteByName("B")) << "gone already";
  // Index 1 is B, already deleted; 3 equals count and -1 is below the table, so all three fail.
  EXPECT_FALSE(VGames_DeleteAt(1)) << "gone already";
  EXPECT_FALSE(VGames_DeleteAt(3));
  EXPECT_FALSE(VGames_DeleteAt(-1));
  ASSERT_TRUE(VGames_Save());
  EXPECT_EQ(Ini(), "[C]\nTitleID=c\nLaunch=\nDrive=E\nCategory=Games\n\n");
}

TEST_F(GameLibrary, FailedSaveKeepsTheOldFileWhole) {
  Load("[A]\nTitleID=a\n");
  const std::string before = Ini();
  ASSERT_GE(VGames_Add("B", "b", "", nullptr, nullptr), 0);
  // From here replacing games.ini fails, so Save returns false and the file read back must match
  // the text before.
  support::BlockAtomicReplace(tree.Path("C/QOR Configs/games.ini"));
  diag::Capture capture;
  EXPECT_FALSE(VGames_Save());
  EXPECT_EQ(Ini(), before);
  // DeleteByName reports false when the shortened library could not be written.
  EXPECT_FALSE(VGames_DeleteByName("A")) << "the deletion could not be written";
  EXPECT_EQ(Ini(), before);
}

TEST_F(GameLibrary, AddAndUpdateRefuseTextsThatWouldNameOtherFiles) {
  Load("");
  struct Case {
    const char* name;
    const char* titleID;
    const char* launch;
    const char* drive;
    bool accepted;
    const char* why;
  } adds[] = {
      {"Ok", "0badf00d", "run", nullptr, true, "an ordinary game"},
      {"NoId", "", "", "E", true, "no title ID yet"},
      {"Bad", "../../a", "", nullptr, false, "a title ID that would name another file"},
      {"Bad", "0x12", "", nullptr, false, "not just hexadecimal digits"},
      {"Bad\n[Evil]", "1", "", nullptr, false, "a line break would add a section to games.ini"},
      {"Bad", "1", "run\nTitleID=2", nullptr, false, "a line break would add a key"},
      {"Bad", "1", "", "LONG", false, "a drive that would have to be cut"},
  };
  // Add returns the new index, or a negative value when any text is refused.
  for (const auto& c : adds) EXPECT_EQ(VGames_Add(c.name, c.titleID, c.launch, c.drive, nullptr) >= 0, c.accepted) << c.why;
  // "OK" finds the entry added as "Ok".
  int ok = VGames_FindByName("OK");
  ASSERT_GE(ok, 0);
  // A null drive and category fall back to E and Games.
  EXPECT_STREQ(g_vgames.games[ok].drive, "E");
  EXPECT_STREQ(g_vgames.games[ok].category, "Games");
  // "zz" is not hexadecimal, so the whole update is refused and the new name is not applied
  // either.
  EXPECT_FALSE(VGames_Update(ok, "New", "zz", nullptr, nullptr, nullptr));
  EXPECT_STREQ(g_vgames.games[ok].name, "Ok") << "a refused update changes nothing";
  EXPECT_TRUE(VGames_Update(ok, "", "", "", "", "Apps"));
  EXPECT_STREQ(g_vgames.games[ok].name, "Ok") << "empty texts leave the name";
  EXPECT_STREQ(g_vgames.games[ok].launch, "") << "an empty launch command clears it";
  EXPECT_STREQ(g_vgames.games[ok].category, "Apps");
  // Only Ok and NoId were accepted, so 99 is beyond count.
  EXPECT_FALSE(VGames_Update(99, "x", nullptr, nullptr, nullptr, nullptr));

  while (g_vgames.count < VGAMES_MAX) VGames_Add("Fill", "1", "", nullptr, nullptr);
  // Once count reaches VGAMES_MAX, Add returns -1.
  EXPECT_EQ(VGames_Add("More", "1", "", nullptr, nullptr), -1) << "512 entries at most";
}

TEST_F(GameLibrary, FoldersMatchIgnoringCaseAndDoubledSlashes) {
  Load("[X]\nTitleID=1\n\n[Y]\nTitleID=2\nDrive=F\n\n[Z]\nTitleID=3\n");
  const std::string root = tree.root();
  // The whole path, root included, is upper-cased, so a match must ignore case in the root part as
  // well.
  std::string upper = root + "/E/GAMES/X";
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string path;
    int index;
  } cases[] = {
      {root + "/E/Games/X", 0},
      {root + "//e//games//x/", 0},
      {upper, 0},
      {root + "/F/Games/Y", 1},
      {root + "/E/Games/Y", -1},
      {root + "\\E\\Games\\X", -1},
      {root + "/E/Games/X/sub", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(VGames_MatchFolder(c.path.c_str()), c.index) << c.path;

  int32_t indices[8];
  // Only X and Z use drive E; Y is on F, so two indices come back in table order.
  EXPECT_EQ(VGames_GetForDirectory("e", "GAMES", indices, 8), 2);
  EXPECT_EQ(indices[0], 0);
  EXPECT_EQ(indices[1], 2);
  EXPECT_EQ(VGames_GetForDirectory("E", "Games", indices, 1), 1) << "at most the capacity";
}

TEST_F(GameLibrary, IconPathNeedsAValidTitleIdAndAStoredFile) {
  Load("[Jpg]\nTitleID=a1\n\n[Png]\nTitleID=b2\n\n[None]\nTitleID=c3\n\n[NoId]\n");
  tree.Write("C/QOR Configs/icons/a1.jpg", "");
  tree.Write("C/QOR Configs/icons/a1.png", "");
  tree.Write("C/QOR Configs/icons/b2.png", "");
  tree.Write("C/QOR Configs/icons/.jpg", "");  // what an empty title ID would name
  // a1 has both a .jpg and a .png stored; the .jpg is returned.
  EXPECT_EQ(std::string(VGames_GetIconPath(0)), tree.Path("C/QOR Configs/icons/a1.jpg"));
  EXPECT_EQ(std::string(VGames_GetIconPath(1)), tree.Path("C/QOR Configs/icons/b2.png"));
  EXPECT_EQ(VGames_GetIconPath(2), nullptr);
  // NoId has no title ID, so the stored ".jpg" is never named; index 4 is past count and also
  // gives nullptr.
  EXPECT_EQ(VGames_GetIconPath(3), nullptr);
  EXPECT_EQ(VGames_GetIconPath(4), nullptr);
}

}  // namespace
