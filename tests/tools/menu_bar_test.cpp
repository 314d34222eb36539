// The menu bar and the Settings, About and Keyboard Shortcuts windows driven through a real ImGui
// context with the mouse: what each menu item and widget changes, what reaches the desktop
// settings file (and the next start), the version file, and a save that fails.
#include "tools/menu_bar.h"

#include "app/tool_windows.h"
#include "host/desktop_settings.h"
#include "host/host_state.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/imgui_driver.h"
#include "support/temp_files.h"
#include "tools/hdd_browser.h"
#include "tools/inspector.h"
#include "tools/preloader.h"
#include "tools/title_maker.h"
#include "tools/xap_editor.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

void ResetHostSettings() {
  s_xemuPath[0] = g_qcowPath[0] = s_steamPath[0] = '\0';
  SetStartupModeSetting(0);
  g_crt = CRTState();
  g_audioMuted = false;
  g_muteOverlayTimer = 0.0f;
  g_showMenuBar = true;
  g_wireframe = false;
  g_msaaSamples = 4;
  g_msaaChangeRequested = false;
  g_extractedMode = false;
  g_debugMode = false;
  g_inspectorOpen = false;
  g_hddBrowserOpen = false;
  g_titleMakerOpen = false;
  g_desktopRestartRequested = false;
}

// The menu bar and the three windows, as the tools' frame draws them.
void DrawAll() {
  if (g_showMenuBar) RenderMainMenuBar(ToolWindows());
  RenderSettingsWindow();
  RenderAboutWindow();
  RenderShortcutsWindow(ToolWindows());
}

class MenuBar : public testing::Test {
 protected:
  void SetUp() override {
    ResetHostSettings();
    m_driver = std::make_unique<support::ImGuiDriver>(DrawAll);
    m_driver->Frame(2);
  }
  void TearDown() override {
    m_driver.reset();
    ResetHostSettings();
    support::ResetEngine();
  }
  std::string SettingsFile() { return support::ReadTextFile(m_tree.Path("C/QOR Configs/desktop.ini")); }
  // Opens a menu of the bar and clicks one of its items.
  bool Choose(const std::string& menu, const std::string& item) {
    return m_driver->Click(menu) && m_driver->Click(item);
  }
  void OpenSettingsTab(const char* tab) {
    if (!SettingsWindowOpen()) ToggleSettingsWindow();
    m_driver->Frame(2);  // a new window shows from its second frame
    ASSERT_TRUE(m_driver->Click(tab));
  }

  support::ScopedContentTree m_tree;
  std::unique_ptr<support::ImGuiDriver> m_driver;
};

TEST_F(MenuBar, FileMenuOpensSettingsHidesTheBarRestartsAndQuits) {
  ASSERT_TRUE(Choose("File", "Settings..."));
  EXPECT_TRUE(SettingsWindowOpen());
  ASSERT_TRUE(Choose("File", "Restart Dashboard"));
  EXPECT_TRUE(g_desktopRestartRequested);
  EXPECT_FALSE(m_driver->Has("Eject / Stop Media"));  // the media player is idle

  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ASSERT_TRUE(Choose("File", "Quit"));
  SDL_Event event;
  bool quit = false;
  while (SDL_PollEvent(&event)) quit = quit || event.type == SDL_QUIT;
  EXPECT_TRUE(quit);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);

  ASSERT_TRUE(Choose("File", "Hide Menu Bar"));
  EXPECT_FALSE(g_showMenuBar);
  EXPECT_FALSE(m_driver->Has("File"));
}

TEST_F(MenuBar, ToolsMenuHasItsDevelopmentPartOnlyInDevelopment) {
  ASSERT_TRUE(Choose("Tools", "HDD Browser"));
  EXPECT_TRUE(g_hddBrowserOpen);
  ASSERT_TRUE(Choose("Tools", "Title Maker"));
  EXPECT_TRUE(g_titleMakerOpen);
  g_startupMode = 1;
  ASSERT_TRUE(m_driver->Click("Tools"));
  EXPECT_TRUE(m_driver->Has("HDD Browser"));
  EXPECT_FALSE(m_driver->Has("Inspector"));
  EXPECT_FALSE(m_driver->Has("XAP Editor"));
  ASSERT_TRUE(m_driver->Click("HDD Browser"));  // an item closes the menu

  g_extractedMode = true;
  ASSERT_TRUE(Choose("Tools", "Inspector"));
  EXPECT_TRUE(g_debugMode);
  EXPECT_TRUE(g_inspectorOpen);
  g_wireframe = true;
  ASSERT_TRUE(Choose("Tools", "Inspector"));
  EXPECT_FALSE(g_debugMode);
  EXPECT_FALSE(g_wireframe);  // turning the debug tools off ends the wireframe view

  // The item opens the editor as F2 does: on the root scene's file when it holds none.
  ResetXapEditor();
  m_tree.Write("Q/Xips/default/default.xap", "var x;\n");
  ASSERT_TRUE(Choose("Tools", "XAP Editor"));
  EXPECT_TRUE(g_xapEditorOpen);
  EXPECT_TRUE(XapEditor_HasBuffer());
  EXPECT_EQ(TheXapEditor().path, m_tree.Path("Q/Xips/default/default.xap"));
  EXPECT_EQ(TheXapEditor().editor.GetText(), "var x;\n");
  ASSERT_TRUE(Choose("Tools", "XAP Editor"));
  EXPECT_FALSE(g_xapEditorOpen);
  ResetXapEditor();
}

TEST_F(MenuBar, ViewMenuSwitchesCrtMuteWireframeAndMultisampling) {
  ASSERT_TRUE(Choose("View", "CRT Effect"));
  EXPECT_TRUE(g_crt.enabled);
  EXPECT_NE(SettingsFile().find("\nCRT_Enabled=1\n"), std::string::npos);  // saved at once
  ASSERT_TRUE(Choose("View", "Mute Audio"));
  EXPECT_TRUE(g_audioMuted);
  EXPECT_FLOAT_EQ(g_muteOverlayTimer, 2.0f);
  ASSERT_TRUE(Choose("View", "Wireframe"));
  EXPECT_TRUE(g_wireframe);
  ASSERT_TRUE(m_driver->Click("View"));
  ASSERT_TRUE(m_driver->Hover("MSAA"));
  m_driver->Frame(2);
  ASSERT_TRUE(m_driver->Click("MSAA:2x"));
  EXPECT_EQ(g_msaaSamples, 2);
  EXPECT_TRUE(g_msaaChangeRequested);
}

TEST_F(MenuBar, HelpMenuOpensTheShortcutsAndTheAboutWindow) {
  m_tree.Write("C/version", "# QOR Desktop\r\nversion=1.2.3\r\n");
  ASSERT_TRUE(Choose("Help", "Keyboard Shortcuts"));
  EXPECT_TRUE(ShortcutsWindowOpen());
  // Every hotkey works in either mode, and the window lists them all in both.
  const char* const lines[] = {
      "F1       Inspector",   "F2       XAP Editor",        "F3       Title Maker", "F4       Settings",
      "F5       HDD Browser", "F10      Menu Bar",          "Ctrl+M   Toggle Mute", "Ctrl+R   Restart Dashboard",
      "Ctrl+O   Open Media",  "Ctrl+Q   Quit",              "Escape   Deselect (Inspector)",
  };
  for (int mode : {1, 2}) {
    g_startupMode = mode;
    m_driver->Frame();
    for (const char* line : lines) EXPECT_TRUE(m_driver->Has(line)) << line << " in mode " << mode;
  }

  ASSERT_TRUE(Choose("Help", "About QOR Desktop"));
  EXPECT_TRUE(AboutWindowOpen());
  EXPECT_EQ(AboutVersion(), "1.2.3");
  m_tree.Write("C/version", "version=9.9\n");  // read once a run
  m_driver->Frame();
  EXPECT_EQ(AboutVersion(), "1.2.3");
  // The window is as large as its lines: it ends one padding below the last and is no wider
  // than its widest line needs.
  m_driver->Frame();
  const ImGuiWindow* about = ImGui::FindWindowByName("About QOR Desktop");
  ASSERT_NE(about, nullptr);
  const float padding = ImGui::GetStyle().WindowPadding.y;
  EXPECT_NEAR(about->SizeFull.y, about->TitleBarHeight() + padding + about->ContentSize.y + padding, 1.0f);
  float widest = 0.0f;
  for (const char* bullet : {"SDL2 + SDL2_mixer (windowing, audio)", "OpenGL 3.2+ (rendering)", "Dear ImGui (tool UI)",
                             "stb_image / stb_image_write (textures)", "qcow2 / FATX (Xbox HDD support)"})
    widest = std::max(widest, ImGui::CalcTextSize(bullet).x + ImGui::GetTreeNodeToLabelSpacing());
  EXPECT_LE(about->SizeFull.x, widest + 2 * ImGui::GetStyle().WindowPadding.x + 1.0f);

  // An empty version is shown as it stands, and is not read again every frame either.
  ResetMenuBar();
  m_tree.Write("C/version", "version=\n");
  ASSERT_TRUE(Choose("Help", "About QOR Desktop"));
  EXPECT_EQ(AboutVersion(), "");
  m_tree.Write("C/version", "version=9.9\n");
  m_driver->Frame();
  EXPECT_EQ(AboutVersion(), "");
}

// The keys work the menus and the Settings window as the mouse does: a menu opened with a click
// highlights its first item at the first Down, and Return (or the keypad's Enter) presses what
// the keys highlighted, as Space does.
TEST_F(MenuBar, ReturnPressesWhatTheKeysHighlightedAsSpaceDoes) {
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter, ImGuiKey_Space}) {
    SCOPED_TRACE(key);
    ResetMenuBar();
    m_driver->Frame();
    ASSERT_TRUE(m_driver->Click("Help"));
    m_driver->PressKey(ImGuiKey_DownArrow);
    m_driver->PressKey(key);
    EXPECT_TRUE(ShortcutsWindowOpen()) << "the menu's first item, \"Keyboard Shortcuts\"";
    EXPECT_FALSE(AboutWindowOpen());
  }

  // "Save All Settings", below the checkbox the mouse used last (ticked and unticked).
  OpenSettingsTab("General");
  ASSERT_TRUE(m_driver->Click("Mute Audio (Ctrl+M)"));
  ASSERT_TRUE(m_driver->Click("Mute Audio (Ctrl+M)"));
  ASSERT_FALSE(g_audioMuted);
  ASSERT_FALSE(support::PathExists(m_tree.Path("C/QOR Configs/desktop.ini")));
  m_driver->PressKey(ImGuiKey_DownArrow);
  m_driver->PressKey(ImGuiKey_Enter);
  EXPECT_TRUE(support::PathExists(m_tree.Path("C/QOR Configs/desktop.ini"))) << "Return saved the settings";
}

TEST(VersionFile, TheFirstVersionLineGivesTheVersion) {
  support::ScopedContentTree tree;
  struct Case {
    const char* why;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"second line, CR LF", "name=QOR\r\nversion=1.2.3\r\n", "1.2.3"},
      {"no line end", "version=2.0", "2.0"},
      {"first of two", "version=1\nversion=2\n", "1"},
      {"no version line", "name=QOR\n", "unknown"},
      {"key not at the line start", " version=1\n", "unknown"},
      {"cut to 63 characters", "version=" + std::string(80, '7') + "\n", std::string(63, '7')},
      {"the tail of a long line is no line", "x" + std::string(1100, 'y') + "version=5\n", "unknown"},
  };
  for (const Case& c : cases) {
    tree.Write("C/version", c.text);
    EXPECT_EQ(ReadVersionFile(VersionFilePath()), c.want) << c.why;
  }
  EXPECT_EQ(ReadVersionFile(tree.Path("C/missing")), "unknown");
  EXPECT_EQ(ReadVersionFile(std::string(QOR_SOURCE_DIR) + "/sample/xboxfs/C/version"), "0.1.0");
}

TEST_F(MenuBar, PresetsChangeTheCrtEffectLiveAndSaveNothing) {
  OpenSettingsTab("Display");
  EXPECT_FALSE(m_driver->Has("Scanlines"));  // the sliders show while the effect is on
  ASSERT_TRUE(m_driver->Click("CRT Effect"));
  EXPECT_TRUE(g_crt.enabled);
  ASSERT_TRUE(m_driver->Click("Off"));
  EXPECT_TRUE(g_crt.enabled);
  for (float v : {g_crt.scanlineIntensity, g_crt.curvature, g_crt.phosphorMask, g_crt.vignette, g_crt.bloom,
                  g_crt.flickerAmount, g_crt.colorBleed})
    EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(g_crt.brightness, 1.0f);
  ASSERT_TRUE(m_driver->Click("Heavy"));
  EXPECT_FLOAT_EQ(g_crt.curvature, 1.0f);
  EXPECT_FLOAT_EQ(g_crt.colorBleed, 2.0f);
  EXPECT_FLOAT_EQ(g_crt.brightness, 1.1f);
  EXPECT_FALSE(support::PathExists(m_tree.Path("C/QOR Configs/desktop.ini")));
  ASSERT_TRUE(m_driver->Click("Save Display Settings"));
  EXPECT_NE(SettingsFile().find("\nCRT_Enabled=1\nCRT_Scanlines=0.800\nCRT_Curvature=1.000\n"), std::string::npos)
      << SettingsFile();
  EXPECT_TRUE(m_driver->Has("##saved")) << "the window says it saved";
  m_driver->Frame(200);
  EXPECT_FALSE(m_driver->Has("##saved")) << "for a few seconds";
}

TEST_F(MenuBar, TheMultisamplingComboAsksForANewContext) {
  g_msaaSamples = 3;  // none of the choices
  EXPECT_EQ(GetMSAAIndex(), 0);
  OpenSettingsTab("Display");
  ASSERT_TRUE(m_driver->Click("##msaa"));
  ASSERT_TRUE(m_driver->Click("msaa:8x"));
  EXPECT_EQ(g_msaaSamples, 8);
  EXPECT_TRUE(g_msaaChangeRequested);
  EXPECT_EQ(GetMSAAIndex(), 3);
  ASSERT_TRUE(m_driver->Click("Wireframe"));
  EXPECT_TRUE(g_wireframe);
  // The display could not give 8x: the one in use stayed, and the window says why.
  g_msaaChangeRequested = false;
  g_msaaSamples = 4;
  g_msaaRefusedSamples = 8;
  m_driver->Frame();
  ASSERT_TRUE(m_driver->Has("msaa:refused"));
  // The note wraps inside the window rather than running past its right edge.
  const ImGuiWindow* window = ImGui::FindWindowByName("Settings");
  ASSERT_NE(window, nullptr);
  EXPECT_LE(m_driver->Items().at("msaa:refused").maxX, window->Pos.x + window->Size.x);
  g_msaaRefusedSamples = 0;
}

// Changed in the window, written to the file, read by the next start.
TEST_F(MenuBar, SettingsRoundTripThroughTheFileToTheNextStart) {
  const std::string xemu = m_tree.Path("bin/xemu");
  const std::string image = m_tree.Path("disks/xbox_hdd.qcow2");
  m_tree.Write("bin/xemu", "#!/bin/sh\n");
  m_tree.Write("disks/xbox_hdd.qcow2", "image");

  OpenSettingsTab("General");
  ASSERT_TRUE(m_driver->Click("##startupmode"));
  ASSERT_TRUE(m_driver->Click("startupmode:Development"));
  EXPECT_NE(SettingsFile().find("\nStartupMode=development\n"), std::string::npos);  // saved on change

  // The emulator through the file picker, the image typed.
  ASSERT_TRUE(m_driver->Click("Browse...##xemupath"));
  ASSERT_TRUE(XemuPathPicker().IsOpened());
  ASSERT_TRUE(XemuPathPicker().GoTo(xemu));
  m_driver->Frame();
  EXPECT_STREQ(s_xemuPath, xemu.c_str());
  ASSERT_TRUE(m_driver->TypeInto("##qcowpath", image));
  EXPECT_STREQ(g_qcowPath, image.c_str());
  EXPECT_EQ(SettingsFile().find(image), std::string::npos);  // edits wait for a save
  ASSERT_TRUE(m_driver->Click("Save##xemu"));

  OpenSettingsTab("Display");
  ASSERT_TRUE(m_driver->Click("CRT Effect"));
  ASSERT_TRUE(m_driver->Click("Subtle"));
  ASSERT_TRUE(m_driver->Click("Save Display Settings"));
  const std::string written = SettingsFile();
  EXPECT_NE(written.find("\nXemuPath=" + xemu + "\nQcowPath=" + image + "\n"), std::string::npos) << written;

  // The next start: the file read, the chooser answered by it.
  ResetHostSettings();
  LoadDesktopSettings();
  EXPECT_STREQ(s_xemuPath, xemu.c_str());
  EXPECT_STREQ(g_qcowPath, image.c_str());
  EXPECT_EQ(g_startupMode, 2);
  EXPECT_TRUE(g_crt.enabled);
  EXPECT_FLOAT_EQ(g_crt.scanlineIntensity, 0.2f);
  EXPECT_FLOAT_EQ(g_crt.flickerAmount, 0.05f);
  EXPECT_TRUE(RunPreloader(nullptr));  // development mode without asking
}

// A path the settings file cannot hold is refused in the window instead of being cut to
// another path or splitting its line in the file.
TEST_F(MenuBar, APickedPathTheSettingsFileCannotHoldIsRefused) {
  const std::string good = m_tree.Path("bin/xemu");
  m_tree.Write("bin/xemu", "#!/bin/sh\n");
  const std::string broken = m_tree.Path("bin/xemu\nStartupMode=development");
  m_tree.Write("bin/xemu\nStartupMode=development", "#!/bin/sh\n");
  std::string longPath = m_tree.Path("long");
  while (longPath.size() < 600) longPath += "/" + std::string(100, 'd');
  platform::MakeDirectories(longPath);
  longPath += "/xemu";
  ASSERT_TRUE(platform::WriteFileAtomically(longPath, "x", 1));

  OpenSettingsTab("General");
  ASSERT_TRUE(m_driver->Click("Browse...##xemupath"));
  ASSERT_TRUE(XemuPathPicker().GoTo(good));
  m_driver->Frame();
  ASSERT_STREQ(s_xemuPath, good.c_str());
  diag::Capture capture;
  for (const std::string& refused : {broken, longPath}) {
    SCOPED_TRACE(refused.size());
    XemuPathPicker().Open();
    m_driver->Frame();
    ASSERT_TRUE(XemuPathPicker().GoTo(refused));
    m_driver->Frame(2);  // taken after the window is drawn: the message shows in the next frame
    EXPECT_STREQ(s_xemuPath, good.c_str());  // the setting keeps its path
    EXPECT_TRUE(m_driver->Has("##patherror"));
  }
  EXPECT_NE(capture.error().find("[Settings] Path not taken: it holds a line break\n"), std::string::npos)
      << capture.error();
  EXPECT_NE(capture.error().find("[Settings] Path not taken: it is longer than 511 characters\n"), std::string::npos)
      << capture.error();
  ASSERT_TRUE(m_driver->Click("Save All Settings"));
  ResetHostSettings();
  LoadDesktopSettings();
  EXPECT_STREQ(s_xemuPath, good.c_str());
  EXPECT_EQ(g_startupMode, 0);  // no line of its own

  // A path that fits again clears the message.
  XemuPathPicker().Open();
  m_driver->Frame();
  ASSERT_TRUE(XemuPathPicker().GoTo(good));
  m_driver->Frame(2);
  EXPECT_FALSE(m_driver->Has("##patherror"));
}

TEST_F(MenuBar, TheCommandLineModeIsNotSavedButAChoiceInTheWindowIs) {
  m_tree.Write("C/QOR Configs/desktop.ini", "StartupMode=\n");
  LoadDesktopSettings();
  std::string a0 = "qor-desktop", a1 = "--preview";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  ParseCommandLine(2, argv);
  EXPECT_EQ(g_startupMode, 1);
  ASSERT_TRUE(Choose("View", "CRT Effect"));  // any save
  EXPECT_NE(SettingsFile().find("\nStartupMode=\n"), std::string::npos) << SettingsFile();

  OpenSettingsTab("General");
  ASSERT_TRUE(m_driver->Click("##startupmode"));
  ASSERT_TRUE(m_driver->Click("startupmode:Dashboard"));
  EXPECT_NE(SettingsFile().find("\nStartupMode=dashboard\n"), std::string::npos) << SettingsFile();
}

TEST_F(MenuBar, ASaveThatFailsIsShownInTheSettingsWindow) {
  m_tree.Write("C/QOR Configs/desktop.ini", "XemuPath=old\n");
  support::BlockAtomicReplace(m_tree.Path("C/QOR Configs/desktop.ini"));
  diag::Capture capture;
  ASSERT_TRUE(Choose("View", "CRT Effect"));
  EXPECT_EQ(SettingsFile(), "XemuPath=old\n");
  EXPECT_TRUE(SettingsWindowOpen());  // it opens to show why
  m_driver->Frame();
  EXPECT_TRUE(m_driver->Has("##saveerror"));
  EXPECT_NE(SettingsSaveError().find("cannot write " + m_tree.Path("C/QOR Configs/desktop.ini")), std::string::npos)
      << SettingsSaveError();
  EXPECT_NE(capture.error().find("[Settings] Settings not saved: "), std::string::npos) << capture.error();

  // Once the file can be written again, a save clears the message.
  support::UnblockAtomicReplaces();
  OpenSettingsTab("General");
  ASSERT_TRUE(m_driver->Click("Save All Settings"));
  EXPECT_TRUE(SettingsSaveError().empty());
  EXPECT_FALSE(m_driver->Has("##saveerror"));
}

TEST_F(MenuBar, AMediaFileGoesToTheMediaPlayerWhichIsNotAvailableHere) {
  const std::string movie = m_tree.Path("movies/clip.mp4");
  m_tree.Write("movies/clip.mp4", "not really a movie");
  ASSERT_TRUE(Choose("File", "Open Media..."));
  FilePicker& picker = MediaFilePicker();
  EXPECT_TRUE(picker.IsOpened());
  EXPECT_EQ(picker.GetTitle(), "Open Media File");
  ASSERT_EQ(picker.FilterChoices().size(), 15u);  // all of them, then each (letter case folded)
  ASSERT_TRUE(picker.SetPwd(m_tree.Path("movies")));
  m_driver->Frame();
  ASSERT_EQ(picker.Entries().size(), 1u);  // clip.mp4 is a media file
  diag::Capture capture;
  ASSERT_TRUE(picker.GoTo(movie));
  m_driver->Frame();
  EXPECT_FALSE(picker.HasSelected());
  EXPECT_NE(capture.error().find("[MediaPlayer] Not available"), std::string::npos) << capture.error();
  EXPECT_FALSE(g_audioMuted);

  // The player is asked to start once a run only.
  capture.Clear();
  picker.Open();
  m_driver->Frame();
  ASSERT_TRUE(picker.GoTo(movie));
  m_driver->Frame();
  EXPECT_EQ(capture.error().find("[MediaPlayer]"), std::string::npos) << capture.error();
}

}  // namespace
