// The built-in script functions and launching titles through their shortcut files.
#include "content/virtual_games.h"
#include "host/host_state.h"
#include "script/runner.h"
#include "script/title_launch.h"
#include "support/content_tree.h"
#include "support/script_run.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(BuiltIns, LogAlertDebugBreakAndEnableInput) {
  ScriptRun run(
      "function log(x) { }\n"  // a script function cannot hide a built-in
      "function initialize() {\n"
      "  log(\"> plain\"); log(12); alert(\"careful\"); DebugBreak(1, 2);\n"
      "  EnableInput(0);\n"
      "}\n"
      "function enable() { EnableInput(\"3\"); }\n");
  ASSERT_TRUE(run.ok());
  g_bInputEnable = true;
  run.Call("initialize");
  EXPECT_FALSE(g_bInputEnable);
  run.Call("enable");
  EXPECT_TRUE(g_bInputEnable);
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"plain"});
  const std::string& out = run.Output();
  EXPECT_NE(out.find("> plain\n12\n[Alert] careful\n[DebugBreak] Script called DebugBreak()\n"), std::string::npos);
  EXPECT_TRUE(run.Errors().empty());
}

TEST(BuiltIns, LogAndAlertWriteAScriptsEightBitTextAsUtf8) {
  // A script's text holds one character a byte, as the language tables give it ("Gr\xfc\xdfe").
  ScriptRun run(
      "function initialize() {\n"
      "  log(\"Gr\\xfc\\xdfe aus dem Men\\xfc\"); alert(\"\\xc4rger\");\n"
      "  var s = \"\"; for (var i = 0; i < 300; i = i + 1) s = s + \"\\xe9\"; log(s);\n"
      "}\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  run.Call("initialize");
  const std::string& out = run.Output();
  EXPECT_NE(out.find("Gr\xc3\xbc\xc3\x9f" "e aus dem Men\xc3\xbc\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Alert] \xc3\x84rger\n"), std::string::npos) << out;
  // A text longer than a trace line is cut at a character, never inside one, and marked as cut:
  // 253 of the 300 (506 bytes) and the dots fill the 510 a line holds with its line end.
  std::string cut;
  for (int i = 0; i < 253; ++i) cut += "\xc3\xa9";
  EXPECT_NE(out.find("\n" + cut + "...\n"), std::string::npos) << out.size();
}

TEST(BuiltIns, WrongArgumentsAreReportedAndTheCallIsHandled) {
  struct Case {
    const char* statement;
    const char* error;
  } cases[] = {
      {"EnableInput();", "Invalid parameter"},
      {"EnableInput(1, 2);", "Invalid parameter"},
      {"alert();", "Bad alert"},
      {"log(1, 2);", "Bad log!"},
      {"launch();", "Bad launch"},
      {"launch(1, 2, 3);", "Bad launch"},
      {"launch(\"nofolder\");", "Bad launch: no folder in the title path nofolder"},
      {"eval();", "Bad eval"},
      {"log(null);", "illegal null parameter"},
      {"EnableInput(null);", "illegal null parameter"},
  };
  for (const Case& c : cases) {
    ScriptRun run(std::string("function initialize() { ") + c.statement + " }\n");
    ASSERT_TRUE(run.ok()) << c.statement;
    run.Call("initialize");
    EXPECT_EQ(run.Errors(), std::vector<std::string>{c.error}) << c.statement;
  }
  g_bInputEnable = true;
}

// The launch command of a shortcut file holding `text`, read as the launch reads it.
bool ShortcutCommand(const std::string& text, std::string* command) {
  FILE* file = std::tmpfile();
  if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    ADD_FAILURE() << "cannot write a temporary file";
    if (file) std::fclose(file);
    return false;
  }
  std::rewind(file);
  const bool found = ReadLaunchShortcut(file, command);
  std::fclose(file);
  return found;
}

TEST(LaunchShortcut, TheLastLaunchLineCounts) {
  struct Case {
    const char* text;
    bool found;
    const char* command;
  } cases[] = {
      {"Name=x\nLaunch=steam://run/1\n", true, "steam://run/1"},
      {"Launch=first\r\nLaunch=second\r\n", true, "second"},
      {"launch=lower\n Launch=indented\n", false, ""},
      {"Launch=\n", true, ""},
      {"Launch=run\rtail\n", true, "run"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string command;
    EXPECT_EQ(ShortcutCommand(c.text, &command), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(command, c.command) << c.text;
    }
  }
  // A line too long for the reader is ignored whole: its tail cannot pass for a line, whether it
  // is longer than the reader's buffer by one character or by several buffers.
  std::string command;
  for (size_t cch : {1013u, 1024u, 2048u, 3000u}) {  // 1013 + "Launch=evil": one character too long
    EXPECT_FALSE(ShortcutCommand(std::string(cch, 'x') + "Launch=evil\n", &command)) << cch;
  }
  for (size_t cch : {1024u, 2047u, 2048u, 2049u}) {
    EXPECT_TRUE(ShortcutCommand(std::string(cch, 'x') + "\nLaunch=good\n", &command)) << cch;
    EXPECT_EQ(command, "good");
  }
  // The longest line that counts, with and without its line feed.
  EXPECT_TRUE(ShortcutCommand("Launch=" + std::string(1016, 'y') + "\n", &command));
  EXPECT_EQ(command.size(), 1016u);
  EXPECT_TRUE(ShortcutCommand("Launch=first\nLaunch=" + std::string(1016, 'z'), &command));
  EXPECT_EQ(command, std::string(1016, 'z'));
}

TEST(LaunchShortcut, DevicePrefixesMapToDrives) {
  struct Case {
    const char* folder;
    const char* expected;
  } cases[] = {
      {"\\Device\\Harddisk0\\Partition1\\Games\\Demo", "E:\\Games\\Demo"},
      {"\\device\\harddisk0\\partition2\\\\/Apps", "C:\\Apps"},
      {"\\Device\\Harddisk0\\Partition6", "F:\\"},
      {"\\Device\\CdRom0\\x", "D:\\x"},
      {"\\Device\\Harddisk0\\Partition3\\x", "\\Device\\Harddisk0\\Partition3\\x"},
      {"E:\\Games\\Demo", "E:\\Games\\Demo"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapDeviceFolderToDrive(c.folder), c.expected) << c.folder;
  std::string folder;
  EXPECT_TRUE(TitleFolderOf("E:\\Games/Demo\\default.xbe", &folder));
  EXPECT_EQ(folder, "E:\\Games\\Demo");
  EXPECT_TRUE(TitleFolderOf("E:/Games/Demo/default.xbe", &folder));
  EXPECT_EQ(folder, "E:/Games/Demo");
  EXPECT_FALSE(TitleFolderOf("default.xbe", &folder));
}

std::vector<std::string>* s_pLaunched = nullptr;

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pfnSaved = g_pfnDesktopLaunchGame;
    s_pLaunched = &m_launched;
    g_pfnDesktopLaunchGame = [](const char* sz) { s_pLaunched->push_back(sz); };
  }
  void TearDown() override {
    g_pfnDesktopLaunchGame = m_pfnSaved;
    g_desktopRestartRequested = false;
    s_pLaunched = nullptr;
  }
  std::string Launch(const std::string& args) {
    ScriptRun run("function initialize() { launch(" + args + "); }\n");
    EXPECT_TRUE(run.ok());
    run.Call("initialize");
    m_debugOutput = run.DebugOutput();
    return run.Output();
  }
  std::string m_debugOutput;  // the last launch's debugger output
  support::ScopedContentTree m_tree;
  std::vector<std::string> m_launched;
  void (*m_pfnSaved)(const char*) = nullptr;
};

TEST_F(LaunchTest, FindsTheShortcutBesideTheTitle) {
  m_tree.Write("E/Games/Demo/default.qorshortcut", "Title=Demo\nLaunch=first\nLaunch=xemu --dvd /g/demo.iso\n");
  const std::string out = Launch("\"\\\\Device\\\\Harddisk0\\\\Partition1\\\\games\\\\demo\\\\default.xbe\"");
  EXPECT_NE(m_debugOutput.find("Launch title: \\Device\\Harddisk0\\Partition1\\games\\demo\\default.xbe, "
                               "\\Device\\Harddisk0\\Partition1\\games\\demo\n"),
            std::string::npos);
  EXPECT_NE(out.find("[launch] shortcut path: " + m_tree.root() + "/E/Games/Demo/default.qorshortcut\n"), std::string::npos);
  EXPECT_EQ(m_launched, std::vector<std::string>{"xemu --dvd /g/demo.iso"});
}

TEST_F(LaunchTest, TheGivenFolderIsUsedAndAShortcutWithoutLaunchDoesNothing) {
  m_tree.Write("E/Apps/Tool/default.qorshortcut", "Title=Tool\n");
  Launch("\"E:\\\\Apps\\\\Tool\\\\default.xbe\", \"E:\\\\Apps\\\\Tool\"");
  EXPECT_TRUE(m_launched.empty());
}

TEST_F(LaunchTest, FallsBackToTheVirtualGameOfTheFolderName) {
  m_tree.Write("C/QOR Configs/games.ini", "[Space Game]\nLaunch=steam://rungameid/42\n[Empty]\nTitleID=1\n");
  m_tree.MakeFolder("E/Games");
  std::string out = Launch("\"E:\\\\Games\\\\space game\\\\default.xbe\"");
  EXPECT_NE(out.find("[launch] Virtual game: Space Game -> steam://rungameid/42\n"), std::string::npos);
  EXPECT_EQ(m_launched, std::vector<std::string>{"steam://rungameid/42"});
  out = Launch("\"E:\\\\Games\\\\Unknown\\\\default.xbe\"");
  EXPECT_NE(out.find("[launch] No virtual game match for 'Unknown'\n"), std::string::npos);
  out = Launch("\"E:\\\\Games\\\\Empty\\\\default.xbe\"");
  EXPECT_EQ(m_launched.size(), 1u);  // a game without a launch command starts nothing
}

// Sparse files of a terabyte: read whole they would end the program out of memory.
TEST_F(LaunchTest, HugeShortcutsAndGameListsAreRefusedUnread) {
  constexpr uint64_t kTerabyte = uint64_t{1} << 40;
  ASSERT_TRUE(support::WriteSparseFile(m_tree.Path("E/Games/Demo/default.qorshortcut"), kTerabyte, "Launch=run\n"));
  std::string out = Launch("\"E:\\\\Games\\\\Demo\\\\default.xbe\"");
  EXPECT_NE(out.find("[launch] Refusing shortcut " + m_tree.root() +
                     "/E/Games/Demo/default.qorshortcut: 1099511627776 bytes, more than the 1048576 a shortcut "
                     "may hold\n"),
            std::string::npos)
      << out;
  // A shortcut just within the limit is read to its last line.
  std::string text = "Launch=first\n" + std::string((1 << 20) - 26, '#') + "\nLaunch=last\n";
  ASSERT_EQ(text.size(), 1u << 20);
  m_tree.Write("E/Games/Demo/default.qorshortcut", text);
  Launch("\"E:\\\\Games\\\\Demo\\\\default.xbe\"");
  EXPECT_EQ(m_launched, std::vector<std::string>{"last"});

  // A title without a shortcut is looked up in the game library, which is refused too.
  ASSERT_TRUE(support::WriteSparseFile(m_tree.Path("C/QOR Configs/games.ini"), kTerabyte, "[Demo2]\nLaunch=x\n"));
  m_tree.MakeFolder("E/Games");
  out = Launch("\"E:\\\\Games\\\\Demo2\\\\default.xbe\"");
  EXPECT_NE(out.find("[VGames] Refusing " + m_tree.root() +
                     "/C/QOR Configs/games.ini: 1099511627776 bytes, more than the 4194304 such a file may hold\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[launch] No virtual game match for 'Demo2'\n"), std::string::npos) << out;
  EXPECT_EQ(m_launched.size(), 1u);
}

// A title's folder launched once and then replaced by a link to a folder outside the tree: the
// next launch takes no command from the shortcut out there.
TEST_F(LaunchTest, AFolderReplacedByALinkOutOfTheTreeLaunchesNothing) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/default.qorshortcut", "Launch=evil\n");
  m_tree.Write("E/Games/Demo/default.qorshortcut", "Launch=run\n");
  Launch("\"E:\\\\Games\\\\Demo\\\\default.xbe\"");
  ASSERT_EQ(m_launched, std::vector<std::string>{"run"});
  support::RemoveTree(m_tree.Path("E/Games/Demo"));
  ASSERT_EQ(symlink(outside.c_str(), m_tree.Path("E/Games/Demo").c_str()), 0);
  const std::string out = Launch("\"E:\\\\Games\\\\Demo\\\\default.xbe\"");
  EXPECT_EQ(m_launched, std::vector<std::string>{"run"});
  EXPECT_NE(out.find("[xboxfs] Refused a path that leaves its drive: "), std::string::npos) << out;
}

TEST_F(LaunchTest, APendingRestartOnlyTracesTheTitle) {
  m_tree.Write("E/Games/Demo/default.qorshortcut", "Launch=run\n");
  g_desktopRestartRequested = true;
  const std::string out = Launch("\"E:\\\\Games\\\\Demo\\\\default.xbe\"");
  EXPECT_NE(m_debugOutput.find("Launch title: E:\\Games\\Demo\\default.xbe, E:\\Games\\Demo\n"), std::string::npos);
  EXPECT_EQ(out.find("[launch]"), std::string::npos);
  EXPECT_TRUE(m_launched.empty());
}

}  // namespace
