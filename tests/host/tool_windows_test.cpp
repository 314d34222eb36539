// The program's table of tool windows is the one place the hotkeys, the menu bar, the Keyboard
// Shortcuts window, the tools' frame and the questions before a quit find the windows: each
// row's key and Tools menu item open and close the window the frame draws, and its key is listed.
#include "app/tool_windows.h"

#include "app/main_loop.h"
#include "host/host_state.h"
#include "support/app_on_gl.h"
#include "support/imgui_driver.h"
#include "tools/hdd_browser.h"
#include "tools/inspector.h"
#include "tools/menu_bar.h"
#include "tools/title_maker.h"
#include "tools/tools_reset.h"
#include "tools/xap_editor.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>
#include <string>
#include <vector>

namespace {

void ResetTools() {
  for (const ToolWindow& tool : ToolWindows()) *tool.open = false;
  g_debugMode = g_wireframe = false;
  g_extractedMode = false;
  g_showMenuBar = true;
  Tools_Reset();
}

// The windows the frame shows (not the menu bar, popups or ImGui's own).
std::set<std::string> WindowsShown() {
  std::set<std::string> names;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!w->Active || (w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)))
      continue;
    const std::string name = w->Name;
    if (name != host::kMainMenuBarWindow && name.rfind("Debug##", 0) != 0) names.insert(name);
  }
  return names;
}

class ToolWindowRows : public testing::Test {
 protected:
  void SetUp() override {
    ResetTools();
    // The inspector draws what the device recorded.
    ASSERT_TRUE(m_app.Open(160, 90)) << m_app.gl.error();
    ASSERT_TRUE(m_app.Start("Viewpoint { }\n"));
    g_extractedMode = true;  // the Tools menu lists the development tools too
  }
  void TearDown() override {
    if (g_debugMode) ToggleInspector();
    XapEditor_Cleanup();
    ResetTools();
    m_app.Close();
  }

  qortest::AppOnGL m_app;
};

TEST_F(ToolWindowRows, EachRowsKeyAndMenuItemOpenAndCloseTheWindowTheToolsFrameDraws) {
  support::ImGuiDriver ui(host::DrawToolFrame);
  ui.Frame(2);
  const std::set<std::string> none = WindowsShown();
  std::set<std::string> titles;
  for (const ToolWindow& tool : ToolWindows()) {
    SCOPED_TRACE(tool.name);
    EXPECT_TRUE(host::HandleHotkey(tool.key, KMOD_NONE));
    EXPECT_TRUE(*tool.open);
    ui.Frame(2);
    std::set<std::string> opened;
    for (const std::string& name : WindowsShown())
      if (!none.count(name)) opened.insert(name);
    ASSERT_EQ(opened.size(), 1u) << "the key opened one window";
    const std::string title = *opened.begin();
    EXPECT_TRUE(titles.insert(title).second) << title << " is another row's window too";

    EXPECT_TRUE(host::HandleHotkey(tool.key, KMOD_NONE));
    EXPECT_FALSE(*tool.open);
    ui.Frame(2);
    EXPECT_EQ(WindowsShown(), none) << "the key closed it again";

    ASSERT_TRUE(ui.Click("Tools") && ui.Click(tool.name));
    EXPECT_TRUE(*tool.open) << "the menu item opens it";
    ui.Frame(2);
    EXPECT_TRUE(WindowsShown().count(title));
    EXPECT_TRUE(host::HandleHotkey(tool.key, KMOD_NONE));
    ui.Frame(2);
    EXPECT_EQ(WindowsShown(), none);
  }
  EXPECT_EQ(titles, (std::set<std::string>{"QOR Title Maker", "Xbox HDD Browser", "Inspector", "XAP Editor"}));
}

TEST(ToolWindowKeys, TheShortcutsWindowListsTheToolWindowsKeysAmongTheHostsInTheOrderOfTheKeys) {
  const std::vector<std::string> want = {
      "F1       Inspector",   "F2       XAP Editor", "F3       Title Maker",       "F4       Settings",
      "F5       HDD Browser", "F10      Menu Bar",   "Ctrl+M   Toggle Mute",       "Ctrl+R   Restart Dashboard",
      "Ctrl+O   Open Media",  "Ctrl+Q   Quit",       "Escape   Deselect (Inspector)",
  };
  std::vector<std::string> got;
  std::vector<int> sections;
  for (const ShortcutLine& line : ShortcutLines(ToolWindows())) {
    got.push_back(line.text);
    sections.push_back(line.section);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(sections, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1})) << "the windows' keys, then the rest";
}

}  // namespace
