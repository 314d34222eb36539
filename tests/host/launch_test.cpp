// Launching titles and URLs: what counts as a URL, how a command line becomes an argument
// vector, and real processes started through the launch paths (a stand-in "xdg-open" first on
// PATH, a stand-in game that records what it was given). The whole program with its window is
// tested by launch.sh.
#include "host/launch.h"

#include "app/main_loop.h"
#include "base/engine_globals.h"
#include "host/host_state.h"
#include "platform/diag_sink.h"
#include "script/title_launch.h"
#include "support/audio_fixture.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(Launch, AUrlIsASchemeFollowedByColonAndTwoSlashes) {
  struct Case {
    const char* text;
    bool url;
  } cases[] = {
      {"steam://rungameid/42", true},  {"http://127.0.0.1/x", true}, {"7://x", true},
      {"svn+ssh://host/repo", true},   {"a.b-c://x", true},          {"://x", false},
      {"C:/Games/x.exe", false},       {"C:\\Games\\x.exe", false},  {"steam:/x", false},
      {"xemu -dvd_path a://b", false},  // a blank ends the scheme
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUrl(c.text), c.url) << c.text;
  EXPECT_FALSE(IsUrl(nullptr));
}

// Expected vectors follow the quoting rules Windows programs apply to their command lines (the
// examples of the C runtime's documentation, with the program first).
TEST(Launch, CommandLinesSplitByTheWindowsQuotingRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"prog \"a b c\" d e", {"prog", "a b c", "d", "e"}},
      {"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
      {"prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
      {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
      {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
      {"prog a\"b\"\" c d", {"prog", "ab\" c d"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"  prog\t x  ", {"prog", "x"}},
      {"\"C:\\Program Files\\Emu\\emu.exe\" -dvd_path \"D:\\Games\\Halo.iso\"",
       {"C:\\Program Files\\Emu\\emu.exe", "-dvd_path", "D:\\Games\\Halo.iso"}},
      {"C:\\a\\\"b c\" d", {"C:\\a\\b c", "d"}},  // the program's backslashes are plain characters
      {"/opt/my\" \"game/run.sh", {"/opt/my game/run.sh"}},
      {"\"/tmp/x;y && $(id) `id`/game\" ;rm -rf ~ && `id` $(id) |x >y", {"/tmp/x;y && $(id) `id`/game", ";rm", "-rf",
                                                                        "~", "&&", "`id`", "$(id)", "|x", ">y"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  EXPECT_EQ(LaunchArguments("steam://run/1?a=1&b=$(id)"), (Args{"xdg-open", "steam://run/1?a=1&b=$(id)"}));
  EXPECT_EQ(LaunchArguments("emu \"a b\""), (Args{"emu", "a b"}));
  EXPECT_EQ(LaunchArguments(""), Args{});
  EXPECT_EQ(LaunchArguments(nullptr), Args{});
}

// A folder of stand-in programs first on PATH while it lives.
class StandInPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = support::MakeTempFolder("launch");
    m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (m_dir + ":" + m_oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_oldPath.c_str(), 1);
    support::RemoveTree(m_dir);
  }
  // A shell script that writes its arguments, one a line, to `record`, then runs `then`.
  std::string Program(const std::string& name, const std::string& record, const std::string& then = "") {
    const std::string path = m_dir + "/" + name;
    support::WriteTextFile(path, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record +
                                     ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n" + then);
    chmod(path.c_str(), 0755);
    return path;
  }
  // The record's lines once it exists (waits up to 30 seconds: a busy machine can be slow to
  // start the program).
  static Args Record(const std::string& record) {
    for (int i = 0; i < 3000 && !support::PathExists(record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Args lines;
    std::string text = support::ReadTextFile(record);
    size_t pos = 0;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) lines.push_back(text.substr(pos, nl - pos));
    return lines;
  }
  std::string m_dir;
  std::string m_oldPath;
};

TEST_F(StandInPrograms, AUrlOpensWithXdgOpenAsOneArgument) {
  Program("xdg-open", m_dir + "/opened");
  diag::Capture capture;
  const char* url = "steam://rungameid/42?a=1&b=$(touch " "pwned);x `id`";
  std::string error;
  ASSERT_TRUE(DesktopLaunch(url, &error)) << error;
  EXPECT_EQ(Record(m_dir + "/opened"), (Args{m_dir + "/xdg-open", url}));
  EXPECT_EQ(capture.error(), std::string("[launch] ") + url + "\n");
  EXPECT_FALSE(support::PathExists("pwned"));
}

TEST_F(StandInPrograms, ACommandLineStartsItsProgramWithTheArgumentsItNames) {
  const std::string odd = m_dir + "/my games;x && $(touch pwned) `touch pwned`";
  support::WriteTextFile(odd + "/.keep", "");
  const std::string game = odd + "/run game";
  support::WriteTextFile(game, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + m_dir +
                                   "/ran.tmp\"\nmv \"" + m_dir + "/ran.tmp\" \"" + m_dir + "/ran\"\n");
  chmod(game.c_str(), 0755);
  diag::Capture capture;
  const std::string line = "\"" + game + "\" --full \"two words\" a\\\"b ;echo $HOME";
  ASSERT_TRUE(DesktopLaunch(line.c_str()));
  EXPECT_EQ(Record(m_dir + "/ran"), (Args{game, "--full", "two words", "a\"b", ";echo", "$HOME"}));
  EXPECT_FALSE(support::PathExists(odd + "/pwned"));
  EXPECT_FALSE(support::PathExists("pwned"));
}

TEST_F(StandInPrograms, ALaunchThatCannotStartSaysWhy) {
  diag::Capture capture;
  std::string error;
  EXPECT_FALSE(DesktopLaunch("no-such-program-here --x", &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(capture.error(),
            "[launch] no-such-program-here --x\n[launch] Could not start no-such-program-here: No such file or "
            "directory\n");
  EXPECT_FALSE(DesktopLaunch("", &error));
  EXPECT_FALSE(DesktopLaunch(" ", &error));
  EXPECT_EQ(error, "the launch command names no program");

  capture.Clear();
  g_audioMuted = false;
  DesktopLaunchGame("/no/such/game.sh \"a b\"");
  EXPECT_EQ(capture.error(),
            "[launch] Starting game: /no/such/game.sh \"a b\"\n"
            "[launch] Could not start the game /no/such/game.sh: No such file or directory\n");
  DesktopLaunchGame("");
  DesktopLaunchGame(nullptr);
}

TEST_F(StandInPrograms, AGameThatEndedIsFollowedByANewRunOrTheDashboardGoesOn) {
  const std::string record = m_dir + "/game";
  Program("game", record, "exit 3\n");
  std::string a0 = "./qor-desktop", a1 = "--muted";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  g_argc = 2;
  g_argv = argv;
  Args newRun;
  host::SetSpawnForTest([&](const Args& args, std::string* error) {
    newRun = args;
    *error = "refused by the test";
    return false;
  });
  diag::Capture capture;
  DesktopLaunchGame("game \"x y\" z");
  host::SetSpawnForTest(nullptr);
  g_argc = 0;
  g_argv = nullptr;

  EXPECT_EQ(Record(record), (Args{m_dir + "/game", "x y", "z"}));
  EXPECT_EQ(newRun, (Args{"./qor-desktop", "--muted", "--preview"}));
  const std::string out = capture.error();
  const size_t pid = out.find("[launch] Game PID ");
  ASSERT_NE(pid, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, pid), "[launch] Starting game: game \"x y\" z\n");
  EXPECT_NE(out.find(" -- dashboard hidden, waiting...\n[launch] Game exited -- restarting\n"
                     "[launch] Restart failed: refused by the test\n",
                     pid),
            std::string::npos)
      << out;
}

TEST_F(StandInPrograms, AfterAGameTheEditorsUnsavedTextHoldsTheNewRunBackAndTheDashboardGoesOn) {
  Program("game", m_dir + "/game");
  const UnsavedTextHooks saved = g_unsavedTextHooks;
  g_unsavedTextHooks.mayRestart = [] { return false; };  // the XAP editor has text that is not saved: it asks
  bool spawned = false;
  host::SetSpawnForTest([&](const Args&, std::string* error) {
    spawned = true;
    *error = "refused by the test";  // a new run would end this test's process
    return false;
  });
  diag::Capture capture;
  DesktopLaunchGame("game");
  host::SetSpawnForTest(nullptr);
  g_unsavedTextHooks = saved;

  EXPECT_FALSE(spawned) << "a new run would have ended this one and its unsaved text";
  EXPECT_NE(capture.error().find("[launch] Game exited -- restarting\n[launch] Restart held back"), std::string::npos)
      << capture.error();
}

// The sound is muted while a game starts; when it cannot start, or the game ends and no new run
// can be started, the dashboard goes on with its sound back, unless the user had muted it.
class LaunchAudio : public support::AudioTest {
 protected:
  void TearDown() override {
    g_audioMuted = false;
    host::SetSpawnForTest(nullptr);
    support::AudioTest::TearDown();
  }
};

TEST_F(LaunchAudio, AFailedStartGivesTheSoundBackUnlessTheUserHadMutedIt) {
  diag::Capture quiet;
  g_audioMuted = false;
  DesktopLaunchGame("/no/such/game");
  EXPECT_FALSE(DashAudio_IsMuted());

  g_audioMuted = true;
  DashAudio_MuteAll();
  DesktopLaunchGame("/no/such/game");
  EXPECT_TRUE(DashAudio_IsMuted()) << "the user's mute stays";

  g_audioMuted = false;
  DashAudio_UnmuteAll();
  host::SetSpawnForTest([](const Args&, std::string* error) {
    *error = "refused by the test";
    return false;
  });
  DesktopLaunchGame("true");
  EXPECT_FALSE(DashAudio_IsMuted()) << "the game ended and no new run started: the dashboard goes on";
  EXPECT_NE(quiet.error().find("[launch] Restart failed: refused by the test\n"), std::string::npos) << quiet.error();
}

TEST(Launch, TheScriptBuiltInReachesTheLauncherOnceInstalledAndRestartIsRequested) {
  void (*saved)(const char*) = g_pfnDesktopLaunchGame;
  g_pfnDesktopLaunchGame = nullptr;
  InstallDesktopLauncher();
  EXPECT_EQ(g_pfnDesktopLaunchGame, &DesktopLaunchGame);
  g_pfnDesktopLaunchGame = saved;

  g_audioMuted = true;
  RequestDesktopRestart();
  EXPECT_TRUE(g_desktopRestartRequested);
  EXPECT_TRUE(g_desktopRestartMuted);
  g_desktopRestartRequested = false;
  g_desktopRestartMuted = false;
  g_audioMuted = false;
}

}  // namespace
