// The stack machine: evaluation rules of the operators, statements at run time, calls and
// returns, the runtime-error report, and the nested runs native code starts.
#include "base/debug.h"
#include "platform/diag_sink.h"
#include "script/class.h"
#include "script/lexer.h"
#include "script/runner.h"
#include "script/values.h"
#include "support/script_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The run's log lines and then its errors ("error: ..."), joined with "|".
std::string LogsAndErrors(const ScriptRun& run) {
  std::string got;
  for (const std::string& line : run.Logs()) got += (got.empty() ? "" : "|") + line;
  for (const std::string& error : run.Errors()) got += (got.empty() ? "error: " : "|error: ") + error;
  return got;
}

// What each of three runs of the function logged and reported (and the lines of its errors):
// a function's first run goes through its compiled code, the second through the copy with
// fused instructions, the third with its chains decoded as well, and all three must give the
// same.
std::vector<std::string> ThreeRuns(ScriptRun& run, const char* szFunction, std::vector<std::vector<int>>* pLines = nullptr) {
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    run.Clear();
    run.Call(szFunction);
    got.push_back(LogsAndErrors(run));
    if (pLines) pLines->push_back(run.ErrorLines());
  }
  return got;
}

TEST(Operators, FollowTheNumberStringAndNullRules) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      // Numbers are 32-bit floats and print with "%f" cut back.
      {"1 + 2", "3"},
      {"1 / 2", "0.5"},
      {"9 / 4", "2.25"},
      {"1 / 3", "0.333333"},
      {"0.0000001", "0"},
      {"-0 * 1", "-0"},
      {"16777216 + 1", "16777216"},  // single precision
      {"7 % 3", "1"},
      {"-7 % 3", "-1"},
      {"1 / 0", "inf"},
      // Strings: + concatenates the text forms, comparisons are byte order.
      {"1 + \"2\"", "12"},
      {"1.5 + \"x\"", "1.5x"},
      {"\"a\" + 1", "a1"},
      {"\"a\" < \"b\"", "1"},
      {"\"B\" < \"a\"", "1"},
      {"\"ab\" == \"ab\"", "1"},
      // Each comparison below, at and beside equality.
      {"\"b\" < \"b\"", "0"},
      {"\"b\" <= \"b\"", "1"},
      {"\"b\" > \"b\"", "0"},
      {"\"b\" >= \"b\"", "1"},
      {"\"b\" == \"b\"", "1"},
      {"\"b\" != \"b\"", "0"},
      {"\"a\" <= \"b\"", "1"},
      {"\"c\" <= \"b\"", "0"},
      {"\"c\" > \"b\"", "1"},
      {"\"a\" > \"b\"", "0"},
      {"\"a\" >= \"b\"", "0"},
      {"\"c\" >= \"b\"", "1"},
      {"\"a\" != \"b\"", "1"},
      {"\"a\" < \"ab\"", "1"},
      {"\"ab\" > \"a\"", "1"},
      {"\"a\" * 2", "error: type mismatch error"},
      {"\"a\" - \"b\"", "error: type mismatch"},
      // null compares by identity only.
      {"null == null", "1"},
      {"null != null", "0"},
      {"null == 0", "0"},
      {"null + 1", "error: illegal null reference"},
      {"1 < null", "error: illegal null reference"},
      // Shifts and bit operators work on truncated 32-bit values.
      {"5 & 3", "1"},
      {"5 | 3", "7"},
      {"5 ^ 3", "6"},
      {"5.5 & 3", "error: type mismatch"},
      {"1 << 33", "2"},
      {"-1 >> 28", "15"},
      {"2.9 << 1", "4"},
      {"-1 | 0", "4294967296"},  // 0xFFFFFFFF as a float
      // NaN: never equal, counts as true.
      {"(0 / 0) == (0 / 0)", "0"},
      {"(0 / 0) != (0 / 0)", "1"},
      {"(0 / 0) && 1", "1"},
      // && and || give 1 or 0.
      {"2 && 3", "1"},
      {"0 || null", "0"},
      {"\"x\" && 1", "0"},  // a string's number is its text read as a number
      {"\"7\" && 1", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.expression), c.expected) << c.expression;
}

TEST(Operators, NodesCompareByIdentityAndInstancesAreNodes) {
  const std::string body = "DEF A Group {} DEF B Group {}\n";
  EXPECT_EQ(EvalText("A == A", body), "1");
  EXPECT_EQ(EvalText("A == B", body), "0");
  EXPECT_EQ(EvalText("A != B", body), "1");
  EXPECT_EQ(EvalText("this == this", body), "1");  // the root instance
  EXPECT_EQ(EvalText("A == this", body), "0");
  EXPECT_EQ(EvalText("A == 1", body), "error: type mismatch error");
  EXPECT_EQ(EvalText("A + \"!\"", body), "Group!");
  EXPECT_EQ(EvalText("this + \"\"", body), "[class]");
}

TEST(Statements, LogicalOperatorsEvaluateBothSides) {
  ScriptRun run(
      "var calls;\n"
      "function side(v) { calls = calls + 1; return v; }\n"
      "function initialize() {\n"
      "  calls = 0;\n"
      "  var a = side(0) && side(1);\n"
      "  var b = side(1) || side(0);\n"
      "  log(\"> \" + a + \" \" + b + \" \" + calls);\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  EXPECT_TRUE(run.Call("initialize"));
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"0 1 4"});
}

TEST(Statements, CompoundAssignmentIsNumericOnly) {
  ScriptRun run(
      "function initialize() {\n"
      "  var s = \"a\"; s += 1; log(\"> \" + s);\n"
      "  var t = \"5\"; t += 1; log(\"> \" + t);\n"
      "  var n = 10; n -= 4; n *= 3; n /= 4; n %= 4; log(\"> \" + n);\n"
      "  var z; z += 1;\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"1", "6", "0.5"}));
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"illegal null reference in compound assignment"});
}

TEST(Statements, ContinueInAForLoopSkipsTheIncrement) {
  // The increment belongs to the loop's end, which "continue" jumps over: the body must step
  // the counter itself before continuing.
  ScriptRun run(
      "function initialize() {\n"
      "  var seen = \"\";\n"
      "  for (var i = 0; i < 6; i = i + 1) {\n"
      "    if (i == 2) { i = i + 2; continue; }\n"
      "    seen = seen + i;\n"
      "  }\n"
      "  log(\"> \" + seen);\n"
      "  var j = 0; var n = 0;\n"
      "  do { j = j + 1; if (j < 3) continue; n = n + 1; } while (j < 5);\n"
      "  log(\"> \" + n);\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"0145", "3"}));
}

TEST(Statements, BreakAndContinueReleaseTheLocalsOfTheBlocksTheyLeave) {
  // Each pass declares locals in nested blocks and leaves them with break or continue; without
  // the blocks' locals released the 256-entry stack would overflow within a few dozen passes.
  ScriptRun run(
      "function initialize() {\n"
      "  var total = 0;\n"
      "  for (var i = 0; i < 2000; i = i) {\n"
      "    var a = i;\n"
      "    { var b = a; { var c = b; i = i + 1; if (c % 2 == 0) continue; } }\n"
      "    var k = 0;\n"
      "    while (1) { var d = k; k = k + 1; if (d == 2) break; }\n"
      "    total = total + k;\n"
      "  }\n"
      "  log(\"> \" + total);\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 400);
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"3000"});
}

TEST(Statements, ArithmeticAndConditionsOnLocalsKeepEveryRule) {
  // The stack machine runs "t = a op b;", "a op b" and "if (a cmp b)" on locals without the
  // general path when both hold numbers; every other value must still meet the general rules,
  // and a number held by another place must not change with the local it came from.
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"var a = 1000.5; var b = a; a = a + 1; log(\"> \" + a + \" \" + b);", "1001.5 1000.5"},
      {"var x = 2000.5; var arr = new Array(); arr[0] = x; x = x * 2; log(\"> \" + arr[0] + \" \" + x);",
       "2000.5 4001"},
      {"var s = \"a\"; var i = 1; s = s + i; s = s + 2; log(\"> \" + s);", "a12"},
      {"var c = \"b\"; var d = \"c\"; if (c < d) log(\"> less\"); else log(\"> not\");", "less"},
      {"var n = 0 / 0; if (n == n) log(\"> eq\"); else log(\"> ne\"); if (n != 1) log(\"> ne1\");", "ne|ne1"},
      {"var q = 1; var zero = 0; q = q / zero; log(\"> \" + q);", "inf"},
      {"var m = 0; var neg = -1; m = m * neg; log(\"> \" + m);", "-0"},
      {"var f = 16777216; f = f + 1; log(\"> \" + f);", "16777216"},
      {"var k = 0; var t = 0; while (k < 5) { t = t + k; k = k + 1; } log(\"> \" + t + \" \" + (k - 1) * 2);",
       "10 8"},
      {"var z; var y = 0; y = z + 1; log(\"> not reached\");", "error: illegal null reference"},
      {"var u; if (u < 1) log(\"> not reached\");", "error: illegal null reference"},
      // Arrays indexed by locals: reads, writes within and past the end, and the errors.
      {"var a = new Array(); var i = 0; a[i] = 5; var j = 3; a[j] = \"x\"; var k = 1; var z = \"z\"; a[k] = z;"
       " log(\"> \" + a.length + \" \" + (a[i] + 1) + \" \" + (\"y\" + a[j]) + \" \" + (a[k] == z));",
       "4 6 yx 1"},
      {"var a = new Array(); var x = 2000.5; var i = 0; a[i] = x; x = x + 1; log(\"> \" + (a[i] + 0));", "2000.5"},
      {"var a = new Array(); var k = 2; var v = 1 + a[k]; log(\"> not reached\");",
       "error: Array reference out of bounds"},
      {"var a = new Array(); a[0] = 5; a[1] = 6; var i = 0; var s = 0;"
       " while (i <= a.length) { s = 1 + a[i]; log(\"> \" + s); i = i + 1; }",
       "6|7|error: Array reference out of bounds"},
      {"var a = new Array(); var m = -1; a[m] = 1; log(\"> after\");", "error: Array reference out of bounds"},
      {"var a = new Array(); var i = 0; a[i] = 2; var k = 1; a[k] = \"x\"; var t = 10; var u = t;"
       " t = t - a[i]; u = u * a[i]; log(\"> \" + t + \" \" + u); t = t + a[k]; log(\"> \" + t);"
       " var m = 5; t = t * a[m];", "8 20|8x|error: Array reference out of bounds"},
      // Member variables of instances reached with "." (class P has the members x and y).
      {"var p = new P(); p.x = 3; p.y = p.x + 1; var q = new P(); q.x = p.y * 2;"
       " log(\"> \" + p.x + \" \" + p.y + \" \" + q.x + \" \" + (q.y == null));", "3 4 8 1"},
      {"var p = new P(); p.x = \"s\"; p.y = p.x + 1; log(\"> \" + p.y);", "s1"},
      {"var p = new P(); var n = p.y + 1; log(\"> not reached\");", "error: illegal null reference"},
      // "return local;" from a called function and at the top of a run.
      {"var p = new P(); log(\"> \" + id(3) + id(\"s\") + (id(null) == null) + (id(p) == p));", "3s11"},
  };
  for (const Case& c : cases) {
    ScriptRun run(std::string("class P { var x; var y; }\nfunction id(v) { var w = v; return w; }\n"
                              "function initialize() { ") + c.body + " var done = 1; return done; }\n");
    ASSERT_TRUE(run.ok()) << c.body;
    EXPECT_EQ(ThreeRuns(run, "initialize"), std::vector<std::string>(3, c.expected)) << c.body;
  }
}

TEST(Statements, MembersElementsAndMethodsInPlaceKeepEveryRule) {
  // Members, elements and methods reached with "." and "[ ]" are read, written and called in
  // place where nothing takes them as objects; chains such as "m.a[i][k]" are read in one step.
  // Every result and error must be what the general path gives (class M has the members a and
  // b, add(k) adds k to b and returns it, twice(v) returns 2 v).
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"var m = new M(); m.a = new Array(); m.a[0] = new Array(); m.a[0][1] = 5; var i = 0; var k = 1;"
       " m.a[i][k] = m.a[i][k] * 3 + 1; log(\"> \" + m.a[0][1] + \" \" + m.a[i][k] + \" \" + m.a.length);",
       "16 16 1"},
      {"var m = new M(); m.a = new Array(); m.a[0] = new Array(); var i = 0; var k = 4; var v = m.a[i][k] + 1;",
       "error: Array reference out of bounds"},
      {"var m = new M(); m.a = new Array(); var i = 2; var v = m.a[i][0];", "error: Array reference out of bounds"},
      {"var m = new M(); var v = m.b[0];", "error: illegal null reference"},
      {"var m = new M(); m.b = 7; m.b += 2; m.b *= 3; m.a = new Array(); m.a[0] = 1; var i = 0; m.a[i] -= 5;"
       " log(\"> \" + m.b + \" \" + m.a[0]);",
       "27 -4"},
      {"var o = new M(); o.b = 0; var s = 0; for (var j = 0; j < 3; j = j + 1) { s = o.add(2); }"
       " log(\"> \" + s + \" \" + o.b);",
       "6 6"},
      {"var o = new M(); o.b = 1; log(\"> \" + o.twice(o.add(1)) + \" \" + o.b);", "4 2"},
      {"var o = new M(); o.b = 2; var r = o.add(o.b) + o.add(o.b); log(\"> \" + r + \" \" + o.b);", "12 8"},
      {"var o = new M(); log(\"> \" + o.add(1));", "error: illegal null reference"},
      {"var t = \"hello world\"; var e = t.indexOf(\" \", 0); var w = t.substring(0, e);"
       " log(\"> \" + e + \" \" + w + \" \" + w.length() + \" \" + t.substring(e + 1, t.length()));",
       "5 hello 5 world"},
      {"var m = new M(); m.a = new Array(); m.a[0] = \"x\"; log(\"> \" + m.a.length + \" \" + m.a[0].length());",
       "1 1"},
      {"var m = new M(); m.a = new Array(); m.a[0] = new M(); m.a[0].b = 4; m.a[0].a = m;"
       " log(\"> \" + m.a[0].b + \" \" + (m.a[0].a.a[0].b + 1)); m.a[0].a = null;",
       "4 5"},
      {"var m = new M(); m.a = new Array(); m.a[0] = new M(); var x = m.a[0].nothing;",
       "error: Unknown member: nothing"},
      {"var a = new Array(); a[0] = 3; a[1] = 1; var i = 0; var j = 1; if (a[j] < a[i]) log(\"> lt\");"
       " if (a[i] < a[j] && a[j] < 9) log(\"> no\"); else log(\"> else\");",
       "lt|else"},
  };
  for (const Case& c : cases) {
    ScriptRun run(std::string("class M { var a; var b; function add(k) { b = b + k; return b; }"
                              " function twice(v) { return v * 2; } }\n"
                              "function initialize() { ") +
                  c.body + " }\n");
    ASSERT_TRUE(run.ok()) << c.body;
    EXPECT_EQ(ThreeRuns(run, "initialize"), std::vector<std::string>(3, c.expected)) << c.body;
  }
}

// A body run as "initialize" after the given classes: its logs and errors, and the line of its
// error (0 for none).
struct LinedCase {
  const char* body;
  const char* expected;
  int line;
};
void ExpectLinedCase(const char* szClasses, const LinedCase& c) {
  ScriptRun run(std::string(szClasses) + "function initialize() {\n" + c.body + "\n}\n");
  ASSERT_TRUE(run.ok()) << c.body;
  std::vector<std::vector<int>> lines;
  EXPECT_EQ(ThreeRuns(run, "initialize", &lines), std::vector<std::string>(3, c.expected)) << c.body;
  EXPECT_EQ(lines, std::vector<std::vector<int>>(3, c.line ? std::vector<int>{c.line} : std::vector<int>{})) << c.body;
}

TEST(Statements, ElementCopiesAndComparisonsKeepEveryRule) {
  // "a[i] = b[j];" and "if (a[i] cmp b[j])" run as one step each where both are arrays held by
  // locals and the indices numbers; anything else goes the general way. Every result and error
  // must be what the general path gives, the error's line included.
  const LinedCase cases[] = {
      {"var a = new Array(); var b = new Array(); b[0] = 1; b[1] = \"s\"; b[2] = new M(); b[3] = null; var i = 0; var j = 0;\n"
       "for (j = 0; j < 4; j = j + 1) { a[i] = b[j]; i = i + 1; }\n"
       "i = 6; j = 1; a[i] = b[j]; log(\"> \" + a.length + \" \" + a[0] + a[1] + \" \" + (a[3] == null) + a[6]);",
       "7 1s 1s", 0},
      {"var a = new Array(); var b = new Array(); b[0] = 1; var i = 0; var j = 3;\na[i] = b[j];",
       "error: Array reference out of bounds", 4},
      {"var a = new Array(); var b = new Array(); b[0] = 1; var i = -1; var j = 0;\na[i] = b[j];",
       "error: Array reference out of bounds", 4},
      {"var a; var b = new Array(); b[0] = 1; var i = 0; var j = 0;\na[i] = b[j];",
       "error: illegal null reference", 4},
      {"var a = new Array(); a[0] = 5; a[1] = 6; var i = 1; var j = 0; a[i] = a[j]; a[j] = a[j];"
       " log(\"> \" + a[0] + a[1] + a.length);",
       "552", 0},
      {"var a = new Array(); var b = new Array(); b[0] = new M(); b[0].b = 3; var i = 0; var j = 0;"
       " a[i] = b[j]; b[j] = null; b[j] = a[i]; a[i] = b[j]; log(\"> \" + a[0].b);",
       "3", 0},
      {"var a = new Array(); a[0] = 2.7; a[1] = 2.2; var i = 0.9; var j = 1.5;"
       " if (a[i] > a[j]) log(\"> trunc\"); a[j] = a[i]; log(\"> \" + a[1]);",
       "trunc|2.7", 0},
      {"var a = new Array(); a[0] = 3; a[1] = 1; a[2] = \"x\"; a[4] = \"y\";"
       " var i = 0; var j = 1; var k = 2; var n = 3; var y = 4;"
       " if (a[i] > a[j]) log(\"> gt\"); if (a[i] <= a[j]) log(\"> le\"); if (a[i] == a[i]) log(\"> eq\");"
       " if (a[i] != a[j]) log(\"> ne\"); if (a[i] >= a[i]) log(\"> ge\"); if (a[j] < a[i]) log(\"> lt\");"
       " if (a[k] < a[y]) log(\"> str lt\"); if (a[n] == a[n]) log(\"> null eq\");\n"
       "if (a[i] < a[k]) log(\"> mixed\");",
       "gt|eq|ne|ge|lt|str lt|null eq|error: type mismatch error", 4},
      {"var a = new Array(); a[0] = 3; var i = 0; var j = 5;\nif (a[i] < a[j]) log(\"> in\");",
       "error: Array reference out of bounds", 4},
      {"var a = new Array(); a[0] = 3; var b; var i = 0; var j = 0;\nif (a[i] < b[j]) log(\"> in\");",
       "error: illegal null reference", 4},
      // Empty blocks before a line or a jump, and the line an error then reports.
      {"var i = 0; var s = 0;\nwhile (i < 3) {\n  s = s + i;\n  i = i + 1;\n}\nif (s > 100) {\n  s = 0;\n} else {\n"
       "  s = s + 1;\n}\nfor (i = 0; i < 2; i = i + 1) {\n}\nwhile (i < 4) {\n  i = i + 1;\n  if (i == 4) {\n"
       "    log(\"> \" + s + \" \" + i); var q = nothing.x;\n  }\n}",
       "4 4|error: Unknown object: nothing", 18},
      {"var a = new Array(); a[0] = 1; var i = 0;\nwhile (i < 2) {\n  i = i + 1;\n}\na[i] = a[q];",
       "error: Unknown object: q", 7},
  };
  for (const LinedCase& c : cases) ExpectLinedCase("class M { var a; var b; }\n", c);
}

TEST(Statements, PairedTestsAndProductsOfChainsKeepEveryRule) {
  // "if (a < b && c < d)" on numeric locals, "<chain> op <chain>" on two numbers and
  // "s = s + m.a[i] * m.b[j];" into a local run as one step each; anything else goes the general
  // way with the same results, errors and lines (class M: dot(i) multiplies this.a[i] and
  // this.b[i] both ways).
  const LinedCase cases[] = {
      {"var i = 0; var j = 5; var n = 3; var s = 0;\n"
       "while (i < n && j > 2) { s = s + 1; i = i + 1; j = j - 1; }\n"
       "while (i < 10 || j > 0) { s = s + 10; i = i + 1; j = j - 1; }\n"
       "if (i == 10 && s >= 0) log(\"> and \" + s);\n"
       "if (i != 10 || s < 0) log(\"> or\"); else log(\"> else \" + i + \" \" + j);",
       "and 73|else 10 -5", 0},
      {"var i = 0; var n; var s = 0;\nwhile (i < 3 && n < 2) { s = s + 1; i = i + 1; }",
       "error: illegal null reference", 4},
      {"var i = \"a\"; var n = \"b\"; var s = 0; if (i < n && s == 0) log(\"> strings\");\n"
       "var t = 1; var q = nothing;",
       "strings|error: Unknown object: nothing", 4},
      {"var m = new M(); var n = 3; var i; var j; var k; m.a = new Array(); m.b = new Array(); m.c = new Array();\n"
       "for (i = 0; i < n; i = i + 1) { m.a[i] = new Array(); m.b[i] = new Array(); m.c[i] = new Array();\n"
       "  for (j = 0; j < n; j = j + 1) { m.a[i][j] = i + j; m.b[i][j] = i * j + 1; } }\n"
       "for (i = 0; i < n; i = i + 1) { for (j = 0; j < n; j = j + 1) { var s = 0;\n"
       "  for (k = 0; k < n; k = k + 1) { s = s + m.a[i][k] * m.b[k][j]; }\n"
       "  m.c[i][j] = s; } }\n"
       "log(\"> \" + m.c[0][0] + \" \" + m.c[1][2] + \" \" + m.c[2][2]);\n"
       "var t = m.a[1][1] - m.b[2][2]; var u = 1; u = u * m.a[2][2] / m.b[1][1]; var v = m.a[0][1] < m.b[0][1];\n"
       "log(\"> \" + t + \" \" + u + \" \" + v);",
       "3 22 31|-3 2 0", 0},
      {"var m = new M(); m.a = new Array(); m.b = new Array(); m.a[1] = 3; m.b[1] = 4; log(\"> \" + m.dot(1));",
       "1", 0},
      {"var m = new M(); m.a = new Array(); m.b = new Array(); m.a[0] = \"x\"; m.b[0] = 2; var i = 0; var s = \"\";\n"
       "s = s + m.a[i] + m.b[i]; log(\"> \" + s); var t = 0;\nt = t + m.a[i] * m.b[i];",
       "x2|error: type mismatch error", 5},
      {"var m = new M(); m.a = new Array(); m.b = new Array(); m.a[0] = 1; m.b[0] = 2; var i = 0; var j = 1;"
       " var s = 0; s = s + m.a[i] * m.b[i]; log(\"> \" + s);\ns = s + m.a[i] * m.b[j];",
       "2|error: Array reference out of bounds", 4},
      {"var m = new M(); m.a = new Array(); m.b = new Array(); m.c = 5; m.a[0] = 3; m.b[0] = 2; var i = 0;"
       " m.c = m.c + m.a[i] * m.b[i]; var w = new Array(); w[0] = 1; w[0] = w[0] - m.a[i] * m.b[i];"
       " log(\"> \" + m.c + \" \" + w[0]); var z = m.a[i] * m.b[i] + 1; log(\"> \" + z);\n"
       "m.b = null; z = z + m.a[i] * m.b[i];",
       "11 -5|7|error: illegal null reference", 4},
      {"var m = new M(); m.a = new Array(); m.b = new Array(); m.a[0] = 3; m.b[0] = 2; var i = 0; var s = 0;"
       " var r = 0; r = s; s = s + m.a[i] * m.b[i]; log(\"> \" + s + \" \" + r);"
       " s = s % m.a[i] - m.b[i]; log(\"> \" + s);",
       "6 0|-2", 0},
  };
  for (const LinedCase& c : cases)
    ExpectLinedCase("class M { var a; var b; var c; function dot(i) { var s = 1;"
                    " s = s + this.a[i] * this.b[i]; return s - a[i] * b[i]; } }\n",
                    c);
}

TEST(Statements, ChainedAssignmentFailsOnTheValue) {
  ScriptRun run("function initialize() { var a; var b = 2; a = b = 1; log(\"> after\"); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"Cannot assign to objects"});
  EXPECT_TRUE(run.Logs().empty());  // the error stops the run
}

TEST(Statements, FunctionsReturnTheirValueOrNull) {
  const std::string body =
      "function none() { }\n"
      "function early(x) { if (x) return 1; return 2; }\n"
      "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n";
  EXPECT_EQ(EvalText("none() == null", body), "1");
  EXPECT_EQ(EvalText("early(1) + early(0)", body), "3");
  EXPECT_EQ(EvalText("fib(15)", body), "610");
}

TEST(Calls, ArgumentsAreValuesOfTheCallersScopeInBoxesOfTheirOwn) {
  ScriptRun run(
      "var x;\n"
      "class Other { var x; function show(v) { v = v + 1; return v; } function init() { x = 100; } }\n"
      "function initialize() {\n"
      "  x = 5;\n"
      "  var o = new Other(); o.init();\n"
      "  var local = 1;\n"
      "  log(\"> \" + o.show(x) + \" \" + o.show(local) + \" \" + local);\n"
      "}\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 400);
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"6 2 1"});
}

TEST(Calls, AWrongArgumentCountIsReportedAndNothingRuns) {
  ScriptRun run(
      "var ran;\n"
      "function two(a, b) { ran = 1; return a; }\n"
      "function initialize() { ran = 0; two(1); }\n"
      "function OnEvent(a) { ran = 1; }\n"
      "function check() { log(\"> \" + ran); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  run.Call("check");
  EXPECT_FALSE(run.Call("OnEvent"));  // an event has no arguments
  run.Call("check");
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"0", "0"}));
  ASSERT_EQ(run.Errors().size(), 2u);
  EXPECT_EQ(run.Errors()[0], "wrong number of arguments to two (expected 2, got 1)");
  EXPECT_EQ(run.Errors()[1], "wrong number of arguments to OnEvent (expected 1, got 0)");
}

TEST(Calls, UnknownFunctionsAndUncallableValuesAreReported) {
  struct Case {
    const char* statement;
    const char* error;
  } cases[] = {
      {"nosuch();", "unknown function: nosuch"},
      {"abcdefghijabcdefghijabcdefghijabcdefghij();", "unknown function: abcdefghijabcdefghijabcdefghija"},
      {"var n = 1; n();", "object is not a function"},
      {"Leaf.ping();", "object is not a function"},  // a node's own function reached with "."
      {"new Nothing();", "Failed to create new object: \"Nothing\""},
      {"Leaf.nothing = 1;", "Unknown member: nothing"},
      {"var u; u.x = 1;", "illegal null reference"},
      {"-\"a\";", "expected a number"},
  };
  for (const Case& c : cases) {
    ScriptRun run(std::string("DEF Leaf Group { function ping() { } }\nfunction initialize() { ") + c.statement + " }\n");
    ASSERT_TRUE(run.ok()) << c.statement;
    run.Call("initialize");
    EXPECT_EQ(run.Errors(), std::vector<std::string>{c.error}) << c.statement;
  }
}

TEST(Calls, AMemberFunctionReferenceKeepsItsInstance) {
  // The instance made by "new" lives only on the stack; the bound function must keep it alive
  // while it runs (the sanitizer build catches a use of freed memory here).
  ScriptRun run(
      "class C { var v; function f() { v = 3; return v + 1; } function g() { return this; } }\n"
      "function initialize() { log(\"> \" + new C().f()); log(\"> \" + (new C().g == null)); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_TRUE(run.Errors().empty()) << run.Output().substr(0, 400);
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"4", "0"}));
}

TEST(RuntimeErrors, ReportLineAndMessageAndShowTheFirst) {
  ScriptRun run("function initialize() {\n  var a = 1;\n  a = a + null;\n}\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"illegal null reference"});
  EXPECT_EQ(run.ErrorLines(), std::vector<int>{3});
  const std::string& out = run.Output();
  EXPECT_NE(out.find("[MessageBox] Runtime Error\n\nLine: 3\n\nillegal null reference\n"), std::string::npos);
  // The console's own trace of the dialog text and the stack are for the debugger output.
  EXPECT_EQ(out.find("\a"), std::string::npos) << out;
  EXPECT_EQ(out.find("Stack Trace"), std::string::npos) << out;
  const std::string& debug = run.DebugOutput();
  EXPECT_NE(debug.find("\aRuntime Error\n\nLine: 3\n\nillegal null reference\n"), std::string::npos);
  EXPECT_NE(debug.find("\nStack Trace\n{\nops: 0x"), std::string::npos);
}

TEST(RuntimeErrors, ARunnerReportsOnlyItsFirstErrorUntilReset) {
  ScriptRun run("function initialize() { }\n");
  ASSERT_TRUE(run.ok());
  CRunner runner(run.root());
  g_pRunner = &runner;
  runner.Error("first %d", 1);
  runner.Error("second");
  EXPECT_TRUE(runner.HadError());
  runner.ResetFunc();
  EXPECT_FALSE(runner.HadError());
  runner.Error("third");
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"first 1", "third"}));
}

TEST(RuntimeErrors, TwentyLinesAreWrittenThenOneSuppressionLine) {
  ScriptRun run("function fail() { return null + 1; }\n");
  ASSERT_TRUE(run.ok());
  for (int i = 0; i < 25; ++i) run.Call("fail");
  EXPECT_EQ(run.Errors().size(), 20u);
  const std::string& out = run.Output();
  const std::string suppression = "[RuntimeError] (suppressing further errors)\n";
  ASSERT_NE(out.find(suppression), std::string::npos);
  EXPECT_EQ(out.find(suppression), out.rfind(suppression));
  // Later errors are still traced as dialog texts.
  size_t nTexts = 0;
  const std::string& debug = run.DebugOutput();
  for (size_t pos = 0; (pos = debug.find("\aRuntime Error", pos)) != std::string::npos; ++pos) ++nTexts;
  EXPECT_EQ(nTexts, 25u);
}

TEST(RuntimeErrors, AFullStackReportsTheOverflowAndDropsTheObject) {
  ScriptRun run("function initialize() { }\n");
  ASSERT_TRUE(run.ok());
  CRunner runner(run.root());
  g_pRunner = &runner;
  for (int i = 0; i < 256; ++i) runner.Push(1.0f);
  EXPECT_FALSE(runner.HadError());
  runner.Push(2.0f);
  EXPECT_EQ(runner.StackDepth(), 256u);
  EXPECT_EQ(run.Errors(), std::vector<std::string>{"Script stack overflow (sp=256)"});
  runner.ResetFunc();
  EXPECT_EQ(runner.Pop(), nullptr);
  EXPECT_EQ(run.Errors().back(), "Script stack underflow");
}

TEST(NestedRuns, RestoreTheRunningMachineAndThis) {
  ScriptRun run("var n;\nfunction OnPing() { n = 1; }\nfunction initialize() { eval(\"n = 2\"); }\n");
  ASSERT_TRUE(run.ok());
  CRunner outer(run.root());
  CObject marker;
  g_pRunner = &outer;
  g_pThis = &marker;
  EXPECT_TRUE(CallFunction(run.root(), "OnPing"));
  EXPECT_EQ(g_pRunner, &outer);
  EXPECT_EQ(g_pThis, &marker);
  EXPECT_TRUE(ExecuteScript(run.root(), "n = 3;"));
  EXPECT_EQ(g_pRunner, &outer);
  EXPECT_EQ(g_pThis, &marker);
  EXPECT_FALSE(CallFunction(run.root(), "OnMissing"));
  EXPECT_EQ(g_pRunner, &outer);
  g_pRunner = nullptr;
  EXPECT_TRUE(run.Errors().empty());
}

TEST(NestedRuns, RecursionThroughNativeCodeIsBounded) {
  // Each call evaluates text that calls the function again: every level is a nested run.
  ScriptRun run("function deeper() { eval(\"deeper();\"); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("deeper");
  ASSERT_FALSE(run.Errors().empty());
  EXPECT_EQ(run.Errors().front(), "script calls nested too deeply (more than 64)");
}

TEST(Eval, RunsOnTheRunningObjectAndReportsItsOwnSyntaxErrors) {
  ScriptRun run(
      "var n;\n"
      "function initialize() { n = 1; eval(\"n = n + 1; var k = 5; n = n * k;\"); log(\"> \" + n); }\n"
      "function bad() { eval(\"n = (1;\\n\"); log(\"> still running\"); }\n");
  ASSERT_TRUE(run.ok());
  run.Call("initialize");
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"10"});
  run.Clear();
  // The outer parse state is what it was before.
  StartParse("", "outer.xap", 7);
  run.Call("bad");
  EXPECT_EQ(g_nLine, 7);
  EXPECT_STREQ(g_szFileName, "outer.xap");
  EXPECT_FALSE(g_bParseError);
  EndParse();
  EXPECT_NE(run.Output().find("[SyntaxError] Syntax Error\n\nFile: eval\nLine: 1\n"), std::string::npos);
  EXPECT_EQ(run.Logs(), std::vector<std::string>{"still running"});
}

TEST(Eval, TextAfterTheStatementsIsASyntaxError) {
  ScriptRun run("function initialize() { }\n");
  ASSERT_TRUE(run.ok());
  EXPECT_FALSE(ExecuteScript(run.root(), "var a = 1; }"));
  EXPECT_NE(run.Output().find("Stuff past expected end of file!"), std::string::npos);
}

}  // namespace

namespace {

TEST(Limits, StringsAndRunningTimeAreBounded) {
  ScriptRun run(
      "function grow() { var s = \"x\"; while (1) s = s + s; }\n"
      "function spin() { while (1) { } }\n");
  ASSERT_TRUE(run.ok());
  run.Call("grow");
  SetScriptStepBudget(1000);
  run.Call("spin");
  SetScriptStepBudget(-1);
  // The byte budget bounds the work of steps that each make a long string.
  SetScriptByteBudget(1 << 20);
  run.Call("grow");
  SetScriptByteBudget(-1);
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"String too long (more than 16777216 characters)", "script ran too long",
                                                    "script ran too long"}));
  // Unbounded recursion ends on the stack: every call keeps its slots there.
  EXPECT_EQ(EvalText("recurse(0)", "function recurse(n) { return recurse(n + 1); }\n"),
            "error: Script stack overflow (sp=256)");
}

// A quit request (a signal, the window's close button) ends the running script at its next
// backward jump or call; scripts that neither loop nor call still finish.
class QuitRequest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_bQuitRequested = 0;
    g_pfnPollQuitRequest = nullptr;
  }
};

TEST_F(QuitRequest, EndsALoopAndARecursionButNotAStraightRun) {
  ScriptRun run(
      "function spin() { while (1) { } }\n"
      "function deep() { return deep(); }\n"
      "function straight() { log(\"> straight\"); }\n");
  ASSERT_TRUE(run.ok());
  g_bQuitRequested = 1;
  run.Call("spin");
  run.Call("deep");
  run.Call("straight");
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"script stopped: the program is quitting",
                                                    "script stopped: the program is quitting"}));
  EXPECT_EQ(run.Logs(), (std::vector<std::string>{"straight"}));
}

TEST_F(QuitRequest, AClosedWindowIsSeenWhileAScriptSpins) {
  // The host's look into the event queue finds the close request on its third call.
  static int s_nPolls;
  s_nPolls = 0;
  g_pfnPollQuitRequest = [] { return ++s_nPolls >= 3; };
  ScriptRun run("function spin() { while (1) { } }\n");
  ASSERT_TRUE(run.ok());
  run.Call("spin");
  EXPECT_EQ(run.Errors(), (std::vector<std::string>{"script stopped: the program is quitting"}));
  EXPECT_EQ(s_nPolls, 3);
  EXPECT_EQ(g_bQuitRequested, 1);  // the main loop ends too
}

TEST_F(QuitRequest, EndsABehaviourThatNeverSleeps) {
  ScriptRun run("behavior { while (1) { } }\n");
  ASSERT_TRUE(run.ok());
  g_bQuitRequested = 1;
  run.Frame(0.0);
  ASSERT_FALSE(run.Errors().empty());
  EXPECT_EQ(run.Errors()[0], "script stopped: the program is quitting");
}

}  // namespace

namespace {

TEST(Calls, ARememberedLookupGivesWayWhenNamesChange) {
  // g's call of f is remembered after the first run; a member that hides f afterwards must win,
  // as must a variable slot's new owner.
  ScriptRun run(
      "var v;\n"
      "function f() { return 1; }\n"
      "function h() { return 2; }\n"
      "function g() { return f(); }\n"
      "function w() { v = 5; return v; }\n");
  ASSERT_TRUE(run.ok());
  auto evaluate = [&](const char* szFunction) {
    CRunner* pRunner = new CRunner(run.root());
    pRunner->SetFunc(szFunction);
    CObject* pValue = pRunner->Run();
    delete pRunner;
    float f = -1;
    GetNumber(pValue, &f);
    if (pValue) pValue->Release();
    return f;
  };
  EXPECT_EQ(evaluate("g"), 1.0f);
  EXPECT_EQ(evaluate("g"), 1.0f);
  CObject* pH = FindMember(run.root()->GetNodeClass(), "h", 1);
  ASSERT_NE(pH, nullptr);
  pH->AddRef();
  run.root()->SetMember("f", 1, pH);
  EXPECT_EQ(evaluate("g"), 2.0f);
  EXPECT_EQ(evaluate("w"), 5.0f);
  EXPECT_EQ(evaluate("w"), 5.0f);
  EXPECT_TRUE(run.Errors().empty());
}

}  // namespace
