// Fused instructions: the stack machine runs a copy of each script function's code in which the
// first opcode of a few common sequences is replaced by one instruction that does the work of the
// whole sequence. Everything else stays byte for byte as compiled, so positions, jump targets and
// operands are those of the compiled code: a fused instruction reads the operands of the
// sequence where they stand and continues after its last instruction, and when its conditions do
// not hold (a local that holds no number, a stack that would overflow) it runs the sequence's
// first instruction as compiled and the rest follows one by one.
#pragma once

#include <cstdint>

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

// Writes the code to run: a copy of the compiled code with fused opcodes. Sequences are found by
// walking the instructions from the start; a byte that is no opcode ends the walk (the rest is
// copied as it is). Writes cbop bytes and opxEnd after them.
void FuseScriptCode(const uint8_t* pop, uint32_t cbop, uint8_t* pRun);
