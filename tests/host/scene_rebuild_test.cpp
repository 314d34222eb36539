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
#include "script/runner.h"
#include "support/app_on_gl.h"
#include "support/engine_registration.h"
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
  }
  void TearDown() override {
    XapEditor_Cleanup();
    support::ResetEngine();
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

  const SceneRebuildResult r =
      RebuildStartupScene("Background { skyColor 1 0 0 }\nfunction initialize() { log(\"initialize\"); }\n");
  ASSERT_TRUE(r.ok) << r.errorMessage;
  EXPECT_EQ(r.errorLine, 0);
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed);
  // What the new scene bound is the edited text's background (an old one at the same address
  // would still be blue).
  ASSERT_NE(g_pBackground, nullptr);
  EXPECT_EQ(g_pBackground->m_skyColor, D3DXVECTOR3(1, 0, 0));
  EXPECT_TRUE(HoldsNode(g_pObject, g_pBackground)) << "the new scene's background is the bound one";
  EXPECT_STREQ(g_pClass->m_szURL, "Q:\\Xips\\default.xap");
  EXPECT_EQ(Count(capture.error(), "initialize\n"), 2) << "once at start-up, once for the rebuilt scene";
}

// A rebuild compiles the text and every file it imports as they stand now: a changed imported
// file and a changed class body both show, while two classes of one name in one compile keep
// the first. A text that does not compile leaves the running scene's classes as they were.
TEST_F(SceneRebuild, ARebuildReadsTheImportedFilesAndClassBodiesAsTheyStandNow) {
  diag::Capture capture;
  m_tree.Write("Q/Xips/parts/sky.xap", "Background { skyColor 0 0 1 }\n");
  m_tree.Write("Q/Xips/parts/other.xap", "Background { skyColor 0 1 0 }\n");
  const auto scene = [](const char* word) {
    return std::string("import Sky, \"parts/sky.xap\"\nimport Sky, \"parts/other.xap\"\nSky { }\n") +
           "class Greeter { function greet() { log(\"" + word + "\"); } }\n" +
           "function initialize() { greetAgain(); }\nfunction greetAgain() { var g = new Greeter(); g.greet(); }\n";
  };
  Start(scene("hello"));
  EXPECT_EQ(m_gl.Pixel(80, 45), kBlue) << "the first class of a name in one compile stays";
  EXPECT_EQ(Count(capture.error(), "hello\n"), 1);

  m_tree.Write("Q/Xips/parts/sky.xap", "Background { skyColor 1 0 0 }\n");
  SceneRebuildResult r = RebuildStartupScene(scene("goodbye").c_str());
  ASSERT_TRUE(r.ok) << r.errorFile << ":" << r.errorLine << ": " << r.errorMessage;
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed) << "the imported file as it stands now";
  EXPECT_EQ(Count(capture.error(), "goodbye\n"), 1) << "the class body as it stands now";

  // A text that does not compile: the running scene keeps its classes, also those of names the
  // failed text defined again.
  m_tree.Write("Q/Xips/parts/sky.xap", "Background { skyColor 0 1 0 }\n");
  r = RebuildStartupScene((scene("never") + "Broken {\n").c_str());
  EXPECT_FALSE(r.ok);
  CallFunction(g_pObject, "greetAgain");
  EXPECT_EQ(Count(capture.error(), "goodbye\n"), 2);
  EXPECT_EQ(Count(capture.error(), "never\n"), 0);
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed);
}

// An object of the old scene that something still holds after a rebuild keeps its class alive
// and finds neither a freed parent nor a freed class when its scripts run (checked under the
// address sanitizer).
TEST_F(SceneRebuild, AnOldSceneObjectStillHeldAfterARebuildRunsWithoutAFreedParentOrClass) {
  diag::Capture capture;
  m_tree.Write("Q/Xips/parts/keeper.xap",
               "var n;\nDEF Inner Transform { children [ Group { } ] }\n"
               "function poke() { n = 7; log(\"poked \" + n); log(\"size \" + size); }\n");
  // The old root has a variable the kept object's script names: looking for it climbs the
  // scene parents.
  Start("import Keeper, \"parts/keeper.xap\"\nvar size;\nDEF Kept Keeper { }\nfunction initialize() { size = 3; }\n");
  CObject* kept = Member(g_pObject, "Kept");
  ASSERT_NE(kept, nullptr);
  // Held the way a script's variable outside the scene would hold it.
  kept->AddRef();
  CObject* inner = Member(static_cast<CInstance*>(kept), "Inner");
  ASSERT_NE(inner, nullptr);
  inner->AddRef();

  m_tree.Write("Q/Xips/parts/keeper.xap", "Group { }\nfunction poke() { log(\"new keeper\"); }\n");
  ASSERT_TRUE(RebuildStartupScene("import Keeper, \"parts/keeper.xap\"\nKeeper { }\n").ok);
  Frame();
  EXPECT_EQ(kept->m_pParent, nullptr) << "its parent, the old root, is gone";
  EXPECT_EQ(inner->m_pParent, kept) << "a parent still alive stays";
  EXPECT_TRUE(CallFunction(kept, "poke"));
  EXPECT_EQ(Count(capture.error(), "poked 7\n"), 1) << "its own class's code, on its own variable";
  EXPECT_EQ(Count(capture.error(), "size 3\n"), 0) << "the old root's variable went with the old root";
  EXPECT_EQ(Count(capture.error(), "new keeper\n"), 0);
  kept->Release();
  EXPECT_EQ(inner->m_pParent, nullptr) << "its parent went too";
  EXPECT_EQ(inner->m_nRefCount, 1);
  inner->Release();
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
    if (row.line > 0) {
      EXPECT_EQ(r.errorLine, row.line) << row.why << ": " << r.errorMessage;
    }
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

// An inline's rebuild reads the files its text imports afresh as well; the classes it compiles
// take the place of the running ones of their names.
TEST_F(SceneRebuild, AnInlineRebuildReadsItsImportsAsTheyStandNow) {
  m_tree.Write("Q/Xips/sub/sky.xap", "Background { skyColor 0 1 0 }\n");
  const char* sub = "import SubSky, \"sky.xap\"\nSubSky { }\n";
  m_tree.Write("Q/Xips/sub/sub.xap", sub);
  Start("DEF Sub Inline { url \"sub/sub.xap\" fadeInDelayLoad false }\n");
  Frame();
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kGreen);

  m_tree.Write("Q/Xips/sub/sky.xap", "Background { skyColor 1 0 0 }\n");
  const SceneRebuildResult r = RebuildInlineScene(dynamic_cast<CCorvaneNode*>(Member(g_pObject, "Sub")), sub);
  ASSERT_TRUE(r.ok) << r.errorFile << ":" << r.errorLine << ": " << r.errorMessage;
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed);
  CClass* after = LookupClass("SubSky", 6);
  ASSERT_NE(after, nullptr);
  CObject* made = after->CreateNode();
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(static_cast<CInstance*>(made)->m_children.GetLength(), 1);
  EXPECT_EQ(static_cast<CBackground*>(static_cast<CInstance*>(made)->m_children.GetNode(0))->m_skyColor,
            D3DXVECTOR3(1, 0, 0))
      << "the running table names the class compiled from the file as it stands now";
  made->Release();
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

float s_editorNow = 0.0f;
float EditorClock() { return s_editorNow; }

// The editor names what its file is to the running scene and reloads accordingly: the root's
// file and an inline's file are built from the view's text; a file the scene imports is saved
// and the root scene is built again from its own file, which reads it afresh; a file the scene
// does not use is saved and nothing is rebuilt. An error in the file stays on the status line
// until the text changes.
TEST_F(SceneRebuild, TheEditorSaysWhatItsFileIsToTheSceneAndReloadsWhatUsesIt) {
  m_tree.Write("Q/Xips/parts/sky.xap", "Background { skyColor 0 0 1 }\n");
  m_tree.Write("Q/Xips/sub/sub.xap", "import Deep, \"deep.xap\"\nDeep { }\n");
  m_tree.Write("Q/Xips/sub/deep.xap", "Group { }\n");
  m_tree.Write("Q/Xips/lonely.xap", "Group { }\n");
  Start("import Sky, \"parts/sky.xap\"\nSky { }\nDEF Sub Inline { url \"sub/sub.xap\" }\n");
  Frame();  // the sub-scene loads at its first draw
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kBlue);
  XapEditor& e = TheXapEditor();
  e.clock = EditorClock;
  s_editorNow = 100.0f;

  struct Row {
    const char* file;
    XapFileRole role;
    const char* inlineUrl;
  };
  const std::vector<Row> rows = {
      {"default.xap", XapFileRole::Root, ""},
      {"sub/sub.xap", XapFileRole::Inline, "sub/sub.xap"},
      {"parts/sky.xap", XapFileRole::Imported, ""},
      {"sub/deep.xap", XapFileRole::Imported, ""},  // by the inline's class
      {"lonely.xap", XapFileRole::Unused, ""},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(e.LoadFile(m_tree.Path(std::string("Q/Xips/") + row.file))) << row.file;
    EXPECT_EQ(e.role, row.role) << row.file;
    EXPECT_EQ(e.roleInlineUrl, row.inlineUrl) << row.file;
  }

  // An imported file: saved, and the root scene built again reads it.
  CInstance* before = g_pObject;
  before->AddRef();
  ASSERT_TRUE(e.LoadFile(m_tree.Path("Q/Xips/parts/sky.xap")));
  e.editor.SelectAll();
  e.editor.InsertText("Background { skyColor 1 0 0 }\n");
  ReloadSceneFromEditor();
  EXPECT_EQ(std::string(e.status).rfind("Scene reloaded from Q:\\Xips\\default.xap", 0), 0u) << e.status;
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("Q/Xips/parts/sky.xap")), "Background { skyColor 1 0 0 }\n");
  EXPECT_EQ(before->m_nRefCount, 1) << "the old root is let go";
  before->Release();
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed);
  EXPECT_EQ(e.role, XapFileRole::Imported) << "still imported by the new scene";

  // An error in the imported file: the scene stays, the line is marked and the message stays
  // until the text changes.
  e.editor.SetCursorPosition(TextEditor::Coordinates(1, 0));
  e.editor.InsertText("Broken { }\n");
  CInstance* root = g_pObject;
  ReloadSceneFromEditor();
  EXPECT_EQ(g_pObject, root);
  EXPECT_EQ(std::string(e.status).rfind("Parse error! Line 2:", 0), 0u) << e.status;
  EXPECT_EQ(e.editor.GetErrorMarkers().count(2), 1u);
  s_editorNow += 60.0f;
  EXPECT_EQ(e.StatusAlphaNow(), 1.0f) << "an error stays";
  e.editor.InsertText(" ");
  EXPECT_EQ(e.StatusAlphaNow(), 0.0f) << "until the next edit";
  e.editor.Undo();
  e.editor.Undo();

  // A file the running scene does not use: saved, nothing rebuilt.
  ASSERT_TRUE(e.LoadFile(m_tree.Path("Q/Xips/lonely.xap")));
  e.editor.InsertText("DEF G ");
  ReloadSceneFromEditor();
  EXPECT_STREQ(e.status, "Saved; the running scene does not use lonely.xap");
  EXPECT_EQ(g_pObject, root);
  EXPECT_EQ(support::ReadTextFile(m_tree.Path("Q/Xips/lonely.xap")), "DEF G Group { }\n");

  // An inline's file opened from the file list: that inline is built from the text.
  ASSERT_TRUE(e.LoadFile(m_tree.Path("Q/Xips/sub/sub.xap")));
  EXPECT_EQ(e.EditingInline(), nullptr);
  ReloadSceneFromEditor();
  EXPECT_STREQ(e.status, "Inline reloaded: sub/sub.xap");
  EXPECT_EQ(g_pObject, root);
}

// A root scene whose import does not compile: the scene running stays, the editor opens the
// imported file at the error's line with the error on the status line, and the reload of that
// file once it is mended builds the root scene, although the scene running does not import it.
TEST_F(SceneRebuild, TheEditorOpensABrokenImportAtItsLineAndItsReloadBuildsTheRoot) {
  m_tree.Write("Q/Xips/parts/broken.xap", "Group { }\nBackground { skyColor 0 1 0 bogusField 1 }\n");
  m_tree.Write("Q/Xips/default/default.xap", "import Broken, \"parts/broken.xap\"\nBroken { }\n");
  Start("Background { skyColor 0 0 1 }\n");
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kBlue);
  XapEditor& e = TheXapEditor();
  const std::string root = m_tree.Path("Q/Xips/default/default.xap");
  const std::string broken = m_tree.Path("Q/Xips/parts/broken.xap");
  ASSERT_TRUE(e.LoadFile(root));
  CInstance* running = g_pObject;
  diag::Capture capture;
  ReloadSceneFromEditor();
  EXPECT_EQ(g_pObject, running);
  ASSERT_TRUE(XapEditor_ShowStartupError(nullptr));
  EXPECT_EQ(e.path, broken);
  EXPECT_EQ(e.editor.GetErrorMarkers().count(2), 1u);
  EXPECT_EQ(e.editor.GetCursorPosition().mLine, 1);
  EXPECT_EQ(std::string(e.status).rfind("Parse error! Line 2:", 0), 0u) << e.status;
  EXPECT_EQ(e.role, XapFileRole::Unused) << "the running scene does not import it";

  e.editor.SetSelection(TextEditor::Coordinates(1, 28), TextEditor::Coordinates(1, 40));
  ASSERT_EQ(e.editor.GetSelectedText(), "bogusField 1");
  e.editor.Delete();
  ReloadSceneFromEditor();
  EXPECT_FALSE(e.HasRootFailure());
  EXPECT_TRUE(e.editor.GetErrorMarkers().empty());
  // The green root replaced the blue one (the old root is freed, so its address may be the new
  // root's: the picture tells them apart).
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kGreen);
  EXPECT_FALSE(XapEditor_ShowStartupError(nullptr)) << "nothing failed any more";
}

// Development mode chosen where dashboard mode could not start, its start-up class (the plain
// Q/Xips/default.xap) broken in its own text: the scene is built from the extracted copy, which
// compiles, yet the editor opens the broken file at the error's line with the error, and that
// file, once mended, builds the root scene on a reload. A root built from the extracted copy
// names that file in the compiler's messages, and its error opens there.
TEST_F(SceneRebuild, DashboardModesBrokenStartupClassOpensAtItsLineAndItsReloadBuildsTheRoot) {
  const std::string broken = "Background { skyColor 0 1 0 }\nGroup { bogusField 1 }\n";
  m_tree.Write("Q/Xips/default/default.xap", "Background { skyColor 1 0 0 }\n");
  Start("Background { skyColor 0 0 1 }\n");
  m_tree.Write("Q/Xips/default.xap", broken);
  // What dashboard mode met loading the start-up class.
  SceneRebuildResult failed;
  {
    diag::Capture quiet;
    failed = RebuildStartupScene(broken.c_str());
  }
  ASSERT_FALSE(failed.ok);
  ASSERT_EQ(failed.errorLine, 2);

  XapEditor& e = TheXapEditor();
  const std::string extracted = m_tree.Path("Q/Xips/default/default.xap");
  const std::string plain = m_tree.Path("Q/Xips/default.xap");
  ASSERT_TRUE(e.LoadFile(extracted));
  ReloadSceneFromEditor();
  ASSERT_STREQ(e.status, "Scene reloaded!");
  EXPECT_FALSE(XapEditor_ShowStartupError(nullptr)) << "the scene built";
  ASSERT_TRUE(XapEditor_ShowDashboardFailure(failed));
  EXPECT_EQ(e.path, plain);
  EXPECT_EQ(e.editor.GetCursorPosition().mLine, 1);
  EXPECT_EQ(e.editor.GetErrorMarkers().count(2), 1u);
  EXPECT_EQ(std::string(e.status).rfind("Parse error! Line 2:", 0), 0u) << e.status;
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kRed) << "the extracted copy runs meanwhile";

  e.editor.SetSelection(TextEditor::Coordinates(1, 8), TextEditor::Coordinates(1, 20));
  ASSERT_EQ(e.editor.GetSelectedText(), "bogusField 1");
  e.editor.Delete();
  ReloadSceneFromEditor();
  EXPECT_STREQ(e.status, "Scene reloaded!");
  EXPECT_FALSE(e.HasRootFailure());
  EXPECT_EQ(e.rootFile, plain);
  Frame();
  EXPECT_EQ(m_gl.Pixel(80, 45), kGreen) << "built from the mended start-up class";

  // The extracted copy broken: the compiler names it, and its error opens in it.
  ASSERT_TRUE(e.LoadFile(extracted));
  e.editor.SetCursorPosition(TextEditor::Coordinates(1, 0));
  e.editor.InsertText("Broken { }\n");
  diag::Capture capture;
  ReloadSceneFromEditor();
  EXPECT_NE(capture.error().find("File: Q:\\Xips\\default\\default.xap\nLine: 2\n"), std::string::npos)
      << capture.error();
  EXPECT_EQ(e.editor.GetErrorMarkers().count(2), 1u);
  ASSERT_TRUE(XapEditor_ShowStartupError(nullptr));
  EXPECT_EQ(e.path, extracted);
  EXPECT_EQ(e.editor.GetCursorPosition().mLine, 1);
}

}  // namespace
