// The node base (behaviours time-sliced with sleep), time-dependent nodes and groups.
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "render/device.h"
#include "script/group.h"
#include "script/instance.h"
#include "script/node_base.h"
#include "script/bytecode.h"
#include "script/class.h"
#include "script/compiler.h"
#include "script/runner.h"
#include "support/script_run.h"
#include "support/test_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> LogsOverFrames(const std::string& body, const std::vector<double>& clocks) {
  ScriptRun run(body);
  EXPECT_TRUE(run.ok());
  std::vector<std::string> out;
  for (double now : clocks) {
    run.Clear();
    run.Frame(now);
    for (const std::string& line : run.Logs()) out.push_back(std::to_string(static_cast<int>(now * 10)) + ":" + line);
  }
  return out;
}

TEST(Behaviours, ALoopWithSleepRunsItsBodyOncePerSecond) {
  const auto logs = LogsOverFrames(
      "var n;\nfunction initialize() { }\n"
      "behavior { n = 0; while (1) { n = n + 1; log(\"> \" + n); sleep 1; } }\n",
      {0, 0.5, 0.99, 1.0, 1.5, 2.2, 2.3});
  EXPECT_EQ(logs, (std::vector<std::string>{"0:1", "10:2", "22:3"}));
}

TEST(Behaviours, ABehaviourThatEndsRestartsFromItsTop) {
  const auto logs = LogsOverFrames(
      "var n;\nbehavior { if (n == null) n = 0; n = n + 1; log(\"> run \" + n); sleep 2; log(\"> woke \" + n); }\n",
      {0, 1, 2, 3, 4});
  EXPECT_EQ(logs, (std::vector<std::string>{"0:run 1", "20:woke 1", "20:run 2", "40:woke 2", "40:run 3"}));
}

TEST(Behaviours, ABehaviourThatNeverSleepsCannotHangAFrame) {
  for (const char* body : {"behavior { n = n + 1; }", "behavior { n = n + 1; sleep 0; }", "behavior { n = n + 1; sleep -1; }"}) {
    ScriptRun run(std::string("var n;\nfunction initialize() { n = 0; }\n") + body + "\nfunction show() { log(\"> \" + n); }\n");
    ASSERT_TRUE(run.ok()) << body;
    run.Call("initialize");
    run.Frame(0);
    run.Frame(1);
    run.Call("show");
    // Two runs from the top per frame: the run that restarts it, then the one that shows it
    // never sleeps.
    EXPECT_EQ(run.Logs(), std::vector<std::string>{"4"}) << body;
    const std::string notice = "[Behavior] a behaviour restarted without sleeping; it goes on next frame\n";
    EXPECT_NE(run.Output().find(notice), std::string::npos) << body;
    EXPECT_EQ(run.Output().find(notice), run.Output().rfind(notice)) << body;
  }
}

TEST(Behaviours, AFailingBehaviourIsReportedAndStartsAgain) {
  ScriptRun run("var n;\nbehavior { n = n + 1; sleep 1; }\nfunction fix() { n = 0; }\nfunction show() { log(\"> \" + n); }\n");
  ASSERT_TRUE(run.ok());
  run.Frame(0);
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"illegal null reference", "illegal null reference"}));
  run.Call("fix");
  run.Frame(1);
  run.Call("show");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"1"});
}

TEST(Behaviours, AnErrorInACalledFunctionRestartsTheBehaviourItself) {
  // The error happens two calls deep; the restart begins at the behaviour's own first line,
  // with the node itself as "this".
  ScriptRun run(
      "var n;\nfunction initialize() { n = 0; }\n"
      "function inner() { if (n == 1) return null + 1; return 0; }\n"
      "function outer() { return inner(); }\n"
      "DEF Box TestBase { behavior { log(\"> top \" + this); n = n + 1; outer(); sleep 1; } }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  run.Frame(0);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"top TestBase", "top TestBase"}));
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"illegal null reference"});
}

// "DrawProbe": a node that notes which node the device names as drawing when its Render runs,
// then draws nothing (and so hides itself, as the node base does).
std::vector<CObject*> s_drawn;

class CDrawProbe : public CCorvaneNode {
 public:
  CNodeClass* GetNodeClass() override { return &classCDrawProbe; }
  static CObject* CreateNode() { return new CDrawProbe; }
  void Render() override {
    s_drawn.push_back(static_cast<CObject*>(g_pD3DDev ? g_pD3DDev->m_inspectorCurrentNode : nullptr));
    CCorvaneNode::Render();
  }
  static CNodeClass classCDrawProbe;
};

CNodeClass CDrawProbe::classCDrawProbe("DrawProbe", sizeof(CDrawProbe), &CDrawProbe::CreateNode,
                                       &CCorvaneNode::classCCorvaneNode, CCorvaneNode::m_rgprd);
// Registered when the test program starts, like the classes the engine registers.
[[maybe_unused]] const bool kDrawProbeRegistered = (CDrawProbe::classCDrawProbe.Register(), true);

TEST(Behaviours, HiddenNodesAreAdvancedButNotDrawn) {
  ScriptRun run(
      "var n;\nfunction initialize() { n = 0; }\n"
      "DEF Hidden DrawProbe { visible false behavior { n = n + 1; sleep 1; } }\n"
      "DEF Plain DrawProbe { }\n"
      "function show() { log(\"> \" + n); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  auto* pRoot = static_cast<CInstance*>(run.root());
  IDirect3DDevice8 device;  // no GL is needed to record the current node
  IDirect3DDevice8* pSaved = g_pD3DDev;
  g_pD3DDev = &device;
  s_drawn.clear();
  run.Frame(0);
  pRoot->Render();
  run.Frame(1);
  pRoot->Render();
  g_pD3DDev = pSaved;
  run.Call("show");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"2"});
  // Only the visible node was drawn, named to the device while it drew, and only once: its
  // first draw hid it.
  CObject* pPlain = pRoot->m_vars.GetNode(2);  // slot 0 is the var
  EXPECT_EQ(s_drawn, std::vector<CObject*>{pPlain});
  EXPECT_FALSE(static_cast<CCorvaneNode*>(pPlain)->m_visible);
}

TEST(Behaviours, OnLoadStartsAFreshRunnerAndNewNodesGetNone) {
  ScriptRun run(
      "var n;\nfunction initialize() { n = 0; }\n"
      "DEF Box TestBase { behavior { n = n + 1; sleep 5; n = n + 100; sleep 5; } }\n"
      "function makeOne() { var g = new Group(); g.children.add(new Group()); }\n"
      "function show() { log(\"> \" + n); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  run.Frame(0);
  auto* pBox = static_cast<CCorvaneNode*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(1));
  ASSERT_NE(pBox->m_pBehavior, nullptr);
  pBox->OnLoad();  // starts again from the top at once, not after the sleep
  run.Frame(1);
  run.Call("show");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"2"});
  CObject* pGroup = NewNode("Group", 5);
  EXPECT_EQ(static_cast<CCorvaneNode*>(pGroup)->m_pBehavior, nullptr);
  pGroup->Release();
}

TEST(TimeDepNode, BecomesActiveAtANewStartTimeAndStopsAtItsStopTime) {
  CTimeDepNode* pNode = static_cast<CTimeDepNode*>(NewNode("TimeDepNode", 11));
  ASSERT_NE(pNode, nullptr);
  auto frame = [&](double now) {
    g_now = now;
    pNode->Advance(0.016f);
    return pNode->m_isActive;
  };
  // The default start time 0 equals the last start time: never active.
  EXPECT_FALSE(frame(0));
  EXPECT_FALSE(frame(5));
  // A start time at the clock activates it in the next frame; the stop time ends it.
  pNode->m_startTime = 5;
  pNode->m_stopTime = 7;
  EXPECT_TRUE(frame(5));
  EXPECT_TRUE(frame(6.9));
  EXPECT_FALSE(frame(7));
  // The same start time again does not restart it; a new one does.
  EXPECT_FALSE(frame(8));
  pNode->m_startTime = 8;
  pNode->m_stopTime = 0;
  EXPECT_TRUE(frame(8));
  // With no stop time it stays active until isActive is cleared.
  EXPECT_TRUE(frame(1000));
  pNode->m_isActive = false;
  EXPECT_FALSE(frame(1001));
  // A start time in the future waits for the clock.
  pNode->m_startTime = 1010;
  EXPECT_FALSE(frame(1005));
  EXPECT_TRUE(frame(1010));
  pNode->Release();
  g_now = 0;
}

// A node with a given box and radius.
class CBoxNode : public CCorvaneNode {
 public:
  CBoxNode(D3DXVECTOR3 center, D3DXVECTOR3 size, float radius) : m_center(center), m_size(size), m_radius(radius) {}
  BBox* GetBBox(BBox* p) override {
    p->center = m_center;
    p->size = m_size;
    return p;
  }
  float GetRadius() override { return m_radius; }
  void Advance(float) override { ++m_nAdvanced; }
  D3DXVECTOR3 m_center, m_size;
  float m_radius;
  int m_nAdvanced = 0;
};

TEST(Group, TheBoxSpansTheChildrensBoxes) {
  CGroup* pGroup = static_cast<CGroup*>(NewNode("Group", 5));
  ASSERT_NE(pGroup, nullptr);
  BBox box;
  pGroup->GetBBox(&box);
  EXPECT_EQ(box.center, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(box.size, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(pGroup->GetRadius(), 0.0f);
  EXPECT_EQ(pGroup->GetTextureSurface(), nullptr);

  pGroup->m_children.AddNode(new CBoxNode({0, 0, 0}, {1, 1, 1}, 2));
  pGroup->m_children.AddNode(new CBoxNode({3, 0, 0}, {1, 1, 1}, 5));
  pGroup->GetBBox(&box);
  EXPECT_EQ(box.center, D3DXVECTOR3(1.5f, 0, 0));
  EXPECT_EQ(box.size, D3DXVECTOR3(5, 2, 2));
  EXPECT_EQ(pGroup->GetRadius(), 5.0f);
  // Recomputed on every request.
  static_cast<CBoxNode*>(pGroup->m_children.GetNode(1))->m_center = D3DXVECTOR3(-3, 0, 0);
  pGroup->GetBBox(&box);
  EXPECT_EQ(box.center, D3DXVECTOR3(-1.5f, 0, 0));
  pGroup->Release();
}

TEST(Group, AdvancesEveryChildInOrderAndNewChildrenFromTheNextFrame) {
  ScriptRun run(
      "DEF G Group { children [ DEF A TestBase { behavior { log(\"> A\"); G.children.add(new TestBase()); sleep 1; } }"
      " DEF B TestBase { visible false behavior { log(\"> B\"); sleep 1; } } ] }\n");
  ASSERT_TRUE(run.ok());
  auto* pGroup = static_cast<CGroup*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(0));
  run.Frame(0);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(pGroup->m_children.GetLength(), 3);
  run.Frame(1);
  EXPECT_EQ(pGroup->m_children.GetLength(), 4);
  EXPECT_TRUE(run.Errors().empty());
}

TEST(Registry, NodeClassesOfTheBaseAreRegistered) {
  struct Case {
    const char* name;
    CNodeClass* base;
  } cases[] = {
      {"Node", nullptr},
      {"TimeDepNode", &CCorvaneNode::classCCorvaneNode},
      {"Group", &CCorvaneNode::classCCorvaneNode},
  };
  for (const Case& c : cases) {
    CNodeClass* pClass = CNodeClass::FindByName(c.name, static_cast<int>(std::strlen(c.name)));
    ASSERT_NE(pClass, nullptr) << c.name;
    EXPECT_EQ(pClass->m_pBaseClass, c.base) << c.name;
    CObject* pNode = pClass->CreateNode();
    ASSERT_NE(pNode, nullptr) << c.name;
    EXPECT_EQ(pNode->m_obj, objNode) << c.name;
    EXPECT_TRUE(IsNode(pNode)) << c.name;
    EXPECT_NE(pNode->FindProp("VISIBLE", 7), nullptr) << c.name;
    pNode->Release();
  }
  EXPECT_NE(CTimeDepNode::classCTimeDepNode.FindProp("startTime", 9), nullptr);
  EXPECT_NE(CGroup::classCGroup.FindProp("children", 8), nullptr);
}

TEST(Dump, NodesListTheirProperties) {
  CTimeDepNode* pNode = static_cast<CTimeDepNode*>(NewNode("TimeDepNode", 11));
  pNode->m_startTime = 1.5f;
  diag::Capture capture(true);
  pNode->Dump();
  const std::string& out = capture.debugger();
  EXPECT_NE(out.find("Type: Node\n"), std::string::npos);
  EXPECT_NE(out.find("Class: TimeDepNode\n"), std::string::npos);
  EXPECT_NE(out.find("prop: 'CTimeDepNode::startTime' = 1.500000\n"), std::string::npos);
  EXPECT_NE(out.find("prop: 'CTimeDepNode::loop' = false\n"), std::string::npos);
  EXPECT_NE(out.find("prop: 'Node::visible' = true\n"), std::string::npos);
  EXPECT_EQ(capture.error(), "") << "a dump is for the debugger output";
  pNode->Release();
}

}  // namespace

namespace {

// A node never becomes its own descendant: drawing and advancing it would recurse without end.
// Scene files say so with a syntax error, scripts with a runtime error, and the scene goes on.
TEST(NodeCycles, SceneFilesThatPutANodeInsideItselfAreSyntaxErrors) {
  struct Case {
    const char* body;
    bool refused;
    const char* why;
  } cases[] = {
      {"DEF A Group { children [ USE A ] }", true, "its own child"},
      {"DEF A Group { children [ Group { children [ USE A ] } ] }", true, "its grandchild"},
      {"DEF A TestNode { appearance USE A }", true, "its own node property"},
      {"DEF A TestNode { choice [ TestNode { appearance USE A } ] }", true, "through a node list and a property"},
      {"DEF A DEF B Group { children [ USE B ] }", true, "the second name of a run of DEFs"},
      {"DEF A Group { } Group { children [ USE A USE A ] }", false, "shared twice, not nested"},
      {"DEF A Group { children [ DEF A Group { } USE A ] }", false, "the inner A is complete when used"},
      {"DEF A Group { } DEF B Group { children [ USE A ] } Group { children [ USE B USE A ] }", false,
       "a shared node inside another shared node"},
  };
  for (const Case& c : cases) {
    ScriptRun run(c.body);
    EXPECT_EQ(run.ok(), !c.refused) << c.why;
    EXPECT_EQ(run.Output().find("a node cannot contain itself") != std::string::npos, c.refused)
        << c.why << "\n" << run.Output();
  }
}

TEST(NodeCycles, ScriptsCannotPutANodeInsideItselfAndTheSceneGoesOn) {
  ScriptRun run(
      "DEF A Group { children [ DEF B Group { } ] } DEF T TestNode { }\n"
      "function own() { A.children.add(A); }\n"
      "function grandparent() { B.children.add(A); }\n"
      "function property() { T.appearance = T; }\n"
      "function throughProperty() { B.children.add(T); T.appearance = A; }\n"
      "function allowed() { var h = new Group(); var g = new Group(); g.children.add(h); g.children.add(h);\n"
      "  T.appearance = g; T.children.add(h); }\n"
      "behavior { log(\"> frame\"); sleep 1; }\n");
  ASSERT_TRUE(run.ok()) << run.Output();
  for (const char* szFunction : {"own", "grandparent", "property", "throughProperty", "allowed"})
    EXPECT_TRUE(run.Call(szFunction)) << szFunction;
  EXPECT_EQ(run.Errors(), std::vector<std::string>(4, "A node cannot contain itself"));
  run.Clear();
  run.Frame(0.0);  // no endless walk
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"frame"});
  auto* pT = static_cast<CTestNode*>(static_cast<CInstance*>(run.root())->m_children.GetNode(1));
  ASSERT_NE(pT->m_appearance, nullptr);
  EXPECT_EQ(pT->m_appearance->GetNodeClass(), &CGroup::classCGroup);
}

TEST(NodeCycles, TheConstructionRefusesAUseOfANodeInsideItself) {
  // Bytecode the class compiler would not write: the Group of slot 0 takes itself as a child.
  testnodes::Require();
  Class_Init();
  CClass* pClass = new CClass;
  ASSERT_TRUE(pClass->ParseFile("cycle.xap", "DEF A Group { }"));
  CCompiler code;
  code.Write(opDefine);
  code.WriteInteger(0);
  code.Write(opNewNode);
  code.WriteString("Group", 5);
  code.Write(opEnterNodeArray);
  code.WriteInteger(static_cast<int32_t>(CGroup::classCGroup.FindProp("children", 8)->Offset()));
  code.Write(opUse);
  code.WriteInteger(0);
  code.Write(opLeaveNodeArray);
  code.Write(opEndNode);
  code.Write(opEnd);
  pClass->m_pConstructor->Release();
  pClass->m_pConstructor = code.CreateFunction();
  diag::Capture capture;
  CObject* pRoot = pClass->CreateNode();
  ASSERT_NE(pRoot, nullptr);
  EXPECT_NE(capture.error().find("A node cannot contain itself: a USE in the construction was refused"),
            std::string::npos);
  auto* pGroup = static_cast<CGroup*>(static_cast<CInstance*>(pRoot)->m_children.GetNode(0));
  ASSERT_NE(pGroup, nullptr);
  EXPECT_EQ(pGroup->m_children.GetLength(), 0);
  pGroup->Advance(0.0f);
  pRoot->Release();
  pClass->Release();
  Class_Exit();
}

}  // namespace

namespace {

// Nodes held one inside another, followed from pTop through children and the "appearance"
// property of test nodes: how many there are on the longest line down (pTop counts).
int ChainLength(CObject* pTop) {
  int n = 0;
  for (CObject* p = pTop; p; ++n) {
    CObject* pNext = nullptr;
    if (auto* pGroup = dynamic_cast<CGroup*>(p)) pNext = pGroup->m_children.GetNode(0);
    if (auto* pTest = dynamic_cast<CTestNode*>(p)) pNext = pTest->m_appearance ? pTest->m_appearance : pTest->m_children.GetNode(0);
    p = pNext;
  }
  return n;
}

// Drawing, advancing and destroying a tree recurse once a level: node trees nest at most 1000
// levels below their top, whichever way a script builds them (a script that built 100,000 used
// to end the program with a stack overflow).
const char* const kDeepTrees =
    "var top; var leaf;\n"
    // A chain of n nodes, built from the top down (each new node goes under the last).
    "function down(n) { top = new Group(); leaf = top; for (var i = 1; i < n; i = i + 1) {\n"
    "  var g = new Group(); leaf.children.add(g); leaf = g; } return top; }\n"
    // The same from the bottom up (each new node takes the chain so far).
    "function up(n) { leaf = new Group(); top = leaf; for (var i = 1; i < n; i = i + 1) {\n"
    "  var g = new Group(); g.children.add(top); top = g; } return top; }\n"
    // Through a node property.
    "function property(n) { top = new TestNode(); leaf = top; for (var i = 1; i < n; i = i + 1) {\n"
    "  var t = new TestNode(); leaf.appearance = t; leaf = t; } return top; }\n"
    "function deepDown() { down(100000); }\n"
    "function deepUp() { up(30000); }\n"
    "function deepProperty() { property(100000); }\n"
    "function exactly() { down(1001); }\n"
    // Two chains of 600: the second fits under the first one's top, not under its bottom; then
    // 400 more levels fit under it, 401 do not.
    "var a; var aLeaf; var b; var bLeaf;\n"
    "function two() { a = down(600); aLeaf = leaf; b = down(600); bLeaf = leaf; }\n"
    "function underBottom() { aLeaf.children.add(b); }\n"
    "function underTop() { a.children.add(b); }\n"
    "function grow400() { bLeaf.children.add(down(400)); }\n"
    "function grow401() { bLeaf.children.add(down(401)); }\n"
    "function growByProperty() { var t = new TestNode(); t.appearance = down(400); bLeaf.children.add(t); }\n";

TEST(NodeDepth, ScriptsCannotNestNodesMoreThan1000LevelsDeepAndTheTreeStillDrawsAdvancesAndGoes) {
  testnodes::Require();
  struct Case {
    const char* function;
    bool refused;
    const char* why;
  } cases[] = {
      {"deepDown", true, "children added from the top down"},
      {"deepUp", true, "children added from the bottom up"},
      {"deepProperty", true, "node properties"},
      {"exactly", false, "1000 levels below the top are allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptRun run(kDeepTrees);
    ASSERT_TRUE(run.ok()) << run.Output();
    ASSERT_TRUE(run.Call(c.function));
    EXPECT_EQ(run.Errors(), std::vector<std::string>(c.refused ? 1 : 0, "Nodes nested too deeply (more than 1000)"));
    // "top", the first member variable, holds the chain the script could build: its top and
    // 1000 levels below.
    auto* pTop = static_cast<CCorvaneNode*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(0));
    ASSERT_NE(pTop, nullptr);
    EXPECT_EQ(ChainLength(pTop), 1001);
    // The whole walk fits on the stack; so does destroying it with the run.
    pTop->Advance(0.0f);
    pTop->Render();
  }
}

TEST(NodeDepth, ASubtreeFitsWhereItsHeightAndThePlaceItGoesStayWithinTheLimit) {
  testnodes::Require();
  ScriptRun run(kDeepTrees);
  ASSERT_TRUE(run.ok()) << run.Output();
  struct Step {
    const char* function;
    bool refused;
    const char* why;
  } steps[] = {
      {"two", false, "two chains of 600"},
      {"underBottom", true, "600 levels under a node 599 down"},
      {"underTop", false, "600 levels under the top"},
      {"grow400", false, "400 more under the bottom of the moved chain, now 600 down"},
      {"grow401", true, "401 more there"},
      {"growByProperty", true, "a node holding 400 levels by a property, under the node 600 down"},
  };
  for (const Step& s : steps) {
    run.Clear();
    EXPECT_TRUE(run.Call(s.function)) << s.why;
    EXPECT_EQ(run.Errors(), std::vector<std::string>(s.refused ? 1 : 0, "Nodes nested too deeply (more than 1000)"))
        << s.why;
  }
}

}  // namespace
