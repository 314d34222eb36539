// The class compiler: construction bytecode for each kind of item, member slots, functions,
// nested classes and imports, and its errors. Expected listings come from the node grammar and
// the construction opcodes.
#include "base/debug.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "script/class.h"
#include "script/compiler.h"
#include "support/content_tree.h"
#include "support/engine_registration.h"
#include "support/temp_files.h"
#include "support/test_nodes.h"
#include "support/xap_compile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Matches on the end of each syntax error text, because every error carries a heading with file
// and line before its message; a message longer than the text cannot match.
bool HasError(const CompiledClass& compiled, const std::string& message) {
  for (const std::string& text : compiled.SyntaxErrors())
    if (text.size() >= message.size() && text.compare(text.size() - message.size(), message.size(), message) == 0)
      return true;
  return false;
}

// Every node opens with opNewNode and closes with opEndNode; DEF writes opDefine with its slot
// before the node, USE writes opUse with that slot, and the whole block ends with opEnd.
TEST(ClassItems, NodesDefAndUse) {
  struct Case {
    const char* body;
    const char* construction;
    const char* why;
  } cases[] = {
      {"TestNode {}", "opNewNode \"TestNode\"\nopEndNode\nopEnd\n", "a node with empty braces"},
      {"TestNode", "opNewNode \"TestNode\"\nopEndNode\nopEnd\n", "braces are optional"},
      {"DEF A TestNode {} USE A",
       "opDefine 0\nopNewNode \"TestNode\"\nopEndNode\nopUse 0\nopEnd\n", "DEF and USE at top level"},
      {"TestBase {}, TestBase {}", "opNewNode \"TestBase\"\nopEndNode\nopNewNode \"TestBase\"\nopEndNode\nopEnd\n",
       "a comma between items"},
      {"TestBase {} TestBase {}", "opNewNode \"TestBase\"\nopEndNode\nopNewNode \"TestBase\"\nopEndNode\nopEnd\n",
       "the same with a blank"},
      {"TestNode { VISIBLE false }",
       "opNewNode \"TestNode\"\nopSetProp visible:pt_boolean 1 false\nopEndNode\nopEnd\n",
       "property names ignore case"},
  };
  for (const auto& c : cases) {
    CompiledClass compiled(c.body);
    EXPECT_TRUE(compiled.ok()) << c.why << "\n" << compiled.errors();
    EXPECT_EQ(compiled.Construction(), c.construction) << c.why;
  }
}

// Each opSetProp line gives the property name and type, the value's byte count and the value:
// scalars count their type size, arrays all their elements, and commas between array values are
// dropped. The url value holds two backslashes and its count of 6 counts both as written, and a
// bare word is taken as a 4-byte string.
TEST(ClassItems, EveryPropertyTypeWritesItsValueBytes) {
  struct Case {
    const char* property;
    const char* line;
  } cases[] = {
      {"count -12", "opSetProp count:pt_integer 4 -12"},
      {"enabled TRUE", "opSetProp enabled:pt_boolean 1 true"},
      {"speed 1.5", "opSetProp speed:pt_number 4 1.5"},
      {"translation 1 -2 3.5", "opSetProp translation:pt_vec3 12 1 -2 3.5"},
      {"plane 0 1 0 -4", "opSetProp plane:pt_vec4 16 0 1 0 -4"},
      {"rotation 0 1 0 3.14", "opSetProp rotation:pt_quaternion 16 0 1 0 3.14"},
      {"color 1 0.5 0", "opSetProp color:pt_color 12 1 0.5 0"},
      {"url \"a b\\\\c\"", "opSetProp url:pt_string 6 \"a b\\\\\\\\c\""},
      {"url word", "opSetProp url:pt_string 4 \"word\""},
      {"coordIndex [0 1 2, -1]", "opSetProp coordIndex:pt_intarray 16 [0 1 2 -1]"},
      {"key [0, 0.5 1]", "opSetProp key:pt_numarray 12 [0 0.5 1]"},
      {"texCoord [0 1, 1 1]", "opSetProp texCoord:pt_vec2array 16 [0 1 1 1]"},
      {"point [0 0 1, 1 0 0]", "opSetProp point:pt_vec3array 24 [0 0 1 1 0 0]"},
      {"keyValue [0 1 0 1.57]", "opSetProp keyValue:pt_vec4array 16 [0 1 0 1.57]"},
      {"size 3", "opSetProp size:pt_integer 4 3"},
  };
  for (const auto& c : cases) {
    CompiledClass compiled(std::string("TestNode { ") + c.property + " }");
    EXPECT_TRUE(compiled.ok()) << c.property << "\n" << compiled.errors();
    EXPECT_EQ(compiled.Construction(), std::string("opNewNode \"TestNode\"\n") + c.line + "\nopEndNode\nopEnd\n")
        << c.property;
  }
}

// Node lists open with opEnterNodeArray and the field's byte offset in CTestNode and close with
// opLeaveNodeArray even when empty, while a single-node property writes opNodeProp before its
// node. DEF slots are numbered in order of appearance, so Shared is 0 and Look is 1, and a USE
// inside nested lists refers back to them.
TEST(ClassItems, NodeListsAndNodeValuedProperties) {
  CompiledClass compiled(
      "DEF Shared TestBase {}\n"
      "TestNode {\n"
      "  children [ TestBase {}, USE Shared TestNode { children TestBase } ]\n"
      "  choice [ ]\n"
      "  appearance DEF Look TestBase { size 2 }\n"
      "}\n"
      "TestNode { appearance USE Look }");
  ASSERT_TRUE(compiled.ok()) << compiled.errors();
  EXPECT_EQ(compiled.Construction(),
            "opDefine 0\nopNewNode \"TestBase\"\nopEndNode\n"
            "opNewNode \"TestNode\"\n"
            "opEnterNodeArray " + std::to_string(offsetof(CTestNode, m_children)) + "\n"
            "opNewNode \"TestBase\"\nopEndNode\n"
            "opUse 0\n"
            "opNewNode \"TestNode\"\n"
            "opEnterNodeArray " + std::to_string(offsetof(CTestNode, m_children)) + "\n"
            "opNewNode \"TestBase\"\nopEndNode\n"
            "opLeaveNodeArray\n"
            "opEndNode\n"
            "opLeaveNodeArray\n"
            "opEnterNodeArray " + std::to_string(offsetof(CTestNode, m_choice)) + "\n"
            "opLeaveNodeArray\n"
            "opNodeProp appearance:pt_node\n"
            "opDefine 1\nopNewNode \"TestBase\"\nopSetProp size:pt_number 4 2\nopEndNode\n"
            "opEndNode\n"
            "opNewNode \"TestNode\"\n"
            "opNodeProp appearance:pt_node\nopUse 1\n"
            "opEndNode\n"
            "opEnd\n");
}

// A node-valued property accepts one node, optionally with a single DEF, or a USE; a DEF followed
// by USE or another DEF, and keywords such as behavior or var, are errors.
TEST(ClassItems, NodeValuedPropertiesTakeOnlyNodes) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"DEF A TestBase {} TestNode { appearance DEF B USE A }", "Expected a node after DEF"},
      {"TestNode { appearance DEF B DEF C TestBase {} }", "Expected a node after DEF"},
      {"TestNode { appearance behavior { } }", "Expected a node, DEF or USE instead of 'behavior'"},
      {"TestNode { appearance var x; }", "Expected a node, DEF or USE instead of 'var'"},
  };
  for (const auto& c : cases) {
    CompiledClass compiled(c.body);
    EXPECT_FALSE(compiled.ok()) << c.body;
    EXPECT_TRUE(HasError(compiled, c.message)) << c.body << "\n" << compiled.errors();
  }
}

// var names and DEF names share one slot sequence, a=0, b=1, C=2 and d=3, so the DEF writes
// opDefine 2. Each name becomes an objMember whose m_nMember is its slot, and the var declarations
// write no construction code.
TEST(ClassMembers, VarAndDefTakeSlotsInOrder) {
  CompiledClass compiled("var a, b;\nDEF C TestBase {}\nvar d;");
  ASSERT_TRUE(compiled.ok()) << compiled.errors();
  EXPECT_EQ(compiled.cls()->m_nVarCount, 4);
  const char* names[] = {"a", "b", "C", "d"};
  for (int i = 0; i < 4; ++i) {
    CObject* pMember = compiled.cls()->GetMember(names[i], 1);
    ASSERT_NE(pMember, nullptr) << names[i];
    ASSERT_EQ(pMember->m_obj, objMember);
    EXPECT_EQ(static_cast<CMember*>(pMember)->m_nMember, i) << names[i];
  }
  EXPECT_EQ(compiled.Construction(), "opDefine 2\nopNewNode \"TestBase\"\nopEndNode\nopEnd\n");
}

// Class-level functions and behavior blocks get their own listings; inside a node, behavior and
// function items become instance functions numbered in order and referenced from construction by
// opAttachFunction with name and index. Each body ends with opNull and opReturn, so running off
// the end returns null, and opLine records the source line.
TEST(ClassMembers, FunctionsBehavioursAndAttachedFunctions) {
  CompiledClass compiled(
      "function add(a, b) { return a + b; }\n"
      "behavior { sleep 1; }\n"
      "TestNode { behavior { sleep 2; } function OnClick() { } }");
  ASSERT_TRUE(compiled.ok()) << compiled.errors();
  EXPECT_EQ(compiled.listing(),
            "construction\n"
            "  opNewNode \"TestNode\"\n"
            "  opAttachFunction \"behavior\" 0\n"
            "  opAttachFunction \"OnClick\" 1\n"
            "  opEndNode\n"
            "  opEnd\n"
            "function add (2)\n"
            "  opEnterBlock 0\n"
            "  opLine 1\n"
            "  opLocal 0\n"
            "  opLocal 1\n"
            "  opAdd\n"
            "  opReturn\n"
            "  opLeaveBlock 0\n"
            "  opNull\n"
            "  opReturn\n"
            "function behavior (0)\n"
            "  opEnterBlock 0\n"
            "  opLine 2\n"
            "  opNumber 1\n"
            "  opSleep\n"
            "  opLeaveBlock 0\n"
            "  opNull\n"
            "  opReturn\n"
            "instance function 0 behavior (0)\n"
            "  opEnterBlock 0\n"
            "  opLine 3\n"
            "  opNumber 2\n"
            "  opSleep\n"
            "  opLeaveBlock 0\n"
            "  opNull\n"
            "  opReturn\n"
            "instance function 1 OnClick (0)\n"
            "  opEnterBlock 0\n"
            "  opLeaveBlock 0\n"
            "  opNull\n"
            "  opReturn\n");
  auto* pAdd = static_cast<CFunction*>(compiled.cls()->GetMember("add", 3));
  ASSERT_NE(pAdd, nullptr);
  EXPECT_STREQ(pAdd->m_szName, "add");
  EXPECT_EQ(pAdd->m_nParams, 2);
}

TEST(ClassMembers, AFunctionDefinedTwiceKeepsTheLastOne) {
  CompiledClass compiled("function f() { return 1; } function f() { return 2; }");
  ASSERT_TRUE(compiled.ok());
  // Only the second body's constant appears, so the first definition's code is gone from the
  // listing, not merely hidden.
  EXPECT_NE(compiled.listing().find("opNumber 2"), std::string::npos);
  EXPECT_EQ(compiled.listing().find("opNumber 1"), std::string::npos);
}

// Without a parameter list no function is defined, and the parse then reads the opening brace as a
// class name.
TEST(ClassMembers, AFunctionHeaderWithoutParenthesesCreatesNoFunction) {
  CompiledClass compiled("function f { }");
  EXPECT_FALSE(compiled.ok());
  EXPECT_EQ(compiled.cls()->GetMember("f", 1), nullptr);
  EXPECT_TRUE(HasError(compiled, "Unknown class: {"));
}

// class defines a script class in the class table; a second class of the same name is accepted
// without error, yet the first keeps the name, as its press member shows. Instances use opNewNode
// with the class name and take behaviors like engine nodes, but no properties.
TEST(NestedClasses, AreDefinedInTheClassTableAndUsableAfterwards) {
  CompiledClass compiled(
      "class Button { TestBase { size 1 } function press() { } }\n"
      "class Button { TestNode {} }\n"
      "Button {}\n"
      "Button { behavior { } }");
  ASSERT_TRUE(compiled.ok()) << compiled.errors();
  EXPECT_NE(compiled.debugOutput().find("class Button\n"), std::string::npos);
  CClass* pButton = LookupClass("Button", 6);
  ASSERT_NE(pButton, nullptr);
  EXPECT_NE(pButton->GetMember("press", 5), nullptr) << "a name defined twice keeps its first class";
  EXPECT_EQ(compiled.Construction(),
            "opNewNode \"Button\"\nopEndNode\n"
            "opNewNode \"Button\"\nopAttachFunction \"behavior\" 0\nopEndNode\n"
            "opEnd\n");
  // A script class has no properties.
  CompiledClass withProperty("class B { } B { visible true }");
  EXPECT_TRUE(HasError(withProperty, "Unknown property: visible"));
}

// import gives a name and a URL; a string: URL carries the class text itself, which compiles as
// that class's construction while the URL is kept in m_szURL.
TEST(Imports, LoadAClassFromItsUrl) {
  CompiledClass compiled(
      "import Panel, \"string:TestBase { size 4 }\"\n"
      "Panel {}");
  ASSERT_TRUE(compiled.ok()) << compiled.errors();
  EXPECT_NE(compiled.debugOutput().find("Importing string:TestBase { size 4 }\n"), std::string::npos);
  CClass* pPanel = LookupClass("Panel", 5);
  ASSERT_NE(pPanel, nullptr);
  EXPECT_STREQ(pPanel->m_szURL, "string:TestBase { size 4 }");
  EXPECT_NE(compiled.listing().find("class Panel\nconstruction\n  opNewNode \"TestBase\"\n"), std::string::npos);
}

TEST(Imports, ErrorsInsideNameTheImportAndTheOuterFileResumes) {
  CompiledClass compiled("\n\nimport P, 'string:\n\nNoSuchClass'\nTestNode { bad 1 }", "outer.xap");
  EXPECT_FALSE(compiled.ok());
  EXPECT_NE(compiled.errors().find("[SyntaxError] Syntax Error\n\nFile: string:\n\nNoSuchClass\nLine: 3\n\n"
                                   "Unknown class: NoSuchClass\n"),
            std::string::npos)
      << compiled.errors();
  EXPECT_EQ(compiled.errors().find("bad"), std::string::npos) << "the outer parse stopped";
  // The failed import stops the outer parse; the outer state is back afterwards.
  CompiledClass ok("import P, 'string:TestBase'\n\nTestNode { bad 1 }", "outer.xap");
  ASSERT_EQ(ok.SyntaxErrors().size(), 1u);
  EXPECT_EQ(ok.SyntaxErrors()[0], "Syntax Error\n\nFile: outer.xap\nLine: 3\n\nUnknown property: bad");
}

// A missing comma, a URL that cannot be loaded and a URL over 255 characters each end the parse;
// "string:" is 7 characters, so with 249 blanks the URL is 256.
TEST(Imports, RefusedOrFailingImportsStopTheParse) {
  CompiledClass noComma("import P 'string:TestBase'");
  EXPECT_TRUE(HasError(noComma, "Expected ','"));
  CompiledClass unreachable("import P, 'Q:\\Xips\\missing.xap' TestNode { bad 1 }");
  EXPECT_FALSE(unreachable.ok());
  ASSERT_EQ(unreachable.SyntaxErrors().size(), 1u) << "the outer parse stops at the import";
  EXPECT_TRUE(HasError(unreachable, "Cannot load import 'Q:\\Xips\\missing.xap'"));
  CompiledClass longUrl("import P, 'string:" + std::string(249, ' ') + "'");
  EXPECT_TRUE(HasError(longUrl, "Import URL is too long (256 characters, at most 255)"));
}

// Loads real files from the content tree that the ScopedContentTree member lays out; Class_Init
// and Class_Exit bracket each test, followed by ResetEngine.
class ImportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testnodes::Require();
    Class_Init();
  }
  void TearDown() override {
    Class_Exit();
    support::ResetEngine();
  }
  // Loads a class file by URL; returns what was printed.
  std::string Load(const char* url, bool* pbOk) {
    diag::Capture capture;
    CClass* pClass = new CClass;
    *pbOk = pClass->Load(url);
    pClass->Release();
    return capture.error();
  }
  support::ScopedContentTree tree;
};

// A relative import URL resolves against the importing file's folder: parts/panel.xap from
// Q:\Xips\main.xap, then ../common.xap from parts back to Q/Xips. g_szCurDir follows the file
// being compiled and has to be restored after each nested import.
TEST_F(ImportFiles, RelativeUrlsResolveAgainstTheImportingFile) {
  tree.Write("Q/Xips/main.xap", "import Panel, \"parts/panel.xap\"\nPanel {}");
  tree.Write("Q/Xips/parts/panel.xap", "import Common, '../common.xap'\nCommon {}");
  tree.Write("Q/Xips/common.xap", "TestBase { size 1 }");
  const std::string before = g_szCurDir;
  bool bOk = false;
  const std::string out = Load("Q:\\Xips\\main.xap", &bOk);
  EXPECT_TRUE(bOk) << out;
  EXPECT_NE(LookupClass("Panel", 5), nullptr);
  EXPECT_NE(LookupClass("Common", 6), nullptr);
  EXPECT_EQ(g_szCurDir, before) << "the current file URL is back";
}

// An error in an imported file names that file by its import URL and line, and the importer stops
// before its own bad property. A file importing itself recurses until the nesting limit of 16 ends
// it with an error.
TEST_F(ImportFiles, ErrorsNameTheImportedFileAndSelfImportsEnd) {
  tree.Write("Q/Xips/main.xap", "\nimport Broken, 'broken.xap'\nTestNode { bad 1 }");
  tree.Write("Q/Xips/broken.xap", "TestBase {}\n\nNope {}");
  bool bOk = true;
  std::string out = Load("Q:\\Xips\\main.xap", &bOk);
  EXPECT_FALSE(bOk);
  EXPECT_NE(out.find("[SyntaxError] Syntax Error\n\nFile: broken.xap\nLine: 3\n\nUnknown class: Nope\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Unknown property: bad"), std::string::npos) << "the importing file stops there";

  tree.Write("Q/Xips/self.xap", "import Self, 'self.xap'");
  out = Load("Q:\\Xips\\self.xap", &bOk);
  EXPECT_FALSE(bOk);
  EXPECT_NE(out.find("\n\nImports nested too deeply (more than 16)\n"), std::string::npos);
}

// Q:\lnk is a symbolic link from inside the tree to a folder outside it; the drive layer refuses
// the resolved path, so the import fails and S is never defined.
TEST_F(ImportFiles, AnImportThroughALinkOutOfTheTreeIsRefused) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/outside.xap", "TestBase { size 1 }");
  tree.Write("Q/Xips/main.xap", "import S, \"Q:\\lnk\\outside.xap\"\nS {}");
  // The POSIX symlink call creates the link after main.xap is written and before the load.
  ASSERT_EQ(symlink(outside.c_str(), tree.Path("Q/lnk").c_str()), 0);
  bool bOk = true;
  const std::string out = Load("Q:\\Xips\\main.xap", &bOk);
  EXPECT_FALSE(bOk);
  EXPECT_NE(out.find("[xboxfs] Refused a path that leaves its drive: Q:\\lnk\\outside.xap\n"), std::string::npos)
      << out;
  EXPECT_EQ(LookupClass("S", 1), nullptr);
}

TEST(ClassErrors, ReportTheirExactTextWithFileAndLine) {
  CompiledClass compiled("TestNode {\n  count 1\n  bogus 2\n}");
  EXPECT_FALSE(compiled.ok());
  EXPECT_NE(compiled.errors().find("[SyntaxError] Syntax Error\n\nFile: test.xap\nLine: 3\n\nUnknown property: bogus\n"),
            std::string::npos)
      << compiled.errors();
  EXPECT_EQ(compiled.errors().find("Unknown property: bogus"), compiled.errors().rfind("Unknown property: bogus"))
      << "printed once: " << compiled.errors();

  CompiledClass moved("#file \"skin/other.xap\"\n#line 50\nTestNode {\n  bogus 2 }");
  ASSERT_EQ(moved.SyntaxErrors().size(), 1u);
  EXPECT_EQ(moved.SyntaxErrors()[0], "Syntax Error\n\nFile: skin/other.xap\nLine: 51\n\nUnknown property: bogus");
}

TEST(ClassErrors, EachMessageAsSpelled) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"USE B", "Undefined USE 'B'"},
      {"var a; DEF b TestBase USE a TestBase USE c", "Undefined USE 'c'"},
      {"function behavior() { }", "invalid function name"},
      {"var a = 1;", "Sorry, class member initializers have not been implemented yet!"},
      {"var a b", "Expected a ';'"},
      {"class X TestBase", "Expected '{'\n"},
      {"class X { TestBase", "Expected '}'"},
      {"testnode {}", "Unknown class: testnode"},
      {"def A TestBase", "Unknown class: def"},
      {"Function f() { }", "Unknown class: Function"},
      {"TestNode { Behavior { } }", "Unknown property: Behavior"},
      {"TestNode { count 1", "Exected a '}'"},
      {"TestNode { children [ TestBase }", "Exected a ']'"},
      {"function f(a b) { }", "expected ')'\n"},
      {"function f(a, 1) { }", "expected ')'\n"},
      {"TestBase {} }", "Stuff past expected end of file!"},
      {"TestNode { count 1 bogus 2 }", "Unknown property: bogus"},
      {"TestNode { url x function behavior() { } }", "invalid function name"},
  };
  for (const auto& c : cases) {
    CompiledClass compiled(c.body);
    EXPECT_FALSE(compiled.ok()) << c.body;
    std::string message = c.message;
    // Text after the end of the class is reported under a MessageBox tag rather than SyntaxError,
    // so that one case searches for a different heading.
    const bool bCompilerError = message != "Stuff past expected end of file!";
    if (bCompilerError) {
      EXPECT_NE(compiled.errors().find("[SyntaxError] Syntax Error\n\nFile: test.xap\nLine: 1\n\n" + message + "\n"),
                std::string::npos)
          << c.body << "\n" << compiled.errors();
    } else {
      EXPECT_NE(compiled.errors().find("[MessageBox] Syntax Error\n\nFile: test.xap\nLine: 1\n\n" + message + "\n"),
                std::string::npos)
          << c.body << "\n" << compiled.errors();
    }
  }
}

// Nesting and value lengths have fixed limits that end in syntax errors: 100 nodes deep compile
// and 101 do not, a 1023-character string is accepted and 1024 rejected, a 64-digit number is too
// long, and an unterminated array and 200 open classes also fail.
TEST(ClassLimits, AreSyntaxErrorsNotOverruns) {
  // Wraps one TestBase in depth levels of TestNode children, so depth 99 gives 100 nodes in all.
  auto nested = [](int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += "TestNode { children ";
    body += "TestBase";
    for (int i = 0; i < depth; ++i) body += " }";
    return body;
  };
  EXPECT_TRUE(CompiledClass(nested(99)).ok()) << "a hundred nodes deep is fine";
  CompiledClass tooDeep(nested(100));
  EXPECT_TRUE(HasError(tooDeep, "Nodes nested too deeply (more than 100)")) << tooDeep.errors().substr(0, 300);

  const std::string longest(1023, 's');
  EXPECT_TRUE(CompiledClass("TestNode { url " + longest + " }").ok());
  CompiledClass tooLong("TestNode { url " + longest + "s }");
  EXPECT_TRUE(HasError(tooLong, "String value is too long (1024 bytes, at most 1023)"));

  CompiledClass number("TestNode { speed " + std::string(64, '9') + " }");
  EXPECT_FALSE(number.ok());
  EXPECT_NE(number.errors().find("Numeric value is too long (64 characters)"), std::string::npos);

  CompiledClass openArray("TestNode { coordIndex [1 2 3");
  EXPECT_FALSE(openArray.ok());
  EXPECT_NE(openArray.errors().find("Expected ']' to end array"), std::string::npos);

  std::string classes;
  for (int i = 0; i < 200; ++i) classes += "class C" + std::to_string(i) + " { ";
  CompiledClass deepClasses(classes);
  EXPECT_TRUE(HasError(deepClasses, "Classes nested too deeply (more than 100)"));
}

// Each class stays under its own 100-node limit, but 99 classes of 99 nodes would add up to 9801;
// a separate limit of 1000 across nested classes ends the whole stack with an error.
TEST(ClassLimits, HostileNestingEndsInAnErrorNotAStackOverflow) {
  // Each class may nest its nodes 99 deep; classes inside node lists multiply that.
  std::string classesAndNodes;
  for (int c = 0; c < 99; ++c) {
    classesAndNodes += "class C" + std::to_string(c) + " { ";
    for (int i = 0; i < 99; ++i) classesAndNodes += "TestNode { children ";
  }
  CompiledClass deep(classesAndNodes + "TestBase");
  EXPECT_TRUE(HasError(deep, "Nodes nested too deeply (more than 1000 across nested classes)"))
      << deep.errors().substr(0, 300);

  // A long run of DEFs names one node with many slots.
  std::string defs;
  // Each DEF a takes another slot for the same TestBase, so 200000 of them give m_nVarCount
  // 200000.
  for (int i = 0; i < 200000; ++i) defs += "DEF a ";
  CompiledClass named(defs + "TestBase");
  ASSERT_TRUE(named.ok()) << named.errors().substr(0, 300);
  EXPECT_EQ(named.cls()->m_nVarCount, 200000);
}

// Compiles the sample class from the source tree with the virtual drive's root pointed at the
// sample folder so its imports resolve, and puts the old root back before any assertion can return
// early.
TEST(StartupSample, CompilesWithoutErrors) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(QOR_SOURCE_DIR "/sample/xboxfs/Q/Xips/default.xap", &bytes, 1u << 30));
  // The class imports parts of the sample tree: compile it with the virtual drive on that tree.
  const std::string previousRoot = XboxFS_GetRoot();
  XboxFS_SetRoot(QOR_SOURCE_DIR "/sample/xboxfs");
  CompiledClass compiled(std::string(bytes.begin(), bytes.end()), "Q:\\Xips\\default.xap");
  XboxFS_SetRoot(previousRoot.c_str());
  EXPECT_TRUE(compiled.ok()) << compiled.errors();
  EXPECT_NE(compiled.cls()->FindMemberFunction("initialize", 10), nullptr);
  EXPECT_NE(compiled.cls()->FindMemberFunction("behavior", 8), nullptr);
}

}  // namespace
