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
      {"\"abcabc\".lastIndexOf(\"\")", "6"},
      {"\"abcabc\".lastIndexOf(\"bc\", 4)", "1"},
      {"\"abcabc\".lastIndexOf(\"c\", 6)", "5"},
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

// A long text searched for a long text that nearly matches everywhere: a naive search would
// compare for hours.
TEST(StringMethods, SearchesTakeLinearTime) {
  ScriptRun run(
      "function text(n, c) { var s = c; while (s.length() < n) s = s + s; return s.substr(0, n); }\n"
      "function initialize() { var hay = text(4000000, \"a\"); var needle = text(2000000, \"a\") + \"b\";\n"
      "  log(\"> \" + hay.indexOf(needle) + \" \" + hay.lastIndexOf(needle) + \" \" + (hay + \"b\").indexOf(needle)\n"
      "      + \" \" + (\"b\" + hay).lastIndexOf(\"b\" + text(2000000, \"a\"))); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"-1 -1 2000000 0"});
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

// An array that holds itself, directly or through others, joins its cyclic entries as the
// empty text (as JavaScript does); a conversion or sort that would run for hours or use up the
// memory ends with a runtime error instead.
TEST(ArrayMethods, ArraysThatHoldThemselvesJoinTheirCyclesAsEmptyTexts) {
  ScriptRun run(
      "var a; var b;\n"
      "function make() { a = new Array(1, 2); a[0] = a; b = new Array(a, 3); a[1] = b; }\n"
      "function show() { log(\"> \" + a.join(\";\") + \"|\" + b + \"|\" + b.sort().length); }\n"
      "function unmake() { a[0] = 0; a[1] = 0; }\n");
  ASSERT_TRUE(run.ok());
  run.Call("make");
  run.Call("show");
  run.Call("unmake");  // counted references: the loop must be broken by hand
  // a = [a, b], b = [a, 3]: a joins as ";" and b's join inside a (",3"); b joins (with ",") as
  // a's join inside b ("," between two cyclic entries) followed by ",3".
  EXPECT_EQ(run.Logs(), std::vector<std::string>{";,3|,,3|2"});
  EXPECT_TRUE(run.Errors().empty()) << run.Output();
}

TEST(ArrayMethods, JoinAndSortAreBoundedInWorkAndMemory) {
  ScriptRun run(
      "function fill(n, v) { var x = new Array(); for (var i = 0; i < n; i += 1) x[i] = v; return x; }\n"
      "function long() { var s = \"x\"; for (var i = 0; i < 24; i += 1) s = s + s; return s; }\n"
      // a holds b 4200 times, b holds a 4200 times: 17.6 million entries to visit, where a's own
      // 4200 elements allow 16,777,216 + 4200.
      "var b;\n"
      "function fanOut() { b = new Array(); var a = fill(4200, b); for (var i = 0; i < 4200; i += 1) b[i] = a;\n"
      "  var t = a.join(\"\"); }\n"
      "function unmake() { for (var i = 0; i < 4200; i += 1) b[i] = 0; }\n"
      // 64 references to one 16 MiB string sort without copying it, and so do two equal long
      // strings: once compared, they are not read through again.
      "function sameLong() { var s = long(); log(\"> \" + fill(64, s).sort().length); }\n"
      "function twoLong() { var s = long(); var t = s.concat(\"\"); var x = fill(64, s); x[1] = t; x[40] = t;\n"
      "  log(\"> \" + x.sort().length); }\n"
      // Sort keys of 16 MiB each, held at once.
      "function big() { var x = fill(1, long()); fill(8, x).sort(); }\n");
  ASSERT_TRUE(run.ok());
  for (const char* szFunction : {"fanOut", "unmake", "sameLong", "twoLong", "big"}) EXPECT_TRUE(run.Call(szFunction));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"64", "64"}));
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"join or sort of an array takes too long (more than 16781416 steps)",
                                                    "join or sort of an array too large (more than 67109120 bytes)"}));
}

// Arrays as long as scripts make them are sorted and joined whole: 240,000 short strings (put in
// a shuffled order, so the sorted order is known without sorting) and 100,000 numbers, each of
// which makes a key of its own.
TEST(ArrayMethods, LongArraysOfStringsAndNumbersSortAndJoin) {
  ScriptRun run(
      "function name(i) { return \"k\" + (1000000 + i); }\n"
      "function strings() {\n"
      "  var n = 240000; var a = new Array(n);\n"
      "  for (var i = 0; i < n; i = i + 1) a[i] = name((i * 7) % n);\n"
      "  var b = a.sort(); var bad = 0;\n"
      "  for (var j = 0; j < n; j = j + 1) if (b[j] != name(j)) bad = bad + 1;\n"
      "  log(\"> \" + b.length + \" \" + bad + \" \" + a.join(\"\").length());\n"
      "}\n"
      "function numbers() {\n"
      "  var n = 100000; var a = new Array(n);\n"
      "  for (var i = 0; i < n; i = i + 1) a[i] = (i * 7) % 10;\n"
      "  var b = a.sort();\n"
      "  log(\"> \" + b[0] + b[9999] + b[10000] + b[n - 1] + \" \" + a.join(\",\").length());\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  EXPECT_TRUE(run.Call("strings"));
  EXPECT_TRUE(run.Call("numbers"));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"240000 0 1920000", "0019 199999"}));
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 500);
}

TEST(ArrayMethods, ConcatenationPastTheLargestArrayIsARuntimeError) {
  ScriptRun run(
      "function grow() { var a = new Array(9000000); var b = a.concat(a); log(\"> not reached\"); }\n"
      "function fits() { var a = new Array(3); log(\"> \" + a.concat(a).length); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("grow");
  run.Call("fits");
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"Array too large (more than 16777216 elements)"});
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"6"});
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
