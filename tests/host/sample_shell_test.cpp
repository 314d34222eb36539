// The sample tree's menu shell run by the application core on a GL target of the program's
// view size: the main menu arrives and takes input, the highlight glides, choosing goes to a
// sub-level and B comes back, the gallery's sub-scene loads from its own class file, and the
// frame shows the menu's pictures. Input events go to the bound control node as the Joystick node
// sends them (the keys themselves reach it once the input node is built).
#include "host/dashapp.h"

#include "base/engine_links.h"
#include "content/settingsfile.h"
#include "host/desktop_stubs.h"
#include "render/gl_program.h"
#include "scene/hud_node.h"
#include "scene/inline.h"
#include "scene/level.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/runner.h"
#include "support/content_tree.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using qortest::Rgba;

constexpr int kWidth = 1280, kHeight = 720;

CObject* Member(CInstance* instance, const char* name) {
  if (!instance) return nullptr;
  CObject* member = FindMember(instance->GetNodeClass(), name, static_cast<int>(std::strlen(name)));
  if (!member || member->m_obj != objMember) return nullptr;
  return instance->m_vars.GetNode(static_cast<CMember*>(member)->m_nMember);
}

class SampleShell : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_gl.Open(kWidth, kHeight)) << m_gl.error();
    g_gl = {};
    ASSERT_TRUE(InitGLShaders());
    ResetDrawStateForTest();
    g_bProjectionDirty = true;
    g_now = 0;
    std::filesystem::copy(std::string(QOR_SOURCE_DIR) + "/sample/xboxfs", m_tree.root(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(InitApp());
    m_shell = dynamic_cast<CInstance*>(Member(g_pObject, "TheShell"));
    ASSERT_NE(m_shell, nullptr);
  }
  void TearDown() override {
    CleanupApp();
    delete g_pSkinSettings;
    g_pSkinSettings = nullptr;
    std::free(g_sSkinDir);
    g_sSkinDir = nullptr;
    if (g_pD3DDev) g_pD3DDev->Release();
    g_pD3DDev = nullptr;
    ResetDrawStateForTest();
    g_gl = {};
    g_now = 0;
    m_gl.Close();
  }
  // Frames of 1/20 s up to the clock `until`.
  void RunTo(double until) {
    while (m_clock + 0.05 <= until + 1e-9) {
      m_clock += 0.05;
      AdvanceAt(m_clock);
      Draw();
    }
  }
  // What the bound Joystick node does with a button: the event goes to its handler.
  void Press(const char* event) {
    CCorvaneNode* bound = JoystickStandIn_Bound();
    ASSERT_NE(bound, nullptr) << "no control node has input";
    CallFunction(bound, event);
  }
  template <typename T>
  T* Def(const char* name) {
    return dynamic_cast<T*>(Member(m_shell, name));
  }

  qortest::GLContext m_gl;
  support::ScopedContentTree m_tree;
  CInstance* m_shell = nullptr;
  double m_clock = 0;
};

TEST_F(SampleShell, TheMenuMovesBetweenLevelsAndTheGalleryLoadsItsSubScene) {
  RunTo(1.5);
  CLevel* mainMenu = Def<CLevel>("MainMenu");
  ASSERT_NE(mainMenu, nullptr);
  EXPECT_EQ(g_pCurLevel, mainMenu);
  EXPECT_EQ(JoystickStandIn_Bound(), Def<CCorvaneNode>("MainMenuInput"));

  // The panel, the highlight round the first item, the item inside it.
  EXPECT_EQ(m_gl.Pixel(56, 112), (Rgba{255, 140, 38, 255})) << "highlight";
  EXPECT_EQ(m_gl.Pixel(100, 140), (Rgba{51, 66, 127, 255})) << "first item";

  Press("OnMoveDown");
  auto* highlight = Def<CPicture>("Highlight");
  RunTo(1.6);
  EXPECT_GT(highlight->m_top, 110);
  EXPECT_LT(highlight->m_top, 190) << "on its way";
  RunTo(2.0);
  EXPECT_EQ(highlight->m_top, 190);
  EXPECT_EQ(m_gl.Pixel(56, 192), (Rgba{255, 140, 38, 255})) << "the highlight round the second item";

  Press("OnADown");
  EXPECT_EQ(g_pCurLevel, Def<CLevel>("MusicRoom"));
  EXPECT_EQ(JoystickStandIn_Bound(), nullptr) << "no input during the transition";
  RunTo(3.1);
  EXPECT_EQ(JoystickStandIn_Bound(), Def<CCorvaneNode>("MusicInput"));
  EXPECT_FALSE(mainMenu->m_visible);

  Press("OnBDown");
  EXPECT_EQ(g_pCurLevel, mainMenu);
  RunTo(4.2);
  EXPECT_EQ(JoystickStandIn_Bound(), Def<CCorvaneNode>("MainMenuInput"));

  Press("OnMoveUp");
  RunTo(4.5);
  Press("OnADown");
  CLevel* gallery = Def<CLevel>("Gallery");
  EXPECT_EQ(g_pCurLevel, gallery);
  RunTo(8.0);
  auto* sub = dynamic_cast<CInline*>(gallery->m_children.GetNode(0));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->m_children.GetLength(), 1) << "the gallery's class file made its sub-scene";
  EXPECT_EQ(JoystickStandIn_Bound(), Def<CCorvaneNode>("GalleryInput"));
  // The thumbnail's orange frame at the top right, faded in.
  EXPECT_EQ(m_gl.Pixel(1001, 71), (Rgba{255, 140, 38, 255}));
}

}  // namespace
