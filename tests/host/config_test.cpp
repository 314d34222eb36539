// The Config node: its fixed answers, the answers it takes from the host (file and title
// existence, title IDs, the network address, daylight saving) and its no-op lines.
#include "host/config.h"

#include "content/virtual_games.h"
#include "content/settingsfile.h"
#include "host/console_services.h"
#include "host/dashinit.h"
#include "platform/diag_sink.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/script_run.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A script that declares one Config node named C; every Ask and ScriptRun in this file starts from
// it so that "C." names that node.
const std::string kConfig = "DEF C Config {}\n";

// Evaluates "C." followed by the expression against kConfig and returns the result as text. For
// example, Ask("GetLanguage()") evaluates "C.GetLanguage()" and gives "1".
std::string Ask(const std::string& expression) { return EvalText("C." + expression, kConfig); }

// Each query gives the same text whatever the host is, so each row only pairs a call with its
// expected answer. An empty answer, as for GetLaunchReason, is compared like any other.
TEST(ConfigNode, FixedAnswersKeepTheScriptsRunning) {
  struct Case {
    const char* call;
    const char* answer;
  } cases[] = {
      {"GetLanguage()", "1"},          {"GetGamePCFlags()", "0"},        {"GetMoviePCFlags()", "0"},
      {"GetLaunchReason()", ""},       {"GetLaunchContext()", "0"},      {"GetLaunchParameter1()", "0"},
      {"GetLaunchParameter2()", "0"},  {"GetInternalTemp()", "0"},       {"GetFanSpeed()", "0"},
      {"GetCPUTemp()", "0"},           {"Get480Support()", "1"},         {"Get720Support()", "1"},
      {"Get1080Support()", "1"},       {"GetPAL60Support()", "0"},       {"GetAVPackType()", "HDTV"},
      {"GetAVRegion()", "NTSC_M"},     {"GetGameRegion()", "NA"},        {"GetAutoOff()", "0"},
      {"GetVideoMode()", "0"},         {"GetAudioMode()", "1"},          {"GetDolbyDigitalSupport()", "0"},
      {"GetDTSSupport()", "0"},        {"CheckParentPassword(\"1234\")", "1"},
      {"GetTimeZone()", "11"},         {"GetDSTAllowed()", "1"},         {"ForceSetLanguage()", "0"},
      {"ForceSetTimeZone()", "0"},     {"ForceSetClock()", "0"},         {"GetRecoveryKey()", "N/A"},
      {"GetROMVersion()", "1.00.5838.01"},                               {"GetZaradVersion()", "1.00.5960.01"},
      {"GetEncoder()", "N/A (Desktop)"},                                 {"GetXBOXVersion()", "Desktop"},
      {"GetMODCHIPVersion()", "N/A (Desktop)"},                          {"GetLiveToday()", "0"},
      {"GetAcceptedLegalInfo()", "1"}, {"GetFontVersion()", "0"},        {"GetEthernetLinkStatus()", "1"},
      // Drive letters as character codes: H to O, T and U in either case.
      {"CanDriveBeCleanup(104)", "1"}, {"CanDriveBeCleanup(72)", "1"},   {"CanDriveBeCleanup(79)", "1"},
      {"CanDriveBeCleanup(117)", "1"}, {"CanDriveBeCleanup(69)", "0"},   {"CanDriveBeCleanup(80)", "0"},
  };
  // All rows share one assertion, so the call is streamed into the failure message to show which
  // row failed.
  for (const Case& c : cases) EXPECT_EQ(Ask(c.call), c.answer) << c.call;
  // Counts the method table's entries up to the first one with a null name.
  int n = 0;
  while (CConfig::c_rgfnd[n].szName) ++n;
  // The count is exact, so adding or removing a method in c_rgfnd means changing 75 here.
  EXPECT_EQ(n, 75) << "every query of the console's configuration has its method";
}

// SetLanguage(3) and Set720Support(0) run before the log, yet the log reads "1 1", the fixed
// answers. None of the setters below changes what the getters return.
TEST(ConfigNode, SettersAndPowerRequestsChangeNothingAndSaySo) {
  const std::string script =
      "C.SetLanguage(3); C.SetGamePCFlags(2); C.SetMoviePCFlags(2); C.SetLED(1); C.SetFanSpeed(50);"
      "C.Set480Support(0); C.Set720Support(0); C.Set1080Support(0); C.SetPAL60Support(1); C.SetAutoOff(1);"
      "C.SetVideoMode(2); C.SetAudioMode(0); C.SetDolbyDigitalSupport(1); C.SetDTSSupport(1);"
      "C.SetParentPassword(\"1\"); C.SetTimeZone(3); C.SetDST(0); C.SetAcceptedLegalInfo(0);"
      "C.GoToXOnlineDash(); C.NetworkStartup(); C.NetworkReboot(); C.NetworkShutdown();"
      "C.BackToLauncher(); C.PowerCycle(); C.XBOXReset(); C.Reset(); C.PowerOff(); C.BackToLauncher2();"
      "C.ToggleNoisyCamera(); C.SetLiveToday(7); log(\"> \" + C.GetLanguage() + \" \" + C.Get720Support());";
  // The calls are wrapped in f so that they run only on Call, after ok() has shown that the script
  // compiled.
  ScriptRun run(kConfig + "function f() { " + script + " }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("f");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"1 1"});
  // The comparison is exact. Only the six power and launch requests and ToggleNoisyCamera write
  // debug lines, in call order; the setters and network calls write nothing there.
  EXPECT_EQ(run.DebugOutput(),
            "[Config] BackToLauncher() - no-op on desktop\n"
            "[Config] PowerCycle() - no-op on desktop\n"
            "[Config] XBOXReset() - no-op on desktop\n"
            "[Config] Reset() - no-op on desktop\n"
            "[Config] PowerOff() - no-op on desktop\n"
            "[Config] BackToLauncher2() - no-op on desktop\n"
            "[Config] ToggleNoisyCamera() toggled\n");
  // SetLiveToday's line is looked for in Output, not DebugOutput, and with find, so other output
  // may surround it.
  EXPECT_NE(run.Output().find("[Config] SetLiveToday(7) called (stubbed)\n"), std::string::npos);
}

TEST(ConfigNode, TheAddressIsTheHostsOrTheLoopback) {
  // A lookup that reports failure makes GetXboxIP answer the loopback text.
  SetHostAddressLookupForTest([](DWORD*) { return false; });
  EXPECT_EQ(Ask("GetXboxIP()"), "127.0.0.1");
  // The bytes are read from the lowest up: 0x0A, 0x01, 0x02, 0x03 give 10, 1, 2, 3.
  SetHostAddressLookupForTest([](DWORD* address) {
    *address = 0x0302010A;  // 10.1.2.3, first octet lowest
    return true;
  });
  EXPECT_EQ(Ask("GetXboxIP()"), "10.1.2.3");
  // A null lookup puts the real host lookup back, so later tests do not see this stub.
  SetHostAddressLookupForTest(nullptr);
  // The real lookup answers some IPv4 address.
  const std::string real = Ask("GetXboxIP()");
  // The real address depends on the machine, so only its dotted-quad shape (three dots) is
  // checked.
  EXPECT_EQ(std::count(real.begin(), real.end(), '.'), 3) << real;
}

TEST(ConfigNode, DaylightSavingIsTheHostsLocalTimeNow) {
  {
    // The zone is set only for this scope. UTC has no daylight saving, so GetDST answers "0".
    support::ScopedTimeZone utc(support::kTzUtc);
    EXPECT_EQ(Ask("GetDST()"), "0");
  }
  {
    // Daylight saving from the first day of January to the last of December at 23:00: in force
    // whenever this runs, except in the last hour of the year.
    support::ScopedTimeZone always("STD0DST,J1/0,J365/23");
    // Reads the local date under the scoped rule. tm_mon counts from 0, so 11 is December.
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    // The whole of 31 December is skipped, not just its last hour, because that is simpler than
    // testing the hour. J365 never counts 29 February, so it is always 31 December.
    if (!(local.tm_mon == 11 && local.tm_mday == 31)) {
      EXPECT_EQ(Ask("GetDST()"), "1");
    }
  }
}

// Content paths begin with the drive letter as a folder, so "E/Games/..." is seen as E:\Games\...
// by the calls under test.
class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tree.Write("E/Games/Demo/default.qorshortcut", "Launch=demo\n");
    m_tree.Write("E/Games/Real/default.xbe", "not parsed");
    m_tree.Write("C/boot.txt", "x");
    // The game library has two sections. "Space Game" has a title ID and a Launch line on drive E
    // under Games. "No Id" has an empty TitleID on drive F under Apps. The tests below address
    // each one as Drive:\Category\Name.
    m_tree.Write("C/QOR Configs/games.ini",
                 "[Space Game]\nTitleID=4d530004\nLaunch=steam://rungameid/42\nDrive=E\nCategory=Games\n\n"
                 "[No Id]\nTitleID=\nDrive=F\nCategory=Apps\n");
    // The library is reloaded after games.ini is written, so the library holds these two sections.
    VGames_Reload();
  }
  void TearDown() override { VGames_Reload(); }
  support::ScopedContentTree m_tree;
};

// Each case is one path, its expected answer (1 or 0) and the reason, which is printed when it
// fails.
TEST_F(ConfigFiles, ATitleExistsOnDiskByItsShortcutOrInTheGameLibrary) {
  struct Case {
    const char* path;
    int exists;
    const char* why;
  } cases[] = {
      {"\\Device\\Harddisk0\\Partition1\\Games\\Demo\\default.xbe", 1, "only a shortcut beside it"},
      {"\\device\\harddisk0\\partition1\\games\\demo\\DEFAULT.XBE", 1, "prefix and name in any case"},
      {"E:\\Games\\Demo\\Default.xbe", 1, "a drive path"},
      {"E:\\Games\\Demo", 1, "the folder itself"},
      {"E:\\Games\\Real\\default.xbe", 1, "a file on disk"},
      {"\\Device\\Harddisk0\\Partition2\\boot.txt", 1, "partition 2 is C:"},
      {"E:\\Games\\Space Game\\default.xbe", 1, "a virtual game's folder exists nowhere on disk"},
      {"\\Device\\Harddisk0\\Partition1\\Games\\SPACE GAME\\default.xbe", 1, "a virtual game in any case"},
      {"E:\\Games\\Missing\\default.xbe", 0, "nothing there"},
      {"E:\\Games\\Demo\\other.xbe", 0, "only default.xbe stands for the shortcut"},
      {"\\Device\\Harddisk0\\Partition3\\x", 0, "no such partition"},
      {"E:\\..\\..\\CMakeCache.txt", 0, "nothing above the drive"},
      {"/etc/passwd", 0, "a path without a drive is the dashboard's, never a host path"},
      {"", 0, "empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConfigFileExists(c.path), c.exists) << c.why << ": " << c.path;
  }
  // The backslashes are doubled once more for the script's string literal, so NtFileExists
  // receives the same drive path as the direct cases.
  std::string escaped = "E:\\\\Games\\\\Demo\\\\default.xbe";
  EXPECT_EQ(Ask("NtFileExists(\"" + escaped + "\")"), "1");
  // FileExists answers 0 for a folder that is neither on disk nor in the library.
  EXPECT_EQ(Ask("FileExists(\"E:\\\\Games\\\\Missing\")"), "0");
}

TEST_F(ConfigFiles, TitleIdsComeFromTheGameLibraryOnly) {
  // The ID in games.ini is "4d530004"; the answer comes back in capitals.
  EXPECT_EQ(ConfigTitleIdOf("E:\\Games\\Space Game"), "4D530004");
  // "00000000" is the answer for anything without a library ID: a real executable, an empty
  // TitleID, or a path that does not exist.
  EXPECT_EQ(ConfigTitleIdOf("E:\\Games\\Real"), "00000000") << "an executable on disk is not parsed";
  EXPECT_EQ(ConfigTitleIdOf("F:\\Apps\\No Id"), "00000000") << "a game without a title ID";
  EXPECT_EQ(ConfigTitleIdOf("E:\\Games\\Missing"), "00000000");
  EXPECT_EQ(Ask("GetXBETitleID(\"E:\\\\Games\\\\Space Game\")"), "4D530004");

  // ReadFile on a virtual game's default.xbe succeeds with no file on disk. The title and internal
  // names come from the library section, the magic is "XBEH", and the file name stays as it was
  // passed.
  CXBExecutable xbe;
  xbe.ReadFile("E:\\Games\\Space Game\\default.xbe");
  EXPECT_STREQ(xbe.m_szTitleName, "Space Game");
  EXPECT_STREQ(xbe.m_szInternalName, "Space Game");
  EXPECT_EQ(std::string(xbe.m_XBEInfo.magic, 4), "XBEH");
  EXPECT_STREQ(xbe.m_szFileName, "E:\\Games\\Space Game\\default.xbe");
}

TEST_F(ConfigFiles, ApplySkinReloadsTheSkinConfigIniNames) {
  m_tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\nName=stock\n");
  m_tree.Write("Q/Skins/Ember/Ember.xbx", "[default]\nName=ember\n");
  m_tree.Write("Q/System/Config.ini", "[Dashboard Settings]\nCurrent Skin=Stock\n");
  // A first InitSkin loads Stock. Config.ini is then rewritten, so ApplySkin must read it again to
  // end up on Ember.
  InitSkin();
  ASSERT_NE(g_sSkinDir, nullptr);
  EXPECT_STREQ(g_sSkinDir, "Q:\\Skins\\Stock\\");
  m_tree.Write("Q/System/Config.ini", "[Dashboard Settings]\nCurrent Skin=Ember\n");
  ScriptRun run(kConfig + "function f() { C.ApplySkin(); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("f");
  ASSERT_NE(g_sSkinDir, nullptr);
  EXPECT_STREQ(g_sSkinDir, "Q:\\Skins\\Ember\\");
  EXPECT_NE(run.DebugOutput().find("[ReloadSkin] Skin reloaded successfully\n"), std::string::npos)
      << run.DebugOutput();
  // Frees the skin globals that InitSkin and ApplySkin set, so later tests start with no skin.
  qortest::FreeSkin();
}

}  // namespace
