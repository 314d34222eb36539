// The desktop service nodes: the fixed answers of the seven console services a desktop does not
// have, and the one registration of all fourteen desktop service classes in its order, each
// creatable by name with its defaults.
#include "host/desktop_nodes.h"

#include "script/node.h"
#include "support/content_tree.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kServices =
    "DEF M MemoryMonitor {}\nDEF L CorvaneLauncher {}\nDEF H HardDrive {}\nDEF C CopyDestination {}\n"
    "DEF R Recovery {}\nDEF X XboxLive {}\nDEF A LiveAccounts {}\n";

// Each call is evaluated against kServices and its answer compared as text, so a number answer and
// a text answer look alike here: "8", "0" and "1" could be either, and only the two sums at the
// end tell them apart ("0" + 1 joins to "01", while 50000 + 1 adds to 50001). HaveDevice answers 1
// only for unit 8; unit 3 gives 0.
TEST(DesktopServiceNodes, AnswerWithFixedValues) {
  struct Case {
    const char* call;
    const char* answer;
  } cases[] = {
      {"M.selectDevUnit(3)", "8"},          {"M.FormatDeviceName(0)", "Xbox Hard Disk"},
      {"M.FormatDeviceName(8)", "Xbox Hard Disk"}, {"M.FormatTotalBlocks()", "50000+"},
      {"M.FormatFreeBlocks(8)", "50000+"},  {"M.FormatFreeSlots(1)", "50000+"},
      {"M.GetTotalFreeBlocks(8)", "50000"}, {"M.GetTotalFreeSlots(8)", "50000"},
      {"M.HaveDevice(8)", "1"},             {"M.HaveDevice(3)", "0"},
      {"M.HaveDeviceTop(8)", "0"},          {"M.HaveDeviceBottom(8)", "0"},
      {"M.GetFreeTotalRatio(8)", "1"},      {"H.GetFreeSpace(\"E:\\\\\")", "0"},
      {"H.GetTotalSpace(\"E:\\\\\")", "0"}, {"H.ConvertMBToGB(2048)", "0"},
      {"H.FileExists(\"Q:\\\\Xips\\\\default.xap\")", "0"},
      {"H.GetThisFileSize(\"Q:\\\\Xips\\\\default.xap\")", "0"},
      {"H.DeleteThisFile(\"E:\\\\x\")", "0"}, {"H.DeleteThisDirectory(\"E:\\\\x\")", "0"},
      {"H.CreateThisDirectory(\"E:\\\\x\")", "0"}, {"H.RemoveThisDirectory(\"E:\\\\x\")", "0"},
      {"H.CopyGame(\"E:\\\\x\")", "0"},     {"H.GetBytesToCopy()", "0"},
      {"H.GetBytesCopied()", "0"},          {"X.GetGamertag()", ""},
      {"X.GetXUID()", ""},                  {"X.GetDomain()", ""},
      {"X.GetRealm()", ""},                 {"X.IsVerified()", "0"},
      {"A.GetNumberOfAccounts()", "0"},     {"A.GetNumAccountsOnHD()", "0"},
      {"A.GetAccountName(0)", ""},          {"A.GetMessageOfTheDayText()", ""},
      {"A.IsPasswordVerified()", "0"},      {"A.IsBackFromEntryPoint()", "0"},
      {"A.IsVoiceAllowed()", "0"},          {"A.GetGameInvites()", ""},
      {"A.GetFriendInvites()", ""},         {"A.GetNumberOfFriendsOnline()", "0"},
      // A text, not a number; the blocks a number, not a text.
      {"A.GetNumberOfFriendsOnline() + 1", "01"}, {"M.GetTotalFreeBlocks(8) + 1", "50001"},
  };
  // Streaming the call into the failure message names the case that broke, since one test covers
  // all of them.
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.call, kServices), c.answer) << c.call;
}

// Every call here must be accepted and do nothing visible. After curDevUnit is set to 2, both
// selectLeft and selectDevUnit(1) leave it reading 8. Logs() holds the text after the "> " marker,
// which is why "> done" appears as "done".
TEST(DesktopServiceNodes, ActionsChangeNothing) {
  ScriptRun run(kServices +
                "function go() {\n"
                "  M.curDevUnit = 2; M.selectLeft(); log(\"> \" + M.curDevUnit);\n"
                "  M.curDevUnit = 2; M.selectDevUnit(1); log(\"> \" + M.curDevUnit);\n"
                "  M.SetMUName(1, \"x\"); M.FormatMemoryUnit(1); L.Launch(\"E:\\\\Games\\\\x\\\\default.xbe\");\n"
                "  H.MoveThisFile(\"a\", \"b\"); H.CopyThisDirectory(\"a\", \"b\"); H.RenameThisFile(\"a\", \"b\");\n"
                "  C.selectUp(); C.selectDown(); R.StartRecovery(); R.FinishRecovery();\n"
                "  A.Refresh(); A.ShowIcon(1); A.ClearMOTDCache(); A.ClearLastLogonUser(); A.Logon(0, \"pw\");\n"
                "  A.Logoff(); A.PersistUser(1); A.LaunchEntryPoint(1, 2, \"x\");\n"
                "  log(\"> done\");\n"
                "}\n");
  // ok() fails if the scene does not load, for example when one of the seven class names is
  // unknown; Output() then shows why.
  ASSERT_TRUE(run.ok()) << run.Output();
  ASSERT_TRUE(run.Call("go"));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"8", "8", "done"}));
  // An empty error list shows that each listed action method exists on its node and ran without a
  // script error.
  EXPECT_TRUE(run.Errors().empty()) << run.Output();
}

TEST(DesktopServiceNodes, HardDriveDeletesNothing) {
  support::ScopedContentTree tree;
  tree.Write("Q/Xips/kept.txt", "still here");
  ScriptRun run(
      "DEF H HardDrive {}\n"
      "function go() { log(\"> \" + H.DeleteThisFile(\"Q:\\\\Xips\\\\kept.txt\") + H.RemoveThisDirectory(\"Q:\\\\Xips\")); }\n");
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run.Call("go"));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"00"}));
  EXPECT_EQ(support::ReadTextFile(tree.Path("Q/Xips/kept.txt")), "still here");
}

TEST(DesktopServiceNodes, AllFourteenClassesAreRegisteredInOrderWithTheirDefaults) {
  const std::vector<std::string> order = {"AudioClip",  "PeriodicAudioGroup", "AudioVisualizer", "MusicCollection",
                                          "MemoryMonitor", "CorvaneLauncher", "DiscDrive",     "SavedGameGrid",
                                          "HardDrive",  "CopyDestination",    "Recovery",        "XboxLive",
                                          "LiveAccounts", "DVDPlayer"};
  // The class list holds the newest registration first.
  std::vector<std::string> listed;
  // The registry is a singly linked list from c_pFirstClass through m_pNextClass with the newest
  // class first. Inserting each match at the front reverses that into registration order, and
  // classes outside the fourteen are skipped. A class registered twice would appear twice and fail
  // the comparison.
  for (CNodeClass* p = CNodeClass::c_pFirstClass; p; p = p->m_pNextClass)
    for (const std::string& name : order)
      if (name == p->m_szClassName) listed.insert(listed.begin(), name);
  EXPECT_EQ(listed, order);
  // Six of the classes with the base class each must name; the rest are not checked here.
  const struct {
    const char* cls;
    const char* base;
  } bases[] = {{"AudioClip", "TimeDepNode"}, {"PeriodicAudioGroup", "Group"}, {"DiscDrive", "Node"},
               {"SavedGameGrid", "Node"},     {"DVDPlayer", "Node"},        {"XboxLive", "Node"}};
  for (const auto& b : bases) {
    // FindByName takes the name and its length, not a terminated string.
    CNodeClass* pClass = CNodeClass::FindByName(b.cls, static_cast<int>(std::strlen(b.cls)));
    ASSERT_NE(pClass, nullptr) << b.cls;
    ASSERT_NE(pClass->m_pBaseClass, nullptr) << b.cls;
    EXPECT_STREQ(pClass->m_pBaseClass->m_szClassName, b.base) << b.cls;
  }

  std::string scene;
  // One DEF per class, e.g. "DEF NAudioClip AudioClip {}". Every class must be creatable by name,
  // with no fields given, for the expressions below to evaluate.
  for (const std::string& name : order) scene += "DEF N" + name + " " + name + " {}\n";
  struct Case {
    const char* expr;
    const char* value;
  } defaults[] = {
      {"NAudioClip.volume", "1"},           {"NMemoryMonitor.curDevUnit", "8"},
      {"NMemoryMonitor.invalidDevUnit", "0"}, {"NMemoryMonitor.enumerationOn", "0"},
      {"NDiscDrive.discType", "none"},      {"NDiscDrive.locked", "0"},
      {"NSavedGameGrid.curTitle", "-1"},    {"NSavedGameGrid.curGridItem", "-1"},
      {"NSavedGameGrid.curDevUnit", "-1"},  {"NSavedGameGrid.iconsPerRow", "4"},
      {"NSavedGameGrid.isActive", "0"},     {"NHardDrive.FilesCopied", "0"},
      {"NCopyDestination.select", "0"},     {"NCopyDestination.spacing", "0"},
      {"NRecovery.recoveryProgress", "0"},  {"NLiveAccounts.nCurrentIndex", "0"},
      {"NLiveAccounts.bLogon", "0"},        {"NDVDPlayer.scanSpeed", "1"},
      {"NDVDPlayer.playbackMode", "0"},     {"NDVDPlayer.number", "0"},
  };
  // Each default is read back as text, so -1, "none" and 0 are compared as written.
  for (const Case& c : defaults) EXPECT_EQ(EvalText(c.expr, scene), c.value) << c.expr;
}

}  // namespace
