// The script compiler: expected listings are written by hand from the language's rules (operator
// table, statement shapes, operand sizes), one instruction per line.
#include "script/compiler.h"
#include "script/lexer.h"
#include "support/xap_compile.h"
#include "support/xap_disasm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compiles the text, as a behaviour when bBehavior is set, and returns only what CompileScript
// wrote into its error string; the listing is dropped, so an empty result means nothing was
// reported.
std::string Errors(const std::string& text, bool bBehavior = false) {
  std::string errors;
  CompileScript(text, bBehavior, &errors);
  return errors;
}

// True when the compile printed a "[SyntaxError]" report whose message is exactly `message`.
bool Reported(const std::string& errors, const std::string& message) {
  // Both the header and the message must be present, and the message is framed by a blank line
  // before and a line feed after, so it must fill its whole line: "Missing ," does not match a
  // report of "Missing ','", and "expected ';'" does not match "Expected a ';'".
  return errors.find("[SyntaxError] Syntax Error\n\nFile: script\n") != std::string::npos &&
         errors.find("\n\n" + message + "\n") != std::string::npos;
}

// Listings are postfix, with operands before their operator, so precedence and grouping show in
// where each opcode lands. In "a + b * c" opMul comes before opAdd. In "a - b - c" the first opSub
// follows b, so it groups to the left, and "a = b = c" groups to the left the same way. Calls push
// the callee, then the arguments, then opCall with the count. new pushes the arguments and names
// the class in opNew, with or without parentheses. true and false become 1 and 0, and string
// escapes are decoded at compile time.
TEST(ScriptExpressions, FollowTheOperatorTable) {
  struct Case {
    const char* expression;
    const char* code;
  } cases[] = {
      {"a + b * c", "opName \"a\"\nopName \"b\"\nopName \"c\"\nopMul\nopAdd\n"},
      {"a * b + c", "opName \"a\"\nopName \"b\"\nopMul\nopName \"c\"\nopAdd\n"},
      {"a - b - c", "opName \"a\"\nopName \"b\"\nopSub\nopName \"c\"\nopSub\n"},
      {"(a - (b - c))", "opName \"a\"\nopName \"b\"\nopName \"c\"\nopSub\nopSub\n"},
      {"x += 1", "opName \"x\"\nopNumber 1\nopAddAssign\n"},
      {"a && b", "opName \"a\"\nopName \"b\"\nopLogicalAnd\n"},
      {"a || b && c", "opName \"a\"\nopName \"b\"\nopName \"c\"\nopLogicalAnd\nopLogicalOr\n"},
      {"a = b = c", "opName \"a\"\nopName \"b\"\nopAssign\nopName \"c\"\nopAssign\n"},
      {"a < b == c", "opName \"a\"\nopName \"b\"\nopLt\nopName \"c\"\nopEq\n"},
      {"a << 1 <= b", "opName \"a\"\nopNumber 1\nopShl\nopName \"b\"\nopLe\n"},
      {"a | b ^ c & d",
       "opName \"a\"\nopName \"b\"\nopName \"c\"\nopName \"d\"\nopBitAnd\nopBitXor\nopBitOr\n"},
      {"a.b(1, 2)", "opName \"a\"\nopName \"b\"\nopDot\nopNumber 1\nopNumber 2\nopCall 2\n"},
      {"a.b.c", "opName \"a\"\nopName \"b\"\nopDot\nopName \"c\"\nopDot\n"},
      {"a[i + 1].x", "opName \"a\"\nopName \"i\"\nopNumber 1\nopAdd\nopIndex\nopName \"x\"\nopDot\n"},
      {"f(g(x))", "opName \"f\"\nopName \"g\"\nopName \"x\"\nopCall 1\nopCall 1\n"},
      {"f()", "opName \"f\"\nopCall 0\n"},
      {"f( \n )", "opName \"f\"\nopCall 0\n"},
      {"f (1)", "opName \"f\"\nopNumber 1\nopCall 1\n"},
      {"new C()", "opNew 0 \"C\"\n"},
      {"new C( )", "opNew 0 \"C\"\n"},
      {"new C", "opNew 0 \"C\"\n"},
      {"new C(1, x)", "opNumber 1\nopName \"x\"\nopNew 2 \"C\"\n"},
      {"this.x = null", "opThis\nopName \"x\"\nopDot\nopNull\nopAssign\n"},
      {"true + false", "opNumber 1\nopNumber 0\nopAdd\n"},
      {"\"a\\tb\" + 'c\\x41'", "opString \"a\\tb\"\nopString \"cA\"\nopAdd\n"},
  };
  // The expression is streamed after a failed comparison so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(ExpressionCode(c.expression), c.code) << c.expression;
}

// Each of the 24 operators between two names must produce the two opName lines followed by its own
// opcode and nothing more.
TEST(ScriptExpressions, EveryTwoOperandOperatorWritesItsOpcode) {
  struct Case {
    const char* op;
    const char* opcode;
  } cases[] = {
      {"*", "opMul"},     {"/", "opDiv"},      {"%", "opMod"},        {"+", "opAdd"},
      {"-", "opSub"},     {"<<", "opShl"},     {">>", "opShr"},       {"<=", "opLe"},
      {">=", "opGe"},     {"<", "opLt"},       {">", "opGt"},         {"==", "opEq"},
      {"!=", "opNe"},     {"&", "opBitAnd"},   {"^", "opBitXor"},     {"|", "opBitOr"},
      {"&&", "opLogicalAnd"}, {"||", "opLogicalOr"}, {"=", "opAssign"}, {"+=", "opAddAssign"},
      {"-=", "opSubAssign"}, {"*=", "opMulAssign"}, {"/=", "opDivAssign"}, {"%=", "opModAssign"},
  };
  for (const auto& c : cases) {
    // With and without blanks: the operator is read character by character.
    for (const char* blank : {" ", ""}) {
      // For "<=" this builds "a <= b" and then "a<=b"; the second passes only if the two
      // characters yield opLe alone, not opLt plus something else, and likewise "&&" against "&"
      // and "+=" against "+".
      const std::string expression = std::string("a") + blank + c.op + blank + "b";
      EXPECT_EQ(ExpressionCode(expression), std::string("opName \"a\"\nopName \"b\"\n") + c.opcode + "\n")
          << expression;
    }
  }
}

// The sign applies to the whole term after it, postfix parts included, before any two-operand
// operator, and only a numeric literal absorbs it at compile time: "--x" leaves no opcode at all,
// while "-true" keeps opNegate even though true compiles to a number.
TEST(ScriptExpressions, NegationFoldsIntoConstantsAndAppliesToWholeTerms) {
  struct Case {
    const char* expression;
    const char* code;
    const char* why;
  } cases[] = {
      {"-5", "opNumber -5\n", "a constant takes the sign"},
      {"- 2.5", "opNumber -2.5\n", "blanks between sign and number"},
      {"-x", "opName \"x\"\nopNegate\n", "a name is negated at run time"},
      {"--x", "opName \"x\"\n", "two signs cancel"},
      {"+-+x", "opName \"x\"\nopNegate\n", "plus signs are ignored"},
      {"-(a + b)", "opName \"a\"\nopName \"b\"\nopAdd\nopNegate\n", "a parenthesised term"},
      {"-Math.abs(x)", "opName \"Math\"\nopName \"abs\"\nopDot\nopName \"x\"\nopCall 1\nopNegate\n",
       "the call's result is negated, not the object before the dot"},
      {"-a * b", "opName \"a\"\nopNegate\nopName \"b\"\nopMul\n", "the sign binds tighter than *"},
      {"-true", "opNumber 1\nopNegate\n", "keyword constants are not folded"},
      {"10-i", "opNumber 10\nopName \"i\"\nopSub\n", "the number ends where strtod stops reading"},
      {"-3-x", "opNumber -3\nopName \"x\"\nopSub\n", "the sign folds into the number before the minus"},
      {"0x10-1", "opNumber 16\nopNumber 1\nopSub\n", "a hexadecimal number ends before the minus"},
      {"1e3 + 0x10", "opNumber 1000\nopNumber 16\nopAdd\n", "numbers convert like strtod"},
      {"2.5e+1-1e-1", "opNumber 25\nopNumber 0.1\nopSub\n", "an exponent keeps its sign"},
  };
  // On a mismatch the case's reason is printed instead of its text.
  for (const auto& c : cases) EXPECT_EQ(ExpressionCode(c.expression), c.code) << c.why;
}

// The code of a function body with one-letter parameters, as the class compiler sets it up;
// "error" when the compile reports one.
std::string FunctionCode(const std::string& parameters, const char* body) {
  // Each character of parameters becomes a one-character local, in order, so "ab" puts a in slot 0
  // and b in slot 1, and the body's own vars take the slots after them.
  CFunctionCompiler compiler;
  // &name points into the string with length 1, so AddLocal gets just that character and needs no
  // terminator; a false return means the slots ran out.
  for (const char& name : parameters)
    if (!compiler.AddLocal(&name, 1)) return "too many parameters";
  StartParse(body, "f.xap", 1);
  compiler.ParseBlock(body);
  EndParse();
  // Only the bytes up to GetAddress are disassembled; after any reported error the whole result is
  // just "error".
  return compiler.HadError() ? "error" : DisassembleScript(compiler.Code(), compiler.GetAddress());
}

// After a dot a name stays opName even when it matches a parameter or local, as b.a and c.b show,
// while bare a, b and c compile to opLocal 0, 1 and 2. The block count is 1: it covers c, not the
// parameters.
TEST(ScriptLocals, ParametersAndVarsAreSlotsButMemberNamesNeverAre) {
  EXPECT_EQ(FunctionCode("ab", "{ var c = a; b.a = c.b; }"),
            "opEnterBlock 1\n"
            "opLine 1\nopLocal 2\nopLocal 0\nopAssign\nopPop\n"
            "opLine 1\nopLocal 1\nopName \"a\"\nopDot\nopLocal 2\nopName \"b\"\nopDot\nopAssign\nopPop\n"
            "opLeaveBlock 1\n");
}

// The outer block counts 2 slots, a plus the one b and c share, while the inner block counts 1 for
// b alone.
TEST(ScriptBlocks, NestedBlockSlotsAreFreedAfterTheBlock) {
  // c takes b's slot, which the outer block reserved on entry, so a declaration without a value
  // empties its slot instead of inheriting what b left there.
  EXPECT_EQ(CompileScript("var a; { var b; b = 1; } var c; c = 2;"),
            "opEnterBlock 2\n"
            "opLine 1\nopLocal 0\nopNull\nopAssign\nopPop\n"
            "opEnterBlock 1\n"
            "opLine 1\nopLocal 1\nopNull\nopAssign\nopPop\n"
            "opLine 1\nopLocal 1\nopNumber 1\nopAssign\nopPop\n"
            "opLeaveBlock 1\n"
            "opLine 1\nopLocal 1\nopNull\nopAssign\nopPop\n"
            "opLine 1\nopLocal 1\nopNumber 2\nopAssign\nopPop\n"
            "opLeaveBlock 2\n");
}

// Slot 0 is p and slot 1 the first x. The outer block counts 1 because only x is new, the inner
// block counts 0 because its x reuses slot 1, and the bare x after p = 2 adds no instructions.
TEST(ScriptBlocks, ADeclarationOfANameInScopeIsThatLocal) {
  // The parameter p, x in the same block and in an inner one: one slot each, assigned again;
  // a second declaration without a value writes nothing.
  EXPECT_EQ(FunctionCode("p", "{ var x = 1; var p = 2, x; { var x = 3; } }"),
            "opEnterBlock 1\n"
            "opLine 1\nopLocal 1\nopNumber 1\nopAssign\nopPop\n"
            "opLine 1\nopLocal 0\nopNumber 2\nopAssign\nopPop\n"
            "opEnterBlock 0\n"
            "opLine 1\nopLocal 1\nopNumber 3\nopAssign\nopPop\n"
            "opLeaveBlock 0\n"
            "opLeaveBlock 1\n");
}

// The fourth argument prefixes each instruction with its byte offset. The offsets give the sizes:
// opEnterBlock, opLine, opJump and opJumpIfFalse take 5 bytes, opName "a" 6, opPop 1. The false
// jump at 16 targets 38, the else's first instruction, and the jump at 33 that ends the then
// branch targets 50, just past the else.
TEST(ScriptStatements, IfElsePatchesBothJumps) {
  EXPECT_EQ(CompileScript("if (a) b; else c;", false, nullptr, true),
            "0: opEnterBlock 0\n"
            "5: opLine 1\n"
            "10: opName \"a\"\n"
            "16: opJumpIfFalse 38\n"
            "21: opLine 1\n"
            "26: opName \"b\"\n"
            "32: opPop\n"
            "33: opJump 50\n"
            "38: opLine 1\n"
            "43: opName \"c\"\n"
            "49: opPop\n"
            "50: opLeaveBlock 0\n");
  // Without else there is no opJump: the false jump at 16 targets 33, the next statement's opLine
  // 2.
  EXPECT_EQ(CompileScript("if (a) b;\nc;", false, nullptr, true),
            "0: opEnterBlock 0\n"
            "5: opLine 1\n"
            "10: opName \"a\"\n"
            "16: opJumpIfFalse 33\n"
            "21: opLine 1\n"
            "26: opName \"b\"\n"
            "32: opPop\n"
            "33: opLine 2\n"
            "38: opName \"c\"\n"
            "44: opPop\n"
            "45: opLeaveBlock 0\n");
}

// Only the for statement and the continue get an opLine. The condition starts at 23 and both
// loop-back jumps go there. continue at 50 leaves the body's block and jumps straight to 23, so
// the increment at 65 to 84 runs only when the body finishes normally. A false condition jumps to
// 90, past the loop.
TEST(ScriptStatements, ForLoopRunsTheIncrementAfterTheBodyAndContinueSkipsIt) {
  EXPECT_EQ(CompileScript("for (i = 0; i < 3; i = i + 1) { continue; }", false, nullptr, true),
            "0: opEnterBlock 0\n"
            "5: opLine 1\n"
            "10: opName \"i\"\n"
            "16: opNumber 0\n"
            "21: opAssign\n"
            "22: opPop\n"
            "23: opName \"i\"\n"
            "29: opNumber 3\n"
            "34: opLt\n"
            "35: opJumpIfFalse 90\n"
            "40: opEnterBlock 0\n"
            "45: opLine 1\n"
            "50: opLeaveBlock 0\n"
            "55: opJump 23\n"
            "60: opLeaveBlock 0\n"
            "65: opName \"i\"\n"
            "71: opName \"i\"\n"
            "77: opNumber 1\n"
            "82: opAdd\n"
            "83: opAssign\n"
            "84: opPop\n"
            "85: opJump 23\n"
            "90: opLeaveBlock 0\n");
}

// break first leaves the body's block with its count of 1, then jumps to 64, the outer
// opLeaveBlock past the loop. The loop-back jump goes to 10, the condition, so the while's opLine
// at 5 runs once.
TEST(ScriptStatements, BreakLeavesTheBlocksItJumpsOutOf) {
  // The break's opLeaveBlock carries the locals of the loop body's block, known only at its end.
  EXPECT_EQ(CompileScript("while (a) { var x; break; }", false, nullptr, true),
            "0: opEnterBlock 0\n"
            "5: opLine 1\n"
            "10: opName \"a\"\n"
            "16: opJumpIfFalse 64\n"
            "21: opEnterBlock 1\n"
            "26: opLine 1\n"
            "31: opLocal 0\n"
            "36: opNull\n"
            "37: opAssign\n"
            "38: opPop\n"
            "39: opLine 1\n"
            "44: opLeaveBlock 1\n"
            "49: opJump 64\n"
            "54: opLeaveBlock 1\n"
            "59: opJump 10\n"
            "64: opLeaveBlock 0\n");
  // Two nested blocks inside the loop add up; a block outside the loop is not left.
  const std::string nested = CompileScript("{ var o; do { var a; { var b, c; continue; } } while (o); }");
  // The continue in the doubly nested block leaves 1 (a) plus 2 (b and c), 3 in all; the block
  // holding o encloses the loop and is not counted.
  EXPECT_NE(nested.find("opLine 1\nopLeaveBlock 3\nopJump "), std::string::npos) << nested;
}

TEST(ScriptStatements, DoWhileTestsAfterTheBody) {
  // The body comes first at 10 and the test follows: a false result jumps to 38 past the loop, and
  // a true one falls through to opJump 10, back to the body's opLine.
  EXPECT_EQ(CompileScript("do x; while (y);", false, nullptr, true),
            "0: opEnterBlock 0\n"
            "5: opLine 1\n"
            "10: opLine 1\n"
            "15: opName \"x\"\n"
            "21: opPop\n"
            "22: opName \"y\"\n"
            "28: opJumpIfFalse 38\n"
            "33: opJump 10\n"
            "38: opLeaveBlock 0\n");
}

TEST(ScriptStatements, ReturnAndSleep) {
  // A return with no value returns null.
  EXPECT_EQ(CompileScript("return;"), "opEnterBlock 0\nopLine 1\nopNull\nopReturn\nopLeaveBlock 0\n");
  EXPECT_EQ(CompileScript("return x + 1;"),
            "opEnterBlock 0\nopLine 1\nopName \"x\"\nopNumber 1\nopAdd\nopReturn\nopLeaveBlock 0\n");
  // With bBehavior set, sleep is a statement whose operand, or null when it is absent, comes
  // before opSleep.
  EXPECT_EQ(CompileScript("sleep 1;", true), "opEnterBlock 0\nopLine 1\nopNumber 1\nopSleep\nopLeaveBlock 0\n");
  EXPECT_EQ(CompileScript("sleep;", true), "opEnterBlock 0\nopLine 1\nopNull\nopSleep\nopLeaveBlock 0\n");
  // Outside a behaviour "sleep" is an ordinary name.
  EXPECT_EQ(CompileScript("sleep = 2;"),
            "opEnterBlock 0\nopLine 1\nopName \"sleep\"\nopNumber 2\nopAssign\nopPop\nopLeaveBlock 0\n");
  // Outside a behaviour "sleep 1;" is the name sleep followed by a stray 1, hence the
  // statement-level message.
  EXPECT_TRUE(Reported(Errors("sleep 1;"), "expected ';'"));
}

TEST(ScriptStatements, BreakAcceptsBlanksAndLineFeedsBeforeItsSemicolon) {
  std::string errors;
  // A line feed and blanks between break and its semicolon must not raise an error.
  CompileScript("while (1) { break\n  ; }", false, &errors);
  EXPECT_EQ(errors, "");
  // Outside any loop, break and continue are reported as unexpected.
  EXPECT_TRUE(Reported(Errors("break;"), "unexpected 'break'"));
  EXPECT_TRUE(Reported(Errors("continue;"), "unexpected 'continue'"));
}

TEST(ScriptStatements, LineNumbersFollowTheText) {
  EXPECT_EQ(CompileScript("a;\n\n/* two\nlines */ b;\n#line 40\nc;"),
            "opEnterBlock 0\n"
            "opLine 1\nopName \"a\"\nopPop\n"
            "opLine 4\nopName \"b\"\nopPop\n"
            "opLine 40\nopName \"c\"\nopPop\n"
            "opLeaveBlock 0\n");
}

// Statement-level errors read "expected ..." and expression-level ones "Missing ...", with wording
// that differs between forms, which Reported checks in full. Capitalised If and Return are not
// keywords and parse as names. An empty statement "{ ; }" and an empty for header are refused. A
// number running into letters or a second dot is reported with the whole run as it was read.
TEST(ScriptErrors, ReportTheirExactMessages) {
  struct Case {
    const char* text;
    const char* message;
    // Only the sleep case needs behaviour mode, since elsewhere sleep is a plain name.
    bool behavior;
  } cases[] = {
      {"{ a;", "expected '}'", false},
      {"a b;", "expected ';'", false},
      {"If (a) b;", "expected ';'", false},
      {"Return 1;", "expected ';'", false},
      {"{ ; }", "expected ';'", false},
      {"var a b;", "Expected a ';'", false},
      {"if a) b;", "expected '('", false},
      {"if (a b;", "expected ')'", false},
      {"while a) b;", "expected '('", false},
      {"while (a b;", "expected ')'", false},
      {"do a; until (b);", "expected 'while'", false},
      {"do a; while b;", "expected '('", false},
      {"do a; while (b) c", "expected ';'", false},
      {"for i = 0; i < 1; i++) a;", "expected '('", false},
      {"for (i = 0 i < 1; i = i + 1) a;", "expected ';'", false},
      {"for (i = 0; i < 1; i = i + 1 a;", "expected ')'", false},
      {"for (;;) a;", "expected ';'", false},
      {"while (1) break x;", "Missing ';'", false},
      {"while (1) continue", "Missing ';'", false},
      {"return 1", "Missing ';'", false},
      {"sleep 1", "Missing ';'", true},
      {"(a;", "Missing ')'", false},
      {"new C(1 2);", "Missing ','", false},
      {"f(1 2);", "Missing ,", false},
      {"a[1;", "Missing ']'", false},
      {"~a;", "Sorry, the ~ operator has not been implemented yet!", false},
      {"'\\x4';", "Invalid hex character escape sequence", false},
      {"a = 12abc;", "Invalid number: 12abc", false},
      {"a = 1.5.x - 1;", "Invalid number: 1.5.x", false},
      {"a = 1e;", "Invalid number: 1e", false},
  };
  for (const auto& c : cases) {
    const std::string errors = Errors(c.text, c.behavior);
    // The text and the full error output are printed when the message is not found.
    EXPECT_TRUE(Reported(errors, c.message)) << c.text << "\n" << errors;
  }
}

// Each error is printed once: standard error holds its report and nothing repeats it.
TEST(ScriptErrors, EachErrorIsReportedOnce) {
  const std::string errors = Errors("if a) b;\nc d;");
  const std::string first = "[SyntaxError] Syntax Error\n\nFile: script\nLine: 1\n\nexpected '('\n";
  const std::string second = "[SyntaxError] Syntax Error\n\nFile: script\nLine: 2\n\nexpected ';'\n";
  ASSERT_NE(errors.find(first), std::string::npos) << errors;
  ASSERT_NE(errors.find(second), std::string::npos) << errors;
  size_t copies = 0;
  // Counts each occurrence by restarting the search one character past the last hit; the message
  // must appear exactly once in the whole output.
  for (size_t at = errors.find("expected '('"); at != std::string::npos; at = errors.find("expected '('", at + 1))
    ++copies;
  EXPECT_EQ(copies, 1u) << errors;
  // Script syntax errors must not also produce a [MessageBox] report.
  EXPECT_EQ(errors.find("[MessageBox]"), std::string::npos) << errors;
}

// While reports are kept to once (the program's start-up, which may compile one broken file up to
// three times), a report written already is not written again; another one is, and so is every
// report again once that time is over.
TEST(ScriptErrors, ARepeatedReportIsWrittenOnceWhileReportsAreKeptToOnce) {
  const std::string unknown = "Group {\n  nosuch 1\n}\n";          // the class compiler's report
  const std::string value = "Group {\n  visible maybe\n}\n";       // a property value's report
  // Matched without any bracketed tag in front, so the count holds whatever tag precedes the
  // report.
  const std::string unknownReport = "Syntax Error\n\nFile: a.xap\nLine: 2\n\nUnknown property: nosuch";
  const std::string valueReport = "[MessageBox] Syntax Error\n\nFile: a.xap\nLine: 2\n\nInvalid boolean value\n";
  // Counts the occurrences of report in errors, stepping one character past each hit.
  auto reports = [](const std::string& errors, const std::string& report) {
    size_t n = 0;
    for (size_t at = errors.find(report); at != std::string::npos; at = errors.find(report, at + 1)) ++n;
    return n;
  };
  // Outside any SyntaxReportsOnce scope, two identical compiles each write the report.
  EXPECT_EQ(reports(CompiledClass(unknown, "a.xap").errors(), unknownReport), 1u);
  EXPECT_EQ(reports(CompiledClass(unknown, "a.xap").errors(), unknownReport), 1u) << "no scope: every time";
  {
    SyntaxReportsOnce once;
    const CompiledClass first(unknown, "a.xap");
    EXPECT_FALSE(first.ok());
    EXPECT_EQ(reports(first.errors(), unknownReport), 1u) << first.errors();
    const CompiledClass again(unknown, "a.xap");
    EXPECT_FALSE(again.ok()) << "the class still fails; only its report is not repeated";
    EXPECT_EQ(again.errors(), "");
    // Only the file name differs, and that is enough for a new report.
    EXPECT_EQ(reports(CompiledClass(unknown, "b.xap").errors(), "File: b.xap"), 1u) << "another file";
    EXPECT_EQ(reports(CompiledClass(value, "a.xap").errors(), valueReport), 1u);
    EXPECT_EQ(CompiledClass(value, "a.xap").errors(), "");
    std::string script;
    // The script compiler is held to the same rule: its first report appears, and an identical
    // second compile writes nothing.
    CompileScript("if a) b;", false, &script);
    EXPECT_TRUE(Reported(script, "expected '('")) << script;
    script.clear();
    CompileScript("if a) b;", false, &script);
    EXPECT_EQ(script, "");
  }
  EXPECT_EQ(reports(CompiledClass(unknown, "a.xap").errors(), unknownReport), 1u) << "the time is over";
  EXPECT_EQ(reports(CompiledClass(value, "a.xap").errors(), valueReport), 1u) << "the time is over";
}

TEST(ScriptLimits, AreSyntaxErrorsNotOverruns) {
  std::string manyLocals;
  // 101 declarations, v0 to v100, in one scope: one past the limit.
  for (int i = 0; i < 101; ++i) manyLocals += "var v" + std::to_string(i) + ";";
  EXPECT_TRUE(Reported(Errors(manyLocals), "too many local variables (more than 100)"));
  // A hundred in scope is fine, and a closed block gives its slots back.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "var w" + std::to_string(i) + ";";
  // Two sibling blocks of 100 each pass because the second block reuses the first block's slots.
  EXPECT_EQ(Errors("{" + hundred + "}{" + hundred + "}"), "");

  std::string args = "f(0";
  // "f(0" plus 255 more ",0" gives 256 arguments, one over the limit.
  for (int i = 1; i < 256; ++i) args += ",0";
  EXPECT_TRUE(Reported(Errors(args + ");"), "too many arguments (more than 255)"));
  // Dropping the final ",0" leaves exactly 255 arguments.
  EXPECT_EQ(Errors(args.substr(0, args.size() - 2) + ");"), "") << "255 arguments are fine";
  // substr(2) removes "f(", so new C gets the same 256 arguments.
  EXPECT_TRUE(Reported(Errors("new C(" + args.substr(2) + ");"), "too many arguments (more than 255)"));

  // Nesting deep enough to exhaust the native stack is refused.
  EXPECT_TRUE(Reported(Errors(std::string(100000, '(') + "a;"), "expression nested too deeply"));
  // A hundred thousand unclosed braces must yield the statement depth message.
  EXPECT_TRUE(Reported(Errors(std::string(100000, '{')), "statements nested too deeply"));
  std::string ifs;
  // 50000 nested ifs mix statement and expression nesting, so either depth message is accepted
  // through their common ending.
  for (int i = 0; i < 50000; ++i) ifs += "if(a)";
  EXPECT_NE(Errors(ifs + "b;").find("nested too deeply\n"), std::string::npos);
}

}  // namespace
