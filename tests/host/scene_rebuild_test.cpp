// Rebuilding the running scene from edited text on a GL target: the next frame shows the new
// scene, a text that does not compile leaves the old one running and says on which line it went
// wrong, and nothing the old scene bound is left bound. The XAP editor's reload goes through the
// same path from its file.
#include "host/scene_rebuild.h"

#include "host/dashapp.h"
#include "platform/diag_sink.h"
#include "scene/background.h"
#include "scene/camera.h"
#include "scene/inline.h"
#include "scene/level.h"
#include "scene/navinfo.h"
#include "scene/viewpoint.h"
#include "script/class.h"
#include "script/instance.h"
#include "support/app_on_gl.h"
#include "support/temp_files.h"
#include "tools/xap_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qortest::Rgba;

constexpr int kWidth = 160, kHeight = 90;
const Rgba kBlue = {0, 0, 255, 255};
const Rgba kRed = {255, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kDefaultSky = {0x00, 0x00, 0x4C, 0xFF};

std::vector<CCorvaneNode*> s_bound;  // what the levels' input hook was given

CObject* Member(CInstance* instance, const char* name) {
  if (!instance) return nullptr;
  CObject* member = FindMember(instance->GetNodeClass(), name, static_cast<int>(std::strlen(name)));
  if (!member || member->m_obj != objMember) return nullptr;
  return instance->m_vars.GetNode(static_cast<CMember*>(member)->m_nMember);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SceneRebuild : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_app.Open(kWidth, kHeight)) << m_app.gl.error();
    ResetXapEditorForTest();
  }
  void TearDown() override {
    XapEditor_Cleanup();
    ResetXapEditorForTest();
    m_app.Close();
  }
  void Start(const std::string& text) { ASSERT_TRUE(m_app.Start(text)); }
  void Frame() { m_app.Frame(); }

  qortest::AppOnGL m_app;
  qortest::GLContext& m_gl = m_app.gl;
  support::ScopedContentTree& m_tree = m_app.tree;
};

TEST_F(SceneRebuild, TheNextFrameShowsTheSceneBuiltFromTheEditedText) {
  diag::Capture capture;
  Start("Background { skyColor 0 0 1 }\nfunction initialize() { log(\"initialize\"); }\n");
  EXPECT_EQ(m_gl.Pixel(80, 45), kBlue);
  CInstance* oldRoot = g_pObject;
  CBackground* oldBackground = g_pBackground;

  const SceneRebuildResult r =
      RebuildStartupScene("Background { skyColor 1 0 0 }\nfunction initialize() { log(\"initialize\"); }\n");
  ASSERT_TRUE(r.ok) << r.errorMessage;
  EXPECT_EQ(r.errorLine, 0);
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed);
  EXPECT_NE(g_pObject, oldRoot);
  EXPECT_NE(g_pBackground, oldBackground);
  EXPECT_TRUE(HoldsNode(g_pObject, g_pBackground)) << "the new scene's background is the bound one";
  EXPECT_STREQ(g_pClass->m_szURL, "Q:\\Xips\\default.xap");
  EXPECT_EQ(Count(capture.error(), "initialize\n"), 2) << "once at start-up, once for the rebuilt scene";
}

TEST_F(SceneRebuild, ATextThatDoesNotCompileKeepsTheSceneAndNamesTheLine) {
  Start("Background { skyColor 0 0 1 }\n");
  CInstance* root = g_pObject;
  CClass* cls = g_pClass;
  struct Row {
    const char* why;
    std::string text;
    int line;
  };
  const std::vector<Row> rows = {
      {"a node class that does not exist", "Background { skyColor 1 0 0 }\n\nNoSuchNode { }\nGroup { }\n", 3},
      {"a property the node does not have", "Background {\n  skyColor 1 0 0\n  loudness 3\n}\n", 3},
      {"a script that does not parse", "Background { skyColor 1 0 0 }\nfunction f()\n{\n  x = (1;\n  x = 2;\n}\n", 4},
      {"an unterminated node", "Background { skyColor 1 0 0\nGroup {\n", 0},
  };
  for (const Row& row : rows) {
    diag::Capture capture;
    const SceneRebuildResult r = RebuildStartupScene(row.text.c_str());
    EXPECT_FALSE(r.ok) << row.why;
    EXPECT_EQ(r.errorFile, "Q:\\Xips\\default.xap") << row.why;
    if (row.line > 0) EXPECT_EQ(r.errorLine, row.line) << row.why << ": " << r.errorMessage;
    EXPECT_FALSE(r.errorMessage.empty()) << row.why;
    EXPECT_EQ(g_pObject, root) << row.why;
    EXPECT_EQ(g_pClass, cls) << row.why;
    Frame();
    EXPECT_EQ(m_gl.Pixel(80, 45), kBlue) << row.why;
  }
}

TEST_F(SceneRebuild, WhatTheOldSceneBoundIsUnboundAndTheNewSceneBindsItsOwn) {
  Start("Viewpoint { fieldOfView 0.5 }\nNavigationInfo { visibilityLimit 50 }\nBackground { skyColor 0 0 1 }\n"
        "DEF Menu Level { }\n");
  ASSERT_NE(g_pViewpoint, nullptr);
  ASSERT_NE(g_pNavigationInfo, nullptr);
  // Something outside the scene keeps the old nodes alive, so their destructors do not unbind
  // them.
  CViewpoint* oldViewpoint = g_pViewpoint;
  CNavigationInfo* oldNavigation = g_pNavigationInfo;
  CBackground* oldBackground = g_pBackground;
  oldViewpoint->AddRef();
  oldNavigation->AddRef();
  oldBackground->AddRef();
  void (*savedBind)(CCorvaneNode*) = g_pfnBindJoystick;
  g_pfnBindJoystick = [](CCorvaneNode* node) { s_bound.push_back(node); };
  s_bound.clear();
  g_bLevelTransition = true;
  g_timeToNextLevel = 99;
  g_transitionMotionBlur = 0.5f;

  ASSERT_TRUE(RebuildStartupScene("Group { }\n").ok);
  EXPECT_EQ(g_pViewpoint, nullptr);
  EXPECT_EQ(g_pNavigationInfo, nullptr);
  EXPECT_EQ(g_pBackground, nullptr);
  EXPECT_EQ(g_pNavigator, nullptr);
  EXPECT_EQ(g_pCurLevel, nullptr);
  EXPECT_FALSE(g_bLevelTransition);
  EXPECT_EQ(g_timeToNextLevel, 0);
  EXPECT_EQ(g_transitionMotionBlur, 1.0f);
  ASSERT_FALSE(s_bound.empty());
  EXPECT_EQ(s_bound.back(), nullptr) << "controller input taken from the old scene";
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kDefaultSky);

  ASSERT_TRUE(RebuildStartupScene("Viewpoint { }\nNavigationInfo { }\nBackground { skyColor 0 1 0 }\n").ok);
  EXPECT_NE(g_pViewpoint, nullptr);
  EXPECT_NE(g_pViewpoint, oldViewpoint);
  EXPECT_TRUE(HoldsNode(g_pObject, g_pViewpoint));
  EXPECT_TRUE(HoldsNode(g_pObject, g_pNavigationInfo));
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kGreen);

  g_pfnBindJoystick = savedBind;
  oldViewpoint->Release();
  oldNavigation->Release();
  oldBackground->Release();
}

TEST_F(SceneRebuild, TheCameraLetsGoOfTheOldSceneAndStartsWhereAFreshSceneDoes) {
  Start("DEF Spot Transform { translation 1 2 3 }\n"
        "function initialize() { camera.lookat = Spot; camera.mode = \"follow\"; }\n");
  ASSERT_NE(theCamera.m_lookat, nullptr);
  CObject* spot = theCamera.m_lookat;
  spot->AddRef();
  theCamera.Set(D3DXVECTOR3(5, 6, 7), D3DXQUATERNION(0, 0, 0, 1), 0);
  Frame();

  ASSERT_TRUE(RebuildStartupScene("Group { }\n").ok);
  EXPECT_EQ(theCamera.m_lookat, nullptr) << "the camera kept a node of the old scene alive";
  EXPECT_EQ(spot->m_nRefCount, 1) << "only this test still holds the old scene's node";
  EXPECT_EQ(theCamera.m_position, D3DXVECTOR3(0, 0, 20));
  EXPECT_EQ(theCamera.m_nDeltaTime, 0.0f);
  spot->Release();
}

TEST_F(SceneRebuild, AnInlineNodeIsRebuiltAloneAndKeepsItsSceneOnASyntaxError) {
  m_tree.Write("Q/Xips/sub.xap", "Background { skyColor 0 1 0 }\n");
  Start("DEF Sub Inline { url \"sub.xap\" fadeInDelayLoad false }\nDEF Other Group { }\n");
  Frame();  // the sub-scene loads at its first draw
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kGreen);
  auto* sub = dynamic_cast<CInline*>(Member(g_pObject, "Sub"));
  ASSERT_NE(sub, nullptr);
  CInstance* root = g_pObject;

  SceneRebuildResult r = RebuildInlineScene(sub, "Background { skyColor 1 0 0 }\n");
  ASSERT_TRUE(r.ok) << r.errorMessage;
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed);
  EXPECT_EQ(g_pObject, root) << "only the inline node changes";

  r = RebuildInlineScene(sub, "Background { skyColor 0 0 1 }\n\nBogus { }\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorLine, 3);
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed) << "the inline keeps its sub-scene";

  EXPECT_FALSE(RebuildInlineScene(dynamic_cast<CCorvaneNode*>(Member(g_pObject, "Other")), "Group { }").ok)
      << "not an inline node";
}

// A sub-scene inside another: its text is checked and built against its own folder, so its
// relative imports keep resolving there.
TEST_F(SceneRebuild, ANestedInlineIsRebuiltAgainstItsOwnFolder) {
  m_tree.Write("Q/Xips/outer/outer.xap", "DEF Inner Inline { url \"inner.xap\" fadeInDelayLoad false }\n");
  m_tree.Write("Q/Xips/outer/inner.xap", "Background { skyColor 0 1 0 }\n");
  m_tree.Write("Q/Xips/outer/part.xap", "Background { skyColor 1 0 0 }\n");
  Start("DEF Outer Inline { url \"outer/outer.xap\" fadeInDelayLoad false }\n");
  for (int i = 0; i < 3; ++i) Frame();  // each sub-scene loads at its first draw
  EXPECT_EQ(m_gl.Pixel(80, 45), kGreen);
  InlineInfo infos[8];
  const int n = CollectInlineNodes(g_pObject, g_pObject, infos, 8);
  CCorvaneNode* inner = nullptr;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(infos[i].url, "inner.xap") == 0) inner = infos[i].node;
  ASSERT_NE(inner, nullptr);

  const SceneRebuildResult r = RebuildInlineScene(inner, "import Part, \"part.xap\"\nPart { }\n");
  ASSERT_TRUE(r.ok) << r.errorFile << ":" << r.errorLine << ": " << r.errorMessage;
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed);
}

// The editor's reload: the text of the loaded file as edited, saved first, then built.
TEST_F(SceneRebuild, TheEditorsReloadSavesItsTextAndRebuildsTheScene) {
  const std::string original = "Background { skyColor 0 0 1 }\nGroup { }\n";
  Start(original);
  XapEditor& e = TheXapEditor();
  const std::string file = m_tree.Path("Q/Xips/default.xap");
  ASSERT_TRUE(e.LoadFile(file));
  e.editor.SetSelection(TextEditor::Coordinates(0, 22), TextEditor::Coordinates(0, 27));
  ASSERT_EQ(e.editor.GetSelectedText(), "0 0 1");
  e.editor.InsertText("1 1 0");
  EXPECT_TRUE(e.HasUnsavedChanges());
  e.RequestReload();
  ASSERT_TRUE(XapEditor_ConsumeReloadRequest());
  EXPECT_FALSE(XapEditor_ConsumeReloadRequest()) << "a request is taken once";
  ReloadSceneFromEditor();
  EXPECT_STREQ(e.status, "Scene reloaded!");
  EXPECT_FALSE(e.HasUnsavedChanges());
  EXPECT_EQ(support::ReadTextFile(file), "Background { skyColor 1 1 0 }\nGroup { }\n");
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), (Rgba{255, 255, 0, 255}));

  // A syntax error: the scene stays, the status and the code view name the line.
  e.editor.SetCursorPosition(TextEditor::Coordinates(1, 0));
  e.editor.InsertText("Broken {\n");
  CInstance* root = g_pObject;
  ReloadSceneFromEditor();
  EXPECT_EQ(std::string(e.status).rfind("Parse error! Line 2:", 0), 0u) << e.status;
  EXPECT_EQ(e.editor.GetErrorMarkers().count(2), 1u);
  EXPECT_EQ(g_pObject, root);
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), (Rgba{255, 255, 0, 255}));
}

}  // namespace
