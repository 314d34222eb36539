// Levels on a stepped engine clock: which level is drawn and at what alpha at fixed times after
// GoTo, when controller input is taken away and given back, the order of the level events, an
// aborted transition, camera paths and viewpoints, archives that load, fail or are freed, and
// hostile content. Each level holds a TestProbe whose draws record the effect alpha in force, so
// the alphas are what the level really drew with. Expected alphas come from the transition's
// timeline: the new level is invisible for the first quarter second and fades in linearly to
// full strength at one second; the old level fades out over the same 0.75 s.
#include "scene/level.h"

#include "archive/xip_table.h"
#include "content/file_util.h"
#include "render/corvane.h"
#include "scene/camera.h"
#include "scene/viewpoint.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/lerper.h"
#include "support/engine_registration.h"
#include "support/scene_nodes.h"
#include "support/script_run.h"
#include "support/scene_script_test.h"
#include "support/xip_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The handlers of a level named N log "> N activate" and so on.
std::string Level(const std::string& name, int probeId, const std::string& extra = "") {
  return "DEF " + name + " Level {\n  control DEF " + name + "Control Group { }\n" + extra +
         "  children [ TestProbe { id " + std::to_string(probeId) + " } ]\n" +
         "  function OnActivate() { log(\"> " + name + " activate\"); }\n" +
         "  function OnDeactivate() { log(\"> " + name + " deactivate\"); }\n" +
         "  function OnArrival() { log(\"> " + name + " arrival\"); }\n}\n";
}

const char* kGoFunctions =
    "function goA() { A.GoTo(); }\nfunction goB() { B.GoTo(); }\nfunction goC() { C.GoTo(); }\n"
    "function backA() { A.GoBackTo(); }\n";

// What each bind of controller input named, in the order of the events around it.
std::map<CCorvaneNode*, std::string>* s_controlNames = nullptr;
void RecordBind(CCorvaneNode* pNode) {
  std::string name = "nothing";
  if (pNode && s_controlNames && s_controlNames->count(pNode)) name = (*s_controlNames)[pNode];
  Trace("> bind %s\n", name.c_str());
}

class LevelTest : public qortest::SceneScriptTest<64, 64> {
 protected:
  void SetUp() override {
    SceneScriptTest::SetUp();
    if (HasFatalFailure()) return;
    theCamera.Reset();
    m_savedBind = g_pfnBindJoystick;
    g_pfnBindJoystick = &RecordBind;
    s_controlNames = &m_controlNames;
    g_transitionMotionBlur = 1.0f;
  }
  void TearDown() override {
    m_run.reset();
    CLerper::RemoveAll();
    support::ResetEngine();
    g_pfnBindJoystick = m_savedBind;
    s_controlNames = nullptr;
    theCamera.Reset();
    g_transitionMotionBlur = 1.0f;
    SceneScriptTest::TearDown();
  }

  void Start(const std::string& body) {
    m_run = std::make_unique<ScriptRun>(body + kGoFunctions);
    ASSERT_TRUE(m_run->ok()) << m_run->Output();
    for (const char* name : {"A", "B", "C"}) {
      CLevel* level = Find<CLevel>(name);
      if (level && level->m_control) m_controlNames[level->m_control] = std::string(name) + "Control";
    }
  }
  // One frame as the application core runs it: lerpers, the scene's advance, then its draw.
  void Frame(double now) {
    g_now = now;
    CLerper::AdvanceAll();
    CCorvaneNode* root = static_cast<CCorvaneNode*>(m_run->root());
    root->Advance(1.0f / 60);
    CTestProbe::c_draws.clear();
    CorvanePushWorld();
    CorvaneIdentityWorld();
    root->Render();
    CorvanePopWorld();
  }
  // The effect alpha probe `id` was drawn with in the last frame, or -1 when it was not drawn.
  static float Drawn(int id) {
    for (const ProbeDraw& d : CTestProbe::c_draws)
      if (d.id == id) return d.effectAlpha;
    return -1;
  }
  template <typename T>
  T* Find(const char* name) {
    CInstance* root = static_cast<CInstance*>(m_run->root());
    CObject* member = FindMember(root->GetNodeClass(), name, static_cast<int>(std::strlen(name)));
    if (!member || member->m_obj != objMember) return nullptr;
    return dynamic_cast<T*>(root->m_vars.GetNode(static_cast<CMember*>(member)->m_nMember));
  }
  // A arrived, then halfway (at 5.5) through the transition from A to C; the logs so far taken.
  void HalfwayFromAToC() {
    m_run->Call("goA");
    Frame(1.0);
    g_now = 5;
    m_run->Call("goC");
    Frame(5.5);
    TakeLogs();
  }
  std::vector<std::string> TakeLogs() {
    std::vector<std::string> logs = m_run->Logs();
    m_run->Clear();
    return logs;
  }

  std::unique_ptr<ScriptRun> m_run;
  std::map<CCorvaneNode*, std::string> m_controlNames;
  void (*m_savedBind)(CCorvaneNode*) = nullptr;
};

using Logs = std::vector<std::string>;

TEST_F(LevelTest, FirstGoToFadesInOverTheLastThreeQuartersOfASecondAndArrivesAtItsEnd) {
  Start(Level("A", 1) + Level("B", 2));
  Frame(0.5);
  EXPECT_EQ(Drawn(1), -1) << "levels start hidden";
  EXPECT_EQ(g_pCurLevel, nullptr);

  g_now = 2;
  m_run->Call("goA");
  EXPECT_EQ(TakeLogs(), (Logs{"bind nothing", "A activate"}));
  EXPECT_TRUE(g_bLevelTransition);
  EXPECT_EQ(g_timeToNextLevel, 3.0);

  struct Row {
    double now;
    float alpha;  // -1: not drawn
  };
  const Row rows[] = {{2.0, -1}, {2.2, -1}, {2.25, -1}, {2.5, 1.0f / 3}, {2.8125, 0.75f}, {2.99, 0.98666f}};
  for (const Row& r : rows) {
    Frame(r.now);
    if (r.alpha < 0)
      EXPECT_EQ(Drawn(1), -1) << "at " << r.now;
    else
      EXPECT_NEAR(Drawn(1), r.alpha, 1e-4) << "at " << r.now;
    EXPECT_EQ(Drawn(2), -1);
    EXPECT_TRUE(TakeLogs().empty()) << "no event before the end, at " << r.now;
  }
  Frame(3.0);
  EXPECT_EQ(Drawn(1), 1.0f);
  EXPECT_EQ(TakeLogs(), (Logs{"bind AControl", "A arrival"}));
  EXPECT_FALSE(g_bLevelTransition);
  EXPECT_EQ(g_timeToNextLevel, 0);
  EXPECT_EQ(g_transitionMotionBlur, 1.0f);
}

TEST_F(LevelTest, GoToFadesTheOldLevelOutAndTheNewInThenDeactivatesBindsAndArrives) {
  Start(Level("A", 1) + Level("B", 2));
  m_run->Call("goA");
  Frame(1.0);
  TakeLogs();

  g_now = 10;
  m_run->Call("goB");
  EXPECT_EQ(TakeLogs(), (Logs{"bind nothing", "B activate"}));
  EXPECT_EQ(g_pFromLevel, Find<CLevel>("A"));

  struct Row {
    double now;
    float oldAlpha, newAlpha;  // -1: not drawn
    float blur;
  };
  // The current level sets the blur to min(1, 1.3 x its alpha) as it draws; at alpha 0 it
  // draws nothing and leaves the blur as it was.
  const Row rows[] = {
      {10.0, 1, -1, 1},
      {10.25, 1, -1, 1},
      {10.5, 2.0f / 3, 1.0f / 3, 1.3f / 3},
      {10.8, 0.2666667f, 0.7333333f, 0.9533333f},
      {10.95, 0.0666667f, 0.9333333f, 1},
  };
  for (const Row& r : rows) {
    Frame(r.now);
    if (r.oldAlpha < 0) EXPECT_EQ(Drawn(1), -1) << r.now; else EXPECT_NEAR(Drawn(1), r.oldAlpha, 1e-4) << r.now;
    if (r.newAlpha < 0) EXPECT_EQ(Drawn(2), -1) << r.now; else EXPECT_NEAR(Drawn(2), r.newAlpha, 1e-4) << r.now;
    EXPECT_NEAR(g_transitionMotionBlur, r.blur, 1e-4) << r.now;
    EXPECT_TRUE(TakeLogs().empty()) << r.now;
  }
  Frame(11.0);
  EXPECT_EQ(Drawn(1), -1) << "the old level is hidden at the end";
  EXPECT_EQ(Drawn(2), 1.0f);
  EXPECT_EQ(TakeLogs(), (Logs{"A deactivate", "bind BControl", "B arrival"}));
  EXPECT_EQ(g_pFromLevel, nullptr);
  EXPECT_FALSE(Find<CLevel>("A")->m_visible);

  // GoTo of the current level does nothing.
  m_run->Call("goB");
  EXPECT_TRUE(TakeLogs().empty());
  EXPECT_EQ(g_timeToNextLevel, 0);
}

TEST_F(LevelTest, GoToDuringATransitionAbortsItWithItsTraceLine) {
  Start(Level("A", 1) + Level("B", 2) + Level("C", 3));
  HalfwayFromAToC();

  g_now = 5.5;
  m_run->Call("goB");
  char line[64];
  std::snprintf(line, sizeof(line), "\taborting goto level 0x%08x\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(Find<CLevel>("A")) & 0xFFFFFFFFu));
  EXPECT_NE(m_run->DebugOutput().find(line), std::string::npos) << m_run->DebugOutput();
  // A (being left) gets its event, C is hidden without one, B comes in from nothing.
  EXPECT_EQ(TakeLogs(), (Logs{"A deactivate", "bind nothing", "B activate"}));
  EXPECT_FALSE(Find<CLevel>("A")->m_visible);
  EXPECT_FALSE(Find<CLevel>("C")->m_visible);
  EXPECT_EQ(g_pFromLevel, nullptr);
  EXPECT_EQ(g_pCurLevel, Find<CLevel>("B"));

  Frame(5.75);
  EXPECT_EQ(Drawn(1), -1);
  EXPECT_EQ(Drawn(3), -1);
  EXPECT_EQ(Drawn(2), -1) << "B is still in its first quarter second";
  Frame(6.0);
  EXPECT_NEAR(Drawn(2), 1.0f / 3, 1e-4);
  Frame(6.5);
  EXPECT_EQ(TakeLogs(), (Logs{"bind BControl", "B arrival"}));
}

TEST_F(LevelTest, ALevelChangeStartedByAnAbortsOnDeactivateIsAbortedToo) {
  // A, being left for C, starts a change to D when it is deactivated; B's GoTo aborts A -> C,
  // which runs that handler. The abort goes on until no transition is left: D (current) is
  // hidden without an event, C (left for D) is deactivated, and B comes in from nothing as the
  // only level drawn.
  Start("DEF A Level { control Group { } children [ TestProbe { id 1 } ]\n"
        "  function OnDeactivate() { log(\"> A deactivate\"); D.GoTo(); } }\n" +
        Level("B", 2) + Level("C", 3) + Level("D", 4));
  HalfwayFromAToC();

  g_now = 5.5;
  m_run->Call("goB");
  EXPECT_EQ(TakeLogs(), (Logs{"A deactivate", "bind nothing", "D activate", "C deactivate", "bind nothing",
                              "B activate"}));
  EXPECT_EQ(g_pCurLevel, Find<CLevel>("B"));
  EXPECT_EQ(g_pFromLevel, nullptr);
  for (const char* name : {"A", "C", "D"}) EXPECT_FALSE(Find<CLevel>(name)->m_visible) << name;
  for (double now : {6.0, 6.5, 7.0}) {
    Frame(now);
    EXPECT_EQ(Drawn(1), -1) << now;
    EXPECT_EQ(Drawn(3), -1) << now;
    EXPECT_EQ(Drawn(4), -1) << now;
  }
  EXPECT_EQ(Drawn(2), 1.0f);
  EXPECT_EQ(TakeLogs(), (Logs{"bind BControl", "B arrival"}));
}

TEST_F(LevelTest, LevelsAndLayersAdvanceTheNodesTheyHoldAfterTheirChildren) {
  // Nodes whose behaviour logs their role once a frame: a level advances its children, then
  // its tunnel, path, control and shell; a layer its children, then its navigation info and
  // viewpoint (none of these is a child, so nothing else would run their behaviours).
  std::string classes;
  for (const char* role : {"tunnel", "path", "control", "shell", "child", "navigation", "viewpoint"})
    classes += std::string("class T") + role + " { behavior { log(\"> " + role + "\"); sleep 0.5; } }\n";
  Start(classes +
        "DEF A Level { tunnel Ttunnel { } path Tpath { } control Tcontrol { } shell Tshell { }"
        " children [ Tchild { } ] }\n"
        "Layer { navigationInfo Tnavigation { } viewpoint Tviewpoint { } children [ Tchild { } ] }\n");
  TakeLogs();
  Frame(1.0);
  EXPECT_EQ(TakeLogs(),
            (Logs{"child", "tunnel", "path", "control", "shell", "child", "navigation", "viewpoint"}));
}

TEST_F(LevelTest, TheShellDrawsBeforeTheChildrenAtTheLevelsAlphaEvenWhenHidden) {
  Start(Level("A", 1, "  shell DEF Shell TestProbe { id 5 }\n"));
  Find<CCorvaneNode>("Shell")->m_visible = false;
  g_now = 1;
  m_run->Call("goA");
  Frame(1.5);
  ASSERT_EQ(CTestProbe::c_draws.size(), 2u);
  EXPECT_EQ(CTestProbe::c_draws[0].id, 5);
  EXPECT_NEAR(CTestProbe::c_draws[0].effectAlpha, 1.0f / 3, 1e-4);
  EXPECT_EQ(CTestProbe::c_draws[1].id, 1);
  EXPECT_NEAR(CTestProbe::c_draws[1].effectAlpha, 1.0f / 3, 1e-4);
}

TEST_F(LevelTest, LevelsWithoutFadeDrawAtFullStrengthThroughTheTransition) {
  Start(Level("A", 1, "  fade false\n") + Level("B", 2, "  fade false\n"));
  m_run->Call("goA");
  Frame(1.0);
  g_now = 2;
  m_run->Call("goB");
  for (double now : {2.0, 2.1, 2.5, 2.9}) {
    Frame(now);
    EXPECT_EQ(Drawn(1), 1.0f) << now;
    EXPECT_EQ(Drawn(2), 1.0f) << now;
  }
  Frame(3.0);
  EXPECT_EQ(Drawn(1), -1);
  EXPECT_EQ(Drawn(2), 1.0f);
}

TEST_F(LevelTest, TunnelShowsDuringTheTransitionAndPathsMoveTheCamera) {
  const std::string body =
      "DEF Tunnel TestProbe { id 9 }\n" + Level("A", 1, "  path Viewpoint { position 0 0 7 }\n") +
      Level("B", 2,
            "  tunnel USE Tunnel\n"
            "  path DEF BPath CameraPath { interval 1 position PositionInterpolator { key [0 1] keyValue [0 0 1, 0 0 2] } }\n");
  Start(body);
  auto* tunnel = Find<CCorvaneNode>("Tunnel");
  tunnel->m_visible = false;
  m_run->Call("goA");
  EXPECT_EQ(g_pViewpoint, Find<CLevel>("A")->m_path) << "GoTo binds the level's viewpoint";
  Frame(1.0);

  g_now = 2;
  m_run->Call("goB");
  EXPECT_TRUE(tunnel->m_visible);
  auto* path = Find<CCameraPath>("BPath");
  EXPECT_TRUE(path->m_isActive);
  EXPECT_FALSE(path->m_backward);
  Frame(3.0);
  EXPECT_FALSE(tunnel->m_visible) << "hidden at the end";
  EXPECT_EQ(g_pCurTunnel, tunnel) << "but still recorded";

  // Back to A: the path of the level being left runs backwards, and B's tunnel shows.
  g_now = 4;
  m_run->Call("backA");
  EXPECT_TRUE(path->m_isActive);
  EXPECT_TRUE(path->m_backward);
  EXPECT_TRUE(tunnel->m_visible);
}

TEST_F(LevelTest, ATunnelItsLevelDropsDuringTheTransitionIsStillHiddenAtTheEnd) {
  // The tunnel is held by nothing but its level; a script drops it while it shows.
  Start(Level("A", 1, "  tunnel TestProbe { id 9 }\n") + Level("B", 2) +
        "function dropTunnel() { A.tunnel = null; }\n");
  m_run->Call("goA");
  CCorvaneNode* tunnel = g_pCurTunnel;
  ASSERT_NE(tunnel, nullptr);
  EXPECT_TRUE(tunnel->m_visible);
  Frame(0.5);
  m_run->Call("dropTunnel");
  EXPECT_EQ(Find<CLevel>("A")->m_tunnel, nullptr);
  Frame(1.0);
  EXPECT_EQ(g_pCurTunnel, tunnel) << "the tunnel of the last transition stays recorded";
  EXPECT_FALSE(tunnel->m_visible) << "and is hidden at the end";
  // The next transition records its own tunnel (B has none) and lets go of this one.
  g_now = 2;
  m_run->Call("goB");
  EXPECT_EQ(g_pCurTunnel, nullptr);
  Frame(2.5);
  m_run->Call("goA");
  Frame(4.0);
  EXPECT_EQ(Drawn(1), 1.0f);
}

TEST_F(LevelTest, ArchivesLoadOnActivationAndUnloadableLevelsFreeTheirMeshBuffersWhenLeft) {
  support::XipWriter w;
  w.AddIndexBuffer({0, 1, 2});
  w.AddVertexBuffer(3, 0x002, support::PatternVertices(3, 12));
  w.AddMeshRef("tri.xm", 0, 0, 1);
  Put("Q/Xips/levela.xip", w.Build());
  Put("Q/Xips/levelb.xip", w.Build());
  Start(Level("A", 1, "  archive \"levela.xip\"\n") + Level("B", 2, "  archive \"levelb.xip\" unloadable false\n") +
        Level("C", 3));
  m_run->Call("goA");
  CXipFile* a = Find<CLevel>("A")->m_pXipFile;
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsReady());
  Frame(1.0);
  g_now = 2;
  m_run->Call("goB");
  CXipFile* b = Find<CLevel>("B")->m_pXipFile;
  ASSERT_NE(b, nullptr);
  Frame(2.5);
  EXPECT_FALSE(a->IsUnloaded()) << "freed only when the transition ends";
  Frame(3.0);
  EXPECT_TRUE(a->IsUnloaded());
  g_now = 4;
  m_run->Call("goC");
  Frame(5.0);
  EXPECT_FALSE(b->IsUnloaded()) << "B is not unloadable";
  // Going back keeps the archive it opened; its meshes are read again when they are drawn next.
  g_now = 6;
  m_run->Call("goA");
  EXPECT_EQ(Find<CLevel>("A")->m_pXipFile, a);
  // A transition aborted while A is current hides A and frees its buffers at once.
  ASSERT_TRUE(a->ReloadMeshBuffers());
  Frame(6.5);
  m_run->Call("goC");
  EXPECT_FALSE(Find<CLevel>("A")->m_visible);
  EXPECT_TRUE(a->IsUnloaded());
}

TEST_F(LevelTest, ALevelWhoseArchiveFailsStillArrivesOnTime) {
  Put("Q/Xips/broken.xip", support::Bytes{'n', 'o', 't', ' ', 'x', 'i', 'p'});
  Start(Level("A", 1, "  archive \"missing.xip\"\n") + Level("B", 2, "  archive \"broken.xip\"\n"));
  m_run->Call("goA");
  EXPECT_EQ(Find<CLevel>("A")->m_pXipFile, nullptr);
  Frame(1.0);
  EXPECT_EQ(TakeLogs(), (Logs{"bind nothing", "A activate", "bind AControl", "A arrival"}));
  g_now = 2;
  m_run->Call("goB");
  EXPECT_EQ(Find<CLevel>("B")->m_pXipFile, nullptr);
  Frame(3.0);
  EXPECT_EQ(TakeLogs(), (Logs{"bind nothing", "B activate", "A deactivate", "bind BControl", "B arrival"}));
}

TEST_F(LevelTest, HostileLevelsAreTraceLinesAndTheSceneKeepsRunning) {
  Start("DEF A Level { children [ TestProbe { id 1 } ] }\nDEF G Group { }\nDEF B Level { }\n"
        "function goGroup() { G.GoTo(); }\n");
  // GoTo on a node that is no level: a runtime error, nothing changes.
  m_run->Call("goGroup");
  EXPECT_FALSE(m_run->Errors().empty());
  EXPECT_EQ(g_pCurLevel, nullptr);
  // A level without a control node arrives with input unbound, and says so.
  m_run->Call("goA");
  Frame(1.0);
  EXPECT_NE(m_run->Output().find("[Level] The level has no control node"), std::string::npos);
  EXPECT_EQ(TakeLogs(), (Logs{"bind nothing", "bind nothing"}));
  EXPECT_EQ(Drawn(1), 1.0f);
  // A shell that holds the level itself is refused whoever writes it (here: native code).
  CLevel* a = Find<CLevel>("A");
  const PRD* shell = a->FindProp("shell", 5);
  CObject* self = a;
  a->SetProperty(shell, &self, sizeof(self));
  EXPECT_EQ(a->m_shell, nullptr);
  EXPECT_NE(m_run->Output().find("[Level] Refused shell: a node cannot contain itself"), std::string::npos);
  Frame(2.0);
  EXPECT_EQ(Drawn(1), 1.0f);
}

TEST_F(LevelTest, DestroyingLevelsClearsTheLevelState) {
  Start(Level("A", 1) + Level("B", 2));
  m_run->Call("goA");
  Frame(1.0);
  g_now = 2;
  m_run->Call("goB");
  EXPECT_NE(g_pFromLevel, nullptr);
  m_run.reset();
  EXPECT_EQ(g_pCurLevel, nullptr);
  EXPECT_EQ(g_pFromLevel, nullptr);
}

}  // namespace
