// The SavedGameGrid node over a host-folder catalogue: selection with its clamps and events,
// the scripts' queries, the first enumeration with its events, the scroll animation, and where
// the pods, headers, rows and icons are drawn (probes record the world matrix, the effect alpha
// and the icon image named for the icon materials).
#include "host/saved_game_grid.h"

#include "content/xboxfs.h"
#include "host/desktop_settings.h"
#include "host/saved_games.h"
#include "platform/file.h"
#include "scene/matinfo.h"
#include "script/group.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/saved_data.h"
#include "support/scene_nodes.h"
#include "support/script_run.h"
#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using savedata::MetaFile;

// A SavedGameGrid named Grid whose parts are TestProbe nodes, each with the id listed in Probe,
// plus three event handlers. The handlers log "> "-prefixed lines for selection changes and for
// the start and end of title enumeration, and run.Logs() returns those lines without the prefix.
const std::string kGrid =
    "DEF Grid SavedGameGrid {\n"
    "  pod TestProbe { id 1 } header TestProbe { id 2 } firstRow TestProbe { id 3 } secondRow TestProbe { id 4 }\n"
    "  otherRow TestProbe { id 5 } SavedIconPanel TestProbe { id 6 } iconRing TestProbe { id 7 }\n"
    "  podRing TestProbe { id 8 } hiliteHeader TestProbe { id 9 } smallIcon TestProbe { id 10 }\n"
    "  podHilite TestProbe { id 11 } smallIconSpacing 0.1\n"
    "}\n"
    "function OnSelChange() { log(\"> sel \" + Grid.curTitle + \" \" + Grid.curGridItem); }\n"
    "function OnUpdatingTitlesBegin() { log(\"> begin\"); }\n"
    "function OnUpdatingTitlesEnd() { log(\"> end \" + Grid.gameBlocks); }\n";

// These ids follow the id fields in kGrid, so a ProbeDraw's id names the part that was drawn;
// smallIcon (10) and podHilite (11) are left out because no draw is matched against them.
enum Probe { kPod = 1, kHeader, kFirstRow, kSecondRow, kOtherRow, kIconPanel, kIconRing, kPodRing, kHiliteHeader };

// A title with `saves` saves named S00, S01, ... each with an icon of its own and 100 bytes.
savedata::Title TitleWithSaves(const std::string& id, const std::string& name, int saves, bool image = true) {
  // Only folders that have TitleMeta.xbx become titles, so every generated title carries one with
  // its name.
  savedata::Title t{id, {{"TitleMeta.xbx", MetaFile("TitleName", name)}}, {}};
  if (image) t.files.push_back({"TitleImage.xbx", {1, 2, 3}});
  for (int i = 0; i < saves; ++i) {
    char folder[8];
    // The "S%02d" format gives S00 to S99, and the 8-byte buffer holds those names with room to
    // spare.
    std::snprintf(folder, sizeof(folder), "S%02d", i);
    // SaveImage.xbx comes first, so erasing files.begin() removes a save's own icon.
    t.saves.push_back({folder, {{"SaveImage.xbx", {4}}, {"data", std::vector<uint8_t>(100, 0)}}});
  }
  return t;
}

class SavedGameGridTest : public qortest::StateOnlyDeviceTest {
 protected:
  void SetUp() override {
    StateOnlyDeviceTest::SetUp();
    // Clearing the disk-image path makes the catalogue come from the host folder under E/UDATA
    // rather than from an image.
    g_qcowPath[0] = '\0';
    CTestProbe::c_draws.clear();
    // Render must leave the effect alpha at 1 (Draw checks this), so each test starts from that
    // value; g_now is reset because the scroll animation takes its start time from it.
    g_nEffectAlpha = 1.0f;
    g_now = 0;
  }
  void TearDown() override {
    support::ResetEngine();
    // These are bare pointers into the last catalogue; clearing them lets Draw's check for a null
    // current image hold in the next test.
    g_szCurTitleImage = g_szSelTitleImage = nullptr;
    CTestProbe::c_draws.clear();
    StateOnlyDeviceTest::TearDown();
  }

  void Write(const std::vector<savedata::Title>& titles) { savedata::WriteToFolder(tree.Path("E/UDATA"), titles); }

  // Relies on kGrid declaring Grid as the first child of the script's root group; the static_casts
  // check nothing.
  static CSavedGameGrid* Grid(ScriptRun& run) {
    return static_cast<CSavedGameGrid*>(static_cast<CGroup*>(run.root())->m_children.GetNode(0));
  }
  support::ScopedContentTree tree;

  static std::vector<ProbeDraw> Draw(ScriptRun& run) {
    CTestProbe::c_draws.clear();
    // The world is pushed and set to identity, so probe points come out in the grid's own
    // coordinates; popping it afterwards keeps the next draw independent.
    CorvanePushWorld();
    CorvaneIdentityWorld();
    CorvaneUpdateWorld();
    Grid(run)->Render();
    CorvanePopWorld();
    EXPECT_EQ(g_nEffectAlpha, 1.0f) << "the effect alpha is restored";
    EXPECT_EQ(g_szCurTitleImage, nullptr) << "no image stays named after the draw";
    return CTestProbe::c_draws;
  }
  // The save icons drawn, as "title/save" from the image names.
  static std::vector<std::string> IconsDrawn(const std::vector<ProbeDraw>& draws) {
    std::vector<std::string> out;
    for (const ProbeDraw& d : draws) {
      if (d.id != kIconPanel) continue;
      const std::string prefix = "E:\\UDATA\\";
      std::string rest = d.titleImage.substr(prefix.size());
      rest = rest.substr(0, rest.rfind('\\'));
      for (char& c : rest)
        if (c == '\\') c = '/';
      out.push_back(rest);
    }
    return out;
  }
};

// The value of an expression after the class's "initialize" ran.
std::string Ask(const std::string& body, const std::string& expression) {
  // Each call builds a fresh ScriptRun, so one expression never sees another's selection changes.
  ScriptRun run(body + "function q() { log(\"> \" + (" + expression + ")); }\n");
  if (!run.ok()) return "<syntax error>";
  run.Call("initialize");
  run.Call("q");
  const std::vector<std::string> logs = run.Logs();
  // With no log line, the script output is returned so a failed expectation shows the script
  // error.
  return logs.empty() ? "<no value> " + run.Output() : logs.back();
}

// Both ends are included: Range("T0", 8, 13) gives six names, T0/S08 to T0/S13.
std::vector<std::string> Range(const std::string& title, int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) {
    char save[8];
    std::snprintf(save, sizeof(save), "S%02d", i);
    out.push_back(title + "/" + save);
  }
  return out;
}

TEST_F(SavedGameGridTest, SelectionClampsAndSendsEvents) {
  Write({TitleWithSaves("T0", "Alpha", 2), TitleWithSaves("T1", "Beta", 0), TitleWithSaves("T2", "Gamma", 1)});
  // A games.ini entry with a matching icon file adds an icon entry after the saved-game titles;
  // here it becomes index 3.
  tree.Write("C/QOR Configs/games.ini", "[Road Trip]\nTitleID=4D530099\n");
  tree.Write("C/QOR Configs/icons/4D530099.jpg", "jpg");
  XboxFS_SetRoot(tree.root().c_str());
  ScriptRun run(kGrid +
                "function dev8() { Grid.curDevUnit = 8; }\nfunction dev0() { Grid.curDevUnit = 0; }\n"
                "function up() { Grid.selectUp(); }\nfunction down() { Grid.selectDown(); }\n"
                "function left() { Grid.selectLeft(); }\nfunction right() { Grid.selectRight(); }\n"
                "function far() { Grid.curTitle = 99; }\nfunction below() { Grid.curTitle = -5; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  // Trace: dev8 gives "0 -1", then up does nothing, and right, right give "0 0" and "0 1". The
  // third right does nothing, left gives "0 0", and the next two lefts do nothing. Down, down give
  // "1 -1" and "2 -1", right gives "2 0", the second right does nothing, and down gives "3 -1".
  // far clamps 99 to 3, the current title, so it sends no event. below clamps -5 to -1 and sends
  // one, and dev0 sends one more.
  for (const char* call : {"dev8", "up", "right", "right", "right", "left", "left", "left", "down", "down", "right",
                           "right", "down", "far", "below", "dev0"})
    run.Call(call);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"sel 0 -1", "sel 0 0", "sel 0 1", "sel 0 0", "sel 1 -1",
                                                  "sel 2 -1", "sel 2 0", "sel 3 -1", "sel -1 -1", "sel -1 -1"}))
      << "up at the first title, right at the last save, left at save 0, right on a title without saves and "
         "down at the last title change nothing; curTitle clamps to the last icon entry and to -1";
}

TEST_F(SavedGameGridTest, QueriesAnswerForTitlesSavesAndIconEntries) {
  std::vector<savedata::Title> titles = {TitleWithSaves("T0", "Alpha", 2), TitleWithSaves("T1", "Beta", 0, false)};
  titles[0].saves[1].files.push_back({"SaveMeta.xbx", MetaFile("Name", "Second save")});
  titles[0].saves[1].files.push_back({"big", std::vector<uint8_t>(40000, 1)});
  Write(titles);
  tree.Write("C/QOR Configs/games.ini", "[Road Trip]\nTitleID=4D530099\n");
  tree.Write("C/QOR Configs/icons/4D530099.jpg", "jpg");
  XboxFS_SetRoot(tree.root().c_str());
  const std::string body = kGrid + "function initialize() { Grid.curDevUnit = 8; Grid.selectRight(); Grid.selectRight(); }\n";
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"Grid.FormatGridItemName()", "Second save"},
      {"Grid.FormatGridItemSize()", "3"},  // 40,161 bytes
      {"Grid.FormatTitleSize()", "3"},     // and 162 more
      {"Grid.IsSavedGameSelected()", "1"},
      {"Grid.IsGameTitleSelected()", "1"},
      {"Grid.GetTitleCount()", "3"},
      {"Grid.GetTitleID(0) + Grid.GetTitleID(1) + \"|\" + Grid.GetTitleID(2) + \"|\" + Grid.GetTitleID(3)", "T0T1|4D530099|"},
      {"Grid.GetTitleName(0) + \"|\" + Grid.GetTitleName(2) + \"|\" + Grid.GetTitleName(-1)", "Alpha||"},
      {"Grid.GetSavedGameCount(0) + Grid.GetGridItemCount(1) + Grid.GetSavedGameCount(2)", "2"},
      {"Grid.DoesSavedGameExists(0) + \"\" + Grid.DoesSavedGameExists(1)", "10"},
      {"Grid.GetSavedGamePath(0, 1) + \"|\" + Grid.GetSavedGamePath(0, 2) + \"|\" + Grid.GetSavedGamePath(5, 0)",
       "E:\\UDATA\\T0\\S01||"},
      {"Grid.DoesUserContentExist()", "1"},
      {"Grid.IsDevUnitReady(8) + \"\" + Grid.IsDevUnitReady(0)", "10"},
      {"Grid.CanDetachIcon() + Grid.CanCopy() + Grid.IsSoundtrackSelected() + Grid.IsDLContentSelected() + "
       "Grid.IsXboxLiveAccountSelected() + Grid.DoesXboxLiveAccountExists(0) + Grid.GetDLContentCount(0) + "
       "Grid.GetXboxLiveAccountsCount(0)",
       "0"},
      {"Grid.GetUpdateString()", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(body, c.expr), c.value) << c.expr;

  // With the pod selected the name is the title's; an icon entry has neither name nor saves.
  ScriptRun run(kGrid + "function initialize() { Grid.curDevUnit = 8; }\n"
                        "function q() { log(\"> \" + Grid.FormatGridItemName() + \"|\" + Grid.FormatGridItemTime() + "
                        "\"|\" + Grid.FormatGridItemSize() + \"|\" + Grid.IsSavedGameSelected()); }\n"
                        "function icon() { Grid.curTitle = 2; Grid.setSelImage(); q(); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("initialize");
  run.Call("q");
  run.Call("icon");
  const std::vector<std::string> logs = run.Logs();
  ASSERT_EQ(logs.size(), 4u) << run.Output();
  EXPECT_EQ(logs[1], "Alpha||0|0");
  EXPECT_EQ(logs[3], "||0|0");
  // The selected image is the icon entry's path in the game library, not a UDATA file.
  ASSERT_NE(g_szSelTitleImage, nullptr);
  EXPECT_STREQ(g_szSelTitleImage, "E:\\Games\\Road Trip\\icon.jpg");
  // With curTitle on index 2 and no device unit set, the answer is 0.
  EXPECT_EQ(Ask(kGrid + "function initialize() { Grid.curTitle = 2; }\n", "Grid.IsGameTitleSelected()"), "0");
}

TEST_F(SavedGameGridTest, FirstActiveFrameEnumeratesOnceAndTheScrollEasesOutInAQuarterSecond) {
  Write({TitleWithSaves("T0", "Alpha", 5), TitleWithSaves("T1", "Beta", 1)});
  ScriptRun run(kGrid + "function activate() { Grid.isActive = true; Grid.curDevUnit = 8; }\n"
                        "function next() { Grid.selectDown(); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  // While isActive is false a frame neither enumerates nor sends events.
  run.Frame(0.5);
  EXPECT_TRUE(run.Logs().empty()) << "nothing while inactive";
  run.Call("activate");
  run.Frame(1.0);
  // The second active frame adds no second begin/end pair. "end 2" is two blocks because each
  // title's files stay under 16,384 bytes and each title rounds up to one block.
  run.Frame(1.1);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"sel 0 -1", "begin", "end 2"}));
  // After enumeration the node holds the catalogue's free-block count.
  EXPECT_EQ(Grid(run)->m_freeBlocks, s_freeBlocks);

  // Title 1 lies below title 0's header gap, two rows and the gap between titles.
  const float distance = 0.0092f + 0.2455f + 0.24499f + 0.09f;
  // The scroll started by selectDown takes its start time from g_now, so the frame times below are
  // measured from 2.0.
  g_now = 2.0;
  run.Call("next");
  EXPECT_NEAR(Grid(run)->m_nScrollTo, distance, 1e-5f);
  // 2.125 is halfway through the quarter second.
  run.Frame(2.125);  // halfway: half of the remaining way
  EXPECT_NEAR(Grid(run)->m_scroll, distance * 0.5f, 1e-5f);
  run.Frame(2.1875);  // t = 0.75 of what is left from there
  EXPECT_NEAR(Grid(run)->m_scroll, distance * 0.875f, 1e-5f);
  run.Frame(2.3);
  EXPECT_NEAR(Grid(run)->m_scroll, distance, 1e-6f);
  // Once the target is reached the scroll timer returns to zero.
  EXPECT_EQ(Grid(run)->m_timeScroll, 0.0f);

  // The current title is then drawn at the top (y = 0), the one above it half strength.
  const std::vector<ProbeDraw> draws = Draw(run);
  bool sawCurrentPod = false;
  for (const ProbeDraw& d : draws) {
    if (d.id != kPod) continue;
    const D3DXVECTOR3 at = ProbePoint(d, {0, 0, 0});
    if (std::fabs(at.y) < 1e-4f) {
      sawCurrentPod = true;
      EXPECT_EQ(d.effectAlpha, 1.0f);
      EXPECT_EQ(d.titleImage, "E:\\UDATA\\T1\\TitleImage.xbx");
    } else {
      // Title 0's pod lies above by exactly the scroll distance and is drawn at half alpha.
      EXPECT_NEAR(at.y, distance, 1e-4f);
      EXPECT_EQ(d.effectAlpha, 0.5f);
    }
  }
  EXPECT_TRUE(sawCurrentPod);
}

TEST_F(SavedGameGridTest, PartsArePlacedByTheGridsMatrices) {
  Write({TitleWithSaves("T0", "Alpha", 6), TitleWithSaves("T1", "Beta", 1, false)});
  // Without a scroll the current title 0 sits at y = 0, and title 1 follows one title height
  // below.
  ScriptRun run(kGrid + "function initialize() { Grid.isActive = true; Grid.curDevUnit = 8; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("initialize");
  const std::vector<ProbeDraw> draws = Draw(run);
  std::map<int, std::vector<D3DXVECTOR3>> origins;
  for (const ProbeDraw& d : draws) origins[d.id].push_back(ProbePoint(d, {0, 0, 0}));
  auto expect = [](const D3DXVECTOR3& got, float x, float y, float z, const char* what) {
    EXPECT_NEAR(got.x, x, 1e-4f) << what;
    EXPECT_NEAR(got.y, y, 1e-4f) << what;
    EXPECT_NEAR(got.z, z, 1e-4f) << what;
  };
  ASSERT_EQ(origins[kPod].size(), 2u);
  expect(origins[kPod][0], -0.3292f, 0, -0.0271f, "title 0's pod");
  // The current pod gets a ring, and its header is drawn by hiliteHeader, so the plain header
  // appears only for title 1.
  ASSERT_EQ(origins[kPodRing].size(), 1u) << "the ring on the current pod only";
  ASSERT_EQ(origins[kHiliteHeader].size(), 1u);
  ASSERT_EQ(origins[kHeader].size(), 1u);
  expect(origins[kHeader][0], -0.3292f, -(0.0092f + 0.2455f + 0.24499f + 0.09f), -0.0271f, "title 1's header");
  expect(origins[kFirstRow][0], -0.3292f, -0.0092f, 0.01144f, "first row");
  // The second row sits slightly further left in x than the first.
  expect(origins[kSecondRow][0], -0.3301f, -0.0092f - 0.2455f, 0.01144f, "second row");
  EXPECT_EQ(origins[kOtherRow].size(), 0u) << "six saves fill two rows";
  // Six icons for title 0's saves and one for title 1's single save.
  ASSERT_EQ(origins[kIconPanel].size(), 7u);
  // Icon positions use smallIconSpacing 0.1 from kGrid: icon 1 sits at x = 0.1, and icon 4, the
  // fifth, wraps to the second row at x = 0.
  expect(origins[kIconPanel][1], 0.1f, -0.0092f, 0, "the second icon one spacing along");
  expect(origins[kIconPanel][4], 0, -0.0092f - 0.2455f, 0, "the fifth icon starts the second row");
  // The rotation turns the node's up onto the view's depth and scales it.
  for (const ProbeDraw& d : draws)
    if (d.id == kPod) {
      // The difference of two mapped points leaves the translation out, so up is the transformed
      // unit y axis: it lands on z with length 0.05942.
      const D3DXVECTOR3 up = ProbePoint(d, {0, 1, 0}) - ProbePoint(d, {0, 0, 0});
      EXPECT_NEAR(up.x, 0, 1e-4f);
      EXPECT_NEAR(up.y, 0, 1e-4f);
      EXPECT_NEAR(std::fabs(up.z), 0.05942f, 1e-4f);
    }
  // Images: the pod of a title without one gets the placeholder.
  EXPECT_EQ(draws[0].titleImage, "E:\\UDATA\\T0\\TitleImage.xbx");
  bool placeholder = false;
  // Title 1 was written without TitleImage.xbx, so its pod names the placeholder image.
  for (const ProbeDraw& d : draws) placeholder |= d.id == kPod && d.titleImage == "xboxlogo128.xbx";
  EXPECT_TRUE(placeholder);
}

TEST_F(SavedGameGridTest, AFourteenSaveTitleShowsThreeRowsChosenByItsPlace) {
  Write({TitleWithSaves("T0", "A", 14), TitleWithSaves("T1", "B", 14), TitleWithSaves("T2", "C", 14)});
  ScriptRun run(kGrid + "function initialize() { Grid.isActive = true; Grid.curDevUnit = 8; Grid.curTitle = 1; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("initialize");
  // Scrolled so title 1 stands at the top: title 0 above shows rows 1-3, of which rows 2 and 3
  // are still below the top; title 2 below starts at row 0 and the bottom cuts it after row 1.
  const float aboveHeight = 0.0092f + 0.2455f + 2 * 0.24499f + 0.09f;
  EXPECT_NEAR(Grid(run)->m_nScrollTo, aboveHeight, 1e-5f);
  // Jumping the scroll to its target lets Draw show the settled layout without running frames.
  Grid(run)->m_scroll = Grid(run)->m_nScrollTo;
  // Title 0 rows 2 and 3 are saves 8 to 13, title 1 rows 0 to 2 are saves 0 to 11, and title 2
  // rows 0 and 1 are saves 0 to 7.
  std::vector<std::string> expected = Range("T0", 8, 13);
  for (const std::string& s : Range("T1", 0, 11)) expected.push_back(s);
  for (const std::string& s : Range("T2", 0, 7)) expected.push_back(s);
  EXPECT_EQ(IconsDrawn(Draw(run)), expected);

  // At the top of the list the current title shows rows 0-2 and iconRowScroll moves them.
  ScriptRun first(kGrid + "function initialize() { Grid.isActive = true; Grid.curDevUnit = 8; }\n");
  first.Call("initialize");
  std::vector<std::string> top = IconsDrawn(Draw(first));
  // Only the first 12 icons are kept, the current title's three rows; the titles below add more.
  top.resize(12);
  EXPECT_EQ(top, Range("T0", 0, 11));
  // Shifting by one row shows rows 1 to 3, saves 4 to 13: ten icons.
  Grid(first)->m_iconRowScroll = 1;
  top = IconsDrawn(Draw(first));
  top.resize(10);
  EXPECT_EQ(top, Range("T0", 4, 13));
}

TEST_F(SavedGameGridTest, RowsAndRowSizesOutsideTheSavesDrawNoStrangerIcons) {
  // Scripts may set the first shown row and the row size to anything: rows that hold none of the
  // title's saves show no icons, and no count wraps around.
  Write({TitleWithSaves("T0", "A", 14)});
  ScriptRun run(kGrid + "function initialize() { Grid.isActive = true; Grid.curDevUnit = 8; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("initialize");
  CSavedGameGrid* grid = Grid(run);
  grid->m_iconRowScroll = -1;  // the first row shows row -1, the next two rows 0 and 1
  EXPECT_EQ(IconsDrawn(Draw(run)), Range("T0", 0, 7));
  // The largest int as the first row: adding the following rows would pass the int range.
  grid->m_iconRowScroll = 0x7FFFFFFF;
  EXPECT_TRUE(IconsDrawn(Draw(run)).empty());
  // 0x40000000 rows of four icons are 2^32 saves, beyond the int range.
  grid->m_iconRowScroll = 0x40000000;
  EXPECT_TRUE(IconsDrawn(Draw(run)).empty());
  grid->m_iconRowScroll = 0;
  grid->m_iconsPerRow = 0x7FFFFFFF;  // one row holds them all
  EXPECT_EQ(IconsDrawn(Draw(run)), Range("T0", 0, 13));
}

// Each title holds 2^43 bytes, which is 2^29 blocks of 2^14 bytes; four titles make 2^31 blocks,
// one more than the largest int.
TEST_F(SavedGameGridTest, GameBlocksStopAtTheLargestIntegerInsteadOfWrappingAround) {
  // Four titles of 8 TiB each (sparse files: sizes are outside input) hold more than 2^31 blocks.
  std::vector<savedata::Title> titles;
  for (const char* id : {"T0", "T1", "T2", "T3"}) titles.push_back(TitleWithSaves(id, id, 0, false));
  Write(titles);
  for (const char* id : {"T0", "T1", "T2", "T3"}) {
    platform::File huge;
    ASSERT_TRUE(huge.Open(tree.Path(std::string("E/UDATA/") + id + "/huge.dat"), platform::OpenMode::CreateAlways));
    // Truncate grows the file without writing its bytes.
    ASSERT_TRUE(huge.Truncate(uint64_t{1} << 43));
  }
  ScriptRun run(kGrid + "function activate() { Grid.isActive = true; Grid.curDevUnit = 8; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("activate");
  run.Frame(1.0);
  EXPECT_EQ(Grid(run)->m_gameBlocks, 2147483647);
}

TEST_F(SavedGameGridTest, RingsAndIconsNeedTheirSwitches) {
  std::vector<savedata::Title> titles = {TitleWithSaves("T0", "A", 3)};
  titles[0].saves[2].files.erase(titles[0].saves[2].files.begin());  // S02 without an icon of its own
  Write(titles);
  // Two selectRight calls from the pod select save 1 (S01).
  ScriptRun run(kGrid + "function initialize() { Grid.isActive = true; Grid.curDevUnit = 8; Grid.selectRight(); "
                        "Grid.selectRight(); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("initialize");
  std::vector<ProbeDraw> draws = Draw(run);
  std::vector<std::string> images;
  int rings = 0, podRings = 0;
  for (size_t i = 0; i < draws.size(); ++i) {
    if (draws[i].id == kIconPanel) images.push_back(draws[i].titleImage);
    if (draws[i].id == kIconRing) {
      ++rings;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(draws[i - 1].titleImage, "E:\\UDATA\\T0\\S01\\SaveImage.xbx") << "the ring follows the selected save";
    }
    podRings += draws[i].id == kPodRing;
  }
  // S02 has no icon of its own, so it falls back to the SaveImage.xbx in the title folder.
  EXPECT_EQ(images, (std::vector<std::string>{"E:\\UDATA\\T0\\S00\\SaveImage.xbx", "E:\\UDATA\\T0\\S01\\SaveImage.xbx",
                                              "E:\\UDATA\\T0\\SaveImage.xbx"}));
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(podRings, 0) << "a save is selected, not the pod";

  // Whether a save has its own icon was found when the catalogue was built, not per frame.
  ASSERT_TRUE(platform::RemoveFile(tree.Path("E/UDATA/T0/S00/SaveImage.xbx")));
  images.clear();
  for (const ProbeDraw& d : Draw(run))
    if (d.id == kIconPanel) images.push_back(d.titleImage);
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images[0], "E:\\UDATA\\T0\\S00\\SaveImage.xbx");

  Grid(run)->m_detachIcon = true;
  rings = 0;
  for (const ProbeDraw& d : Draw(run)) rings += d.id == kIconRing;
  EXPECT_EQ(rings, 0) << "a detached icon has no ring";

  CSavedGameGrid* grid = Grid(run);
  // Selecting the pod (-1) would draw the pod ring, so removing podHilite shows that the ring
  // depends on it.
  grid->m_curGridItem = -1;
  CObject* hilite = grid->m_podHilite;
  grid->m_podHilite = nullptr;
  CObject* small = grid->m_smallIcon;
  grid->m_smallIcon = nullptr;
  for (const ProbeDraw& d : Draw(run)) {
    EXPECT_NE(d.id, kPodRing) << "without podHilite no pod ring";
    EXPECT_NE(d.id, kIconPanel) << "without smallIcon no save icon";
  }
  // The parts are put back before the last draw and before TearDown.
  grid->m_podHilite = hilite;
  grid->m_smallIcon = small;

  // Nothing at all without a row node, while inactive or without a device unit.
  grid->m_isActive = false;
  EXPECT_TRUE(Draw(run).empty());
}

}  // namespace
