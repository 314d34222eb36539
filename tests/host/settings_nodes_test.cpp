// The Settings node reading and writing a section of a settings file on the virtual drive,
// through its methods and through member syntax; the ScreenSaver node's delays, its end and
// what input does to it.
#include "host/settings_nodes.h"

#include "content/file_util.h"
#include "content/xboxfs.h"
#include "script/group.h"
#include "support/content_tree.h"
#include "support/script_run.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

class SettingsNode : public ::testing::Test {
 protected:
  void Make(const std::string& body) {
    m_run.reset(new ScriptRun(body));
    ASSERT_TRUE(m_run->ok()) << m_run->Output();
  }
  // Runs a function of the class and returns what it logged.
  Events Run(const char* function) {
    m_run->Clear();
    EXPECT_TRUE(m_run->Call(function)) << function;
    EXPECT_TRUE(m_run->Errors().empty()) << m_run->Output();
    return m_run->Logs();
  }

  support::ScopedContentTree m_tree;
  std::unique_ptr<ScriptRun> m_run;
};

// Menu shows that a name missing from an existing section reads as empty even when the "default"
// section holds it: "shade" is only under [default], yet Menu gives "" for it. Other names the
// file in other letter case and still reads it, so file names match regardless of case.
TEST_F(SettingsNode, ReadsASectionThroughGetValueAndMemberNames) {
  m_tree.Write("E/prefs.ini", "[default]\nvolume=1\nshade=dark\n[menu]\nvolume=5\nlast=Music\n");
  Make("DEF Menu Settings { file \"E:/prefs.ini\" section \"menu\" }\n"
       "DEF Other Settings { file \"E:/PREFS.INI\" section \"missing\" }\n"
       "DEF Absent Settings { file \"E:/none.ini\" section \"menu\" }\n"
       "function Read() {\n"
       "  log(\"> \" + Menu.GetValue(\"volume\") + \"|\" + Menu.last + \"|\" + Menu.GetValue(\"shade\") + \"|\" + Menu.nothing);\n"
       "  log(\"> \" + Other.volume + \"|\" + Other.shade);\n"
       "  log(\"> [\" + Absent.volume + \"][\" + Absent.GetValue(\"last\") + \"]\");\n"
       "  log(\"> \" + Menu.file + \"|\" + Menu.section);\n"
       "}\n");
  // The expected lines lack the "> " each script log starts with, so Logs yields them without it.
  EXPECT_EQ(Run("Read"), (Events{
                             "5|Music||",  // a name missing in the section reads as empty
                             "1|dark",     // a missing section falls back to "default"
                             "[][]",       // a file that cannot be opened reads as empty
                             "E:/prefs.ini|menu",  // the node's own properties come first
                         }));
}

TEST_F(SettingsNode, WritesTheWholeFileThroughATemporaryFile) {
  m_tree.Write("E/prefs.ini", "[menu]\nvolume=5\n");
  Make("DEF Menu Settings { file \"E:/prefs.ini\" section \"menu\" }\n"
       "DEF Fresh Settings { file \"E:/new/fresh.ini\" section \"s\" }\n"
       "function Write() { Menu.volume = 7; Menu.SetValue(\"name\", \"Ann\"); Fresh.count = 3; }\n"
       "function Again() { Menu.volume = 8; }\n"
       "function Read() { log(\"> \" + Menu.volume + \" \" + Menu.name + \" \" + Fresh.count); }\n");
  const std::string path = m_tree.Path("E/prefs.ini");
  Run("Write");
  // "name" was set after "volume" but is written first, so the section's keys come out in sorted
  // order.
  EXPECT_EQ(support::ReadTextFile(path), "[menu]\nname=Ann\nvolume=7\n");
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("E/new/fresh.ini")), "[s]\ncount=3\n") << "a new file and its folder";
  EXPECT_EQ(Run("Read"), Events{"7 Ann 3"});
  std::vector<std::string> names;
  // Only the two names may remain in E; any temporary file from the replace would show up here as
  // a third entry.
  for (const auto& entry : std::filesystem::directory_iterator(m_tree.Path("E")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new", "prefs.ini"})) << "no temporary file is left";

  // When the temporary file cannot be made, the old file stays whole and the failure is told.
  support::BlockAtomicReplace(path);
  // Again sets volume to 8, but the blocked replace keeps the file at 7.
  Run("Again");
  EXPECT_EQ(support::ReadTextFile(path), "[menu]\nname=Ann\nvolume=7\n");
  EXPECT_NE(m_run->Output().find("[Settings] Cannot write 'E:/prefs.ini'"), std::string::npos) << m_run->Output();
}

TEST_F(SettingsNode, NodesNamingOneFileKeepEachOthersValues) {
  Make("DEF A Settings { file \"E:/shared.ini\" section \"a\" }\n"
       "DEF B Settings { file \"e:/Shared.ini\" section \"b\" }\n"
       "function Write() { log(\"> \" + A.x); log(\"> \" + B.y); A.x = 1; B.y = 2; A.z = 3; }\n"
       "function Read() { log(\"> \" + A.x + B.y + A.z); }\n");
  // Write logs A.x and B.y before any assignment, so both lines are empty; Read later expects
  // "123".
  Run("Write");
  const std::string text = support::ReadTextFile(m_tree.Path("E/shared.ini"));
  EXPECT_NE(text.find("x=1"), std::string::npos) << text;
  EXPECT_NE(text.find("y=2"), std::string::npos) << text;
  EXPECT_NE(text.find("z=3"), std::string::npos) << text;
  EXPECT_EQ(Run("Read"), Events{"123"});
}

TEST_F(SettingsNode, OneRelativeNameOpenedFromTwoFoldersIsTwoFiles) {
  // A relative name resolves against the file current when it is opened: the same text from
  // two folders names two files, which share nothing.
  m_tree.Write("E/one/prefs.ini", "[s]\nk=one\n");
  Make("DEF A Settings { file \"prefs.ini\" section \"s\" }\n"
       "DEF B Settings { file \"prefs.ini\" section \"s\" }\n"
       "function ReadA() { log(\"> \" + A.k); }\n"
       "function WriteB() { B.k = \"two\"; }\n"
       "function ReadB() { log(\"> \" + B.k); }\n");
  // Setting the current scene path moves the folder that relative names resolve against; A is
  // first read here, so it resolves to E:/one/prefs.ini.
  std::strcpy(g_szCurDir, "E:/one/scene.xap");
  EXPECT_EQ(Run("ReadA"), Events{"one"});
  std::strcpy(g_szCurDir, "E:/two/scene.xap");
  // B is first used after the folder changes, so it names E:/two/prefs.ini, which does not exist
  // yet.
  EXPECT_EQ(Run("ReadB"), Events{""}) << "E:/two/prefs.ini does not exist yet";
  Run("WriteB");
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("E/two/prefs.ini")), "[s]\nk=two\n");
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("E/one/prefs.ini")), "[s]\nk=one\n");
  // A still reads "one" after B wrote "two", so the two nodes hold separate files.
  EXPECT_EQ(Run("ReadA"), Events{"one"});
}

TEST_F(SettingsNode, ChangingTheFileNameReadsTheNewFile) {
  m_tree.Write("E/one.ini", "[s]\nk=first\n");
  m_tree.Write("E/two.ini", "[s]\nk=second\n");
  Make("DEF S Settings { file \"E:/one.ini\" section \"s\" }\n"
       "function Read() { log(\"> \" + S.k); }\n"
       "function Switch() { S.file = \"E:/two.ini\"; }\n");
  EXPECT_EQ(Run("Read"), Events{"first"});
  // Assigning the file property makes the next read open the new file instead of keeping the first
  // file's values.
  Run("Switch");
  EXPECT_EQ(Run("Read"), Events{"second"});
}

// ---- ScreenSaver ----

const char kSaverHandlers[] =
    "  function OnStart() { log(\"> OnStart\"); }\n"
    "  function OnEnd() { log(\"> OnEnd\"); }\n"
    "  function OnDelay2() { log(\"> OnDelay2\"); }\n"
    "  function OnDelay3() { log(\"> OnDelay3\"); }\n";

class ScreenSaver : public ::testing::Test {
 protected:
  void Make(const std::string& properties, const std::string& extra = "") {
    // Each handler logs its own name, so Logs gives the order in which the saver's events fired.
    m_run.reset(new ScriptRun("DEF Saver ScreenSaver {\n" + properties + "\n" + kSaverHandlers + "}\n" + extra));
    ASSERT_TRUE(m_run->ok()) << m_run->Output();
    // Make always places Saver first in the script, so it is child 0 of the root group; any extra
    // nodes follow it.
    saver = dynamic_cast<CScreenSaver*>(static_cast<CGroup*>(m_run->root())->m_children.GetNode(0));
    ASSERT_NE(saver, nullptr);
  }
  // Clears the logs first so that only the events of this one frame are returned.
  Events FrameAt(double now) {
    m_run->Clear();
    m_run->Frame(now);
    return m_run->Logs();
  }
  // The events of frames every 0.25 s up to `until`, each prefixed with its time.
  Events Run(double from, double until) {
    Events all;
    // Quarter seconds are exact in binary, so t lands exactly on `until`; std::to_string(1.0) is
    // "1.000000", and its first four characters give the "1.00" prefix.
    for (double t = from; t <= until; t += 0.25)
      for (const std::string& e : FrameAt(t)) all.push_back(std::to_string(t).substr(0, 4) + " " + e);
    return all;
  }
  // 7 is the length of "enabled".
  void SetEnabled(bool enabled) { saver->SetProperty(saver->FindProp("enabled", 7), &enabled, 1); }

  std::unique_ptr<ScriptRun> m_run;
  CScreenSaver* saver = nullptr;
};

TEST_F(ScreenSaver, DelaysPassInTheirOwnOrderOnce) {
  // With delay2 1, delay 2 and delay3 3, the events fire in time order at 1, 2 and 3 s, not in the
  // order the properties are listed, and the frames up to 5 s do not repeat them.
  Make("delay 2 delay2 1 delay3 3");
  EXPECT_EQ(Run(0, 5), (Events{"1.00 OnDelay2", "2.00 OnStart", "3.00 OnDelay3"}));
  EXPECT_TRUE(saver->m_isActive);
  EXPECT_TRUE(saver->m_isActive2);
  EXPECT_TRUE(saver->m_isActive3);

  // The defaults: 300 s, no further delays.
  m_run.reset();
  Make("");
  // 299.75 is the last frame before the 300 s default, so nothing may fire by then.
  EXPECT_TRUE(Run(0, 299.75).empty());
  EXPECT_EQ(FrameAt(300), Events{"OnStart"});
}

TEST_F(ScreenSaver, DisablingEndsItAndEnablingRestartsTheWaiting) {
  Make("delay 1 delay2 4");
  EXPECT_EQ(FrameAt(1), Events{"OnStart"});
  // Disabling logs nothing at once; OnEnd waits for the next frame.
  SetEnabled(false);
  EXPECT_EQ(FrameAt(1.5), Events{"OnEnd"}) << "on the next frame";
  EXPECT_EQ(FrameAt(4), Events{"OnDelay2"}) << "the further delays pass while it is disabled";
  m_run->Clear();
  // SetEnabled takes g_now as the moment the waiting restarts: with delay 1 the start comes at 5 +
  // 1 = 6, and delay2 4 comes at 9.
  g_now = 5;
  SetEnabled(true);
  EXPECT_TRUE(m_run->Logs().empty());
  EXPECT_TRUE(FrameAt(5.75).empty());
  EXPECT_EQ(FrameAt(6), Events{"OnStart"}) << "one second after it was enabled";
  EXPECT_EQ(FrameAt(9), Events{"OnDelay2"}) << "enabling cleared the delay marks";
}

TEST_F(ScreenSaver, InputEndsTheLastCreatedScreenSaverAndRestartsIt) {
  EXPECT_FALSE(ResetScreenSaver()) << "no screen saver";
  // Later is declared after Saver, so it is the screen saver created last.
  Make("delay 2", "DEF Later ScreenSaver { delay 2 function OnStart() { log(\"> Later OnStart\"); }\n"
                  "function OnEnd() { log(\"> Later OnEnd\"); } }\n");
  EXPECT_EQ(FrameAt(2), (Events{"OnStart", "Later OnStart"}));
  m_run->Clear();
  // Input at 3 s restarts Later's 2 s wait, so it starts again at 5 and not at 4.9. Saver was
  // never ended, so it logs nothing more.
  g_now = 3;
  EXPECT_TRUE(ResetScreenSaver()) << "it was running";
  EXPECT_EQ(m_run->Logs(), Events{"Later OnEnd"}) << "only the one created last hears input";
  // Later has not started again yet, so a second reset finds nothing running.
  EXPECT_FALSE(ResetScreenSaver());
  EXPECT_TRUE(FrameAt(4.9).empty());
  EXPECT_EQ(FrameAt(5), Events{"Later OnStart"});
  m_run.reset();
  // Destroying the run clears the shared pointer to the last created screen saver.
  EXPECT_EQ(CScreenSaver::c_pTheScreenSaver, nullptr);
  EXPECT_FALSE(ResetScreenSaver());
}

TEST_F(ScreenSaver, ScriptsSetTheDelaysAndResetIt) {
  // Make("") leaves the 300 s default; Setup replaces it and both further delays before the first
  // frame.
  Make("", "function Setup() { Saver.StartAfter(3); Saver.SetDelay2(1); Saver.SetDelay3(2); }\n"
           "function Wake() { Saver.reset(); }\n");
  ASSERT_TRUE(m_run->Call("Setup"));
  EXPECT_EQ(Run(0, 3), (Events{"1.00 OnDelay2", "2.00 OnDelay3", "3.00 OnStart"}));
  m_run->Clear();
  g_now = 3.5;
  // Unlike disabling, reset() ends the saver at once: OnEnd is logged during the call itself.
  ASSERT_TRUE(m_run->Call("Wake"));
  EXPECT_EQ(m_run->Logs(), Events{"OnEnd"});
  EXPECT_FALSE(saver->m_isActive2);
  // Waiting restarts at 3.5 s: delay2 1 gives 4.5, delay3 2 gives 5.5 and the start delay 3 gives
  // 6.5, all on the quarter-second frames from 3.75.
  EXPECT_EQ(Run(3.75, 6.5), (Events{"4.50 OnDelay2", "5.50 OnDelay3", "6.50 OnStart"}));
}

}  // namespace
