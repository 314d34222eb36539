#include "tools/file_picker.h"

#include "support/imgui_driver.h"
#include "support/temp_files.h"
#include "platform/file.h"
#include "platform/process.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const std::vector<picker::Entry>& entries) {
  std::vector<std::string> names;
  for (const picker::Entry& e : entries) names.push_back((e.isDirectory ? "d:" : "f:") + e.name);
  return names;
}

// A folder with folders and files in mixed letter case and extensions.
class PickerFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = support::MakeTempFolder("picker");
    for (const char* d : {"beta", "Alpha", "zeta", ".config"}) platform::MakeDirectories(root + "/" + d);
    for (const char* f : {"b.QCOW2", "a.qcow2", "C.img", "notes.txt", ".hidden.bin", "disk.bin"})
      support::WriteTextFile(root + "/" + f, f);
    support::WriteTextFile(root + "/Alpha/inner.qcow2", "12345");
  }
  void TearDown() override { support::RemoveTree(root); }
  std::string root;
};

TEST_F(PickerFolder, ListsFoldersFirstThenFilesIgnoringCaseFilteredByExtension) {
  struct Case {
    picker::ListOptions options;
    std::vector<std::string> want;
    const char* why;
  } cases[] = {
      {{}, {"d:Alpha", "d:beta", "d:zeta", "f:a.qcow2", "f:b.QCOW2", "f:C.img", "f:disk.bin", "f:notes.txt"},
       "no filter: every file; hidden names left out"},
      {{{".qcow2"}, false, false}, {"d:Alpha", "d:beta", "d:zeta", "f:a.qcow2", "f:b.QCOW2"},
       "an extension matches in any letter case"},
      {{{".qcow2", ".img", ".bin"}, false, false},
       {"d:Alpha", "d:beta", "d:zeta", "f:a.qcow2", "f:b.QCOW2", "f:C.img", "f:disk.bin"},
       "several filters: a file matching any of them"},
      {{{}, true, false}, {"d:Alpha", "d:beta", "d:zeta"}, "choosing a folder lists no files"},
      {{{".bin"}, false, true}, {"d:.config", "d:Alpha", "d:beta", "d:zeta", "f:.hidden.bin", "f:disk.bin"},
       "hidden names shown on request"},
  };
  for (const Case& c : cases) {
    std::vector<picker::Entry> entries;
    std::string error;
    ASSERT_TRUE(picker::ListFolder(root, c.options, &entries, &error)) << error;
    EXPECT_EQ(Names(entries), c.want) << c.why;
  }
  std::vector<picker::Entry> entries;
  std::string error;
  EXPECT_FALSE(picker::ListFolder(root + "/missing", {}, &entries, &error));
  EXPECT_NE(error.find("Cannot open folder: " + root + "/missing"), std::string::npos) << error;
}

TEST(Picker, PathsNormaliseAndFiltersMatchTheEnd) {
  struct Case {
    const char* path;
    const char* base;
    const char* want;
  } paths[] = {
      {"/a/b/../c/./d/", "/x", "/a/c/d"}, {"sub//dir", "/home/u", "/home/u/sub/dir"},
      {"../..", "/a", "/"},               {"/", "/a", "/"},
      {"", "/a/b", "/a/b"},
  };
  for (const Case& c : paths) EXPECT_EQ(picker::NormalizePath(c.path, c.base), c.want) << c.path;
  EXPECT_EQ(picker::ParentFolder("/a/b"), "/a");
  EXPECT_EQ(picker::ParentFolder("/"), "/");
  EXPECT_EQ(picker::JoinPath("/", "x"), "/x");
  EXPECT_EQ(picker::JoinPath("/a", "x"), "/a/x");

  EXPECT_TRUE(picker::MatchesFilter("disk.QCOW2", ".qcow2"));
  EXPECT_FALSE(picker::MatchesFilter("disk.qcow2.bak", ".qcow2"));
  EXPECT_FALSE(picker::MatchesFilter("img", ".img"));
  EXPECT_TRUE(picker::MatchesFilter("anything", ".*"));
  EXPECT_EQ(picker::SizeText(1023), "1023 B");
  EXPECT_EQ(picker::SizeText(1024), "1.0 KB");
  EXPECT_EQ(picker::SizeText(3u << 20), "3.0 MB");
  EXPECT_EQ(picker::SizeText(0x200000000ULL), "8.0 GB");
}

TEST(Picker, ANameTooLongForItsColumnEndsInDotsWithinIt) {
  const auto chars = [](const std::string& s) { return static_cast<float>(s.size()); };  // a byte a unit
  const struct {
    const char* text;
    float width;
    const char* want;
  } rows[] = {
      {"disk.qcow2", 10, "disk.qcow2"},      // fits exactly
      {"disk.qcow2", 9, "disk.q..."},        // six characters and the dots
      {"a", 0, "..."},                       // nothing fits: the dots alone
      {"Gr\xc3\xbc\xc3\x9f" "e.bin", 6, "Gr..."},  // "Gr\xc3\xbc" would be 7 bytes: no half character
      {"Gr\xc3\xbc\xc3\x9f" "e.bin", 7, "Gr\xc3\xbc..."},
  };
  for (const auto& r : rows) EXPECT_EQ(picker::FitText(r.text, r.width, chars), r.want) << r.text << " in " << r.width;
}

TEST_F(PickerFolder, NavigatesAndChoosesFilesOrFolders) {
  FilePicker files(0, root + "/beta/../");
  EXPECT_EQ(files.GetPwd(), root);
  files.SetTypeFilters({".qcow2", ".img", ".bin", ".QCOW2"});
  EXPECT_EQ(files.FilterChoices(), (std::vector<std::string>{".qcow2, .img, .bin", ".qcow2", ".img", ".bin"}))
      << "the first choice is all of them; a filter differing only in case is offered once";
  files.Open();
  EXPECT_TRUE(files.IsOpened());
  EXPECT_EQ(Names(files.Entries()).size(), 7u);
  files.SetFilterIndex(2);
  EXPECT_EQ(Names(files.Entries()), (std::vector<std::string>{"d:Alpha", "d:beta", "d:zeta", "f:C.img"}));
  files.SetFilterIndex(1);

  // A folder is entered by a double click or by OK; ".." goes back up.
  ASSERT_TRUE(files.Activate(0));
  EXPECT_EQ(files.GetPwd(), root + "/Alpha");
  EXPECT_EQ(Names(files.Entries()), (std::vector<std::string>{"f:inner.qcow2"}));
  ASSERT_TRUE(files.GoUp());
  EXPECT_EQ(files.GetPwd(), root);
  files.SelectEntry(1);
  ASSERT_TRUE(files.Confirm());
  EXPECT_EQ(files.GetPwd(), root + "/beta");
  EXPECT_FALSE(files.HasSelected());
  ASSERT_TRUE(files.GoTo(".."));
  // A file is chosen by OK; the dialog closes with the path.
  files.SelectEntry(4);
  ASSERT_TRUE(files.Confirm());
  EXPECT_FALSE(files.IsOpened());
  EXPECT_EQ(files.GetSelected(), root + "/b.QCOW2");
  files.ClearSelected();
  EXPECT_FALSE(files.HasSelected());

  // A typed path: a folder is shown, a file chosen, anything else is an error.
  files.Open();
  EXPECT_FALSE(files.GoTo("nowhere"));
  EXPECT_NE(files.Error().find("No such file or folder: " + root + "/nowhere"), std::string::npos);
  EXPECT_TRUE(files.GoTo(root + "/notes.txt")) << "typed names are taken whatever the filter";
  EXPECT_EQ(files.GetSelected(), root + "/notes.txt");

  // Choosing a folder: the selected one, or without a selection the one shown.
  FilePicker folders(kFilePickerSelectDirectory, root);
  folders.Open();
  folders.SelectEntry(2);
  ASSERT_TRUE(folders.Confirm());
  EXPECT_EQ(folders.GetSelected(), root + "/zeta");
  folders.ClearSelected();
  folders.Open();
  ASSERT_TRUE(folders.GoTo("beta"));
  EXPECT_FALSE(folders.Activate(-1));
  ASSERT_TRUE(folders.Confirm());
  EXPECT_EQ(folders.GetSelected(), root + "/beta");

  // A folder that went away while the picker was closed: the nearest one above is shown.
  FilePicker gone(0, root + "/zeta");
  support::RemoveTree(root + "/zeta");
  gone.Open();
  EXPECT_EQ(gone.GetPwd(), root);
  EXPECT_TRUE(gone.Error().empty());
  FilePicker top(0, "/");
  EXPECT_TRUE(top.IsAtRoot());
  EXPECT_FALSE(top.GoUp());
}

TEST_F(PickerFolder, OpensInTheFolderOfTheCurrentValueOrElseInTheLastOneShown) {
  const std::string cwd = platform::CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  std::string up;  // from the working folder up to "/"
  for (size_t i = 0; i < cwd.size(); ++i)
    if (cwd[i] == '/') up += "../";
  struct Row {
    std::string current;
    std::string shown;
    const char* why;
  };
  const std::vector<Row> rows = {
      {root + "/Alpha/inner.qcow2", root + "/Alpha", "a file: the folder it lies in"},
      {root + "/beta", root + "/beta", "a folder: that folder"},
      {up + root.substr(1) + "/C.img", root, "a relative path, from the working folder"},
      {root + "/zeta/not-yet.qcow2", root + "/zeta", "a file still to be made: its folder"},
      {root + "/gone/x.qcow2", root + "/zeta", "a folder that does not exist: the last one shown"},
      {"", root + "/zeta", "no value: the last one shown"},
      {"steam://rungameid/10", root + "/zeta", "not a path: the last one shown"},
  };
  FilePicker picker(0, root);
  for (const Row& r : rows) {
    picker.OpenAt(r.current);
    EXPECT_TRUE(picker.IsOpened());
    EXPECT_EQ(picker.GetPwd(), r.shown) << r.why;
    EXPECT_TRUE(picker.Error().empty()) << r.why << ": " << picker.Error();
    picker.Close();
  }
}

// A picker made without a start folder (the tools' export and import folders, ...) opens the
// first time where a picker was last, not in the folder the program was started in; from then
// on it keeps its own.
TEST_F(PickerFolder, AFirstOpeningStartsWhereThePickersWereLast) {
  FilePicker fresh(kFilePickerSelectDirectory);
  fresh.Open();
  EXPECT_EQ(fresh.GetPwd(), platform::StartingDirectory()) << "before any picker was shown";
  fresh.Close();

  FilePicker files(0, root);
  files.Open();
  ASSERT_TRUE(files.GoTo("Alpha"));
  files.Close();
  FilePicker folders(kFilePickerSelectDirectory);
  folders.Open();
  EXPECT_EQ(folders.GetPwd(), root + "/Alpha");
  ASSERT_TRUE(folders.GoTo(root + "/zeta"));
  folders.Close();
  FilePicker other(kFilePickerSelectDirectory);
  other.OpenAt(root + "/beta");
  EXPECT_EQ(other.GetPwd(), root + "/beta") << "the value to replace comes first";
  other.Close();

  files.Open();
  EXPECT_EQ(files.GetPwd(), root + "/Alpha") << "a picker opened before keeps its own folder";
  files.Close();
  FilePicker explicitStart(0, root + "/zeta/..");
  explicitStart.Open();
  EXPECT_EQ(explicitStart.GetPwd(), root) << "a start folder given is where it starts";
}

// The dialog itself, driven through ImGui: it opens as a modal with ".." and the rows,
// double clicks walk and choose, and Escape, Cancel and the close box leave no choice.
TEST_F(PickerFolder, DialogIsDrivenByMouseAndKeys) {
  FilePicker dialog(kFilePickerCloseOnEscape, root);
  dialog.SetTitle("Pick");
  dialog.SetTypeFilters({".qcow2"});
  support::ImGuiDriver ui([&] { dialog.Display(); });
  ui.Frame();
  EXPECT_FALSE(ui.Has("pick:Open")) << "nothing is drawn while closed";

  dialog.Open();
  ui.Frame(2);
  ASSERT_TRUE(ui.Has("pick:.."));
  ASSERT_TRUE(ui.Has("pick:Alpha"));
  EXPECT_FALSE(ui.Has("pick:notes.txt"));
  EXPECT_FALSE(ui.Enabled("pick:Open")) << "nothing selected yet";
  ui.DoubleClick("pick:Alpha");
  EXPECT_EQ(dialog.GetPwd(), root + "/Alpha");
  ui.Click("pick:inner.qcow2");
  EXPECT_TRUE(ui.Enabled("pick:Open"));
  ui.Click("pick:Open");
  EXPECT_EQ(dialog.GetSelected(), root + "/Alpha/inner.qcow2");
  ui.Frame();
  EXPECT_FALSE(ui.Has("pick:Open")) << "the dialog closed with the choice";
  dialog.ClearSelected();

  // The location field: a typed folder and Enter.
  dialog.Open();
  ui.Frame(2);
  ASSERT_TRUE(ui.TypeInto("pick:location", root));
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(dialog.GetPwd(), root);
  ui.DoubleClick("pick:a.qcow2");
  EXPECT_EQ(dialog.GetSelected(), root + "/a.qcow2");
  dialog.ClearSelected();

  for (const char* way : {"Escape", "Cancel"}) {
    dialog.Open();
    ui.Frame(2);
    ASSERT_TRUE(ui.Has("pick:a.qcow2")) << way;
    ui.Click("pick:a.qcow2");
    if (std::string(way) == "Escape") {
      ui.PressKey(ImGuiKey_Escape);
    } else {
      ui.Click("pick:Cancel");
    }
    ui.Frame();
    EXPECT_FALSE(dialog.IsOpened()) << way;
    EXPECT_FALSE(ui.Has("pick:a.qcow2")) << way;
    EXPECT_FALSE(dialog.HasSelected()) << way;
  }

  // Closed from outside while up.
  dialog.Open();
  ui.Frame(2);
  dialog.Close();
  ui.Frame(2);
  EXPECT_FALSE(ui.Has("pick:a.qcow2"));
}

// The location field has the keys when the dialog comes up, the folder shown selected so that
// typing replaces it: a folder typed there and Return show it, a name alone is taken in the
// folder shown.
TEST_F(PickerFolder, TheLocationFieldHasTheKeysWhenTheDialogComesUp) {
  FilePicker dialog(kFilePickerCloseOnEscape, root);
  dialog.SetTypeFilters({".qcow2", ".img"});
  support::ImGuiDriver ui([&] { dialog.Display(); });
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  dialog.Open();
  ui.Frame(2);
  ui.Type("Alpha");
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(dialog.GetPwd(), root + "/Alpha");
  ui.PressKey(ImGuiKey_Escape);
  ASSERT_FALSE(dialog.IsOpened());
  dialog.Open();
  ui.Frame(2);
  ui.Type("../a.qcow2");
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(dialog.GetSelected(), root + "/a.qcow2") << "opened again";
}

// The list by keys: Down goes from the location field into the list, at its first row, and on
// through it, the selection following; Return on a row opens a folder (its first row then has
// the keys) or chooses a file (also one clicked), on ".." goes up.
TEST_F(PickerFolder, TheListWorksByKeys) {
  FilePicker dialog(kFilePickerCloseOnEscape, root + "/Alpha");
  dialog.SetTypeFilters({".qcow2", ".img"});
  support::ImGuiDriver ui([&] { dialog.Display(); });
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  dialog.Open();
  ui.Frame(2);
  ASSERT_TRUE(ui.Click("pick:location"));
  ui.PressKey(ImGuiKey_DownArrow);
  EXPECT_EQ(dialog.SelectedEntry(), 0) << "Down from the field reached the list's first row";
  ui.PressKey(ImGuiKey_UpArrow);  // to ".."
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(dialog.GetPwd(), root) << "Return on \"..\"";
  ui.Frame();
  EXPECT_EQ(dialog.SelectedEntry(), 0) << "the folder's first row has the keys";
  // Alpha, beta, zeta, a.qcow2, b.QCOW2, C.img: on to a.qcow2, and back to zeta.
  for (int i = 0; i < 3; ++i) ui.PressKey(ImGuiKey_DownArrow);
  EXPECT_EQ(dialog.SelectedEntry(), 3);
  ui.PressKey(ImGuiKey_UpArrow);
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(dialog.GetPwd(), root + "/zeta") << "Return on a folder opens it";

  ASSERT_TRUE(dialog.SetPwd(root));
  ui.Frame();
  ASSERT_TRUE(ui.Click("pick:b.QCOW2"));
  ASSERT_TRUE(ui.Click("pick:location"));
  ui.PressKey(ImGuiKey_DownArrow);
  EXPECT_EQ(dialog.SelectedEntry(), 4) << "Down from the field went to the selected row";
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(dialog.GetSelected(), root + "/b.QCOW2") << "Return on a file chooses it";
  dialog.ClearSelected();
  dialog.Open();
  ui.Frame(2);
  ASSERT_TRUE(ui.Click("pick:a.qcow2"));
  ui.PressKey(ImGuiKey_Enter);
  EXPECT_EQ(dialog.GetSelected(), root + "/a.qcow2") << "Return on a clicked file chooses it";
}

// Escape in the filter's drop-down closes the drop-down; the next one closes the dialog.
TEST_F(PickerFolder, EscapeInTheFilterDropDownClosesOnlyTheDropDown) {
  FilePicker dialog(kFilePickerCloseOnEscape, root);
  dialog.SetTypeFilters({".qcow2", ".img"});
  support::ImGuiDriver ui([&] { dialog.Display(); });
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as the program sets it
  dialog.Open();
  ui.Frame(2);
  ASSERT_TRUE(ui.Click("pick:filter"));
  ASSERT_TRUE(ui.Has("pick:filter:.img"));
  ui.PressKey(ImGuiKey_Escape);
  ui.Frame();
  EXPECT_TRUE(dialog.IsOpened()) << "Escape in the drop-down closed the dialog";
  EXPECT_FALSE(ui.Has("pick:filter:.img"));
  EXPECT_TRUE(ui.Has("pick:Cancel"));
  ui.PressKey(ImGuiKey_Escape);
  EXPECT_FALSE(dialog.IsOpened());
}

// The glyphs of one colour drawn in a row (its screen rows `minY` to `maxY`) of the windows whose
// names begin with `window`: their left and right ends and their vertices (four a glyph).
struct Glyphs {
  float minX = 1e9f, maxX = -1e9f;
  int vertices = 0;
};
Glyphs GlyphsIn(const std::string& window, float minY, float maxY, ImU32 colour) {
  Glyphs g;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::string(w->Name).rfind(window, 0) != 0 || !w->Active) continue;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
      if (v.col != colour || v.pos.y < minY || v.pos.y > maxY) continue;
      g.minX = std::min(g.minX, v.pos.x);
      g.maxX = std::max(g.maxX, v.pos.x);
      ++g.vertices;
    }
  }
  return g;
}

// A long name stops short of the size column, its last characters given for dots (it was cut at
// the column's edge, four pixels from its size); a short one is drawn whole.
TEST_F(PickerFolder, ALongNameStopsShortOfTheSizeColumn) {
  const std::string longName = std::string(200, 'n') + ".qcow2";
  support::WriteTextFile(root + "/" + longName, "12345");
  FilePicker dialog(kFilePickerCloseOnEscape, root);
  dialog.SetTypeFilters({".qcow2"});
  support::ImGuiDriver ui([&] { dialog.Display(); });
  dialog.Open();
  ui.Frame(2);
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text), size = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  const auto row = [&](const std::string& name, ImU32 colour) {
    const auto& r = ui.Items().at("pick:" + name);
    return GlyphsIn("Select##FilePicker", r.minY, r.maxY, colour);
  };
  ASSERT_TRUE(ui.Has("pick:" + longName) && ui.Has("pick:a.qcow2"));
  const Glyphs name = row(longName, text), bytes = row(longName, size);
  ASSERT_GT(name.vertices, 0);
  ASSERT_GT(bytes.vertices, 0) << "the size \"5 B\" is drawn";
  // A gap of a word space at least, as between any two texts: not the few pixels of the
  // columns' padding, where a name cut at its column's edge reads as one text with the size.
  EXPECT_GE(bytes.minX - name.maxX, ImGui::GetStyle().ItemSpacing.x) << "the name runs up to its size";
  EXPECT_LT(name.vertices, 4 * static_cast<int>(longName.size())) << "the name is shortened";
  EXPECT_EQ(row("a.qcow2", text).vertices, 4 * 7) << "\"a.qcow2\" whole";
}

// The tooltip naming a long name whole stays inside a small program window (800 x 600), its
// name wrapped, all of it drawn: it ran out of the window, its end unread.
TEST_F(PickerFolder, ALongNamesTooltipStaysInsideASmallWindow) {
  const std::string longName = std::string(150, 'n') + std::string(50, 'e') + ".qcow2";
  support::WriteTextFile(root + "/" + longName, "12345");
  FilePicker dialog(kFilePickerCloseOnEscape, root);
  dialog.SetTypeFilters({".qcow2"});
  support::ImGuiDriver ui([&] { dialog.Display(); });
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  dialog.Open();
  ui.Frame(2);
  ASSERT_TRUE(ui.Hover("pick:" + longName));
  ui.Frame(2);  // a tooltip is measured in its first frame and shows from the second
  const ImGuiWindow* tooltip = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tooltip = w;
  ASSERT_NE(tooltip, nullptr);
  EXPECT_GE(tooltip->Pos.x, 0.0f);
  EXPECT_LE(tooltip->Pos.x + tooltip->Size.x, 800.0f) << "the tooltip is " << tooltip->Size.x << " px wide";
  EXPECT_LE(tooltip->Pos.y + tooltip->Size.y, 600.0f);
  int glyphs = 0;  // one quad a character, the name's last one among them
  for (const ImDrawVert& v : tooltip->DrawList->VtxBuffer)
    if (v.col == ImGui::GetColorU32(ImGuiCol_Text)) ++glyphs;
  EXPECT_EQ(glyphs, 4 * static_cast<int>(longName.size()));
}

}  // namespace
