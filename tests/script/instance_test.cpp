// Script classes and their instances: the construction replay, member variables, member
// functions, classes inside classes, the current-folder switch, and object lifetimes.
#include "content/file_util.h"
#include "platform/diag_sink.h"
#include "script/class.h"
#include "script/cycles.h"
#include "script/instance.h"
#include "script/runner.h"
#include "script/values.h"
#include "support/script_run.h"
#include "support/test_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// The run's root as an instance; static_cast does not check the type.
CInstance* Root(const ScriptRun& run) { return static_cast<CInstance*>(run.root()); }

TEST(Instances, BuildTheirTreeFromTheConstructionBytecode) {
  ScriptRun run(
      "var free;\n"
      "DEF Shared TestBase { size 2 }\n"
      "DEF Holder TestNode {\n"
      "  count 7 url \"x.xbx\" coordIndex [1 2 3]\n"
      "  appearance DEF Look TestBase { size 5 }\n"
      "  choice [ USE Shared TestBase { } USE free ]\n"
      "  children TestBase { function OnHit() { log(\"> hit\"); } }\n"
      "}\n"
      "TestNode { appearance USE Shared }\n");
  ASSERT_TRUE(run.ok());
  CInstance* pRoot = Root(run);
  EXPECT_EQ(pRoot->m_obj, objInstance);
  // Four var slots in declaration order: free, Shared, Holder and Look. Look is DEF'd inside
  // Holder's property yet is still a slot of the root.
  EXPECT_EQ(pRoot->m_vars.GetLength(), 4);
  EXPECT_EQ(pRoot->m_vars.GetNode(0), nullptr);  // a var slot starts empty
  auto* pShared = static_cast<CTestBase*>(pRoot->m_vars.GetNode(1));
  auto* pHolder = static_cast<CTestNode*>(pRoot->m_vars.GetNode(2));
  auto* pLook = static_cast<CTestBase*>(pRoot->m_vars.GetNode(3));
  ASSERT_TRUE(pShared && pHolder && pLook);
  // Top-level items are the instance's children, in order.
  ASSERT_EQ(pRoot->m_children.GetLength(), 3);
  // The children are Shared, Holder and the closing anonymous TestNode; only the first two are
  // compared.
  EXPECT_EQ(pRoot->m_children.GetNode(0), pShared);
  EXPECT_EQ(pRoot->m_children.GetNode(1), pHolder);
  // Every node the replay made has the instance as its parent.
  EXPECT_EQ(pShared->m_pParent, pRoot);
  // Look and Holder's child are nested inside Holder, yet their parent is the root instance, not
  // Holder.
  EXPECT_EQ(pLook->m_pParent, pRoot);
  EXPECT_EQ(pHolder->m_children.GetNode(0)->m_pParent, pRoot);
  // Values, the node property and the node list.
  EXPECT_EQ(pHolder->m_count, 7);
  EXPECT_STREQ(pHolder->m_url, "x.xbx");
  ASSERT_EQ(pHolder->m_coordIndex.m_nSize, 3);
  EXPECT_EQ(pHolder->m_coordIndex.m_value[2], 3);
  EXPECT_EQ(pHolder->m_appearance, pLook);
  EXPECT_EQ(pLook->m_size, 5.0f);
  EXPECT_EQ(pLook->m_nRefCount, 2);  // the property and the DEF slot
  ASSERT_EQ(pHolder->m_choice.GetLength(), 2);  // USE of the empty var adds nothing
  // choice[0] is Shared, placed there by USE.
  EXPECT_EQ(pHolder->m_choice.GetNode(0), pShared);
  // Shared: its slot, the children list, the choice list, the other node's property.
  EXPECT_EQ(pShared->m_nRefCount, 4);
  // The function attached to the child runs as an event of that child.
  EXPECT_TRUE(run.Call(pHolder->m_children.GetNode(0), "OnHit"));
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"hit"});
  EXPECT_EQ(pHolder->m_nOnSetCalls, 4);  // count, url, coordIndex, appearance
}

TEST(Instances, TwoInstancesHaveTheirOwnTreesAndSlots) {
  ScriptRun run(
      "class Panel { var label; DEF Frame Group { } function set(t) { label = t; } function get() { return label; } }\n"
      "function initialize() {\n"
      "  var a = new Panel(); var b = new Panel();\n"
      "  a.set(\"one\"); b.set(\"two\");\n"
      "  log(\"> \" + a.get() + \" \" + b.get() + \" \" + (a.Frame == b.Frame) + \" \" + a + \" \" + a.label);\n"
      "  a.label = \"three\";\n"
      "  log(\"> \" + a.get() + \" \" + a.children.length());\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 300);
  // a.Frame and b.Frame differ, giving 0. An instance prints as [class], and a.label reads the
  // member directly. A write to a.label from outside is seen by get, and the one child is Frame.
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"one two 0 [class] one", "three 1"}));
}

TEST(Instances, InstancesInsideATreeRunTheirBehaviourFromTheReplay) {
  ScriptRun run(
      "class Ticker { var n; behavior { if (n == null) n = 0; n = n + 1; log(\"> tick \" + n); sleep 1; } }\n"
      "DEF T Ticker { }\n");
  ASSERT_TRUE(run.ok());
  // The instance's own construction started the behaviour, and the replay's end of the node
  // started it afresh; it has not run yet.
  EXPECT_TRUE(run.Logs().empty());
  // Each frame runs the behaviour up to its sleep, one tick per frame.
  run.Frame(0);
  run.Frame(1);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"tick 1", "tick 2"}));
  // T is the root's only var, slot 0.
  auto* pTicker = static_cast<CInstance*>(Root(run)->m_vars.GetNode(0));
  EXPECT_EQ(pTicker->m_obj, objInstance);
  EXPECT_EQ(pTicker->m_pParent, Root(run));
}

TEST(Instances, TheReplayTakesOnlyNodesIntoTheTree) {
  // "Object" and "Vector3" are registered classes but not nodes.
  for (const char* body : {"Group { } Object { } Group { }", "Group { children [ Vector3 { } ] }",
                           "TestNode { appearance Object { } }"}) {
    ScriptRun run(body);
    ASSERT_TRUE(run.ok()) << body;
    // Each body meets a non-node class and reports it, yet ok() still holds.
    EXPECT_NE(run.Output().find("is not a node class; the construction stops"), std::string::npos) << body;
    CInstance* pRoot = Root(run);
    // Whatever was skipped, the children that did get in are all nodes.
    for (int i = 0; i < pRoot->m_children.GetLength(); ++i) EXPECT_TRUE(IsNode(pRoot->m_children.GetNode(i))) << body;
  }
}

TEST(Instances, AClassNameThatNowNamesAnotherClassCannotWriteIntoIt) {
  // The body was compiled against the native TestNode; by the time it is built, a script class
  // of that name comes first. Its properties must not be written into the instance.
  Class_Init();
  // Class_Init at the start and Class_Exit at the end bracket the class table this test changes.
  CClass* pBody = new CClass;
  {
    // The capture keeps the parse's diagnostics out of the check below.
    diag::Capture capture;
    ASSERT_TRUE(pBody->ParseFile("body.xap", "TestNode { count 3 url \"u\" children [ Group { } ] }"));
  }
  CClass* pImpostor = new CClass;
  ASSERT_TRUE(pImpostor->ParseFile("impostor.xap", "Group { }"));
  // From here the 8-character name TestNode resolves to the script class made from "Group { }".
  ASSERT_TRUE(g_classes->Define("TestNode", 8, pImpostor));
  diag::Capture capture;
  CObject* pInstance = pBody->CreateNode();
  // Building the body must report the property write instead of writing count or url into the
  // impostor's instance.
  EXPECT_NE(capture.error().find("property of the current node"), std::string::npos);
  // Drops the references this test holds on the instance and the body class.
  pInstance->Release();
  pBody->Release();
  Class_Exit();
}

TEST(Instances, MemberAccessOnAnInstance) {
  const std::string body =
      "class Item { var v; DEF Inner Group { } function get() { return 5; } function twice(x) { return x * 2; } }\n"
      "var item;\n"
      "function initialize() { item = new Item(); }\n";
  ScriptRun run(body +
                "function show() { log(\"> \" + item.get + \" \" + item.twice(4) + \" \" + item.Inner + \" \" + item.visible); }\n"
                "function missing() { var x = item.nothing; }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  run.Call("show");
  run.Call("missing");
  // item.get without parentheses yields 5, the function's result. twice(4) gives 8, the DEF'd
  // Inner prints as its class name, and visible reads 1.
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"5 8 Group 1"});
  // Reading an unknown member is a runtime error that names it.
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"Unknown member: nothing"});
}

TEST(Classes, ToStrIsTheClassRecordsName) {
  // this is the root instance, which prints as [class]; native nodes print their class name, and
  // Object prints [object].
  EXPECT_EQ(EvalText("this + \"\""), "[class]");
  EXPECT_EQ(EvalText("new Group() + \"\""), "Group");
  EXPECT_EQ(EvalText("new TimeDepNode() + \"\""), "TimeDepNode");
  EXPECT_EQ(EvalText("new Object() + \"\""), "[object]");
}

TEST(DirPush, PutsTheCurrentFileBackWhateverTheUrl) {
  const std::string before = g_szCurDir;
  for (const char* url : {"Q:\\Xips\\menu\\main.xap", "sub/x.xap", "../../../../x.xap", "string:abc", ""}) {
    {
      CDirPush push(url);
    }
    // Each push and its end must leave g_szCurDir as it was, whether the url is absolute,
    // relative, climbs many levels up, is a string: url or is empty.
    EXPECT_EQ(std::string(g_szCurDir), before) << url;
  }
  {
    CDirPush outer("Q:\\Xips\\a\\one.xap");
    const std::string inner = g_szCurDir;
    {
      CDirPush nested("two.xap");
    }
    // An inner push inside an outer one restores the outer's directory, not the original.
    EXPECT_EQ(std::string(g_szCurDir), inner);
  }
  EXPECT_EQ(std::string(g_szCurDir), before);
}

TEST(DirPush, ReportsUseOffTheMainThread) {
  diag::Capture capture;
  // A push on another thread reports the failed main-thread check through diag.
  std::thread([] { CDirPush push("x.xap"); }).join();
  EXPECT_NE(capture.error().find("g_dwMainThreadId == GetCurrentThreadId()"), std::string::npos);
  capture.Clear();
  { CDirPush push("x.xap"); }
  EXPECT_EQ(capture.error(), "");
}

TEST(Lifetimes, NothingIsLeftAliveAfterTheRootAndTheClassesGo) {
  // LiveObjects only means something when objects are counted.
  if (!CObject::kCountsObjects) GTEST_SKIP() << "objects are counted in debug and sanitizer builds only";
  testnodes::Require();
  const int nBefore = CObject::LiveObjects();
  {
    ScriptRun run(
        "class Cell { var value; DEF Box TestBase { } function set(v) { value = v; } behavior { sleep 1; } }\n"
        "import Extra, \"string:Group { children [ TestBase { } ] } function ping() { return 1; }\"\n"
        "var cells, text, list;\n"
        "DEF Layout Group { children [ Cell { } Extra { } ] behavior { text = text + \".\"; sleep 0.5; } }\n"
        "function initialize() {\n"
        "  text = \"\"; cells = new Array(); list = new Array(1, \"two\", new Vector3());\n"
        "  for (var i = 0; i < 10; i = i + 1) { var c = new Cell(); c.set(i * 1.5); cells[i] = c; }\n"
        "  Layout.children.add(new Cell()); Layout.children.remove(cells[0].Box);\n"
        "  var e = new Extra(); e.ping(); eval(\"var t = text + 'x';\");\n"
        "  var s = \"abc\".toUpperCase().substr(1); s = s + 1 + null;\n"
        "}\n");
    ASSERT_TRUE(run.ok());
    run.Call("initialize");
    // Five frames from 0 to 2 seconds run both behaviours through several sleeps.
    for (int k = 0; k < 5; ++k) run.Frame(k * 0.5);
  }
  // The count after the run's scope ends must equal the count before it: arrays, instances, the
  // imported class, strings, the removed child and the eval all leave nothing behind.
  EXPECT_EQ(CObject::LiveObjects(), nBefore);
}

// Rings of references that counting alone never frees, made by scripts: all of them go when
// the scene goes, and so does everything they held.
TEST(Lifetimes, RingsOfReferencesGoWithTheScene) {
  if (!CObject::kCountsObjects) GTEST_SKIP() << "objects are counted in debug and sanitizer builds only";
  testnodes::Require();
  struct Case {
    const char* what;
    const char* body;
  } cases[] = {
      {"an array holding itself, kept in a member variable",
       "var a;\nfunction initialize() { a = new Array(); a[0] = a; a[1] = \"text\"; }\n"},
      {"an array holding itself, in a local that is gone",
       "function initialize() { var b = new Array(); b[0] = b; }\n"},
      {"two arrays holding each other",
       "function initialize() { var x = new Array(); var y = new Array(); x[0] = y; y[0] = x; }\n"},
      {"an instance whose member variable holds it",
       "class Cell { var me; }\nfunction initialize() { var c = new Cell(); c.me = c; }\n"},
      {"an instance holding an array that holds it",
       "class Cell { var list; }\nfunction initialize() { var c = new Cell(); c.list = new Array(); c.list[0] = c; }\n"},
      {"the root holding itself",
       "var self;\nfunction initialize() { self = this; }\n"},
      {"a child whose member variable holds a node above it",
       "class Cell { var up; }\nDEF Holder Group { children [ Cell { } ] }\n"
       "function initialize() { var c = new Cell(); Holder.children.add(c); c.up = Holder; }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count is taken per case so each case's leftovers are judged alone.
    const int nBefore = CObject::LiveObjects();
    {
      ScriptRun run(c.body);
      ASSERT_TRUE(run.ok());
      run.Call("initialize");
      EXPECT_TRUE(run.Errors().empty()) << run.Output();
    }
    // The rings became unreachable when the run's scope ended, so every object they held must be
    // gone too.
    EXPECT_EQ(CObject::LiveObjects(), nBefore);
  }
  // A ring something still holds stays whole.
  ScriptRun run("var a;\nfunction initialize() { a = new Array(); a[0] = a; a[1] = 7; }\n"
                "function check() { log(\"> \" + a[0][0][1]); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  const int nHeld = CObject::LiveObjects();
  // While the root still holds a, CollectReferenceCycles frees nothing and returns 0.
  EXPECT_EQ(CollectReferenceCycles(), 0);
  EXPECT_EQ(CObject::LiveObjects(), nHeld);
  run.Call("check");
  // a[0][0][1] goes round the ring twice before reaching the 7, so the ring is intact.
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"7"});
}

}  // namespace
