// The start-up chooser's screens driven through a real ImGui context as a user would: buttons
// clicked with the mouse, Escape pressed, the archives of a content tree unpacked one a frame,
// the remembered choice read back from the desktop settings file.
#include "tools/preloader.h"

#include "host/desktop_settings.h"
#include "host/host_state.h"
#include "platform/diag_sink.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/imgui_driver.h"
#include "support/temp_files.h"
#include "support/xip_writer.h"
#include "tools/menu_bar.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class StartupChooser : public testing::Test {
 protected:
  void SetUp() override {
    g_startupMode = 0;
  }
  void TearDown() override {
    g_startupMode = 0;
    support::ResetEngine();
  }

  // A chooser over the tree's "Q/Xips", drawn by a fresh ImGui context.
  void Open() {
    m_driver.reset();  // one driver at a time: each owns the probe's recorder
    m_chooser = std::make_unique<PreloaderChooser>(m_tree.Path("Q/Xips"));
    m_driver = std::make_unique<support::ImGuiDriver>([this] { m_chooser->DrawFrame(); });
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
    m_driver->Frame(2);
  }
  void WriteArchive(const std::string& name, const support::XipWriter& w) {
    const support::Bytes bytes = w.Build();
    m_tree.Write("Q/Xips/" + name, std::string(bytes.begin(), bytes.end()));
  }
  std::string SettingsFile() { return support::ReadTextFile(m_tree.Path("C/QOR Configs/desktop.ini")); }

  support::ScopedContentTree m_tree;
  std::unique_ptr<PreloaderChooser> m_chooser;
  std::unique_ptr<support::ImGuiDriver> m_driver;
};

TEST_F(StartupChooser, DashboardModeIsRememberedOnlyWithTheCheckbox) {
  Open();
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kMain);
  ASSERT_TRUE(m_driver->Click("Dashboard Mode"));
  EXPECT_TRUE(m_chooser->Chosen());
  EXPECT_FALSE(m_chooser->Development());
  EXPECT_EQ(g_startupMode, 0);
  EXPECT_FALSE(support::PathExists(m_tree.Path("C/QOR Configs/desktop.ini")));

  Open();
  ASSERT_TRUE(m_driver->Click("Remember my choice"));
  EXPECT_TRUE(m_chooser->Remember());
  ASSERT_TRUE(m_driver->Click("Dashboard Mode"));
  EXPECT_TRUE(m_chooser->Chosen());
  EXPECT_EQ(g_startupMode, 1);
  EXPECT_NE(SettingsFile().find("\nStartupMode=dashboard\n"), std::string::npos) << SettingsFile();
}

TEST_F(StartupChooser, DevelopmentModeWaitsForExtractedFilesAndEscapeGoesBack) {
  Open();
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kDevelopment);
  ASSERT_TRUE(m_driver->Has("Start Development Mode"));
  EXPECT_FALSE(m_driver->Enabled("Start Development Mode"));
  m_driver->Click("Start Development Mode");
  EXPECT_FALSE(m_chooser->Chosen());
  m_driver->PressKey(ImGuiKey_Escape);
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kMain);
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  ASSERT_TRUE(m_driver->Click("<< Back"));
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kMain);
  EXPECT_FALSE(m_chooser->Chosen());
}

// The chooser answers the keyboard from its first frame: the first button of each screen has
// the focus when the screen comes up, Return, the keypad's Enter or Space presses it, and the
// arrows, Tab and Shift+Tab move from item to item (Tab and Shift+Tab going round at the ends).
TEST_F(StartupChooser, TheKeyboardWorksTheScreensFromTheStart) {
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter, ImGuiKey_Space}) {
    SCOPED_TRACE(key);
    Open();
    m_driver->PressKey(key);
    EXPECT_TRUE(m_chooser->Chosen());
    EXPECT_FALSE(m_chooser->Development());
  }

  Open();
  m_driver->PressKey(ImGuiKey_DownArrow);
  m_driver->PressKey(ImGuiKey_Enter);
  ASSERT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kDevelopment);
  m_driver->PressKey(ImGuiKey_Enter);  // "Extract XIPs from Archives": the tree has no archives
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kExtractionDone);
  m_driver->PressKey(ImGuiKey_Escape);
  ASSERT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kMain);
  m_driver->PressKey(ImGuiKey_Enter);
  EXPECT_TRUE(m_chooser->Chosen());
  EXPECT_FALSE(m_chooser->Development());

  // Tab to "Remember my choice", tick it, round to "Dashboard Mode" and press it.
  Open();
  m_driver->PressKey(ImGuiKey_Tab);
  m_driver->PressKey(ImGuiKey_Tab);
  m_driver->PressKey(ImGuiKey_Space);
  EXPECT_TRUE(m_chooser->Remember());
  m_driver->PressKey(ImGuiKey_Tab);
  m_driver->Frame();  // going round takes a frame more
  m_driver->PressKey(ImGuiKey_Space);
  EXPECT_TRUE(m_chooser->Chosen());
  EXPECT_FALSE(m_chooser->Development());
  EXPECT_EQ(g_startupMode, 1);

  // Shift+Tab from the first button goes round to the last item.
  Open();
  m_driver->PressKey(ImGuiKey_Tab, false, true);
  m_driver->Frame();
  m_driver->PressKey(ImGuiKey_Space);
  EXPECT_TRUE(m_chooser->Remember());
  m_driver->PressKey(ImGuiKey_UpArrow);
  m_driver->PressKey(ImGuiKey_KeyPadEnter);
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kDevelopment);
  EXPECT_FALSE(m_chooser->Chosen());
}

// A screen reached with the mouse comes up with its first button focused as well: Return or
// Space chooses at once.
TEST_F(StartupChooser, EachScreenReachedWithTheMouseHasItsFirstButtonFocused) {
  struct Row {
    const char* back;  // the way back to the main screen: a button, or null for Escape
    ImGuiKey key;
  };
  for (const Row& row : {Row{nullptr, ImGuiKey_Enter}, Row{nullptr, ImGuiKey_Space}, Row{"<< Back", ImGuiKey_Enter},
                         Row{"<< Back", ImGuiKey_Space}}) {
    SCOPED_TRACE(row.back ? row.back : "Escape");
    SCOPED_TRACE(row.key);
    Open();
    ASSERT_TRUE(m_driver->Click("Development Mode"));
    ASSERT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kDevelopment);
    if (row.back) {
      ASSERT_TRUE(m_driver->Click(row.back));
    } else {
      m_driver->PressKey(ImGuiKey_Escape);
    }
    ASSERT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kMain);
    m_driver->PressKey(row.key);
    EXPECT_TRUE(m_chooser->Chosen()) << "\"Dashboard Mode\" was not focused";
    EXPECT_FALSE(m_chooser->Development());
  }
  // The development screen reached by a click: Return presses its first button, "Extract XIPs
  // from Archives" (the tree has no archives: it is done at once).
  Open();
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  m_driver->PressKey(ImGuiKey_Enter);
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kExtractionDone);
}

// The chooser's own loop ends the program on a quit, its window's close and Ctrl+Q (the Windows
// key counts as Ctrl), as everywhere else; other keys and other windows' events do not.
TEST(ChooserEvents, AQuitTheWindowsCloseAndCtrlQEndTheProgram) {
  const Uint32 window = 7;
  const auto key = [](SDL_Keycode sym, Uint16 mod, Uint8 repeat = 0) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
  };
  const auto windowEvent = [](Uint32 id, Uint8 what) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    return e;
  };
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  struct Row {
    SDL_Event event;
    bool quits;
    const char* why;
  };
  const Row rows[] = {
      {quit, true, "a quit"},
      {windowEvent(window, SDL_WINDOWEVENT_CLOSE), true, "the chooser's window closed"},
      {windowEvent(window + 1, SDL_WINDOWEVENT_CLOSE), false, "another window closed"},
      {windowEvent(window, SDL_WINDOWEVENT_RESIZED), false, "the window resized"},
      {key(SDLK_q, KMOD_LCTRL), true, "Ctrl+Q"},
      {key(SDLK_q, KMOD_RCTRL), true, "the right Ctrl+Q"},
      {key(SDLK_q, KMOD_LGUI), true, "the Windows key and Q"},
      {key(SDLK_q, KMOD_NONE), false, "Q alone"},
      {key(SDLK_RETURN, KMOD_LCTRL), false, "Ctrl+Return"},
  };
  for (const Row& row : rows) EXPECT_EQ(PreloaderEventQuits(row.event, window), row.quits) << row.why;
}

TEST_F(StartupChooser, ExtractionShowsItsProgressThenStartsDevelopmentMode) {
  support::XipWriter main;
  main.AddRaw("default.xap", "var x;\n");
  main.AddRaw("menu.xap", "var y;\n");
  WriteArchive("default.xip", main);
  support::XipWriter music;
  music.AddRaw("music.xap", "var z;\n");
  WriteArchive("music.xip", music);

  Open();
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  ASSERT_TRUE(m_driver->Click("Extract XIPs from Archives"));
  // The frame after the click shows the first archive's name; each frame after that unpacks the
  // archive the screen names.
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kExtracting);
  EXPECT_EQ(m_chooser->Status(), "Extracting default.xip... (1/2)");
  EXPECT_FALSE(support::PathExists(m_tree.Path("Q/Xips/default")));
  m_driver->Frame();
  EXPECT_EQ(m_chooser->Status(), "Extracting music.xip... (2/2)");
  EXPECT_TRUE(support::PathExists(m_tree.Path("Q/Xips/default/default.xap")));
  m_driver->Frame();
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kExtractionDone);
  EXPECT_EQ(m_chooser->Status(), "Extracted 2 XIP file(s)");
  EXPECT_FALSE(m_chooser->ExtractionFailed());
  EXPECT_TRUE(m_chooser->HasExtracted());
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("Q/Xips/default/default.xap")), "var x;\n");
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("Q/Xips/default/menu.xap")), "var y;\n");
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("Q/Xips/music/music.xap")), "var z;\n");

  // Escape leaves the done screen; the development screen now offers the extracted scene.
  m_driver->PressKey(ImGuiKey_Escape);
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kMain);
  ASSERT_TRUE(m_driver->Click("Remember my choice"));
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  EXPECT_TRUE(m_driver->Enabled("Start Development Mode"));
  ASSERT_TRUE(m_driver->Click("Start Development Mode"));
  EXPECT_TRUE(m_chooser->Chosen());
  EXPECT_TRUE(m_chooser->Development());
  EXPECT_EQ(g_startupMode, 2);
  EXPECT_NE(SettingsFile().find("\nStartupMode=development\n"), std::string::npos) << SettingsFile();
}

TEST_F(StartupChooser, TheDoneScreenChoosesWithoutRememberingAndShowsFailures) {
  support::XipWriter good;
  good.AddRaw("default.xap", "var x;\n");
  WriteArchive("default.xip", good);
  m_tree.Write("Q/Xips/broken.xip", "this is no archive");

  Open();
  ASSERT_TRUE(m_driver->Click("Remember my choice"));
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  ASSERT_TRUE(m_driver->Click("Extract XIPs from Archives"));
  m_driver->Frame(3);
  ASSERT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kExtractionDone);
  EXPECT_TRUE(m_chooser->ExtractionFailed());
  EXPECT_EQ(m_chooser->Status(), "Extracted 1 XIP file(s), 1 failed (broken.xip: not an XIP archive)");
  ASSERT_TRUE(m_driver->Click("Load Compiled XIPs Instead"));
  EXPECT_TRUE(m_chooser->Chosen());
  EXPECT_FALSE(m_chooser->Development());
  EXPECT_EQ(g_startupMode, 0);  // these two buttons never store the choice
  EXPECT_FALSE(support::PathExists(m_tree.Path("C/QOR Configs/desktop.ini")));

  Open();
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  ASSERT_TRUE(m_driver->Click("Extract XIPs from Archives"));
  m_driver->Frame(3);
  ASSERT_TRUE(m_driver->Click("Load from Extracted Folder"));
  EXPECT_TRUE(m_chooser->Development());
}

// A pipe planted where an entry goes: a large entry written into it would block the chooser for
// ever, a small one would vanish into it. The entry fails with its reason and the archive counts
// as failed; the other entries are written.
TEST_F(StartupChooser, ExtractionRefusesAPipeWhereAnEntryGoes) {
  support::XipWriter main;
  main.AddRaw("default.xap", "var x;\n");
  main.AddRaw("big.bin", std::string(200000, 'b'));
  WriteArchive("default.xip", main);
  m_tree.MakeFolder("Q/Xips/default");
  ASSERT_EQ(::mkfifo(m_tree.Path("Q/Xips/default/big.bin").c_str(), 0644), 0);

  Open();
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  diag::Capture capture;
  ASSERT_TRUE(m_driver->Click("Extract XIPs from Archives"));
  m_driver->Frame(3);
  ASSERT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kExtractionDone);
  EXPECT_TRUE(m_chooser->ExtractionFailed());
  EXPECT_EQ(m_chooser->Status(),
            "Extracted 0 XIP file(s), 1 failed (default.xip: cannot write big.bin: not a regular file)");
  EXPECT_NE(capture.error().find("[Extract] Cannot write " + m_tree.Path("Q/Xips/default/big.bin") +
                                 ": not a regular file\n"),
            std::string::npos)
      << capture.error();
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("Q/Xips/default/default.xap")), "var x;\n");
}

TEST_F(StartupChooser, AFolderThatCannotBeListedIsReported) {
  Open();  // the tree has no Q/Xips
  ASSERT_TRUE(m_driver->Click("Development Mode"));
  ASSERT_TRUE(m_driver->Click("Extract XIPs from Archives"));
  EXPECT_EQ(m_chooser->CurrentScreen(), PreloaderChooser::kExtractionDone);
  EXPECT_TRUE(m_chooser->ExtractionFailed());
  EXPECT_EQ(m_chooser->Status(), "Cannot open: " + m_tree.Path("Q/Xips"));
}

TEST_F(StartupChooser, AFixedStartupModeAnswersWithoutAWindow) {
  g_startupMode = 2;
  EXPECT_TRUE(RunPreloader(nullptr));
  g_startupMode = 1;
  EXPECT_FALSE(RunPreloader(nullptr));
}

TEST_F(StartupChooser, ARememberedChoiceThatCannotBeSavedWaitsInTheSettingsWindow) {
  m_tree.Write("C/QOR Configs/desktop.ini", "StartupMode=\n");
  support::BlockAtomicReplace(m_tree.Path("C/QOR Configs/desktop.ini"));
  Open();
  ASSERT_TRUE(m_driver->Click("Remember my choice"));
  diag::Capture capture;
  ASSERT_TRUE(m_driver->Click("Dashboard Mode"));
  EXPECT_TRUE(m_chooser->Chosen());
  EXPECT_EQ(SettingsFile(), "StartupMode=\n");
  EXPECT_TRUE(SettingsWindowOpen());
  EXPECT_NE(SettingsSaveError().find("desktop.ini"), std::string::npos) << SettingsSaveError();
  EXPECT_NE(capture.error().find("[Settings] Settings not saved: "), std::string::npos) << capture.error();
}

// The chooser's texts break between words only: a file name is read whole on its line.
TEST(ChooserText, LinesBreakAtSpacesSoAFileNameStaysWhole) {
  const auto chars = [](const std::string& s) { return static_cast<float>(s.size()); };  // a byte a unit
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    float width;
    Lines want;
  } rows[] = {
      // Word wrap that also breaks after a "." would leave "Q:\Xips\default." and "xap".
      {"The start-up class did not compile: Q:\\Xips\\default.xap, line 40: Expected a ';'", 30,
       {"The start-up class did not", "compile: Q:\\Xips\\default.xap,", "line 40: Expected a ';'"}},
      {"fits whole", 10, {"fits whole"}},
      // A path wider than a line breaks after a separator; a word without one where it must.
      {"Cannot open: /very/long/folder/name/xboxfs/Q/Xips", 20,
       {"Cannot open:", "/very/long/folder/", "name/xboxfs/Q/Xips"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab\xc3\xa9" "cd", 3, {"ab", "\xc3\xa9" "c", "d"}},  // not inside the two bytes of "\xc3\xa9"
      // The text's own line breaks stay; several spaces at a break go.
      {"one two   three\nfour", 8, {"one two", "three", "four"}},
  };
  for (const auto& r : rows) EXPECT_EQ(WrapAtSpaces(r.text, r.width, chars), r.want) << r.text;
}

}  // namespace
