// Fused instructions: the stack machine runs a copy of each script function's code in which the
// first opcode of a few common sequences is replaced by one instruction that does the work of the
// whole sequence. Everything else stays byte for byte as compiled, so positions, jump targets and
// operands are those of the compiled code: a fused instruction reads the operands of the
// sequence where they stand and continues after its last instruction, and when its conditions do
// not hold (a local that holds no number, a stack that would overflow) it runs the sequence's
// first instruction as compiled and the rest follows one by one.
#pragma once

#include "script/bytecode.h"

#include <cstdint>
#include <vector>

// Each fused family has one opcode per operator: the family's base plus the operator's distance
// from the first of its kind (opEq for comparisons, opAdd for arithmetic).
enum SuperOp : uint8_t {
  // opLocal a, opLocal b, <comparison>, opJumpIfFalse: a condition on two numeric locals.
  opxTestLocal = 0x80,
  // opLocal a, opNumber k, <comparison>, opJumpIfFalse: a numeric local against a constant.
  opxTestNumber = 0x88,
  // opLocal t, opLocal a, opLocal b, <+ - * />, opAssign, opPop: "t = a op b;" on numbers.
  opxAssignLocal = 0x90,
  // opLocal t, opLocal a, opNumber k, <+ - * />, opAssign, opPop: "t = a op k;" on numbers.
  opxAssignNumber = 0x94,
  // opLocal a, opLocal b, <+ - * />: pushes the number "a op b".
  opxPushLocal = 0x98,
  // opLocal a, opNumber k, <+ - * />: pushes the number "a op k".
  opxPushNumber = 0x9C,
  // opEnterBlock 0 or opLeaveBlock 0: nothing to do.
  opxSkip4 = 0xA0,
  // opLocal a, opLocal i, opIndex before an operator that takes two operands (which dereferences
  // its right operand first): pushes the element's value.
  opxElement = 0xA1,
  // opLocal a, opLocal i, opIndex, opLocal v, opAssign, opPop: "a[i] = v;".
  opxStoreLocal = 0xA2,
  // opLocal a, opLocal i, opIndex, opNumber k, opAssign, opPop: "a[i] = k;".
  opxStoreNumber = 0xA3,
  // opLocal a, opReturn: "return a;".
  opxReturnLocal = 0xA4,
  // opLocal t, opLocal x, opLocal a, opLocal i, opIndex, <+ - * />, opAssign, opPop:
  // "t = x op a[i];" on numbers.
  opxAssignElement = 0xA8,
  // A chain: opLocal a (or opThis) followed by steps, each a member (opName, opDot) or an index
  // that is a local or a constant (opLocal or opNumber, opIndex), as in "a.b[i][2].c": pushes
  // what the last step yields, reading the steps before it in place (ChainStepLength).
  opxChain = 0xA5,
  // opAssign, opPop: an assignment as a statement; the value is not pushed to be popped.
  opxAssignPop = 0xA6,
  // <+ - * />, opAssign, opPop with a local below the operands: "t = <x> op <y>;" on numbers.
  opxArithAssign = 0xAC,
  // opLocal a, opLocal b, <comparison>: pushes 1 or 0 for "a cmp b" on numbers.
  opxPushCompareLocal = 0xB0,
  // opLocal a, opNumber k, <comparison>: pushes 1 or 0 for "a cmp k".
  opxPushCompareNumber = 0xB8,
  // opLocal a, opLocal i, opIndex, opLocal b, opLocal j, opIndex, opAssign, opPop: "a[i] = b[j];".
  opxCopyElement = 0xA7,
  // opEnterBlock 0 or opLeaveBlock 0, opLine: the line alone.
  opxSkipLine = 0xB6,
  // opEnterBlock 0 or opLeaveBlock 0, opJump: the jump alone.
  opxSkipJump = 0xB7,
  // opLocal a, opLocal i, opIndex, opLocal b, opLocal j, opIndex, <comparison>, opJumpIfFalse:
  // jump unless "a[i] cmp b[j]" on two numbers.
  opxTestElements = 0xD0,
  // opLocal a, opLocal b or opNumber k, <comparison>, the same again, opLogicalAnd or
  // opLogicalOr, opJumpIfFalse: "if (a < b && c < d)" on numbers (one opcode each for && and ||).
  opxTestPair = 0xC6,
  // opLocal t, opLocal v, opAssign, opPop: "t = v;".
  opxSetLocal = 0xCA,
  // opLocal t, opNumber k, opAssign, opPop: "t = k;".
  opxSetNumber = 0xCB,
  // <comparison>, opJumpIfFalse on two numbers: jumps unless "x cmp y".
  opxCompareJump = 0xC0,
  // opLogicalAnd or opLogicalOr, opJumpIfFalse on two numbers.
  opxLogicalJump = 0xC8,
  // Stands after the last byte of all code, so running off the end needs no test per instruction.
  opxEnd = 0xFF,
};

// Bytes from a fused opcode to the instruction after its sequence.
constexpr uint32_t kTestSequenceLength = 16;
constexpr uint32_t kAssignSequenceLength = 18;
constexpr uint32_t kPushSequenceLength = 11;
constexpr uint32_t kElementSequenceLength = 11;
constexpr uint32_t kStoreSequenceLength = 18;
constexpr uint32_t kReturnSequenceLength = 6;
constexpr uint32_t kAssignElementSequenceLength = 24;
constexpr uint32_t kSetSequenceLength = 12;
constexpr uint32_t kCopyElementSequenceLength = 24;
constexpr uint32_t kTestElementsSequenceLength = 28;
constexpr uint32_t kTestPairSequenceLength = 28;

// Stack slots a fused instruction may name: the stack's size.
constexpr int32_t kMaxFusedSlot = 256;

// Bytes of the chain step at nop (a member: opName, opDot; an index: opLocal or opNumber,
// opIndex), or 0 when none starts there within the code.
inline uint32_t ChainStepLength(const uint8_t* pop, uint32_t cbop, uint32_t nop) {
  if (nop >= cbop) return 0;
  const uint32_t cbLeft = cbop - nop;
  int32_t n = 0;
  switch (pop[nop]) {
    case opName:
      if (cbLeft < 6 || !ReadCodeInt(pop + nop + 1, 4, &n) || n < 0 || static_cast<uint32_t>(n) > cbLeft - 6 ||
          pop[nop + 5 + n] != opDot)
        return 0;
      return 6 + static_cast<uint32_t>(n);
    case opLocal:
      if (cbLeft < 6 || !ReadCodeInt(pop + nop + 1, 4, &n) || n < 0 || n >= kMaxFusedSlot) return 0;
      return pop[nop + 5] == opIndex ? 6 : 0;
    case opNumber:
      return cbLeft >= 6 && pop[nop + 5] == opIndex ? 6 : 0;
    default:
      return 0;
  }
}

// Writes the code to run: a copy of the compiled code with fused opcodes. Sequences are found by
// walking the instructions from the start; a byte that is no opcode ends the walk (the rest is
// copied as it is). Writes cbop bytes and opxEnd after them. With pSites, appends the positions
// of the instructions that keep a constant when they run (numbers, strings, names and the bases
// of chains), in ascending order.
void FuseScriptCode(const uint8_t* pop, uint32_t cbop, uint8_t* pRun, std::vector<uint32_t>* pSites = nullptr);
