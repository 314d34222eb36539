// String and Array methods, with the program's own bounds rules.
#include "script/array_object.h"
#include "script/string_object.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringMethods, FollowTheirBoundsRules) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"\"abc\".length()", "3"},
      {"\"\".length()", "0"},
      {"\"abc\".charCodeAt(0)", "97"},
      {"\"abc\".charCodeAt(3)", "-1"},
      {"\"abc\".charCodeAt(-1)", "-1"},
      {"\"\\xe9\".charCodeAt(0)", "-23"},  // bytes are signed
      {"\"abc\".charAt(1)", "b"},
      {"\"abc\".charAt(5).length()", "0"},
      {"\"ab\".concat(12)", "ab12"},
      {"\"abcabc\".indexOf(\"c\", 3)", "5"},
      {"\"abcabc\".indexOf(\"c\")", "2"},
      {"\"abcabc\".indexOf(\"\", 6)", "-1"},
      {"\"abcabc\".indexOf(\"\", 0)", "0"},
      {"\"abcabc\".indexOf(\"x\")", "-1"},
      {"\"abcabc\".indexOf(\"a\", -5)", "0"},
      {"\"abcabc\".indexOf(\"a\", 99)", "-1"},
      {"\"abcabc\".lastIndexOf(\"abc\")", "3"},
      {"\"abcabc\".lastIndexOf(\"abc\", 5)", "0"},
      {"\"abc\".lastIndexOf(\"abcd\")", "-1"},
      {"\"hello\".substr(1, 3)", "ell"},
      {"\"hello\".substr(3)", "lo"},
      {"\"hello\".substr(7).length()", "0"},
      {"\"hello\".substr(-2)", "hello"},
      {"\"hello\".substr(1, 0).length()", "0"},
      {"\"hello\".substr(2, 99)", "llo"},
      {"\"hello\".substring(3, 1)", "el"},
      {"\"hello\".substring(-1, 2)", "he"},
      {"\"hello\".substring(2, -1).length()", "0"},
      {"\"hello\".substring(1, 99)", "ello"},
      {"\"hello\".substring(1)", "error: invalid number of parameters"},
      {"\"hello\".indexOf()", "error: invalid number of parameters"},
      {"\"hello\".substr(1, 2, 3)", "error: invalid number of parameters"},
      {"\"MiXed 1\".toLowerCase()", "mixed 1"},
      {"\"MiXed 1\".toUpperCase()", "MIXED 1"},
      {"\"2.5\" * 2", "error: type mismatch error"},
      {"\"abc\".length + \"\"", "[object]"},  // a method is called, not read: this is the bound method
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression), c.expected) << c.expression;
}

TEST(StringMethods, LeaveTheStringUnchanged) {
  ScriptRun run(
      "function initialize() { var s = \"Abc\"; var t = s.toUpperCase(); var u = s.concat(\"d\"); "
      "log(\"> \" + s + \" \" + t + \" \" + u); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"Abc ABC Abcd"});
}

TEST(ArrayMethods, FollowTheirRules) {
  const std::string body =
      "function abc() { return new Array(\"a\", \"b\", \"c\"); }\n"
      "function nums() { return new Array(10, 9, 1); }\n";
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"new Array().length", "0"},
      {"new Array(3).length", "3"},
      {"new Array(3)", "[null],[null],[null]"},
      {"new Array(2.9).length", "2"},
      {"new Array(-1).length", "0"},
      {"new Array(\"x\").length", "0"},
      {"new Array(1, 2).concat(new Array(3, 4)).join(\",\")", "1,2,3,4"},
      {"new Array(1, 2).concat(5)", "error: object is not an array"},
      {"abc().join(\"-\")", "a-b-c"},
      {"abc().join(\"\")", "abc"},
      {"new Array(new Array(1, 2), 3)", "1,2,3"},
      {"abc().reverse()", "c,b,a"},
      {"abc().slice(1)", "b,c"},
      {"abc().slice(0, -2)", "a,b"},
      {"abc().slice(0, 10)", "a,b,c"},
      {"abc().slice(2, 1).length", "0"},
      {"abc().slice(-5, 1)", "a"},
      {"abc().slice()", "error: invalid number of parameters"},
      {"nums().sort()", "1,10,9"},
      {"new Array(\"b\", null, \"B\", \"a\").sort()", "[null],B,a,b"},
      {"abc()[1]", "b"},
      {"abc()[2.7]", "c"},
      {"abc()[3]", "error: Array reference out of bounds"},
      {"abc()[-1]", "error: Array reference out of bounds"},
      {"abc().reverse().concat(abc().slice(1)).concat(nums().sort())", "c,b,a,b,c,1,10,9"},
      {"new Array(1e9).length", "error: Array too large (more than 16777216 elements)"},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression, body), c.expected) << c.expression;
}

TEST(ArrayMethods, AssigningPastTheEndGrowsWithEmptySlots) {
  ScriptRun run(
      "function initialize() {\n"
      "  var a = new Array();\n"
      "  a[5] = \"x\";\n"
      "  log(\"> \" + a.length + \" \" + a);\n"
      "  var b = a.slice(0);\n"
      "  b[0] = 1;\n"
      "  log(\"> \" + a[0] + \" \" + b[0]);\n"
      "}\n"
      "function negative() { var a = new Array(1, 2); a[-1] = 3; }\n"
      "function huge() { var a = new Array(); a[20000000] = 1; }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  // a[0] is an empty slot and reads as null; "+" with null reports.
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"6 [null],[null],[null],[null],[null],x"});
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"illegal null reference"});
  run.Call("negative");
  run.Call("huge");
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"illegal null reference", "Array reference out of bounds",
                                                    "Array reference out of bounds"}));
}

TEST(ArrayMethods, AnArrayThatHoldsItselfCannotBeJoinedForEver) {
  ScriptRun run(
      "var a;\n"
      "function make() { a = new Array(1, 2); a[0] = a; }\n"
      "function show() { log(\"> \" + a.join(\";\").length()); }\n"
      "function unmake() { a[0] = 0; }\n");
  ASSERT_TRUE(run.ok());
  run.Call("make");
  run.Call("show");
  run.Call("unmake");  // counted references: the loop must be broken by hand
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"Arrays nested too deeply to join"});
}

TEST(StrObject, AppendAndSetLength) {
  CStrObject* s = new CStrObject;
  EXPECT_STREQ(s->GetSz(), "");
  s->Append("ab");
  s->Append("cd", 1);
  EXPECT_STREQ(s->GetSz(), "abc");
  EXPECT_EQ(s->GetLength(), 3);
  s->SetLength(2);
  EXPECT_EQ(s->GetLength(), 2);
  EXPECT_EQ(s->GetSz()[0], 0);
  s->Release();
  CStrObject* n = new CStrObject(nullptr);
  EXPECT_EQ(n->GetLength(), 0);
  n->Release();
}

}  // namespace
