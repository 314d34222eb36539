// Native methods called from scripts: the method table, the argument and result conversions of
// the signature codes, and member access (methods before members before properties).
#include "script/instance.h"
#include "script/native.h"
#include "script/node_base.h"
#include "script/string_object.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "MethodNode": one method of several signatures, and a method and a property both named
// "size".
class CMethodNode : public CCorvaneNode {
 public:
  // The engine reaches properties through m_rgprd and script-callable methods through c_rgfnd by
  // way of these overrides.
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCMethodNode; }
  // The factory given to classCMethodNode, which lets the scene build the DEF M node by class
  // name.
  static CObject* CreateNode() { return new CMethodNode; }

  // twice and remember count their calls in m_nCalls, so a test can tell whether a rejected call
  // still reached the method.
  int twice(int n) {
    ++m_nCalls;
    return 2 * n;
  }
  void remember(const char* sz) {
    ++m_nCalls;
    m_text = sz;
  }
  float sum(float a, float b) { return a + b; }
  CStrObject* name() { return new CStrObject("method node"); }
  // Under sig_params the method receives the raw argument array and its length, so it accepts any
  // count; it returns that count as text.
  CObject* count(CObject**, int nParam) { return new CStrObject(std::to_string(nParam).c_str()); }
  int size() { return 42; }
  // Adds a reference before returning its argument, so the result carries a reference of its own;
  // null passes straight through.
  CObject* echo(CObject* p) {
    if (p) p->AddRef();
    return p;
  }

  static CNodeClass classCMethodNode;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  // Starts at 7; the scene in kBody sets it to 3 through the "size" property.
  float m_size = 7;
  int m_nCalls = 0;
  std::string m_text;
};

const PRD CMethodNode::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "MethodNode"),
    PRD_ENTRY(CMethodNode, m_size, pt_number, "size"),
    PRD_END,
};

// FindFunction returns an entry's index in this table, so the order matters: twice is 0 and echo
// is 6. Each signature code fixes how many arguments are accepted and how they are converted.
const FND CMethodNode::c_rgfnd[] = {
    FND_ENTRY(CMethodNode, twice, sig_int_int, "twice"),
    FND_ENTRY(CMethodNode, remember, sig_void_sz, "remember"),
    FND_ENTRY(CMethodNode, sum, sig_num_num_num, "sum"),
    FND_ENTRY(CMethodNode, name, sig_str, "name"),
    FND_ENTRY(CMethodNode, count, sig_params, "count"),
    FND_ENTRY(CMethodNode, size, sig_int, "size"),
    FND_ENTRY(CMethodNode, echo, sig_obj_obj, "echo"),
    FND_END,
};

// The class is built during static initialisation with its name, instance size, factory, base
// class and property table.
CNodeClass CMethodNode::classCMethodNode("MethodNode", sizeof(CMethodNode), &CMethodNode::CreateNode,
                                         &CCorvaneNode::classCCorvaneNode, CMethodNode::m_rgprd);
// Registered when the test program starts, like the classes the engine registers.
[[maybe_unused]] const bool kMethodNodeRegistered = (CMethodNode::classCMethodNode.Register(), true);

// A scene with one MethodNode named M.
const char kBody[] = "DEF M MethodNode { size 3 }\n";

TEST(NativeMethods, ConvertArgumentsAndResultsBySignature) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"M.twice(2.9)", "4"},   // int arguments are truncated toward zero
      {"M.twice(-2.9)", "-4"},
      {"M.twice(\"21\")", "42"},
      {"M.sum(1.25, 2)", "3.25"},
      {"M.name()", "method node"},
      {"M.count()", "0"},
      {"M.count(1, \"a\", M)", "3"},
      {"M.echo(M) == M", "1"},
      {"M.echo(null) == null", "1"},
      // Methods hide properties of the same name.
      {"M.size()", "42"},
      {"M.twice(1, 2)", "error: invalid number of parameters"},
      {"M.twice(null)", "error: illegal null parameter"},
      {"M.nothing", "error: Unknown member: nothing"},
      {"M[0]", "error: Unknown member: 0"},
      {"M[\"twice\"]", "error: Unknown member: twice"},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression, kBody), c.expected) << c.expression;
}

TEST(NativeMethods, AWrongArgumentCountCallsNothingAndTextArgumentsAreTexts) {
  ScriptRun run(std::string(kBody) + "function initialize() { M.remember(5); }\nfunction bad() { M.twice(); }\n");
  ASSERT_TRUE(run.ok());
  // The root instance's first member slot holds M, the node the script calls.
  auto* pNode = static_cast<CMethodNode*>(static_cast<CInstance*>(run.root())->m_vars.GetNode(0));
  run.Call("initialize");
  // The number 5 reaches the const char* parameter as the text "5".
  EXPECT_EQ(pNode->m_text, "5");
  EXPECT_EQ(pNode->m_nCalls, 1);
  run.Call("bad");
  // The call with no argument is rejected before the method runs, so the count stays at 1.
  EXPECT_EQ(pNode->m_nCalls, 1);
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"invalid number of parameters"});
}

TEST(NativeMethods, TheTableIsSearchedByExactName) {
  CMethodNode node;
  // The name's length is passed with it, and the match must be exact: a prefix, a longer name or a
  // different case gives -1.
  EXPECT_EQ(node.FindFunction("twice", 5), 0);
  EXPECT_EQ(node.FindFunction("echo", 4), 6);
  EXPECT_EQ(node.FindFunction("twic", 4), -1);
  EXPECT_EQ(node.FindFunction("Twice", 5), -1);
  EXPECT_EQ(node.FindFunction("twicex", 6), -1);
  CObject plain;
  EXPECT_EQ(plain.FindFunction("twice", 5), -1);
  // sig_params, which accepts any count, reports -1; sig_void_num_num_num_num reports its four
  // arguments.
  EXPECT_EQ(SignatureArgCount(sig_params), -1);
  EXPECT_EQ(SignatureArgCount(sig_void_num_num_num_num), 4);
  EXPECT_EQ(SignatureArgCount(6), -2);
}

}  // namespace
