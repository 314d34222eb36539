// The Screen node: stored properties, the brightness fade, the wireframe and sway switches, the
// first node as g_pScreen, and the screenshot that is named and handed on but never written.
#include "render/screen.h"

#include "platform/file.h"
#include "render/corvane.h"
#include "render/texture.h"
#include "script/date_node.h"
#include "script/instance.h"
#include "script/lerper.h"
#include "support/content_tree.h"
#include "support/script_run.h"
#include "support/shared_device_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// CreateNode returns a base-class pointer, which is cast to the screen type here.
CScreen* NewScreen() { return static_cast<CScreen*>(CScreen::CreateNode()); }

// Finds the property by its name and length, then passes the value's raw 4 bytes.
void SetNumber(CObject* node, const char* name, float value) {
  node->SetProperty(node->FindProp(name, static_cast<int>(std::strlen(name))), &value, sizeof(value));
}
// Same as SetNumber, but for an int32_t value of the same size.
void SetInteger(CObject* node, const char* name, int32_t value) {
  node->SetProperty(node->FindProp(name, static_cast<int>(std::strlen(name))), &value, sizeof(value));
}

class ScreenTest : public ::testing::Test {
 protected:
  // No screen may be left over, because the first node made becomes g_pScreen. g_now starts at 10
  // so that fade times are known, and the sway flag is saved for TearDown.
  void SetUp() override {
    ASSERT_EQ(g_pScreen, nullptr);
    g_now = 10;
    m_savedSway = g_bMovingScreen;
  }
  // Removes all lerpers so that no fade outlives its node, and puts the shared globals back.
  void TearDown() override {
    CLerper::RemoveAll();
    g_bWireframe = false;
    g_bMovingScreen = m_savedSway;
    g_now = 0;
  }
  bool m_savedSway = true;
};

}  // namespace

TEST_F(ScreenTest, SizeAndTitleAreStoredAndMarkedUntilTheNextAdvance) {
  CScreen* screen = NewScreen();
  EXPECT_EQ(screen->m_width, 640);
  EXPECT_EQ(screen->m_height, 480);
  EXPECT_EQ(screen->m_brightness, 1.0f);
  SetInteger(screen, "WIDTH", 1280);
  EXPECT_EQ(screen->m_width, 1280);
  EXPECT_TRUE(screen->m_bSizeDirty);
  const char* title = "Dashboard";
  // The title is passed as a pointer to the string, with its 9-character length.
  screen->SetProperty(screen->FindProp("title", 5), &title, 9);
  EXPECT_STREQ(screen->m_title, "Dashboard");
  EXPECT_TRUE(screen->m_bTitleDirty);
  // Advance passes the changes on and clears both dirty flags.
  screen->Advance(0.016f);
  EXPECT_FALSE(screen->m_bSizeDirty);
  EXPECT_FALSE(screen->m_bTitleDirty);
  screen->Release();
}

TEST_F(ScreenTest, BrightnessFadesOverTwoSecondsAndOneIsStoredAtOnce) {
  CScreen* screen = NewScreen();
  SetNumber(screen, "brightness", 0.5f);
  EXPECT_EQ(screen->m_brightness, 1.0f) << "not stored at once";
  // One second into the two-second fade from 1 to 0.5: 1 + (0.5 - 1) x 1/2 = 0.75.
  g_now = 11;
  CLerper::AdvanceAll();
  EXPECT_FLOAT_EQ(screen->m_brightness, 0.75f);
  screen->Advance(0.016f);
  EXPECT_FLOAT_EQ(screen->m_lastBrightness, 0.75f) << "passed on";
  g_now = 12;
  CLerper::AdvanceAll();
  EXPECT_FLOAT_EQ(screen->m_brightness, 0.5f);

  // A new fade starts from 0.5 at time 12. At 13 it is halfway: 0.5 + (0.25 - 0.5) / 2 = 0.375.
  SetNumber(screen, "brightness", 0.25f);
  g_now = 13;
  CLerper::AdvanceAll();
  EXPECT_FLOAT_EQ(screen->m_brightness, 0.375f);
  SetNumber(screen, "brightness", 1.0f);
  EXPECT_EQ(screen->m_brightness, 1.0f) << "1 is stored at once";
  g_now = 14;
  CLerper::AdvanceAll();
  EXPECT_EQ(screen->m_brightness, 1.0f) << "and the fade is gone";
  screen->Release();
}

TEST_F(ScreenTest, OnlyTheFirstScreenIsTheScreen) {
  CScreen* first = NewScreen();
  CScreen* second = NewScreen();
  EXPECT_EQ(CorvaneGetScreen(), first);
  first->Release();
  EXPECT_EQ(CorvaneGetScreen(), nullptr);
  CScreen* third = NewScreen();
  EXPECT_EQ(CorvaneGetScreen(), third) << "a node made later takes the empty place";
  third->Release();
  // The second node was made while the first held the place, and it is not promoted when that
  // place empties.
  EXPECT_EQ(CorvaneGetScreen(), nullptr) << "the second never became it";
  second->Release();
}

TEST_F(ScreenTest, ScriptsSwitchWireframeAndSway) {
  ScriptRun run(
      "DEF S Screen { }\n"
      "function wireOn() { S.WireFrameStart(); }\n"
      "function wireOff() { S.WireFrameStop(); }\n"
      "function still() { S.MotionStop(); }\n"
      "function sway() { S.MotionStart(); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  EXPECT_FALSE(g_bWireframe);
  ASSERT_TRUE(run.Call("wireOn"));
  EXPECT_TRUE(g_bWireframe);
  ASSERT_TRUE(run.Call("wireOff"));
  EXPECT_FALSE(g_bWireframe);
  ASSERT_TRUE(run.Call("still"));
  EXPECT_FALSE(g_bMovingScreen);
  ASSERT_TRUE(run.Call("sway"));
  EXPECT_TRUE(g_bMovingScreen);
}

// Each field is printed without padding. For example, 0, 0, 5 gives "0" "0" "5", which is 005.
TEST(ScreenShotName, HoursMinutesAndSecondsWithoutLeadingZeros) {
  const struct {
    int h, m, s;
    const char* expected;
  } cases[] = {
      {23, 59, 59, "Q:\\Screenshots\\ScreenShot235959.bmp"},
      {0, 0, 5, "Q:\\Screenshots\\ScreenShot005.bmp"},
      {9, 5, 7, "Q:\\Screenshots\\ScreenShot957.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatScreenShotName(c.h, c.m, c.s), c.expected);
}

namespace {

// Records the last call to the write hook so the test can inspect it afterwards.
struct Written {
  IDirect3DSurface8* surface = nullptr;
  int refsDuringWrite = 0;
  std::string path;
  int calls = 0;
};
Written s_written;

HRESULT RecordWrite(IDirect3DSurface8* surface, const char* path) {
  ++s_written.calls;
  s_written.surface = surface;
  // The reference count at the moment of writing, before this hook adds its own reference.
  s_written.refsDuringWrite = surface ? surface->m_ref : 0;
  if (surface) surface->AddRef();  // kept to look at after the screenshot
  s_written.path = path;
  return 0;
}

class ScreenShotTest : public qortest::StateOnlyDeviceTest {
 protected:
  // Makes the Q folder in the content tree, swaps in the recording hook, and clears what earlier
  // tests recorded.
  void SetUp() override {
    StateOnlyDeviceTest::SetUp();
    tree.MakeFolder("Q");
    m_saved = g_pfnWriteSurfaceToFile;
    g_pfnWriteSurfaceToFile = RecordWrite;
    s_written = Written();
  }
  void TearDown() override {
    g_pfnWriteSurfaceToFile = m_saved;
    StateOnlyDeviceTest::TearDown();
  }
  support::ScopedContentTree tree;
  HRESULT (*m_saved)(IDirect3DSurface8*, const char*) = nullptr;
};

// Builds the name that the current clock gives, from a date node constructed with no arguments.
std::string NameNow() {
  CDateObject now;
  now.Construct(nullptr, 0);
  return FormatScreenShotName(now.getHours(), now.getMinutes(), now.getSeconds());
}

}  // namespace

TEST_F(ScreenShotTest, TheBackBufferIsNamedHandedOnAndReleasedAndTheFolderMade) {
  ScriptRun run("DEF S Screen { }\nfunction shoot() { S.TakeScreenShot(); }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  // Names taken before and after the call, so a change of second during the call is still
  // accepted.
  const std::string before = NameNow();
  ASSERT_TRUE(run.Call("shoot"));
  const std::string after = NameNow();
  EXPECT_EQ(s_written.calls, 1);
  EXPECT_TRUE(s_written.path == before || s_written.path == after) << s_written.path;
  ASSERT_NE(s_written.surface, nullptr);
  EXPECT_EQ(s_written.refsDuringWrite, 1);
  // Only the hook's own reference is left, so the screenshot released the one it held during the
  // write.
  EXPECT_EQ(s_written.surface->m_ref, 1) << "the screenshot released its reference";
  s_written.surface->Release();
  EXPECT_TRUE(platform::IsDirectory(tree.Path("Q/Screenshots")));
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(tree.Path("Q/Screenshots"), &names));
  // The folder was made, but the hook wrote nothing, so it stays empty.
  EXPECT_TRUE(names.empty()) << "nothing is written";

  // A second screenshot finds the folder there.
  ASSERT_TRUE(run.Call("shoot"));
  EXPECT_EQ(s_written.calls, 2);
  // Drops the reference the hook took on the second call.
  s_written.surface->Release();
}
