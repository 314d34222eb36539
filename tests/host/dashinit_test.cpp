// Dashboard initialisation: data folders, region, skin selection with its fallbacks, skin
// reload, and the network line.
#include "host/dashinit.h"

#include "content/settingsfile.h"
#include "host/locale.h"
#include "platform/diag_sink.h"
#include "support/app_on_gl.h"
#include "support/content_tree.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qortest::FreeSkin;

// Turns a null skin folder into "<null>" so it can be compared as a string.
std::string SkinDir() { return g_sSkinDir ? g_sSkinDir : "<null>"; }

std::string SkinValue(const char* section, const char* key) {
  char value[64] = "";
  if (!g_pSkinSettings || !g_pSkinSettings->GetValue(section, key, value, sizeof(value))) return "<none>";
  return value;
}

class Skins : public testing::Test {
 protected:
  // The skin is freed before each test as well as after, since other tests can leave one loaded.
  void SetUp() override { FreeSkin(); }
  void TearDown() override { FreeSkin(); }
  void Stock() { m_tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\nName=stock\n"); }
  void Ember() { m_tree.Write("Q/Skins/Ember/Ember.xbx", "[default]\nName=ember\n"); }
  void Config(const std::string& text) { m_tree.Write("Q/System/Config.ini", text); }

  support::ScopedContentTree m_tree;
};

// A successful load writes nothing to either the debugger output or the error stream.
TEST_F(Skins, ConfigNamesTheSkinWhoseFolderAndSettingsArePublished) {
  Stock();
  Ember();
  Config("[Dashboard Settings]\nCurrent Skin=Ember\n");
  diag::Capture capture(true);
  InitSkin();
  EXPECT_EQ(SkinDir(), "Q:\\Skins\\Ember\\");
  EXPECT_EQ(SkinValue("default", "Name"), "ember");
  EXPECT_EQ(capture.debugger(), "");
  EXPECT_EQ(capture.error(), "");
}

// Content written for the console names folders in any letter case.
TEST_F(Skins, SkinNameFindsItsFolderWhateverTheLetterCase) {
  Ember();
  Config("[Dashboard Settings]\nCurrent Skin=EMBER\n");
  InitSkin();
  // The folder keeps the name as Config.ini spells it, while the settings come from the Ember
  // folder on disk.
  EXPECT_EQ(SkinDir(), "Q:\\Skins\\EMBER\\");
  EXPECT_EQ(SkinValue("default", "Name"), "ember");
}

struct FallbackCase {
  const char* why;
  const char* config;  // null: no Config.ini
  bool stock;
  const char* skinDir;
  const char* debugger;
};

// Each case builds its own tree. Hollow is always a folder with no settings file in it. Every
// fallback message goes to the debugger output, and the error stream stays empty.
TEST(SkinFallbacks, ProblemsFallBackToStockAndGoOnlyToTheDebuggerOutput) {
  FreeSkin();
  const std::vector<FallbackCase> cases = {
      {"missing Config.ini", nullptr, true, "Q:\\Skins\\Stock\\", "[InitSkin] Could not open Config.ini\n"},
      {"no Current Skin entry", "[Dashboard Settings]\nSkin=Ember\n", true, "Q:\\Skins\\Stock\\",
       "[InitSkin] Config.ini missing 'Current Skin' entry\n"},
      {"entry in another section", "[Other]\nCurrent Skin=Ember\n", true, "Q:\\Skins\\Stock\\",
       "[InitSkin] Config.ini missing 'Current Skin' entry\n"},
      {"folder without its settings file", "[Dashboard Settings]\nCurrent Skin=Hollow\n", true,
       "Q:\\Skins\\Stock\\", "[InitSkin] Failed to load custom skin, attempting fallback...\n"},
      {"no Stock either", "[Dashboard Settings]\nCurrent Skin=Hollow\n", false, "<null>",
       "[InitSkin] Failed to load custom skin, attempting fallback...\n"
       "[InitSkin] FATAL: Failed to load fallback Stock skin\n"},
      {"nothing at all", nullptr, false, "<null>",
       "[InitSkin] Could not open Config.ini\n[InitSkin] FATAL: Failed to load fallback Stock skin\n"},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.why);
    support::ScopedContentTree tree;
    if (c.config) tree.Write("Q/System/Config.ini", c.config);
    tree.MakeFolder("Q/Skins/Hollow");
    if (c.stock) tree.Write("Q/Skins/Stock/Stock.xbx", "[default]\nName=stock\n");
    diag::Capture capture(true);
    InitSkin();
    EXPECT_EQ(SkinDir(), c.skinDir);
    // Settings are loaded exactly when a Stock skin exists, whatever Config.ini says.
    EXPECT_EQ(g_pSkinSettings != nullptr, c.stock);
    if (c.stock) {
      EXPECT_EQ(SkinValue("default", "Name"), "stock");
    }
    EXPECT_EQ(capture.debugger(), c.debugger);
    EXPECT_EQ(capture.error(), "");
    // The skin is freed after each case so the next one starts with none.
    FreeSkin();
  }
}

TEST_F(Skins, ReloadSwitchesToTheNewlyNamedSkin) {
  Stock();
  Ember();
  Config("[Dashboard Settings]\nCurrent Skin=Stock\n");
  InitSkin();
  ASSERT_EQ(SkinDir(), "Q:\\Skins\\Stock\\");
  Config("[Dashboard Settings]\nCurrent Skin=Ember\n");
  diag::Capture capture(true);
  ReloadSkin();
  EXPECT_EQ(SkinDir(), "Q:\\Skins\\Ember\\");
  EXPECT_EQ(SkinValue("default", "Name"), "ember");
  // Textures are flushed (so the new skin's textures load) before the success line.
  const std::string& out = capture.debugger();
  // The flush line must come before the success line.
  const size_t flushed = out.find("[FlushTextureCache] All cached textures released\n");
  const size_t done = out.find("[ReloadSkin] Skin reloaded successfully\n");
  EXPECT_NE(flushed, std::string::npos) << out;
  EXPECT_NE(done, std::string::npos) << out;
  EXPECT_LT(flushed, done);
}

// With the Skins folder removed, the reload clears both the folder and the settings, reports the
// failure, and never flushes textures.
TEST_F(Skins, ReloadWithoutAnySkinReportsTheFailureAndLeavesTexturesAlone) {
  Stock();
  Config("[Dashboard Settings]\nCurrent Skin=Stock\n");
  InitSkin();
  support::RemoveTree(m_tree.Path("Q/Skins"));
  diag::Capture capture(true);
  ReloadSkin();
  EXPECT_EQ(SkinDir(), "<null>");
  EXPECT_EQ(g_pSkinSettings, nullptr);
  const std::string& out = capture.debugger();
  EXPECT_NE(out.find("[ReloadSkin] InitSkin failed, skin not reloaded\n"), std::string::npos);
  EXPECT_EQ(out.find("Skin reloaded successfully"), std::string::npos);
  EXPECT_EQ(out.find("[FlushTextureCache]"), std::string::npos);
}

TEST_F(Skins, DashInitMakesTheDataFoldersInsideTheDriveAndReportsTheNetwork) {
  Stock();
  // The drive folder already exists in capitals; the data folders must go inside it, not into a
  // new lowercase one.
  m_tree.MakeFolder("E");  // the drive's folder as content ships it: "e:\" must find it
  g_nCurRegion = 0;
  diag::Capture capture(true);
  DashInit();
  EXPECT_TRUE(support::PathExists(m_tree.Path("E/TDATA/fffe0000/music")));
  // No lowercase "e" folder is made, and no path literally named "e:\TDATA" appears on the host.
  EXPECT_FALSE(support::PathExists(m_tree.Path("e")));
  EXPECT_FALSE(support::PathExists("e:\\TDATA"));
  // DashInit changes the region from 0 to 1 and leaves the Discord relay off.
  EXPECT_EQ(g_nCurRegion, 1);
  EXPECT_FALSE(g_DiscordEnabled);
  EXPECT_EQ(SkinDir(), "Q:\\Skins\\Stock\\");
  // The network's line reports no fault: it is on the debugger output, with the skin's.
  EXPECT_NE(capture.debugger().find("Network Up. IP: 0.0.0.0\n"), std::string::npos) << capture.debugger();
  EXPECT_EQ(capture.error(), "");
}

TEST(NetworkAddressText, BytesPrintLowestFirstAndCutToTheBuffer) {
  struct Row {
    DWORD address;
    size_t size;
    const char* text;
    int result;
  };
  const Row rows[] = {
      {0, 32, "0.0.0.0", 7},
      {0x0100007F, 32, "127.0.0.1", 9},
      {0xFFFFFFFF, 32, "255.255.255.255", 15},
      {0x04030201, 32, "1.2.3.4", 7},
      {0x0100007F, 4, "127", 9},
  };
  for (const Row& r : rows) {
    char buffer[32];
    EXPECT_EQ(XNetInAddrToString(r.address, buffer, r.size), r.result);
    EXPECT_STREQ(buffer, r.text);
  }
}

}  // namespace
