// The "QOR Title Maker" window driven through a real ImGui context as a user would (clicks,
// typing, the file pickers), checking the files it writes: games.ini, Icons.ini and the icons.
// Disc images come from the fixture builder, Steam libraries are folders made here, artwork
// comes from a real HTTP server on 127.0.0.1, Test Launch starts a real program.
#include "tools/title_maker.h"

#include "content/virtual_games.h"
#include "host/desktop_settings.h"
#include "host/host_state.h"
#include "host/launch.h"
#include "host/saved_games.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/artwork_server.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/imgui_driver.h"
#include "support/temp_files.h"
#include "support/xiso_fixture.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- Names and small files ----

TEST(TitleMakerText, TransliterationOfTheLatin1Letters) {
  // U+00C0 to U+00FF in order; "?" for the six that have no plain letter (Æ × Þ æ ÷ þ).
  const std::string upper = "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY?s";
  // The lower table is read at cp - 0xE0: for U+00E9, index 9 is 'e'. The last upper entry, for
  // U+00DF, is "s", and the last lower entry, for U+00FF, is "y".
  const std::string lower = "aaaaaa?ceeeeiiiidnooooo?ouuuuy?y";
  for (unsigned cp = 0xC0; cp <= 0xFF; ++cp) {
    // Two-byte UTF-8 for cp. For 0xE9 this is 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9,
    // giving "\xC3\xA9".
    const char utf8[3] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0};
    char out[8];
    TransliterateUTF8(out, utf8, sizeof(out));
    // Code points below 0xE0 come from the upper table, and the rest from the lower.
    const char want = cp < 0xE0 ? upper[cp - 0xC0] : lower[cp - 0xE0];
    EXPECT_EQ(std::string(out), std::string(1, want)) << std::hex << cp;
  }
  // size is the output buffer size handed to TransliterateUTF8. With "abcdef" and size 4, only
  // three letters fit ahead of the terminator.
  struct {
    const char* in;
    size_t size;
    const char* want;
    const char* why;
  } cases[] = {
      {"Pok\xC3\xA9mon", 64, "Pokemon", "an accented e"},
      {"\xC4\x80x", 64, "?x", "another two-byte letter"},
      {"\xE2\x82\xAC 5", 64, "? 5", "three bytes"},
      {"\xF0\x9F\x8E\xAE!", 64, "?!", "four bytes"},
      {"\x80\xBF" "A", 64, "A", "stray continuation bytes are skipped"},
      {"A\xC3", 64, "A", "a character cut short ends the text"},
      {"AB\xE2\x82", 64, "AB", "three bytes cut short"},
      {"\xC3" "A", 64, "?A", "a lead byte without its continuation"},
      {"abcdef", 4, "abc", "size - 1 characters"},
      {"", 4, "", "empty"},
  };
  // The buffer is 64 bytes, so no case's size can claim more room than exists.
  for (const auto& c : cases) {
    char out[64];
    TransliterateUTF8(out, c.in, c.size);
    EXPECT_STREQ(out, c.want) << c.why;
  }
}

// TM_SanitizeName rewrites a name into something usable. TM_NameProblem returns an empty string
// for an acceptable name and a reason otherwise.
TEST(TitleMakerText, SanitisedNamesAndNamesThatAreRefused) {
  struct {
    const char* in;
    const char* want;
  } sanitised[] = {
      {"Half-Life: Alyx?", "Half-Life- Alyx"},  // the colon a dash, the trailing dash gone
      {"a/b\\c*d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
      {"Trailing - -  ", "Trailing"},
      {"???", ""},
      {"Oh...Sir!!", "Oh...Sir!!"},
  };
  // Trailing blanks and dashes are trimmed together, and a name of nothing but "?" sanitises to an
  // empty string, which the caller still has to refuse.
  for (const auto& c : sanitised) EXPECT_EQ(TM_SanitizeName(c.in), c.want) << c.in;
  // Refused are the empty name, "." and "..", any path separator, and control characters such as
  // tab and DEL.
  for (const char* bad : {"", ".", "..", "a/b", "..\\x", "tab\there", "bell\x7f"})
    EXPECT_FALSE(TM_NameProblem(bad).empty()) << bad;
  // "..." is accepted even though "." and ".." are not, and UTF-8 letters are accepted as they
  // are.
  for (const char* good : {"Oh...Sir!!", "Halo 2", "...", "Caf\xC3\xA9"}) EXPECT_EQ(TM_NameProblem(good), "") << good;
}

// An empty needle matches anything, even an empty haystack. A needle longer than the haystack
// never matches.
TEST(TitleMakerText, SearchIgnoresLetterCase) {
  EXPECT_TRUE(CaseStrStr("halo combat evolved", "HALO"));
  EXPECT_TRUE(CaseStrStr("Halo", "aL"));
  EXPECT_TRUE(CaseStrStr("anything", ""));
  EXPECT_TRUE(CaseStrStr("", ""));
  EXPECT_FALSE(CaseStrStr("Halo", "halo 2"));
  EXPECT_FALSE(CaseStrStr("", "x"));
}

TEST(TitleMakerText, IconListLines) {
  // The text mixes CRLF and LF endings and has a line without "=", a blank line, a value that
  // itself holds "=", and a second section whose only line is 300 characters long.
  const std::string text =
      "[default]\r\nHalo=4d530004\r\nno equals sign\n\nTwo=a=b\n[other]\n" + std::string(300, 'k') + "=v\n";
  std::vector<IconListEntry> e;
  TM_ParseIconsIni(text.data(), text.size(), &e);
  // Only lines with an "=" become entries. The split is at the first "=", so "Two=a=b" keeps "a=b"
  // as its value.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].key, "Halo");
  EXPECT_EQ(e[0].value, "4d530004");
  EXPECT_EQ(e[1].key, "Two");
  EXPECT_EQ(e[1].value, "a=b");
  // The 302-character line is looked at up to 255 characters, which hold no "=".
  const std::string longKey = std::string(200, 'k') + "=" + std::string(200, 'v') + "\n";
  TM_ParseIconsIni(longKey.data(), longKey.size(), &e);
  ASSERT_EQ(e.size(), 1u);
  // The key is cut to 127 characters even though 200 were read before the "=".
  EXPECT_EQ(e[0].key, std::string(127, 'k'));
  EXPECT_EQ(e[0].value, std::string(54, 'v'));  // 255 - 201 characters after the "=" were read
  // Formatting always writes the "[default]" header and plain "\n" endings, whatever endings the
  // input had.
  EXPECT_EQ(TM_FormatIconsIni({{"Halo", "4d530004"}, {"Two", "a=b"}}), "[default]\nHalo=4d530004\nTwo=a=b\n");

  std::string many;
  // 600 well-formed lines, to show the list stops at 512 entries.
  for (int i = 0; i < 600; ++i) many += "k" + std::to_string(i) + "=v\n";
  TM_ParseIconsIni(many.data(), many.size(), &e);
  EXPECT_EQ(e.size(), 512u);
}

// A sparse terabyte: read whole it would end the program out of memory.
TEST(TitleMakerText, AHugeIconListIsRefusedUnread) {
  // ScopedContentTree gives the drive root, so the list is looked for at "C/QOR Configs/Icons.ini"
  // under it.
  support::ScopedContentTree tree;
  const std::string path = tree.Path("C/QOR Configs/Icons.ini");
  // The file's size is 2^40 = 1099511627776 bytes, but only its opening text is written. The limit
  // the message quotes, 4194304, is 4 MiB.
  ASSERT_TRUE(support::WriteSparseFile(path, uint64_t{1} << 40, "[default]\nHalo=4d530004\n"));
  diag::Capture capture;
  // The list starts non-empty, so a refusal is seen to clear it rather than leave stale entries.
  std::vector<IconListEntry> e{{"old", "entry"}};
  TM_ReadIconsIni(&e);
  EXPECT_TRUE(e.empty());
  EXPECT_NE(capture.error().find("[TitleMaker] Refusing " + path +
                                 ": 1099511627776 bytes, more than the 4194304 such a file may hold\n"),
            std::string::npos)
      << capture.error();
}

// The icon list is read below the drive's root on held folders: through a link out of the drive
// (either spelling of its name) it is not read.
TEST(TitleMakerText, AnIconListThroughALinkOutOfTheDriveIsNotRead) {
  // The real Icons.ini lives in a temporary folder outside the drive and is removed with the test.
  support::ScopedContentTree tree;
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/Icons.ini", "[default]\nHalo=4d530004\n");
  for (const char* name : {"Icons.ini", "icons.ini"}) {
    SCOPED_TRACE(name);
    // The drive folder is rebuilt on each pass, so only one link, under one spelling, exists at a
    // time.
    support::RemoveTree(tree.Path("C"));
    tree.MakeFolder("C/QOR Configs");
    // The list file is a symlink whose target is outside the drive.
    ASSERT_EQ(symlink((outside + "/Icons.ini").c_str(), tree.Path(std::string("C/QOR Configs/") + name).c_str()), 0);
    diag::Capture capture;
    std::vector<IconListEntry> e{{"old", "entry"}};
    TM_ReadIconsIni(&e);
    // The pre-filled entry is gone and nothing is read through the link.
    EXPECT_TRUE(e.empty());
  }
}

TEST(TitleMakerText, DiscLaunchCommandsKeepEachArgumentWhole) {
  // This path holds double quotes, a semicolon, $(), backticks and backslashes. Each would break
  // or extend a command line if it were not quoted and escaped.
  const std::string hostile = "/games/My \"Best\" Game; rm -rf ~ $(id) `id` & x\\\\\" \\.iso";
  struct {
    std::string xemu, disc, command;
    std::vector<std::string> argv;
  } cases[] = {
      {"", "/games/halo.iso", "xemu -machine xbox,short-animation=on -dvd_path \"/games/halo.iso\"",
       {"xemu", "-machine", "xbox,short-animation=on", "-dvd_path", "/games/halo.iso"}},
      {"/opt/xemu app/xemu", "/g/a b.iso", "\"/opt/xemu app/xemu\" -machine xbox,short-animation=on -dvd_path \"/g/a b.iso\"",
       {"/opt/xemu app/xemu", "-machine", "xbox,short-animation=on", "-dvd_path", "/g/a b.iso"}},
      {"/Applications/xemu.app", "/g/x.iso",
       "\"/Applications/xemu.app/Contents/MacOS/xemu\" -machine xbox,short-animation=on -dvd_path \"/g/x.iso\"",
       {"/Applications/xemu.app/Contents/MacOS/xemu", "-machine", "xbox,short-animation=on", "-dvd_path", "/g/x.iso"}},
      {"/usr/bin/xemu", hostile, "",
       {"/usr/bin/xemu", "-machine", "xbox,short-animation=on", "-dvd_path", hostile}},
  };
  for (const auto& c : cases) {
    std::string command, error;
    ASSERT_TRUE(TM_IsoLaunchCommand(c.xemu, c.disc, &command, &error)) << error;
    // The hostile case pins no exact text. It only checks that splitting the command gives back
    // every argument unchanged.
    if (!c.command.empty()) {
      EXPECT_EQ(command, c.command);
    }
    // SplitCommandLine must turn the built command back into exactly the intended argument vector,
    // with the disc path as one argument.
    EXPECT_EQ(SplitCommandLine(command), c.argv) << command;
  }
  std::string command, error;
  // A double quote in the xemu path, or a newline in the disc path, cannot be quoted, so building
  // the command fails.
  EXPECT_FALSE(TM_IsoLaunchCommand("/opt/\"xemu\"", "/g/x.iso", &command, &error));
  EXPECT_FALSE(TM_IsoLaunchCommand("", "/g/x\n.iso", &command, &error));
}

// ---- The window ----

time_t FixedClock(time_t* out) {
  // Installed as t().clock in SetUp. A title created at this second gets the ID 5f000000, the
  // value in hex, and the next one created in the same second gets 5f000001.
  const time_t t = 0x5F000000;
  if (out) *out = t;
  return t;
}

class TitleMakerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window draws only while this flag is set.
    g_titleMakerOpen = true;
    // These static paths are shared by the Find buttons, the ISO command and desktop.ini. They are
    // cleared so no earlier test's values leak in.
    s_xemuPath[0] = s_steamPath[0] = '\0';
    // Set to true so a test can see that loading the title list resets it.
    s_iconsLoaded = true;
    home = support::MakeTempFolder("tmhome");
    // Home and the program search path point into a temporary folder, so the Steam and xemu
    // searches see only what a test puts there.
    t().homeOverride = home;
    t().pathOverride = home + "/bin";
    t().clock = FixedClock;
    // Steam tests point the artwork address at a local server, so the address is saved here and
    // put back in TearDown.
    savedArtworkUrl = s_artworkUrl;
  }
  void TearDown() override {
    support::ResetEngine();
    g_titleMakerOpen = false;
    s_xemuPath[0] = s_steamPath[0] = '\0';
    std::snprintf(s_artworkUrl, sizeof(s_artworkUrl), "%s", savedArtworkUrl.c_str());
    support::RemoveTree(home);
  }
  TitleMaker& t() { return TheTitleMaker(); }
  std::string Configs(const std::string& name) { return tree.Path("C/QOR Configs/" + name); }
  std::string GamesIni() { return support::ReadTextFile(Configs("games.ini")); }
  std::string IconsIni() { return support::ReadTextFile(Configs("Icons.ini")); }
  void WriteGames(const std::string& text) { tree.Write("C/QOR Configs/games.ini", text); }
  // A file chosen in the open picker: its path typed into the location field.
  void Pick(const std::string& path) {
    // Two frames are drawn first so the picker opened by the preceding click is on screen with its
    // location field. Enter then accepts the typed path, and one more frame lets the window act on
    // it.
    ui.Frame(2);
    ASSERT_TRUE(ui.TypeInto("pick:location", path));
    ui.PressKey(ImGuiKey_Enter);
    ui.Frame();
  }
  std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    // This reads every entry in stored order, whatever the search and category filters currently
    // show.
    for (const TmEntry& e : t().entries) names.push_back(e.name);
    return names;
  }

  support::ScopedContentTree tree;
  std::string home;
  std::string savedArtworkUrl;
  diag::Capture capture;
  // Every ui.Frame() draws the window through RenderTitleMaker.
  support::ImGuiDriver ui{[] { RenderTitleMaker(); }};
};

// Names differ in case ("Halo 2" and "halo combat") to test case-insensitive sorting and search.
// Arcade is the only entry on drive F.
const char kFourGames[] =
    "[Zelda]\nTitleID=00000001\nLaunch=\nDrive=E\nCategory=Emulators\n\n"
    "[halo combat]\nTitleID=00000002\nLaunch=\nDrive=E\nCategory=Homebrew\n\n"
    "[Halo 2]\nTitleID=4d530064\nLaunch=/usr/games/halo2\nDrive=E\nCategory=Games\n\n"
    "[Arcade]\nTitleID=0000abcd\nLaunch=\nDrive=F\nCategory=Games\n\n";

TEST_F(TitleMakerWindow, ItIsDrawnWhileOpen) {
  ui.Frame();
  EXPECT_TRUE(ui.Has("Create"));
  g_titleMakerOpen = false;
  ui.Frame();
  EXPECT_FALSE(ui.Has("Create"));
}

TEST_F(TitleMakerWindow, ListIsSortedAndFilteredBySearchAndCategory) {
  WriteGames(kFourGames);
  ui.Frame();
  // The sort ignores case: "Halo 2" comes before "halo combat", and both come before "Zelda".
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"Arcade", "Halo 2", "halo combat", "Zelda"}));
  EXPECT_FALSE(s_iconsLoaded) << "the saved-game grid reads the icons again";
  EXPECT_TRUE(ui.Has("titles:4"));
  ASSERT_TRUE(ui.TypeInto("##search", "HALO"));
  EXPECT_TRUE(ui.Has("row:Halo 2"));
  EXPECT_TRUE(ui.Has("row:halo combat"));
  EXPECT_FALSE(ui.Has("row:Zelda"));
  // VisibleCount counts only the rows passing the search and category filters.
  EXPECT_EQ(t().VisibleCount(), 2);
  EXPECT_TRUE(ui.Has("titles:4")) << "the count is the library's, whatever the filters show";
  // The category filter is a combo: one click opens it and a second click picks an item.
  ASSERT_TRUE(ui.Click("##catfilter"));
  ASSERT_TRUE(ui.Click("catfilter:Homebrew"));
  EXPECT_FALSE(ui.Has("row:Halo 2"));
  EXPECT_TRUE(ui.Has("row:halo combat"));
  // Clearing the search leaves the Homebrew filter in force, so one row remains.
  ASSERT_TRUE(ui.TypeInto("##search", ""));
  EXPECT_EQ(t().VisibleCount(), 1);
  ASSERT_TRUE(ui.Click("##catfilter"));
  ASSERT_TRUE(ui.Click("catfilter:All"));
  EXPECT_EQ(t().VisibleCount(), 4);
}

TEST_F(TitleMakerWindow, CreateFilesUnderTheFilteredCategoryWithAFreshTitleId) {
  ui.Frame();
  ASSERT_TRUE(ui.Click("##catfilter"));
  ASSERT_TRUE(ui.Click("catfilter:Emulators"));
  ASSERT_TRUE(ui.TypeInto("##newtitle", "Snes9x"));
  ASSERT_TRUE(ui.Click("Create"));
  // The ID comes from FixedClock, and the category from the filter chosen above.
  EXPECT_STREQ(t().statusMsg, "Created: Snes9x (ID: 5f000000)");
  // The name field is emptied after a successful create.
  EXPECT_STREQ(t().newTitleName, "");
  ASSERT_TRUE(ui.Click("##catfilter"));
  ASSERT_TRUE(ui.Click("catfilter:All"));
  ui.Frame();
  ASSERT_NE(t().SelectedRow(), nullptr) << "the new title is selected, to be filled in";
  EXPECT_STREQ(t().SelectedRow()->name, "Snes9x");
  EXPECT_STREQ(t().editName, "Snes9x");
  // The same second again: the next free ID. Return in the field creates it as the button does.
  ASSERT_TRUE(ui.TypeInto("##newtitle", "Second"));
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_STREQ(t().statusMsg, "Created: Second (ID: 5f000001)");
  ui.Frame();
  ASSERT_NE(t().SelectedRow(), nullptr);
  EXPECT_STREQ(t().SelectedRow()->titleID, "5f000001");
  // Each created entry is written with an empty launch command and drive E.
  EXPECT_EQ(GamesIni(),
            "[Snes9x]\nTitleID=5f000000\nLaunch=\nDrive=E\nCategory=Emulators\n\n"
            "[Second]\nTitleID=5f000001\nLaunch=\nDrive=E\nCategory=Games\n\n");
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"Second", "Snes9x"}));
  // Creating a title writes no icon list.
  EXPECT_FALSE(support::PathExists(Configs("Icons.ini")));
  // A name that cannot name a folder is refused; the failure stays, in red, until it is seen:
  // a click in the window (or the next message).
  ASSERT_TRUE(ui.TypeInto("##newtitle", ".."));
  // ".." passes sanitising but is refused by the name check.
  ASSERT_TRUE(ui.Click("Create"));
  EXPECT_EQ(std::string(t().statusMsg).rfind("ERROR: Not created", 0), 0u) << t().statusMsg;
  EXPECT_TRUE(t().statusError);
  // 400 ticks of 1/60 s come to about 6.7 s, yet an error status does not time out.
  for (int i = 0; i < 400; ++i) t().TickStatus(1.0f / 60.0f);
  ui.Frame();
  EXPECT_TRUE(ui.Has("status")) << "still shown after six seconds";
  // A click on a row counts as having seen the error and clears it.
  ASSERT_TRUE(ui.Click("row:Second"));
  EXPECT_FALSE(t().statusError);
  EXPECT_FALSE(ui.Has("status"));
}

TEST_F(TitleMakerWindow, ASingleTitleIsCountedInTheSingular) {
  WriteGames("[Zelda]\nTitleID=00000001\nLaunch=\nDrive=E\nCategory=Games\n\n");
  ui.Frame();
  ASSERT_TRUE(ui.Has("titles:1"));
  const support::ImGuiDriver::Item& count = ui.Items().at("titles:1");
  // The drawn width must equal that of "1 title", proving the singular text was used.
  EXPECT_FLOAT_EQ(count.maxX - count.minX, ImGui::CalcTextSize("1 title").x) << "\"1 title\", not \"1 titles\"";
}

TEST_F(TitleMakerWindow, SaveWritesTheEntryAndTheIconList) {
  WriteGames(kFourGames);
  // The icon list already has a key that differs from the new name only in letter case.
  tree.Write("C/QOR Configs/Icons.ini", "[default]\nZelda=00000001\nhalo 2 VISTA=old\n");
  ui.Frame();
  ASSERT_TRUE(ui.Click("row:Halo 2"));
  EXPECT_STREQ(t().editLaunch, "/usr/games/halo2");
  EXPECT_STREQ(t().editTitleID, "4d530064");
  ASSERT_TRUE(ui.TypeInto("##editname", "Halo 2 Vista"));
  ASSERT_TRUE(ui.TypeInto("##editlaunch", "/usr/games/halo2 --vista"));
  ASSERT_TRUE(ui.Click("##editcat"));
  ASSERT_TRUE(ui.Click("editcat:Applications"));
  ASSERT_TRUE(ui.Click("Save"));
  EXPECT_STREQ(t().statusMsg, "Saved: Halo 2 Vista");
  EXPECT_NE(GamesIni().find("[Halo 2 Vista]\nTitleID=4d530064\nLaunch=/usr/games/halo2 --vista\nDrive=E\n"
                            "Category=Applications\n"),
            std::string::npos)
      << GamesIni();
  // That line keeps its own spelling and now carries the title's ID. Zelda's line is untouched.
  EXPECT_EQ(IconsIni(), "[default]\nZelda=00000001\nhalo 2 VISTA=4d530064\n");
  EXPECT_TRUE(ui.Has("row:Halo 2 Vista"));
}

TEST_F(TitleMakerWindow, SaveReadsALowerCaseIconListAndAppendsANewName) {
  WriteGames(kFourGames);
  // Only the lower-case spelling exists. Its lines are read, and the save goes to "Icons.ini".
  tree.Write("C/QOR Configs/icons.ini", "[default]\nZelda=00000001\n");
  ui.Frame();
  ASSERT_TRUE(ui.Click("row:Halo 2"));
  ASSERT_TRUE(ui.Click("Save"));
  EXPECT_STREQ(t().statusMsg, "Saved: Halo 2");
  // A name not yet in the list is appended as a new line.
  EXPECT_EQ(IconsIni(), "[default]\nZelda=00000001\nHalo 2=4d530064\n");
}

TEST_F(TitleMakerWindow, DeleteRemovesTheSelectedRowEvenWhenAnotherHasTheSameName) {
  // Two sections differ only in letter case, each with its own icon.
  WriteGames("[Twin]\nTitleID=00000001\n\n[twin]\nTitleID=00000002\n\n");
  tree.Write("C/QOR Configs/icons/00000001.jpg", "first icon");
  tree.Write("C/QOR Configs/icons/00000002.jpg", "second icon");
  ui.Frame();
  ASSERT_EQ(t().entries.size(), 2u);
  ASSERT_STREQ(t().entries[1].titleID, "00000002");
  // Rows are selected by index because the two names differ only in case.
  t().SelectRow(1);
  ASSERT_TRUE(t().DeleteSelected());
  // Only the selected row goes. The kept one is rewritten with the default fields filled in.
  EXPECT_EQ(GamesIni(), "[Twin]\nTitleID=00000001\nLaunch=\nDrive=E\nCategory=Games\n\n");
  EXPECT_TRUE(support::PathExists(Configs("icons/00000001.jpg")));
  EXPECT_FALSE(support::PathExists(Configs("icons/00000002.jpg")));
}

TEST_F(TitleMakerWindow, AChosenProgramBecomesTheLaunchCommandAsOneWord) {
  WriteGames(kFourGames);
  const std::string plain = home + "/bin/emulator";
  const std::string blank = home + "/My Games/run game.sh";
  const std::string quote = home + "/bin/say\"hi\"";
  // These are three programs: one plain, one with blanks in its path, and one with a double quote
  // in its name.
  for (const std::string& p : {plain, blank, quote}) support::WriteTextFile(p, "#!/bin/sh\n");
  ui.Frame();
  ASSERT_TRUE(ui.Click("row:Arcade"));
  ASSERT_TRUE(ui.Click("Browse.."));
  Pick(plain);
  EXPECT_STREQ(t().editLaunch, plain.c_str());
  ASSERT_TRUE(ui.Click("Browse.."));
  Pick(blank);
  // A path with blanks is quoted, so it splits back into a single word.
  EXPECT_EQ(SplitCommandLine(t().editLaunch), std::vector<std::string>{blank}) << t().editLaunch;
  // A double quote cannot stand in a program's name on a command line: the field stays.
  ASSERT_TRUE(ui.Click("Browse.."));
  Pick(quote);
  // The quoted name is refused, and the previous command stays in the field.
  EXPECT_EQ(SplitCommandLine(t().editLaunch), std::vector<std::string>{blank}) << t().editLaunch;
  EXPECT_EQ(std::string(t().statusMsg).rfind("ERROR:", 0), 0u) << t().statusMsg;
}

TEST_F(TitleMakerWindow, DeleteAsksFirstThenRemovesEntryIconAndIconListLines) {
  WriteGames(kFourGames);
  // Both "Zelda" and "ZELDA" lines point at the entry being deleted. "Other" must survive.
  tree.Write("C/QOR Configs/Icons.ini", "[default]\nZelda=00000001\nOther=00000009\nZELDA=x\n");
  tree.Write("C/QOR Configs/icons/00000001.jpg", "jpeg bytes");
  ui.Frame();
  ASSERT_TRUE(ui.Click("row:Zelda"));
  ASSERT_TRUE(ui.Click("Delete"));
  ASSERT_TRUE(ui.Has("Yes, Delete"));
  ASSERT_TRUE(ui.Click("Cancel"));
  EXPECT_NE(GamesIni().find("[Zelda]"), std::string::npos);
  // Escape keeps it; Return confirms, as the disk browser's questions do.
  ASSERT_TRUE(ui.Click("Delete"));
  // Escape closes the question without deleting.
  ui.PressKey(ImGuiKey_Escape);
  ui.Frame();
  EXPECT_FALSE(ui.Has("Yes, Delete"));
  EXPECT_NE(GamesIni().find("[Zelda]"), std::string::npos);
  // Cancel highlighted with the arrows: Return or Space presses it, not the default.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(ui.Click("Delete"));
    // The right arrow moves keyboard focus from the default button to Cancel.
    ui.PressKey(ImGuiKey_RightArrow);
    ui.PressKey(key);
    ui.Frame();
    EXPECT_FALSE(ui.Has("Yes, Delete"));
    EXPECT_NE(GamesIni().find("[Zelda]"), std::string::npos);
  }
  ASSERT_TRUE(ui.Click("Delete"));
  ASSERT_TRUE(ui.Has("Yes, Delete"));
  // With focus left on the default button, Enter confirms the delete.
  ui.PressKey(ImGuiKey_Enter);
  ui.Frame();
  EXPECT_FALSE(ui.Has("Yes, Delete"));
  EXPECT_STREQ(t().statusMsg, "Deleted: Zelda");
  EXPECT_EQ(GamesIni().find("[Zelda]"), std::string::npos);
  EXPECT_FALSE(support::PathExists(Configs("icons/00000001.jpg")));
  EXPECT_EQ(IconsIni(), "[default]\nOther=00000009\n");
  ui.Frame();
  EXPECT_FALSE(ui.Has("row:Zelda"));
  // The deleted row is no longer selected, and the selection is empty.
  EXPECT_EQ(t().selectedIdx, -1);
}

TEST_F(TitleMakerWindow, AChosenIconIsCopiedAndAFailedCopyIsNeverSaved) {
  WriteGames(kFourGames);
  // A PNG to choose: the disc fixture's title image, saved.
  const std::vector<uint8_t> iso = support::BuildXiso(support::XisoRecipe());
  XisoTitleInfo info = XisoGetTitleInfoFromMemory(iso.data(), iso.size());
  const std::string png = home + "/pictures/my icon.png";
  platform::MakeDirectories(home + "/pictures");
  ASSERT_TRUE(XisoSaveTitleImage(&info, png.c_str()));
  XisoFreeTitleInfo(&info);

  ui.Frame();
  ASSERT_TRUE(ui.Click("row:Arcade"));
  EXPECT_TRUE(ui.Has("icon:none"));
  ASSERT_TRUE(ui.Click("Browse Icon.."));
  Pick(png);
  // The icon is named after the selected title's ID with a .jpg ending, but 447 shows its bytes
  // are copied unchanged.
  const std::string icon = Configs("icons/0000abcd.jpg");
  EXPECT_EQ(std::string(t().statusMsg), "Icon saved: " + icon);
  EXPECT_EQ(support::ReadTextFile(icon), support::ReadTextFile(png));
  ui.Frame();
  EXPECT_TRUE(ui.Has("icon:preview")) << "the new icon is shown";

  // A missing source and an icon folder that cannot be written: the status says what failed.
  EXPECT_FALSE(t().SetIconFromFile(home + "/pictures/gone.png"));
  EXPECT_EQ(std::string(t().statusMsg).rfind("ERROR: Icon not saved: cannot open", 0), 0u) << t().statusMsg;
  support::RemoveTree(Configs("icons"));
  // A plain file stands where the icons folder belongs, so the copy cannot be written.
  tree.Write("C/QOR Configs/icons", "a file where the folder should be");
  ASSERT_TRUE(ui.Click("Browse Icon.."));
  Pick(png);
  EXPECT_EQ(std::string(t().statusMsg).rfind("ERROR: Icon not saved", 0), 0u) << t().statusMsg;
}

// Icons come from anywhere (downloads included): one whose picture is wider or taller than
// 4096 pixels is not decoded for the 64 x 64 preview, so a small file cannot claim gigabytes.
TEST_F(TitleMakerWindow, AnIconTooLargeToPreviewIsNotDecoded) {
  WriteGames(kFourGames);
  struct {
    int w, h;
    bool shown;
  } cases[] = {{4096, 1, true}, {4097, 1, false}, {1, 4097, false}};
  ASSERT_TRUE(platform::MakeDirectories(Configs("icons")));
  for (const auto& c : cases) {
    std::vector<uint8_t> rgba(static_cast<size_t>(c.w) * c.h * 4, 0x80);
    // Each case overwrites the same icon for Arcade, as a PNG under the .jpg name.
    ASSERT_TRUE(stbi_write_png(Configs("icons/0000abcd.jpg").c_str(), c.w, c.h, 4, rgba.data(), 4 * c.w));
    t().needsScan = true;
    ui.Frame();
    ASSERT_TRUE(ui.Click("row:Arcade"));
    EXPECT_EQ(ui.Has("icon:preview"), c.shown) << c.w << " x " << c.h;
    EXPECT_EQ(ui.Has("icon:none"), !c.shown) << c.w << " x " << c.h;
  }
}

TEST_F(TitleMakerWindow, AddIsoReadsTheDiscAndAddsItsLaunchCommandAndTitleImage) {
  support::XisoRecipe recipe;
  recipe.titleId = 0x4D530064;
  // The disc's title has a colon, a question mark and trailing blanks.
  recipe.titleName = support::Utf16("Halo: Reach?  ");
  const std::string folder = home + "/My Games";
  // The disc file name holds quotes, a semicolon, $() and &. Each must reach xemu as part of one
  // argument.
  const std::string iso = folder + "/Halo \"2\"; $(touch pwned) & x.iso";
  const std::vector<uint8_t> bytes = support::BuildXiso(recipe);
  platform::MakeDirectories(folder);
  ASSERT_TRUE(platform::WriteFileAtomically(iso, bytes.data(), bytes.size()));
  // The xemu path has a blank, so it has to be quoted in the launch command.
  std::strcpy(s_xemuPath, "/opt/xemu app/xemu");

  ui.Frame();
  ASSERT_TRUE(ui.Click("Add ISO"));
  ASSERT_TRUE(t().isoBrowser.IsOpened());
  Pick(iso);
  // The found name has its trailing blanks trimmed but keeps the "?". The ID is shown in
  // upper-case hex.
  EXPECT_STREQ(t().isoStatus, "Found: Halo: Reach? (ID: 4D530064)");
  ASSERT_TRUE(ui.Has("Add to Library"));
  ASSERT_TRUE(ui.Click("Add to Library"));
  // The library name is sanitised: the colon becomes a dash and the "?" goes.
  EXPECT_STREQ(t().statusMsg, "Added: Halo- Reach");
  EXPECT_FALSE(t().showIsoResult);

  VGames_Reload();
  const int index = VGames_FindByName("Halo- Reach");
  ASSERT_GE(index, 0) << GamesIni();
  const VirtualGame& g = g_vgames.games[index];
  EXPECT_STREQ(g.titleID, "4d530064");
  EXPECT_STREQ(g.category, "Games");
  // The stored launch command splits back into xemu, its fixed options and the disc path as a
  // single word.
  EXPECT_EQ(SplitCommandLine(g.launch),
            (std::vector<std::string>{"/opt/xemu app/xemu", "-machine", "xbox,short-animation=on", "-dvd_path", iso}))
      << g.launch;
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(Configs("icons/4d530064.jpg").c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr) << "the title image is saved as the icon";
  // The disc's title image becomes a 128 x 128 icon stored under the lower-case ID.
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 128);
  stbi_image_free(px);
  ui.Frame();
  EXPECT_TRUE(ui.Has("row:Halo- Reach"));
}

TEST_F(TitleMakerWindow, ALyingDiscImageIsNotAValidDiscImage) {
  support::XisoLayout layout;
  std::vector<uint8_t> bytes = support::BuildXiso(support::XisoRecipe(), &layout);
  // The fixture is otherwise valid, so the parse has to fail on this value alone.
  support::PutU32(&bytes, layout.xbe + 272, 0xFFFFFF00);  // the certificate offset wraps in 32 bits
  const std::string iso = home + "/lying.iso";
  ASSERT_TRUE(platform::WriteFileAtomically(iso, bytes.data(), bytes.size()));
  ui.Frame();
  ASSERT_TRUE(ui.Click("Add ISO"));
  Pick(iso);
  EXPECT_STREQ(t().isoStatus, "ERROR: Could not parse ISO \xE2\x80\x94 not a valid Xbox disc image");
  EXPECT_FALSE(ui.Has("Add to Library"));
  ASSERT_TRUE(ui.Click("OK"));
  EXPECT_FALSE(t().showIsoResult);
  // A failed parse adds nothing, and no games.ini is created.
  EXPECT_FALSE(support::PathExists(Configs("games.ini")));
}

TEST_F(TitleMakerWindow, TestLaunchStartsTheCommandAsAnArgumentVector) {
  WriteGames(kFourGames);
  const std::string report = home + "/argv.txt";
  // argdump is a helper program whose output, as checked below, writes an "arg" line for each
  // argument after "--out" and its file.
  const std::string argdump = std::string(QOR_TOOLS_DIR) + "/argdump";
  ui.Frame();
  ASSERT_TRUE(ui.Click("row:Arcade"));
  // The ";" and "$(touch ...)" are quoted words. If a shell ran the command, they would start a
  // second command.
  const std::string command = "\"" + argdump + "\" --out \"" + report + "\" \"a b\" ; \"$(touch " + home + "/pwned)\"";
  ASSERT_TRUE(ui.TypeInto("##editlaunch", command));
  ASSERT_TRUE(ui.Click("Test Launch"));
  EXPECT_EQ(std::string(t().statusMsg), "Launched: " + command);
  // The program runs on its own, so this polls for its report for up to 600 x 50 ms = 30 s.
  for (int i = 0; i < 600 && !support::PathExists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Each quoted word arrives as a single argument, with no shell splitting or substitution.
  EXPECT_EQ(support::ReadTextFile(report), "arg a b\narg ;\narg $(touch " + home + "/pwned)\n");
  EXPECT_FALSE(support::PathExists(home + "/pwned"));

  ASSERT_TRUE(ui.TypeInto("##editlaunch", home + "/no such program"));
  ASSERT_TRUE(ui.Click("Test Launch"));
  EXPECT_EQ(std::string(t().statusMsg).rfind("ERROR: Could not launch", 0), 0u) << t().statusMsg;

  // Without a command the button says why nothing starts.
  ASSERT_TRUE(ui.TypeInto("##editlaunch", ""));
  // The status is cleared first, so the message checked next is known to be new.
  t().statusMsg[0] = 0;
  ASSERT_TRUE(ui.Click("Test Launch"));
  EXPECT_STREQ(t().statusMsg, "ERROR: Could not launch: the launch command is empty");
  EXPECT_GT(t().statusTime, 0.0f);
}

TEST_F(TitleMakerWindow, SteamImportAddsGamesWithArtworkAndCountsThemAsExistingTheSecondTime) {
  const std::string steamapps = home + "/.local/share/Steam/steamapps";
  platform::MakeDirectories(steamapps);
  platform::MakeDirectories(home + "/.steam");
  // ~/.steam/steam links to the same Steam folder. The counts below show each manifest is counted
  // only once.
  ASSERT_EQ(symlink((home + "/.local/share/Steam").c_str(), (home + "/.steam/steam").c_str()), 0);
  auto manifest = [&](uint32_t id, const std::string& name) {
    // This writes a minimal appmanifest file holding appid and name in ACF quoting.
    support::WriteTextFile(steamapps + "/appmanifest_" + std::to_string(id) + ".acf",
                           "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) + "\"\n\t\"name\"\t\t\"" + name +
                               "\"\n}\n");
  };
  manifest(440, "Team Fortress 2");
  // The escaped quotes give the name Portal "2". Sanitising turns the first quote into a dash and
  // drops the trailing one, giving "Portal -2".
  manifest(620, "Portal \\\"2\\\"");
  // The accents transliterate and the colon becomes a dash, so the name becomes "Cafe Strom-
  // Deluxe".
  manifest(1091500, "Caf\xC3\xA9 Str\xC3\xB6m: Deluxe?");
  manifest(777, "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");  // three-byte letters only: no usable name
  const std::string served = home + "/served";
  // The bytes are not real images. They are served and saved unchanged, which the comparisons
  // below rely on.
  std::vector<uint8_t> logo(3000, 0x5A), header(2000, 0x33);
  platform::MakeDirectories(served + "/440");
  platform::MakeDirectories(served + "/620");
  ASSERT_TRUE(platform::WriteFileAtomically(served + "/440/logo.png", logo.data(), logo.size()));
  ASSERT_TRUE(platform::WriteFileAtomically(served + "/620/header.jpg", header.data(), header.size()));
  // The server serves the files under "served" over HTTP on the local machine. The artwork address
  // is pointed at it.
  support::ArtworkServer server(served);
  ASSERT_TRUE(server.Started());
  std::snprintf(s_artworkUrl, sizeof(s_artworkUrl), "%s", server.BaseUrl().c_str());

  ui.Frame();
  ASSERT_TRUE(ui.Click("Import Steam"));
  // 440 has a logo and 620 has a header, but 1091500 has no artwork, giving 2 icons. The
  // Japanese-only name is skipped.
  EXPECT_STREQ(t().statusMsg, "Imported 3 new, 0 existing, 2 icons, 1 skipped (unusable names)");
  // An import's status is given more time than kTmStatusSeconds before it fades.
  EXPECT_GT(t().statusTime, kTmStatusSeconds) << "the import's status stays longer";
  // Manifests in file-name order; names transliterated and sanitised.
  EXPECT_EQ(GamesIni(),
            "[Cafe Strom- Deluxe]\nTitleID=0010a7ac\nLaunch=steam://rungameid/1091500\nDrive=E\nCategory=Games\n\n"
            "[Team Fortress 2]\nTitleID=000001b8\nLaunch=steam://rungameid/440\nDrive=E\nCategory=Games\n\n"
            "[Portal -2]\nTitleID=0000026c\nLaunch=steam://rungameid/620\nDrive=E\nCategory=Games\n\n");
  VGames_Reload();
  struct {
    const char* name;
    const char* id;
    const char* launch;
  } want[] = {{"Team Fortress 2", "000001b8", "steam://rungameid/440"},
              {"Portal -2", "0000026c", "steam://rungameid/620"},
              {"Cafe Strom- Deluxe", "0010a7ac", "steam://rungameid/1091500"}};
  for (const auto& w : want) {
    const int i = VGames_FindByName(w.name);
    ASSERT_GE(i, 0) << w.name << "\n" << GamesIni();
    EXPECT_STREQ(g_vgames.games[i].titleID, w.id);
    EXPECT_STREQ(g_vgames.games[i].launch, w.launch);
    EXPECT_STREQ(g_vgames.games[i].category, "Games");
  }
  std::vector<uint8_t> got;
  // Each icon is read back whole, with a cap of 1 GiB, and compared byte for byte.
  ASSERT_TRUE(platform::ReadWholeFile(Configs("icons/000001b8.jpg"), &got, 1u << 30));
  EXPECT_EQ(got, logo);
  ASSERT_TRUE(platform::ReadWholeFile(Configs("icons/0000026c.jpg"), &got, 1u << 30));
  EXPECT_EQ(got, header);
  EXPECT_FALSE(support::PathExists(Configs("icons/0010a7ac.jpg")));
  std::vector<std::string> iconFiles;
  platform::ListDirectory(Configs("icons"), &iconFiles);
  // Downloads leave only the final files: two icons and nothing else.
  EXPECT_EQ(iconFiles.size(), 2u) << "no temporary files left";
  ui.Frame();
  EXPECT_TRUE(ui.Has("row:Team Fortress 2"));

  ASSERT_TRUE(ui.Click("Import Steam"));
  // On a second import every game is matched as existing and nothing is downloaded again.
  EXPECT_STREQ(t().statusMsg, "Imported 0 new, 3 existing, 0 icons, 1 skipped (unusable names)");
}

TEST_F(TitleMakerWindow, SteamImportIntoAFullLibrarySaysSo) {
  std::string games;
  // This fills VGAMES_MAX - 1 entries, leaving room for exactly one more.
  for (int i = 0; i < VGAMES_MAX - 1; ++i) games += "[Game " + std::to_string(i) + "]\nTitleID=" + std::to_string(i + 1) + "\n";
  WriteGames(games);
  const std::string steamapps = home + "/.local/share/Steam/steamapps";
  // Each manifest is written on a single line, so the parser cannot depend on line breaks.
  for (int id : {10, 20, 30})
    support::WriteTextFile(steamapps + "/appmanifest_" + std::to_string(id) + ".acf",
                           "\"AppState\" { \"appid\" \"" + std::to_string(id) + "\" \"name\" \"Steam " +
                               std::to_string(id) + "\" }");
  s_artworkUrl[0] = '\0';  // no artwork address: no downloads
  ui.Frame();
  ASSERT_TRUE(ui.Click("Import Steam"));
  // Only the first manifest by file name fits. The other two are counted as not added.
  EXPECT_STREQ(t().statusMsg, "Imported 1 new, 0 existing, 0 icons, 2 not added (the library is full)");
  VGames_Reload();
  EXPECT_EQ(g_vgames.count, VGAMES_MAX);
  // "Steam 10" comes first because "appmanifest_10" sorts before "_20" and "_30".
  EXPECT_GE(VGames_FindByName("Steam 10"), 0);
}

TEST_F(TitleMakerWindow, NoSteamGamesAndTheFindButtons) {
  ui.Frame();
  // The temporary home holds no Steam folder, so nothing is found.
  ASSERT_TRUE(ui.Click("Import Steam"));
  EXPECT_STREQ(t().statusMsg, "No Steam games found");
  ASSERT_TRUE(ui.Click("Find##steam"));
  EXPECT_STREQ(t().statusMsg, "Steam not found in common locations -- use Browse");
  // The Snap install location under home is enough for Find to pick it.
  const std::string snap = home + "/snap/steam/common/.local/share/Steam";
  platform::MakeDirectories(snap);
  ASSERT_TRUE(ui.Click("Find##steam"));
  EXPECT_STREQ(s_steamPath, snap.c_str());

  ASSERT_TRUE(ui.Click("Find##xemu"));
  if (s_xemuPath[0] == '\0') {  // a machine with xemu installed finds it in its usual place
    EXPECT_STREQ(t().statusMsg, "xemu not found in common locations");
    // home/bin is the search path set in SetUp, so a file there is found as xemu.
    support::WriteTextFile(home + "/bin/xemu", "#!/bin/sh\n");
    ASSERT_TRUE(ui.Click("Find##xemu"));
    EXPECT_STREQ(s_xemuPath, (home + "/bin/xemu").c_str());
  }
  // Saving writes both the xemu path and the Steam path into desktop.ini under the configs folder.
  ASSERT_TRUE(ui.Click("Save##xemu"));
  EXPECT_NE(support::ReadTextFile(Configs("desktop.ini")).find(std::string("XemuPath=") + s_xemuPath + "\n"),
            std::string::npos);
  EXPECT_NE(support::ReadTextFile(Configs("desktop.ini")).find("SteamPath=" + snap + "\n"), std::string::npos);
}

}  // namespace
