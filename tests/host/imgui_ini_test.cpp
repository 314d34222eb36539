// The tools' layout file: what of it reaches ImGui's reader, files ImGui would misread, and the
// layout kept from one run to the next.
#include "host/imgui_ini.h"

#include "support/imgui_driver.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

namespace {

using host::CleanImGuiIni;

struct CleanCase {
  const char* what;
  std::string in;
  std::string out;
};

TEST(ImGuiIni, KeepsWhatImGuiWritesAndLeavesOutWhatItWouldMisread) {
  const char withNul[] = "[Window][A]\nPos=1,2\0Size=3,4\n";
  const CleanCase cases[] = {
      {"empty", "", ""},
      {"window section", "[Window][Tools]\nPos=10,20\nSize=300,200\nCollapsed=0\n",
       "[Window][Tools]\nPos=10,20\nSize=300,200\nCollapsed=0\n"},
      {"CRLF and a missing last newline", "[Window][A]\r\nPos=1,2", "[Window][A]\nPos=1,2\n"},
      {"NUL bytes end lines", std::string(withNul, sizeof withNul - 1), "[Window][A]\nPos=1,2\nSize=3,4\n"},
      {"lines outside a section, comments", "Pos=1,1\n;note\n[Window][A]\n;x\n", "[Window][A]\n"},
      {"a kind ImGui has no reader for", "[Docking][Data]\nDockSpace ID=1\n[Window][B]\nPos=0,0\n",
       "[Window][B]\nPos=0,0\n"},
      {"a header ImGui cannot split leaves the section open", "[Window][A]\n[]\n[A]\nPos=1,2\n",
       "[Window][A]\nPos=1,2\n"},
      {"table as ImGui writes it",
       "[Table][0xC9B8D6D7,3]\nRefScale=13\nColumn 0  Width=100 Visible=1 Order=0 Sort=0v\n"
       "Column 1  Weight=1.0000 Visible=1 Order=2\nColumn 2  Width=50 Visible=0 Order=1 Sort=1^\n",
       "[Table][0xC9B8D6D7,3]\nRefScale=13\nColumn 0 Width=100 Visible=1 Order=0 Sort=0v\n"
       "Column 1 Weight=1.0000 Visible=1 Order=2\nColumn 2 Width=50 Visible=0 Order=1 Sort=1^\n"},
      {"column counts ImGui cannot hold",
       "[Table][0x1,0]\nColumn 0\n[Table][0x1,65]\nColumn 0\n[Table][0x1,1000000000]\nColumn 0\n"
       "[Table][0x1,-1]\nColumn 0\n[Table][zz,2]\nColumn 0\n[Table][0x1]\nColumn 0\n[Window][W]\nPos=5,5\n",
       "[Window][W]\nPos=5,5\n"},
      {"column fields out of range end the line",
       "[Table][0x1,2]\nColumn 2 Width=5\nColumn -1 Width=5\nColumn 1 Order=64 Width=5\n"
       "Column 0 Width=5 Order=1 Sort=2v\nColumn 0 Weight=nan\nColumn 0 Weight=0\nColumn 1 Width=-3\n"
       "Column 1 Visible=2\nColumn 0 Sort=1x\nColumn 0 UserID=42AD2D21 Width=5\nRefScale=inf\nRefScale=0\n",
       "[Table][0x1,2]\nColumn 1\nColumn 0 Width=5 Order=1\nColumn 0\nColumn 0\nColumn 1\nColumn 1\n"
       "Column 0\nColumn 0\n"},
      {"a malformed header inside a table keeps its checks", "[Table][0x1,2]\n[x]\nColumn 0 Order=5 UserID=0x1\n",
       "[Table][0x1,2]\nColumn 0\n"},
  };
  for (const CleanCase& c : cases) EXPECT_EQ(CleanImGuiIni(c.in), c.out) << c.what;
}

class ImGuiIniFile : public testing::Test {
 protected:
  void TearDown() override { support::RemoveTree(m_folder); }

  // One frame of a window placed at (x, y) unless a kept layout places it.
  static void DrawWindow(float x, float y) {
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_FirstUseEver);
    ImGui::Begin("Layout");
    ImGui::End();
  }
  static ImVec2 WindowPos() { return ImGui::FindWindowByName("Layout")->Pos; }

  std::string m_folder = support::MakeTempFolder("imgui_ini");
  std::string m_path = m_folder + "/imgui.ini";
};

TEST_F(ImGuiIniFile, TheLayoutIsKeptFromOneRunToTheNext) {
  {
    support::ImGuiDriver ui([] { DrawWindow(123, 45); });
    host::LoadImGuiIni(m_path);  // no file yet
    ui.Frame(2);
    EXPECT_EQ(WindowPos().x, 123);
    host::SaveImGuiIni(m_path, false);  // nothing asked for a save yet
    EXPECT_FALSE(support::PathExists(m_path));
    host::SaveImGuiIni(m_path, true);
  }
  EXPECT_NE(support::ReadTextFile(m_path).find("[Window][Layout]\nPos=123,45\n"), std::string::npos);
  support::ImGuiDriver ui([] { DrawWindow(10, 10); });
  host::LoadImGuiIni(m_path);
  ui.Frame(2);
  EXPECT_EQ(WindowPos().x, 123);
  EXPECT_EQ(WindowPos().y, 45);
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);  // ImGui never writes the file itself
}

// A table whose kept settings hide every column it has trips ImGui's layout check (an abort).
// Each table the layout keeps shows at least one column, whatever columns the table is drawn
// with; the tables of the tools are drawn too, with their own flags.
TEST_F(ImGuiIniFile, EveryKeptTableShowsAColumn) {
  constexpr ImGuiTableFlags kHideable = ImGuiTableFlags_Hideable | ImGuiTableFlags_Reorderable;
  constexpr ImGuiTableFlags kTools = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                     ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
  struct Case {
    const char* what;
    std::string text;
    int columns;  // drawn with
    ImGuiTableFlags flags;
  } cases[] = {
      {"all three hidden", "Column 0 Visible=0\nColumn 1 Visible=0 Order=2\nColumn 2 Order=1 Visible=0\n", 3,
       kHideable},
      {"the one column hidden", "Column 0 Width=40 Visible=0 Sort=0v\n", 1, kHideable},
      {"the visible one beyond the columns drawn", "Column 0 Visible=0\nColumn 1 Visible=0\nColumn 2 Visible=1\n",
       2, kHideable},
      {"a tool's table", "Column 0 Visible=0\nColumn 1 Visible=0\nColumn 2 Visible=0\n", 3, kTools},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string clean = CleanImGuiIni("[Table][0x00C0FFEE,3]\n" + c.text);
    EXPECT_EQ(CleanImGuiIni(clean), clean);
    support::WriteTextFile(m_path, "[Table][0x00C0FFEE,3]\n" + c.text);
    int shown = 0;
    support::ImGuiDriver ui([&] {
      ImGui::Begin("Tables");
      if (ImGui::BeginTableEx("t", 0x00C0FFEE, c.columns, c.flags)) {
        for (int i = 0; i < c.columns; ++i) ImGui::TableSetupColumn("c");
        ImGui::TableHeadersRow();
        shown = ImGui::GetCurrentTable()->ColumnsEnabledCount;
        ImGui::EndTable();
      }
      ImGui::End();
    });
    host::LoadImGuiIni(m_path);
    ui.Frame(2);
    EXPECT_GE(shown, 1);
  }
}

TEST_F(ImGuiIniFile, FilesImGuiWouldMisreadGiveTheDefaultLayout) {
  // An empty file is what a reader sees while another instance rewrites the file in place;
  // ImGui read such a file past its end. Given these table sections, it wrote far past its
  // buffer.
  const std::string cases[] = {"", "\n\r\n", std::string(64, '\0'), "[Table][0x1,1000000000]\nColumn 0 Order=9\n", "[Table][0x1,-5]\nColumn 0 Width=5\n",
                               std::string(host::kMaxImGuiIniBytes + 1, '\n')};
  for (const std::string& text : cases) {
    support::WriteTextFile(m_path, text);
    support::ImGuiDriver ui([] { DrawWindow(7, 8); });
    host::LoadImGuiIni(m_path);
    ui.Frame(2);
    EXPECT_EQ(WindowPos().x, 7) << text.size() << " bytes";
  }
  support::RemoveTree(m_path);
  support::WriteTextFile(m_path + "/inside", "a folder where the file should be");
  support::ImGuiDriver ui([] { DrawWindow(7, 8); });
  host::LoadImGuiIni(m_path);
  ui.Frame(1);
  EXPECT_EQ(WindowPos().x, 7);
  host::SaveImGuiIni(m_path, true);  // cannot replace a folder: traced, nothing else happens
  host::SaveImGuiIni("", true);
}

}  // namespace
