// Tool windows inside the program's window: the fitting rule on its own (tables of rectangles),
// then the real windows drawn by a real ImGui context at the program's window sizes from 21:9
// down to smaller than 4:3, moved by the mouse as a user moves them.
#include "tools/window_place.h"

#include "app/tool_windows.h"
#include "host/host_state.h"
#include "support/content_tree.h"
#include "support/imgui_driver.h"
#include "tools/hdd_browser.h"
#include "tools/menu_bar.h"
#include "tools/preloader.h"
#include "tools/title_maker.h"
#include "tools/tools_reset.h"
#include "tools/xap_editor.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ui {
std::ostream& operator<<(std::ostream& out, const WindowRect& r) {
  return out << "(" << r.x << ", " << r.y << ") " << r.w << " x " << r.h;
}
}  // namespace ui

namespace {

using ui::WindowRect;

// The program's window below a 19-pixel menu bar (the default font's frame height).
WindowRect Below(float w, float h) { return WindowRect{0, 19, w, h - 19}; }

TEST(FitInside, KeepsWhatFitsMovesWhatStandsOutAndShrinksWhatIsTooLarge) {
  struct Row {
    WindowRect window, area, want;
    const char* why;
  };
  const Row rows[] = {
      {{20, 20, 720, 740}, Below(2560, 1080), {20, 20, 720, 740}, "fits: kept as it is"},
      {{300, 50, 800, 600}, Below(1280, 720), {300, 50, 800, 600}, "fits exactly to the pixel below"},
      {{20, 20, 720, 740}, Below(1280, 720), {20, 19, 720, 701}, "too tall: as tall as the area, moved up"},
      {{300, 50, 800, 600}, Below(1024, 768), {224, 50, 800, 600}, "runs off the right: moved left"},
      {{300, 50, 800, 600}, Below(800, 600), {0, 19, 800, 581}, "too large both ways: the whole area"},
      {{540, 60, 320, 280}, Below(800, 600), {480, 60, 320, 280}, "off the right by 60: moved by 60"},
      {{60, 500, 420, 600}, Below(800, 600), {60, 19, 420, 581}, "off the bottom and too tall"},
      {{-200, -50, 420, 300}, Below(800, 600), {0, 19, 420, 300}, "off the left and top: to the corner"},
      {{900, 700, 100, 100}, Below(800, 600), {700, 500, 100, 100}, "wholly outside: brought in whole"},
      {{10.6f, 20.4f, 100.7f, 50.2f}, Below(800, 600), {10, 20, 100, 50}, "whole pixels, as ImGui keeps them"},
  };
  for (const Row& r : rows) {
    const WindowRect got = ui::FitInside(r.window, r.area);
    EXPECT_TRUE(ui::SameRect(got, r.want)) << r.why << ": got " << got << ", want " << r.want;
  }
}

TEST(WindowFit, AWindowSqueezedByASmallerProgramWindowGrowsBackAndTheUsersChoiceStays) {
  // Frame by frame: what the window is now (what it was given last, unless the user changed
  // it), the area, and what it is to be given.
  struct Step {
    WindowRect current, area, want;
    const char* why;
  };
  const WindowRect editor{300, 50, 800, 600};
  const Step steps[] = {
      {editor, Below(1280, 720), editor, "first use: fits"},
      {editor, Below(800, 600), {0, 19, 800, 581}, "the program's window shrank"},
      {{0, 19, 800, 581}, Below(800, 600), {0, 19, 800, 581}, "nothing changed"},
      {{0, 19, 800, 581}, {0, 0, 0, 0}, {0, 19, 800, 581}, "minimised: nothing changes"},
      {{0, 19, 800, 581}, Below(1280, 720), editor, "it grew again: the first place and size come back"},
      {{900, 50, 800, 600}, Below(1280, 720), {480, 50, 800, 600}, "dragged off the right: held at the edge"},
      {{480, 50, 800, 600}, Below(1024, 768), {224, 50, 800, 600}, "shrank"},
      {{224, 50, 800, 600}, Below(1920, 1080), {480, 50, 800, 600}, "grew: where the user left it"},
      {{480, 50, 500, 300}, Below(1920, 1080), {480, 50, 500, 300}, "resized by the user: kept"},
      {{480, 50, 500, 300}, Below(800, 600), {300, 50, 500, 300}, "shrank below the user's place"},
      {{300, 50, 500, 300}, Below(1920, 1080), {480, 50, 500, 300}, "grew: the user's place and size"},
      {{480, 50, 500, 300}, Below(400, 300), {0, 19, 400, 281}, "squeezed"},
      {{0, 10, 400, 281}, Below(400, 300), {0, 19, 400, 281}, "moved while squeezed: held below the menu bar"},
      {{0, 19, 400, 281}, Below(1920, 1080), {0, 19, 500, 300}, "grew: moved where the user left it, whole again"},
  };
  ui::WindowFit fit;
  for (const Step& s : steps) {
    const WindowRect got = fit.Place(s.current, s.area);
    EXPECT_TRUE(ui::SameRect(got, s.want)) << s.why << ": got " << got << ", want " << s.want;
  }
  fit.Restart();
  EXPECT_TRUE(ui::SameRect(fit.Place(editor, Below(2560, 1080)), editor)) << "started over from its first place";
}

// ---- The real windows ----

void ResetWindows() {
  g_titleMakerOpen = g_hddBrowserOpen = g_xapEditorOpen = false;
  g_showMenuBar = true;
  Tools_Reset();
}

// The windows of the tools' frame (the inspector needs a device and is checked in the running
// program) and the pickers they open.
void DrawTools() {
  if (g_showMenuBar) RenderMainMenuBar(ToolWindows());
  RenderSettingsWindow();
  RenderAboutWindow();
  RenderShortcutsWindow(ToolWindows());
  RenderTitleMaker();
  RenderHDDBrowser();
  RenderXAPEditor();
}

class ToolWindows : public testing::Test {
 protected:
  void SetUp() override {
    ResetWindows();
    ui = std::make_unique<support::ImGuiDriver>(DrawTools);
    ui->Frame(2);
  }
  void TearDown() override {
    ui.reset();
    XapEditor_Cleanup();
    ResetWindows();
  }
  void Resize(float w, float h) {
    ImGui::GetIO().DisplaySize = ImVec2(w, h);
    ui->Frame(3);  // the menu bar's height reaches the area one frame later
  }
  // The windows open now, by name, as ImGui placed them.
  static WindowRect RectOf(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w ? WindowRect{w->Pos.x, w->Pos.y, w->SizeFull.x, w->SizeFull.y} : WindowRect{};
  }
  static bool Shown(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active;
  }
  void ExpectInside(const char* name, const WindowRect& area) {
    ASSERT_TRUE(Shown(name)) << name;
    const WindowRect r = RectOf(name);
    EXPECT_TRUE(r.x >= area.x && r.y >= area.y && r.x + r.w <= area.x + area.w && r.y + r.h <= area.y + area.h)
        << name << " at " << r << " is not inside " << area;
  }

  support::ScopedContentTree tree;
  std::unique_ptr<support::ImGuiDriver> ui;
};

const char* const kToolWindows[] = {"Settings", "About QOR Desktop", "Keyboard Shortcuts", "QOR Title Maker",
                                    "Xbox HDD Browser", "XAP Editor"};

TEST_F(ToolWindows, EveryWindowKeepsItsFirstPlaceWhereItFitsAndLiesInsideAtEverySize) {
  Resize(2560, 1080);
  ASSERT_TRUE(ui->Click("Help") && ui->Click("Keyboard Shortcuts"));
  ASSERT_TRUE(ui->Click("Help") && ui->Click("About QOR Desktop"));
  ToggleSettingsWindow();
  g_titleMakerOpen = g_hddBrowserOpen = g_xapEditorOpen = true;
  ui->Frame(3);
  // Where the windows go the first time, with room for all of them.
  const struct {
    const char* name;
    WindowRect first;
  } firsts[] = {
      {"Settings", {60, 60, 500, 450}},
      {"Keyboard Shortcuts", {540, 60, 320, 280}}, {"QOR Title Maker", {20, 20, 720, 740}},
      {"Xbox HDD Browser", {40, 40, 720, 560}}, {"XAP Editor", {300, 50, 800, 600}},
  };
  for (const auto& f : firsts) EXPECT_TRUE(ui::SameRect(RectOf(f.name), f.first)) << f.name << " at " << RectOf(f.name);

  const ImVec2 sizes[] = {{1280, 720}, {1024, 768}, {800, 600}, {640, 480}};
  for (const ImVec2& size : sizes) {
    Resize(size.x, size.y);
    SCOPED_TRACE(std::to_string(static_cast<int>(size.x)) + "x" + std::to_string(static_cast<int>(size.y)));
    for (const char* name : kToolWindows) ExpectInside(name, Below(size.x, size.y));
  }
  // Hiding the menu bar gives the windows its room; showing it again moves them below it.
  g_showMenuBar = false;
  ui->Frame(3);
  for (const char* name : kToolWindows) ExpectInside(name, WindowRect{0, 0, 640, 480});
  g_showMenuBar = true;
  ui->Frame(3);
  for (const char* name : kToolWindows) ExpectInside(name, Below(640, 480));

  Resize(2560, 1080);
  for (const auto& f : firsts)
    EXPECT_TRUE(ui::SameRect(RectOf(f.name), f.first)) << f.name << " did not grow back: " << RectOf(f.name);
}

// The layout file keeps the size the user chose, not the one a small program window forced:
// a run at 800x600 followed by one at 1280x720 opens the title maker as large as it fits.
TEST_F(ToolWindows, TheLayoutFileKeepsWhatTheUserChoseNotWhatTheFitForced) {
  Resize(800, 600);
  g_titleMakerOpen = true;
  ui->Frame(3);
  ASSERT_TRUE(ui::SameRect(RectOf("QOR Title Maker"), WindowRect{20, 19, 720, 581})) << RectOf("QOR Title Maker");
  size_t size = 0;
  const std::string text = ui::WithWantedPlaces(ImGui::SaveIniSettingsToMemory(&size));
  const size_t section = text.find("[Window][QOR Title Maker]\n");
  ASSERT_NE(section, std::string::npos) << text;
  const std::string block = text.substr(section, text.find("\n\n", section) - section);
  EXPECT_NE(block.find("Pos=20,20\n"), std::string::npos) << block;
  EXPECT_NE(block.find("Size=720,740"), std::string::npos) << block;

  // The next run, at 1280x720, from that file.
  ui.reset();
  ResetWindows();
  ui = std::make_unique<support::ImGuiDriver>(DrawTools);
  ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
  Resize(1280, 720);
  g_titleMakerOpen = true;
  ui->Frame(3);
  EXPECT_TRUE(ui::SameRect(RectOf("QOR Title Maker"), WindowRect{20, 19, 720, 701})) << RectOf("QOR Title Maker");
  // A window the user made smaller keeps that size in the file as it is.
  ImGui::SetWindowSize("QOR Title Maker", ImVec2(600, 500));
  ui->Frame(2);
  const std::string after = ui::WithWantedPlaces(ImGui::SaveIniSettingsToMemory(&size));
  const size_t at = after.find("[Window][QOR Title Maker]\n");
  EXPECT_NE(after.substr(at, after.find("\n\n", at) - at).find("Size=600,500"), std::string::npos) << after;
}

TEST_F(ToolWindows, AWindowDraggedOffTheEdgeStopsThereAndKeepsTheUsersPlace) {
  Resize(1280, 720);
  g_titleMakerOpen = true;
  ui->Frame(3);
  const WindowRect before = RectOf("QOR Title Maker");
  // Its title bar, dragged 900 pixels to the right and 400 down.
  const float x = before.x + 200, y = before.y + 8;
  ui->DragTo(x, y, x + 900, y + 400);
  ui->Frame(2);
  const WindowRect dragged = RectOf("QOR Title Maker");
  EXPECT_TRUE(ui::SameRect(dragged, WindowRect{1280 - 720, 19, 720, 701})) << dragged;
  Resize(800, 600);
  ExpectInside("QOR Title Maker", Below(800, 600));
  Resize(1280, 720);
  EXPECT_TRUE(ui::SameRect(RectOf("QOR Title Maker"), dragged)) << "not where the user left it: " << RectOf("QOR Title Maker");
}

TEST_F(ToolWindows, TheTitleMakersButtonsAndStatusShowAt800x600AndScrollIntoViewWhenSmaller) {
  Resize(800, 600);
  g_titleMakerOpen = true;
  ui->Frame(3);
  ASSERT_TRUE(ui->TypeInto("##newtitle", "Fitted Game"));
  ASSERT_TRUE(ui->Click("Create"));
  const WindowRect area = Below(800, 600);
  for (const char* item : {"##newtitle", "Create", "Add ISO", "Import Steam", "status", "row:Fitted Game"}) {
    ASSERT_TRUE(ui->Has(item)) << item;
    const support::ImGuiDriver::Item& i = ui->Items().at(item);
    EXPECT_TRUE(i.minX >= 0 && i.maxX <= area.w && i.minY >= area.y && i.maxY <= area.y + area.h)
        << item << " runs off the program's window";
  }
  ASSERT_TRUE(ui->Click("row:Fitted Game"));
  for (const char* item : {"Save", "Test Launch", "Delete"}) EXPECT_TRUE(ui->Has(item)) << item;

  // In a window too low for the list, the editor and the rows below them, the window scrolls:
  // the wheel over it brings "Create" into view.
  Resize(800, 360);
  ExpectInside("QOR Title Maker", Below(800, 360));
  ImGuiWindow* window = ImGui::FindWindowByName("QOR Title Maker");
  ASSERT_GT(window->ScrollMax.y, 0.0f) << "nothing to scroll: the contents were squeezed instead";
  EXPECT_GE(ui->Items().at("Save").maxY - ui->Items().at("Save").minY, 10.0f) << "the editor's buttons were squeezed";
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(window->Pos.x + 100, window->Pos.y + 100);
  for (int i = 0; i < 20 && !(ui->Has("Create") && ui->Items().at("Create").maxY <= 360); ++i) {
    io.MouseWheel = -5.0f;
    ui->Frame();
  }
  EXPECT_TRUE(ui->Has("Create") && ui->Items().at("Create").maxY <= 360) << "\"Create\" cannot be scrolled to";
}

TEST_F(ToolWindows, PickersAndDialogsFitASmallWindowAndComeBackInsideWhenItShrinks) {
  Resize(1280, 720);
  ToggleSettingsWindow();
  ui->Frame(2);
  ASSERT_TRUE(ui->Click("Browse...##qcowpath"));
  ui->Frame(2);
  const char* picker = "Select HDD Image##FilePicker";
  ASSERT_TRUE(Shown(picker));
  EXPECT_TRUE(ui::SameRect(RectOf(picker), WindowRect{320, 19 + (701 - 420) / 2, 640, 420}))
      << "a picker opens centred at its size: " << RectOf(picker);
  Resize(600, 400);
  ExpectInside(picker, Below(600, 400));
  ExpectInside("Settings", Below(600, 400));

  // Opened again in a window of another shape, it is in the middle of that one, not where it
  // stood before.
  ASSERT_TRUE(ui->Click("pick:Cancel"));
  Resize(1000, 1000);
  ASSERT_TRUE(ui->Click("Browse...##qcowpath"));
  ui->Frame(2);
  ASSERT_TRUE(Shown(picker));
  EXPECT_TRUE(ui::SameRect(RectOf(picker), WindowRect{180, 19 + (981 - 420) / 2, 640, 420}))
      << "not centred at 1000x1000: " << RectOf(picker);
}

TEST_F(ToolWindows, APopupOpenWhileTheProgramsWindowShrinksComesBackInsideWhole) {
  Resize(1280, 720);
  g_hddBrowserOpen = true;
  ui->Frame(3);
  ASSERT_TRUE(ui->Click("Create New"));  // opens where the mouse is, on the button
  ui->Frame(2);
  ASSERT_TRUE(ui->Has("##createpath"));
  ASSERT_FALSE(GImGui->OpenPopupStack.empty());
  const ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  const WindowRect before{popup->Pos.x, popup->Pos.y, popup->SizeFull.x, popup->SizeFull.y};
  ASSERT_GT(before.x + before.w, 800.0f) << "the popup would fit 800x600 where it opened: " << before;

  Resize(800, 600);
  ASSERT_TRUE(ui->Has("##createpath")) << "the popup closed";
  const WindowRect after{popup->Pos.x, popup->Pos.y, popup->SizeFull.x, popup->SizeFull.y};
  EXPECT_TRUE(after.x >= 0 && after.y >= 0 && after.x + after.w <= 800 && after.y + after.h <= 600)
      << "the popup at " << after << " runs off 800x600";
  EXPECT_TRUE(after.w == before.w && after.h == before.h) << "moved, not squeezed: " << after;
}

TEST(StartupChooserPlace, TheChooserStaysCentredAndInsideASmallWindow) {
  support::ScopedContentTree tree;
  PreloaderChooser chooser(tree.Path("Q/Xips"));
  support::ImGuiDriver ui([&] { chooser.DrawFrame(); });
  const struct {
    ImVec2 display;
    WindowRect want;
  } rows[] = {
      {{1280, 720}, {410, 170, 460, 380}},
      {{800, 600}, {170, 110, 460, 380}},
      {{400, 300}, {0, 0, 400, 300}},
  };
  for (const auto& r : rows) {
    ImGui::GetIO().DisplaySize = r.display;
    ui.Frame(2);
    const ImGuiWindow* w = ImGui::FindWindowByName("##preloader");
    ASSERT_NE(w, nullptr);
    const WindowRect got{w->Pos.x, w->Pos.y, w->SizeFull.x, w->SizeFull.y};
    EXPECT_TRUE(ui::SameRect(got, r.want)) << r.display.x << "x" << r.display.y << ": " << got;
  }
}

}  // namespace
