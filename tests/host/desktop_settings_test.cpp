// Desktop settings file and command line.
#include "host/desktop_settings.h"

#include "host/host_state.h"
#include "platform/diag_sink.h"
#include "support/content_tree.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The artwork address the program starts with (a constant initial value, read before any test
// changes it).
const std::string kStartArtworkUrl = s_artworkUrl;

// Puts every global the settings code touches back to its start value. The three paths become
// empty, the artwork address returns to the value captured at start, and the mode goes to 0 (ask).
// The CRT values come from CRTState's own initializers, sound is unmuted and the menu bar is
// shown. It runs before and after each fixture test, and by hand in the CommandLine tests, which
// have no fixture, so no test sees another's values.
void ResetSettings() {
  s_xemuPath[0] = g_qcowPath[0] = s_steamPath[0] = '\0';
  std::strcpy(s_artworkUrl, kStartArtworkUrl.c_str());
  g_startupMode = 0;
  g_crt = CRTState();
  g_audioMuted = false;
  g_showMenuBar = true;
}

// The settings file lives at C/QOR Configs/desktop.ini inside a scoped content tree, so each test
// starts with no file and no C folder.
class DesktopSettings : public testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
  // Replaces the file with exactly this text, creating folders as needed.
  void WriteFile(const std::string& text) { m_tree.Write("C/QOR Configs/desktop.ini", text); }
  std::string ReadFile() { return support::ReadTextFile(m_tree.Path("C/QOR Configs/desktop.ini")); }

  support::ScopedContentTree m_tree;
};

// The written form of the defaults, line by line as the file format lists them.
const std::string kDefaultFile =
    "[Desktop]\n"
    "XemuPath=\n"
    "QcowPath=\n"
    "SteamPath=\n"
    "ArtworkURL=https://cdn.akamai.steamstatic.com\n"
    "StartupMode=\n"
    "\n"
    "[CRT]\n"
    "CRT_Enabled=0\n"
    "CRT_Scanlines=0.500\n"
    "CRT_Curvature=0.400\n"
    "CRT_Phosphor=0.300\n"
    "CRT_Vignette=0.300\n"
    "CRT_Bloom=0.150\n"
    "CRT_Flicker=0.200\n"
    "CRT_ColorBleed=1.000\n"
    "CRT_Brightness=1.050\n";

// With nothing set, the save must create the missing folders and write kDefaultFile byte for byte.
// That file has an empty StartupMode for mode 0 and every CRT value with three decimals.
TEST_F(DesktopSettings, DefaultsAreWrittenInTheFileLayoutCreatingTheFolder) {
  ASSERT_FALSE(support::PathExists(m_tree.Path("C")));
  ASSERT_TRUE(SaveDesktopSettings());
  EXPECT_EQ(ReadFile(), kDefaultFile);
}

// Every value is exact both as a float and with three decimals, so reading the written text gives
// back the same float. A second save of the loaded values must then give the same bytes. The space
// in the qcow path shows values are not split at spaces.
TEST_F(DesktopSettings, EverySettingRoundTrips) {
  std::strcpy(s_xemuPath, "/opt/xemu/xemu");
  std::strcpy(g_qcowPath, "/home/u/xbox hdd.qcow2");
  std::strcpy(s_steamPath, "/home/u/.steam");
  std::strcpy(s_artworkUrl, "http://127.0.0.1:8080/art");
  g_startupMode = 2;
  g_crt.enabled = true;
  g_crt.scanlineIntensity = 0.25f;
  g_crt.curvature = 2.0f;
  g_crt.phosphorMask = 0.0f;
  g_crt.vignette = 0.125f;
  g_crt.bloom = 1.0f;
  g_crt.flickerAmount = 0.5f;
  g_crt.colorBleed = 3.0f;
  g_crt.brightness = 1.25f;
  ASSERT_TRUE(SaveDesktopSettings());
  const std::string written = ReadFile();

  // Resetting first means every value checked below can only have come from the file.
  ResetSettings();
  LoadDesktopSettings();
  EXPECT_STREQ(s_xemuPath, "/opt/xemu/xemu");
  EXPECT_STREQ(g_qcowPath, "/home/u/xbox hdd.qcow2");
  EXPECT_STREQ(s_steamPath, "/home/u/.steam");
  EXPECT_STREQ(s_artworkUrl, "http://127.0.0.1:8080/art");
  EXPECT_EQ(g_startupMode, 2);
  EXPECT_TRUE(g_crt.enabled);
  EXPECT_FLOAT_EQ(g_crt.scanlineIntensity, 0.25f);
  EXPECT_FLOAT_EQ(g_crt.curvature, 2.0f);
  EXPECT_FLOAT_EQ(g_crt.phosphorMask, 0.0f);
  EXPECT_FLOAT_EQ(g_crt.vignette, 0.125f);
  EXPECT_FLOAT_EQ(g_crt.bloom, 1.0f);
  EXPECT_FLOAT_EQ(g_crt.flickerAmount, 0.5f);
  EXPECT_FLOAT_EQ(g_crt.colorBleed, 3.0f);
  EXPECT_FLOAT_EQ(g_crt.brightness, 1.25f);
  ASSERT_TRUE(SaveDesktopSettings());
  EXPECT_EQ(ReadFile(), written);
}

// Without a file the load changes nothing: a path set beforehand stays, and the rest keep their
// defaults.
TEST_F(DesktopSettings, MissingFileKeepsTheDefaults) {
  std::strcpy(s_xemuPath, "kept");
  LoadDesktopSettings();
  EXPECT_STREQ(s_xemuPath, "kept");
  EXPECT_EQ(g_startupMode, 0);
  EXPECT_FLOAT_EQ(g_crt.brightness, 1.05f);
}

// A pipe or a device in the file's place: start-up must not wait for a writer or read without
// end; the defaults stand. A link to a device outside the tree is refused before that, as any
// link out of it is.
TEST_F(DesktopSettings, APipeOrADeviceInPlaceOfTheFileKeepsTheDefaultsWithoutWaiting) {
  // The same path is turned into a pipe and then a link, so the folder is made once and the
  // previous entry unlinked each round. The first unlink fails harmlessly because nothing is there
  // yet.
  const std::string path = m_tree.Path("C/QOR Configs/desktop.ini");
  m_tree.MakeFolder("C/QOR Configs");
  for (const char* kind : {"pipe", "device"}) {
    SCOPED_TRACE(kind);
    ::unlink(path.c_str());
    const bool pipe = std::string(kind) == "pipe";
    // The pipe is a FIFO with mode 0600. The device is a symbolic link to /dev/zero, a path
    // outside the tree.
    ASSERT_EQ(pipe ? ::mkfifo(path.c_str(), 0600) : ::symlink("/dev/zero", path.c_str()), 0);
    diag::Capture capture;
    LoadDesktopSettings();
    EXPECT_FLOAT_EQ(g_crt.brightness, 1.05f);
    // The two cases are refused at different points. The pipe reaches the file check ("not a plain
    // file"), while the link is stopped earlier by the drive-path check, which names the full
    // path.
    EXPECT_NE(capture.error().find(pipe ? "desktop.ini is not a plain file"
                                        : "[xboxfs] Refused a path that leaves its drive: " + path),
              std::string::npos)
        << capture.error();
  }
}

// Values the Settings sliders could not set are refused from the file, each with a line naming
// its key; the value the setting had stays.
TEST_F(DesktopSettings, CrtValuesThatAreNotFiniteOrOutsideTheSliderRangeAreRefused) {
  // A pointer to a CRTState member lets one loop check a different field in each case. expected is
  // the default when the line is refused and the parsed value when it is accepted.
  struct Case {
    const char* line;
    float CRTState::*field;
    float expected;
    bool refused;
  } cases[] = {
      {"CRT_Brightness=nan", &CRTState::brightness, 1.05f, true},
      {"CRT_Brightness=inf", &CRTState::brightness, 1.05f, true},
      {"CRT_Curvature=-inf", &CRTState::curvature, 0.4f, true},
      {"CRT_Bloom=1e30", &CRTState::bloom, 0.15f, true},
      {"CRT_Brightness=", &CRTState::brightness, 1.05f, true},  // reads as 0: below the range
      {"CRT_Brightness=1.31", &CRTState::brightness, 1.05f, true},
      {"CRT_Scanlines=-0.01", &CRTState::scanlineIntensity, 0.5f, true},
      {"CRT_ColorBleed=4.5", &CRTState::colorBleed, 1.0f, true},
      {"CRT_Brightness=0.8", &CRTState::brightness, 0.8f, false},
      {"CRT_Brightness=1.3", &CRTState::brightness, 1.3f, false},
      {"CRT_ColorBleed=4", &CRTState::colorBleed, 4.0f, false},
      {"CRT_Vignette=0", &CRTState::vignette, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetSettings();
    // CRT_Enabled=1 comes before the tested line. The check at 293 shows a refused line does not
    // undo the lines before it.
    WriteFile(std::string("[CRT]\nCRT_Enabled=1\n") + c.line + "\n");
    diag::Capture capture;
    LoadDesktopSettings();
    EXPECT_FLOAT_EQ(g_crt.*c.field, c.expected);
    EXPECT_TRUE(g_crt.enabled);
    // The key runs through the '=', e.g. "CRT_Brightness=". The refusal message must contain
    // "[Desktop] Refused " followed by it exactly when the case is refused. Accepted edges:
    // brightness 0.8 and 1.3, color bleed 4 and vignette 0; 1.31, 4.5 and -0.01 fall outside.
    const std::string key(c.line, std::strchr(c.line, '=') + 1);
    EXPECT_EQ(capture.error().find("[Desktop] Refused " + key) != std::string::npos, c.refused) << capture.error();
  }
}

// BlockAtomicReplace makes the final replace step fail. The save must report false and leave the
// old file whole, not empty or half written.
TEST_F(DesktopSettings, FailedSaveLeavesTheOldFileWhole) {
  WriteFile("XemuPath=old\n");
  std::strcpy(s_xemuPath, "new");
  support::BlockAtomicReplace(m_tree.Path("C/QOR Configs/desktop.ini"));
  EXPECT_FALSE(SaveDesktopSettings());
  EXPECT_EQ(ReadFile(), "XemuPath=old\n");
}

// One file text and the values it should load; a null xemu skips the path check.
struct ReadCase {
  const char* why;
  std::string file;
  const char* xemu;
  int startupMode;
  bool crtEnabled;
  float scanlines;
};

TEST_F(DesktopSettings, ReadingFollowsTheLineRules) {
  const std::string longPath(600, 'p');
  // 1023 characters fill the line buffer; the rest of the line would begin with a key.
  const std::string longLineTail = "XemuPath=" + std::string(1023 - 9, 'x') + "StartupMode=development\n";
  // Each case loads into freshly reset globals. CR LF lines match LF, keys under any section are
  // read, and the last duplicate wins. Leading digits are parsed as far as they go, so "abc" reads
  // as 0 and "0.25xyz" as 0.25. In the long-line case the buffer takes "XemuPath=" plus 1014 x's
  // (1023 characters). The leftover "StartupMode=development" must not set mode 2.
  const std::vector<ReadCase> cases = {
      {"CR LF reads like LF", "[Desktop]\r\nXemuPath=/x\r\nStartupMode=dashboard\r\n[CRT]\r\nCRT_Enabled=1\r\n",
       "/x", 1, true, 0.5f},
      {"empty start-up mode asks", "StartupMode=\n", "", 0, false, 0.5f},
      {"unknown start-up mode asks", "StartupMode=Dashboard\n", "", 0, false, 0.5f},
      {"start-up mode by its beginning", "StartupMode=developmentXYZ\n", "", 2, false, 0.5f},
      {"enabled is any non-zero integer", "CRT_Enabled=2\n", "", 0, true, 0.5f},
      {"enabled without digits is off", "CRT_Enabled=yes\n", "", 0, false, 0.5f},
      {"sections are not tracked", "[Other]\nCRT_Scanlines=0.75\nXemuPath=a\n", "a", 0, false, 0.75f},
      {"a later line wins", "XemuPath=a\nXemuPath=b\n", "b", 0, false, 0.5f},
      {"values are not trimmed", "XemuPath= /x y \n", " /x y ", 0, false, 0.5f},
      {"keys match case-sensitively and from the line start", "xemupath=a\n XemuPath=b\n", "", 0, false, 0.5f},
      {"a number without leading digits reads as 0", "CRT_Scanlines=abc\n", "", 0, false, 0.0f},
      {"leading decimal text", "CRT_Scanlines=0.25xyz\n", "", 0, false, 0.25f},
      {"a 600-character path reads as its first 511", "XemuPath=" + longPath + "\n",
       nullptr, 0, false, 0.5f},
      {"the tail of an over-long line is no line of its own", longLineTail, nullptr, 0, false, 0.5f},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.why);
    ResetSettings();
    WriteFile(c.file);
    LoadDesktopSettings();
    // The two long-line cases pass null here; the 600-character path is checked on its own after
    // the loop.
    if (c.xemu) {
      EXPECT_STREQ(s_xemuPath, c.xemu);
    }
    EXPECT_EQ(g_startupMode, c.startupMode);
    EXPECT_EQ(g_crt.enabled, c.crtEnabled);
    EXPECT_FLOAT_EQ(g_crt.scanlineIntensity, c.scanlines);
  }
  ResetSettings();
  WriteFile("XemuPath=" + longPath + "\n");
  LoadDesktopSettings();
  // The path buffer keeps 511 characters plus the terminator, so the first 511 of the 600 survive.
  EXPECT_EQ(std::string(s_xemuPath), longPath.substr(0, 511));
}

// Loading turns CRT_Enabled=2 into true and the unknown mode into 0; saving writes those back as 1
// and an empty StartupMode.
TEST_F(DesktopSettings, EnabledTwoIsWrittenBackAsOneAndModeZeroAsEmpty) {
  WriteFile("CRT_Enabled=2\nStartupMode=whatever\n");
  LoadDesktopSettings();
  ASSERT_TRUE(SaveDesktopSettings());
  const std::string text = ReadFile();
  EXPECT_NE(text.find("\nCRT_Enabled=1\n"), std::string::npos);
  EXPECT_NE(text.find("\nStartupMode=\n"), std::string::npos);
}

// One command line (without the program name) and everything it should set.
struct ArgsCase {
  std::vector<std::string> args;  // after the program name
  int startupMode;
  bool muted;
  bool menuBar;
  bool fullscreen;
  float scale;
};

// The cases fix these rules. The last --dashboard or --development wins, and --preview alone means
// dashboard. --4k sets full screen and a scale of 2 only when no positive --scale was given, in
// either order. A scale of 0 or below is ignored, and so is a later one of 0. --scale always takes
// the next argument, even "--muted". Options match exactly and case-sensitively.
TEST(CommandLine, EveryOptionAndItsOrderRules) {
  const std::vector<ArgsCase> cases = {
      {{}, 0, false, true, false, 0.0f},
      {{"--dashboard"}, 1, false, true, false, 0.0f},
      {{"--development"}, 2, false, true, false, 0.0f},
      {{"--preview"}, 1, false, true, false, 0.0f},
      // "--preview" only skips the question: a mode given keeps it, wherever it stands.
      {{"--development", "--preview"}, 2, false, true, false, 0.0f},
      {{"--preview", "--development"}, 2, false, true, false, 0.0f},
      {{"--dashboard", "--development", "--preview"}, 2, false, true, false, 0.0f},
      {{"--development", "--dashboard", "--preview"}, 1, false, true, false, 0.0f},
      {{"--muted"}, 0, true, true, false, 0.0f},
      {{"--fullscreen"}, 0, false, true, true, 0.0f},
      {{"--no-toolbar"}, 0, false, false, false, 0.0f},
      {{"--scale", "1.5"}, 0, false, true, false, 1.5f},
      {{"--scale", "1.5", "--4k"}, 0, false, true, true, 1.5f},
      {{"--4k", "--scale", "1.5"}, 0, false, true, true, 1.5f},
      {{"--4k"}, 0, false, true, true, 2.0f},
      {{"--scale"}, 0, false, true, false, 0.0f},
      {{"--scale", "0"}, 0, false, true, false, 0.0f},
      {{"--scale", "-2", "--4k"}, 0, false, true, true, 2.0f},
      {{"--scale", "1.5", "--scale", "0"}, 0, false, true, false, 1.5f},
      {{"--scale", "--muted"}, 0, false, true, false, 0.0f},  // the factor is consumed
      {{"--Muted", "-muted", "muted", "--dashboard=1", ""}, 0, false, true, false, 0.0f},
  };
  for (const ArgsCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    ResetSettings();
    // argv points into storage's strings through data(), so storage must outlive the call. The
    // null entry ends argv the way main receives it.
    std::vector<std::string> storage = {"qor-desktop"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    CommandLineOptions o = ParseCommandLine(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(g_startupMode, c.startupMode);
    EXPECT_EQ(g_audioMuted, c.muted);
    EXPECT_EQ(g_showMenuBar, c.menuBar);
    EXPECT_EQ(o.fullscreen, c.fullscreen);
    EXPECT_FLOAT_EQ(o.uiScale, c.scale);
  }
  // This test has no fixture, so it resets the globals itself.
  ResetSettings();
}

// With argc 1 the only argument is the program name; even when it spells an option it must be
// skipped.
TEST(CommandLine, TheProgramNameIsNotAnOption) {
  ResetSettings();
  std::string name = "--muted";
  char* argv[] = {name.data(), nullptr};
  ParseCommandLine(1, argv);
  EXPECT_FALSE(g_audioMuted);
}

// The command line changes the mode for this run, but parsing never saves: the file still says
// development.
TEST_F(DesktopSettings, CommandLineOverridesTheFileForThisRunOnly) {
  WriteFile("StartupMode=development\n");
  LoadDesktopSettings();
  std::string a0 = "qor-desktop", a1 = "--dashboard";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  ParseCommandLine(2, argv);
  EXPECT_EQ(g_startupMode, 1);
  EXPECT_EQ(ReadFile(), "StartupMode=development\n");
}

}  // namespace
