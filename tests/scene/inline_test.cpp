// Inline sub-scenes on a stepped clock: loading from the folder's archive or straight from the
// class file, the two-second fade-in seen through a probe's effect alpha, the events, the folder
// relative URLs resolve against while the sub-scene runs, the re-read of freed mesh buffers, the
// XAP editor's functions, and content that must not hang or crash the scene (urls that do not
// resolve, sub-scenes that include each other, nesting without end).
#include "scene/inline.h"

#include "archive/xip_table.h"
#include "content/file_util.h"
#include "render/corvane.h"
#include "script/class.h"
#include "script/instance.h"
#include "support/scene_nodes.h"
#include "support/script_run.h"
#include "support/scene_script_test.h"
#include "support/xip_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Logs = std::vector<std::string>;

// A sub-scene class: a probe, and handlers that log.
std::string SubScene(int probeId, const std::string& name) {
  return "TestProbe { id " + std::to_string(probeId) + " }\nfunction initialize() { log(\"> " + name +
         " initialize\"); }\n";
}

class InlineTest : public qortest::SceneScriptTest<64, 64> {
 protected:
  void TearDown() override {
    m_run.reset();
    SceneScriptTest::TearDown();
  }
  void Write(const std::string& relative, const std::string& text) { tree.Write(relative, text); }
  void Start(const std::string& body) {
    m_run = std::make_unique<ScriptRun>(body);
    ASSERT_TRUE(m_run->ok()) << m_run->Output();
  }
  void Frame(double now) {
    g_now = now;
    CCorvaneNode* root = static_cast<CCorvaneNode*>(m_run->root());
    root->Advance(1.0f / 60);
    CTestProbe::c_draws.clear();
    CorvanePushWorld();
    CorvaneIdentityWorld();
    root->Render();
    CorvanePopWorld();
    EXPECT_STREQ(g_szCurDir, "Q:/Xips/default.xap") << "the folder is put back after each frame";
  }
  static float Drawn(int id) {
    for (const ProbeDraw& d : CTestProbe::c_draws)
      if (d.id == id) return d.effectAlpha;
    return -1;
  }
  CInline* FirstInline() {
    auto* root = static_cast<CGroup*>(m_run->root());
    for (int i = 0; i < root->m_children.GetLength(); ++i)
      if (auto* p = dynamic_cast<CInline*>(root->m_children.GetNode(i))) return p;
    return nullptr;
  }
  std::vector<std::string> TakeLogs() {
    std::vector<std::string> logs = m_run->Logs();
    m_run->Clear();
    return logs;
  }

  std::unique_ptr<ScriptRun> m_run;
};

const char* kInlineEvents = " function onLoad() { log(\"> onLoad\"); }";

TEST_F(InlineTest, FromItsFoldersArchiveTheSubSceneShowsFromTheSecondFrameAndFadesInOverTwoSeconds) {
  // The class file lives only in the archive of its folder.
  support::XipWriter w;
  w.AddRaw("scene.xap", SubScene(1, "sub"));
  Put("Q/Xips/menu.xip", w.Build());
  Start(std::string("Inline { url \"menu/scene.xap\"") + kInlineEvents + " }\n");

  Frame(1.0);
  EXPECT_EQ(Drawn(1), -1) << "the first draw opens the archive";
  EXPECT_TRUE(TakeLogs().empty());
  CInline* node = FirstInline();
  ASSERT_NE(node->m_pXipFile, nullptr);
  EXPECT_EQ(node->m_szAbsURL, "Q:/Xips/menu/scene.xap");

  Frame(2.0);  // the advance loads the class
  EXPECT_EQ(TakeLogs(), (Logs{"sub initialize", "onLoad"}));
  EXPECT_EQ(Drawn(1), 0.0f);
  Frame(3.0);
  EXPECT_FLOAT_EQ(Drawn(1), 0.5f);
  Frame(3.5);
  EXPECT_FLOAT_EQ(Drawn(1), 0.75f);
  Frame(4.0);
  EXPECT_EQ(Drawn(1), 1.0f);
  Frame(9.0);
  EXPECT_EQ(Drawn(1), 1.0f);
}

TEST_F(InlineTest, FoldersWithoutAnArchiveOrWithABrokenOneLoadTheClassFileAtTheFirstDraw) {
  struct Row {
    const char* why;
    const char* archive;  // null: none
  };
  const Row rows[] = {{"no archive", nullptr}, {"a broken archive", "not an archive"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    XIP_Reset();
    Write("Q/Xips/plain/scene.xap", SubScene(2, "plain"));
    if (r.archive) Write("Q/Xips/plain.xip", r.archive);
    Start(std::string("Inline { url \"plain/scene.xap\"") + kInlineEvents + " }\n");
    Frame(1.0);
    EXPECT_EQ(TakeLogs(), (Logs{"plain initialize", "onLoad"}));
    EXPECT_EQ(Drawn(2), 0.0f) << "drawn at once, fading in from the load";
    Frame(2.0);
    EXPECT_FLOAT_EQ(Drawn(2), 0.5f);
    m_run.reset();
  }
}

TEST_F(InlineTest, PreloadLoadsInTheAdvanceAndFadeInDelayLoadOffShowsAtOnce) {
  Write("Q/Xips/pre/scene.xap", SubScene(3, "pre"));
  Start("Inline { url \"pre/scene.xap\" preload true fadeInDelayLoad false }\n");
  g_now = 1;
  static_cast<CCorvaneNode*>(m_run->root())->Advance(0.1f);
  EXPECT_EQ(TakeLogs(), (Logs{"pre initialize"}));
  Frame(1.0);
  EXPECT_EQ(Drawn(3), 1.0f);
}

TEST_F(InlineTest, RelativeUrlsInsideTheSubSceneResolveAgainstItsOwnFolder) {
  // The sub-scene imports a class that lies beside it, not beside the start-up class.
  Write("Q/Xips/deep/part.xap", "TestProbe { id 4 }\n");
  Write("Q/Xips/deep/scene.xap", "import Part, \"part.xap\"\nPart { }\n");
  Start("Inline { url \"deep/scene.xap\" }\n");
  Frame(1.0);
  Frame(3.0);
  EXPECT_EQ(Drawn(4), 1.0f) << m_run->Output();
}

TEST_F(InlineTest, FreedMeshBuffersAreReadAgainAtTheNextDrawAndTheSubSceneFadesInAgain) {
  support::XipWriter w;
  w.AddIndexBuffer({0, 1, 2});
  w.AddVertexBuffer(3, 0x002, support::PatternVertices(3, 12));
  w.AddMeshRef("tri.xm", 0, 0, 1);
  w.AddRaw("scene.xap", SubScene(5, "meshes"));
  Put("Q/Xips/area.xip", w.Build());
  Start(std::string("Inline { url \"area/scene.xap\"") + kInlineEvents + " }\n");
  Frame(1.0);
  Frame(2.0);
  Frame(5.0);
  EXPECT_EQ(Drawn(5), 1.0f);
  TakeLogs();

  CInline* node = FirstInline();
  node->m_pXipFile->DeleteMeshBuffers();  // a level left the area
  Frame(6.0);
  EXPECT_EQ(Drawn(5), -1) << "this draw has the buffers read again and draws nothing";
  EXPECT_FALSE(node->m_pXipFile->IsUnloaded());
  Frame(7.0);
  EXPECT_EQ(Drawn(5), 0.0f) << "and the sub-scene fades in again";
  Frame(8.0);
  EXPECT_FLOAT_EQ(Drawn(5), 0.5f);
  EXPECT_TRUE(TakeLogs().empty()) << "its scripts are not run again";
}

TEST_F(InlineTest, HostileUrlsAndNestingAreTraceLinesAndTheSceneKeepsRunning) {
  Write("Q/Xips/loop/a.xap", "TestProbe { id 6 }\nInline { url \"b.xap\" }\n");
  Write("Q/Xips/loop/b.xap", "TestProbe { id 7 }\nInline { url \"a.xap\" }\n");
  Write("Q/Xips/self/self.xap", "TestProbe { id 8 }\nInline { url \"self.xap\" preload true }\n");
  // A chain of distinct files, each including the next, deeper than the bound.
  for (int i = 0; i < kMaxInlineNesting + 4; ++i)
    Write("Q/Xips/chain/c" + std::to_string(i) + ".xap", "Inline { url \"c" + std::to_string(i + 1) + ".xap\" preload true }\n");
  Start(
      "Inline { url \"../../../../../nowhere.xap\" }\n"
      "Inline { url \"missing/none.xap\" }\n"
      "Inline { url \"loop/a.xap\" }\n"
      "Inline { url \"self/self.xap\" preload true }\n"
      "Inline { url \"chain/c0.xap\" preload true }\n"
      "TestProbe { id 1 }\n");
  for (int k = 1; k <= 40; ++k) Frame(k * 0.5);
  const std::string& out = m_run->Output();
  EXPECT_NE(out.find("[Inline] Cannot resolve the url ../../../../../nowhere.xap"), std::string::npos) << out;
  EXPECT_NE(out.find("[Inline] Cannot load the sub-scene Q:/Xips/missing/none.xap"), std::string::npos);
  EXPECT_NE(out.find("[Inline] Q:/Xips/loop/a.xap includes itself"), std::string::npos);
  EXPECT_NE(out.find("[Inline] Q:/Xips/self/self.xap includes itself"), std::string::npos);
  EXPECT_NE(out.find("more than 16 sub-scenes inside one another"), std::string::npos);
  // What could load is there once: a, then b inside it, and the one copy of self.
  EXPECT_EQ(Drawn(1), 1.0f);
  EXPECT_EQ(Drawn(6), 1.0f);
  EXPECT_EQ(Drawn(7), 1.0f);
  EXPECT_EQ(Drawn(8), 1.0f);
  int sixes = 0;
  for (const ProbeDraw& d : CTestProbe::c_draws) sixes += d.id == 6;
  EXPECT_EQ(sixes, 1);
}

TEST_F(InlineTest, ASubSceneThatIncludesItsOwnFileUnderAnotherSpellingIsRefusedAtOnce) {
  // The same file, named as the virtual drive would reach it after ".", ".." and a folder link.
  tree.MakeFolder("Q/Xips/self2/x");
  ASSERT_EQ(::symlink(".", tree.Path("Q/Xips/self2/sub").c_str()), 0);
  struct Row {
    const char* url;
    const char* why;
  } rows[] = {
      {"./t.xap", "a \".\" component"},
      {"x/../t.xap", "a folder and back"},
      {"sub/t.xap", "a link to its own folder"},
      {"SUB/./T.xap", "another letter case as well"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    Write("Q/Xips/self2/t.xap", std::string("TestProbe { id 9 }\nInline { url \"") + r.url + "\" preload true }\n");
    Start("Inline { url \"self2/t.xap\" preload true }\n");
    for (int k = 1; k <= 4; ++k) Frame(k * 1.0);
    int drawn = 0;
    for (const ProbeDraw& d : CTestProbe::c_draws) drawn += d.id == 9;
    EXPECT_EQ(drawn, 1) << "the file's scene shows once, the copy inside it stays empty";
    EXPECT_NE(m_run->Output().find("includes itself; the inner copy stays empty"), std::string::npos) << m_run->Output();
    m_run.reset();
  }
}

TEST_F(InlineTest, AtMost256SubScenesAreLoadedAtOnceWithALineForEachOneRefused) {
  // Sub-scenes holding sub-scenes multiply level by level without including themselves; 300 in
  // one file stand for them.
  Write("Q/Xips/many/leaf.xap", "TestProbe { id 5 }\n");
  std::string text;
  for (int copy = 0; copy < 300; ++copy) text += "Inline { url \"leaf.xap\" preload true }\n";
  Write("Q/Xips/many/all.xap", text);
  Start("Inline { url \"many/all.xap\" preload true }\n");
  for (int k = 1; k <= 3; ++k) Frame(k * 1.0);
  auto drawn = [] {
    int n = 0;
    for (const ProbeDraw& d : CTestProbe::c_draws) n += d.id == 5;
    return n;
  };
  EXPECT_EQ(drawn(), 255) << "all.xap and 255 of its sub-scenes";
  const std::string& out = m_run->Output();
  const std::string line = "[Inline] Q:/Xips/many/leaf.xap: more than 256 sub-scenes are loaded; it stays empty";
  size_t refusals = 0;
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++refusals;
  EXPECT_EQ(refusals, 45u);
  // Sub-scenes that go make room again.
  m_run.reset();
  Start("Inline { url \"many/leaf.xap\" preload true }\n");
  Frame(1.0);
  EXPECT_EQ(drawn(), 1);
}

TEST_F(InlineTest, ASubSceneThatWouldNestNodesTooDeeplyBelowItsInlineStaysEmpty) {
  // The sub-scene's own tree is 92 levels deep (its root, 90 groups and a probe); its Inline
  // hangs 952 levels down, at the bottom of a chain a script built.
  std::string deep = "TestProbe { id 4 }\n";
  for (int i = 0; i < 90; ++i) deep = "Group { children [ " + deep + " ] }\n";
  Write("Q/Xips/deep/d.xap", deep);
  Write("Q/Xips/deep/flat.xap", "TestProbe { id 3 }\n");
  Start(
      "DEF Low Group { } DEF High Group { }\n"
      "function initialize() { var n = Low; for (var i = 0; i < 950; i = i + 1) { var g = new Group(); n.children.add(g); n = g; }\n"
      "  var a = new Inline(); a.url = \"deep/d.xap\"; n.children.add(a);\n"
      "  var b = new Inline(); b.url = \"deep/flat.xap\"; n.children.add(b); }\n");
  ASSERT_TRUE(m_run->Call("initialize"));
  Frame(1.0);
  Frame(2.0);
  EXPECT_NE(m_run->Output().find("[Inline] The sub-scene Q:/Xips/deep/d.xap: nodes nested too deeply (more than 1000)"),
            std::string::npos)
      << m_run->Output();
  EXPECT_EQ(Drawn(4), -1);
  EXPECT_GE(Drawn(3), 0.0f) << "a sub-scene that fits there loads";
}

TEST_F(InlineTest, TheEditorListsInlinesAndReplacesTheirSubScenesFromText) {
  Write("Q/Xips/ed/scene.xap", SubScene(1, "file"));
  Start("DEF Menu Inline { url \"ed/scene.xap\" }\nTransform { children [ Inline { url \"ed/scene.xap\" } ] }\n"
        "DEF T Transform { }\n");
  InlineInfo infos[4];
  CCorvaneNode* root = static_cast<CCorvaneNode*>(m_run->root());
  EXPECT_EQ(CollectInlineNodes(root, m_run->root(), infos, 0), 0);
  ASSERT_EQ(CollectInlineNodes(root, m_run->root(), infos, 4), 2)
      << "the DEF'd one, reached as a child and as a member, is listed once";
  EXPECT_STREQ(infos[0].defName, "Menu");
  EXPECT_STREQ(infos[0].url, "ed/scene.xap");
  EXPECT_EQ(infos[1].defName, nullptr);
  EXPECT_NE(infos[0].node, infos[1].node);

  auto* menu = static_cast<CInline*>(infos[0].node);
  Frame(1.0);
  TakeLogs();
  // A Transform is no inline; bad text leaves the inline empty; good text replaces the scene.
  auto* rootGroup = static_cast<CGroup*>(m_run->root());
  CCorvaneNode* transform = static_cast<CCorvaneNode*>(rootGroup->m_children.GetNode(2));
  EXPECT_FALSE(ReloadInlineNode(transform, "TestProbe { id 2 }"));
  EXPECT_FALSE(ReloadInlineNode(menu, "NoSuchClass { }"));
  EXPECT_EQ(menu->m_children.GetLength(), 0);
  g_now = 2;
  EXPECT_TRUE(ReloadInlineNode(menu, SubScene(3, "edited").c_str()));
  EXPECT_EQ(TakeLogs(), (Logs{"edited initialize"}));
  Frame(2.0);
  EXPECT_EQ(Drawn(3), 0.0f) << "the edited scene fades in again";
  Frame(3.0);
  EXPECT_FLOAT_EQ(Drawn(3), 0.5f);
  EXPECT_EQ(Drawn(1), 1.0f) << "the other inline keeps the file's scene";
}

TEST_F(InlineTest, AnEditedSubSceneInsideAnotherKeepsItsOwnFolder) {
  // The inner inline's url is relative to the outer sub-scene's folder; the edited text
  // imports a class that lies beside the inner class file.
  Write("Q/Xips/outer/scene.xap", "Inline { url \"inner/scene.xap\" fadeInDelayLoad false }\n");
  Write("Q/Xips/outer/inner/scene.xap", "TestProbe { id 1 }\n");
  Write("Q/Xips/outer/inner/part.xap", "TestProbe { id 2 }\n");
  Start("Inline { url \"outer/scene.xap\" fadeInDelayLoad false }\n");
  Frame(1.0);
  EXPECT_EQ(Drawn(1), 1.0f);
  InlineInfo infos[4];
  ASSERT_EQ(CollectInlineNodes(static_cast<CCorvaneNode*>(m_run->root()), m_run->root(), infos, 4), 2);
  auto* inner = static_cast<CInline*>(infos[1].node);
  EXPECT_EQ(inner->m_szAbsURL, "Q:/Xips/outer/inner/scene.xap");

  EXPECT_TRUE(ReloadInlineNode(inner, "import Part, \"part.xap\"\nPart { }\n")) << m_run->Output();
  EXPECT_EQ(inner->m_szAbsURL, "Q:/Xips/outer/inner/scene.xap");
  Frame(2.0);
  EXPECT_EQ(Drawn(2), 1.0f);
  EXPECT_EQ(Drawn(1), -1);
}

}  // namespace
