// Name lookup and the value references: locals, instance members, scene parents, node
// properties, node lists, and the three fixed global names.
#include "script/instance.h"
#include "script/runner.h"
#include "script/values.h"
#include "support/script_run.h"
#include "support/test_nodes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameLookup, MembersResolveThroughTheInstanceAndItsParents) {
  // A DEF name read from a function of the instance and from a function of a node the instance
  // built reach the same slot; a var set in one is seen in the other.
  ScriptRun run(
      "var shared;\n"
      "DEF Panel Group {\n"
      "  children [ DEF Button TestBase { function OnPress() { shared = shared + 1; log(\"> \" + Panel + \" \" + shared); } } ]\n"
      "}\n"
      "function initialize() { shared = 10; log(\"> \" + Button); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  auto* pInstance = static_cast<CInstance*>(run.root());
  CObject* pButton = pInstance->m_vars.GetNode(2);
  ASSERT_NE(pButton, nullptr);
  EXPECT_TRUE(run.Call(pButton, "OnPress"));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"TestBase", "Group 11"}));
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 300);
}

TEST(NameLookup, AHandlerFoundOnAParentRunsWithThisStillTheNodeThatGotTheEvent) {
  ScriptRun run(
      "DEF Child TestBase { size 3 }\n"
      "function OnSelect() { log(\"> \" + this + \" \" + size); }\n");
  ASSERT_TRUE(run.ok());
  CObject* pChild = static_cast<CInstance*>(run.root())->m_vars.GetNode(0);
  ASSERT_NE(pChild, nullptr);
  // "this" is the child; the bare name "size" is the child's property, found before the
  // handler's owner is searched.
  EXPECT_TRUE(run.Call(pChild, "OnSelect"));
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"TestBase 3"});
  EXPECT_FALSE(run.Call(pChild, "OnNothing"));
  EXPECT_TRUE(run.Output().find("Runtime") == std::string::npos);
}

TEST(NameLookup, PropertiesByBareNameOnlyOnPlainNodes) {
  ScriptRun run(
      "DEF Box TestBase { behavior { visible = false; size = size + 1; sleep 10; } }\n"
      "function initialize() { visible = false; }\n"
      "function readOwn() { return this.visible; }\n");
  ASSERT_TRUE(run.ok());
  run.Frame(0);
  auto* pBox = static_cast<CTestBase*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(0));
  EXPECT_FALSE(pBox->m_visible);
  EXPECT_EQ(pBox->m_size, 1.0f);
  // In a function of the instance the instance's own properties are not bare names.
  run.Call("initialize");
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"Unknown variable: visible"});
  EXPECT_EQ(EvalText("this.visible"), "1");
}

TEST(NameLookup, UnknownNamesAreReported) {
  struct Case {
    const char* statement;
    const char* error;
  } cases[] = {
      {"nothing = 1;", "Unknown variable: nothing"},
      {"var a = nothing;", "Unknown object: nothing"},
      {"Math = 1;", "Unknown variable: Math"},
  };
  for (const Case& c : cases) {
    ScriptRun run(std::string("function initialize() { ") + c.statement + " }\n");
    ASSERT_TRUE(run.ok());
    run.Call("initialize");
    EXPECT_EQ(run.Errors(), std::vector<std::string>{c.error}) << c.statement;
  }
}

CObject s_fixedMath;
CObject s_fixedCamera;

TEST(NameLookup, FixedGlobalNamesCannotBeHidden) {
  const FixedObjectHooks saved = g_fixedObjectHooks;
  s_fixedMath.m_nRefCount = CObject::kImmortalRefCount;
  s_fixedCamera.m_nRefCount = CObject::kImmortalRefCount;
  g_fixedObjectHooks.math = [] { return &s_fixedMath; };
  g_fixedObjectHooks.camera = [] { return &s_fixedCamera; };
  g_fixedObjectHooks.navigator = [] { return static_cast<CObject*>(nullptr); };
  {
    ScriptRun run(
        "var Math, camera, navigator;\n"
        "function initialize() { Math = 1; camera = 2; navigator = 3; }\n"
        "function check() { log(\"> \" + (Math == null) + (camera == null) + (navigator == null) + (Math + \"\")); }\n"
        // Assigned and read by the same instructions, again and again: the name's place is
        // the member when written and the fixed object when read.
        "function again() {\n"
        "  for (var k = 0; k < 3; k = k + 1) {\n"
        "    Math = k; camera = k; navigator = k;\n"
        "    log(\"> \" + (Math == null) + (camera == null) + (navigator == null) + (Math + \"\") + this.Math);\n"
        "  }\n"
        "}\n");
    ASSERT_TRUE(run.ok());
    run.Call("initialize");
    run.Call("check");
    run.Call("again");
    EXPECT_EQ(run.Logs(), (std::vector<std::string>{"001[object]", "001[object]0", "001[object]1", "001[object]2"}));
    EXPECT_TRUE(run.Errors().empty());
  }
  g_fixedObjectHooks = saved;
}

TEST(Properties, ReadAndWrittenByTheirType) {
  const std::string body = "DEF N TestNode { count 4 enabled true speed 1.5 url \"u\" translation 1 2 3 color 1 0 0 }\n";
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"N.count", "4"},
      {"N.enabled", "1"},
      {"N.speed", "1.5"},
      {"N.url", "u"},
      {"N.translation", "1.000000 2.000000 3.000000"},
      {"N.color", "error: Unknown property type"},
      {"N.plane", "error: Unknown property type"},
      {"N.appearance == null", "1"},
      {"N.children.length()", "0"},
      {"N.COUNT", "4"},  // property names ignore letter case
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression, body), c.expected) << c.expression;
}

TEST(Properties, AssignmentConvertsToTheFieldType) {
  ScriptRun run(
      "DEF N TestNode { }\nDEF M TestBase { }\n"
      "function initialize() {\n"
      "  N.enabled = 2; N.count = -1.7; N.speed = \"2.5\"; N.url = 12; N.color = 5;\n"
      "  N.translation = new Vector3(); N.appearance = M;\n"
      "}\n"
      "function wrong() { N.translation = 1; }\n"
      "function nulls() { N.appearance = null; N.count = null; }\n"
      "function notNode() { N.appearance = 3; }\n");
  ASSERT_TRUE(run.ok());
  auto* pNode = static_cast<CTestNode*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(0));
  CObject* pM = static_cast<CInstance*>(run.root())->m_vars.GetNode(1);
  pNode->m_translation[0] = 9;
  run.Call("initialize");
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 300);
  EXPECT_TRUE(pNode->m_enabled);
  EXPECT_EQ(pNode->m_count, -1);
  EXPECT_EQ(pNode->m_speed, 2.5f);
  EXPECT_STREQ(pNode->m_url, "12");
  EXPECT_EQ(pNode->m_color[0], 0.0f);  // colours are not assignable: nothing happens
  EXPECT_EQ(pNode->m_translation[0], 0.0f);
  EXPECT_EQ(pNode->m_appearance, pM);
  EXPECT_EQ(pM->m_nRefCount, 3);  // the slot, the children list and the property

  run.Call("wrong");
  EXPECT_NE(run.Output().find("Expected a Vector3 object!\n"), std::string::npos);
  EXPECT_TRUE(run.Errors().empty());
  run.Call("nulls");
  EXPECT_EQ(pNode->m_appearance, nullptr);
  EXPECT_EQ(pM->m_nRefCount, 2);
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"Illegal null assignement"});
  run.Call("notNode");
  EXPECT_EQ(run.Errors().back(), "Expected a node");
  EXPECT_EQ(pNode->m_appearance, nullptr);
}

TEST(NodeLists, LengthIndexAddAndRemove) {
  ScriptRun run(
      "DEF G Group { children [ DEF A TestBase {} DEF B TestBase {} ] }\n"
      "DEF Extra TestBase {}\n"
      "function initialize() {\n"
      "  log(\"> \" + G.children.length() + \" \" + (G.children[1.9] == B) + \" \" + (G.children[0] == A));\n"
      "  G.children.add(Extra); G.children.add(Extra);\n"
      "  log(\"> \" + G.children.length());\n"
      "  G.children.remove(Extra);\n"
      "  log(\"> \" + G.children.length());\n"
      "}\n"
      "function bad1() { var x = G.children[2]; }\n"
      "function bad2() { G.children.add(3); }\n"
      "function bad3() { G.children.add(); }\n"
      "function bad4() { var x = G.children.length; x(); }\n");
  ASSERT_TRUE(run.ok());
  CObject* pExtra = static_cast<CInstance*>(run.root())->m_vars.GetNode(3);
  const int nBefore = pExtra->m_nRefCount;
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"2 1 1", "4", "2"}));
  // Removing both entries gave back both references the list held.
  EXPECT_EQ(pExtra->m_nRefCount, nBefore);
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 300);

  run.Call("bad1");
  run.Call("bad2");
  run.Call("bad3");
  run.Call("bad4");
  // ".length" alone is the bound method; a variable holding it is not callable.
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"Array reference out of bounds", "add expects a node",
                                                    "invalid number of parameters", "object is not a function"}));
}

TEST(NodeLists, AListReferenceKeepsItsNode) {
  // The list reference outlives every other holder of the group it belongs to.
  ScriptRun run(
      "function initialize() {\n"
      "  var list = new Group().children;\n"
      "  list.add(new Group());\n"
      "  log(\"> \" + list.length());\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"1"});
}

TEST(Vector3, MadeWithNewAndReadByComponent) {
  EXPECT_EQ(EvalText("new Vector3()"), "0.000000 0.000000 0.000000");
  ScriptRun run(
      "function initialize() { var v = new Vector3(); v.x = 1; v.Y = 2.5; log(\"> \" + v + \" \" + v.x); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"1.000000 2.500000 0.000000 1"});
}

}  // namespace
