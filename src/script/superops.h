// Fused instructions: the stack machine runs a copy of each script function's code in which the
// first opcode of a few common sequences is replaced by one instruction that does the work of the
// whole sequence. Everything else stays byte for byte as compiled, so positions, jump targets and
// operands are those of the compiled code: a fused instruction reads the operands of the
// sequence where they stand and continues after its last instruction, and when its conditions do
// not hold (a local that holds no number, a stack that would overflow) it runs the sequence's
// first instruction as compiled and the rest follows one by one.
#pragma once

#include <cstdint>

enum SuperOp : uint8_t {
  // opLocal a, opLocal b, <comparison>, opJumpIfFalse: a condition on two numeric locals.
  opxLocalLocalTest = 0xC0,
  // opLocal a, opNumber k, <comparison>, opJumpIfFalse: a numeric local against a constant.
  opxLocalNumberTest = 0xC1,
  // opLocal t, opLocal a, opLocal b, <+ - * />, opAssign, opPop: "t = a op b;" on numbers.
  opxLocalLocalArith = 0xC2,
  // opLocal t, opLocal a, opNumber k, <+ - * />, opAssign, opPop: "t = a op k;" on numbers.
  opxLocalNumberArith = 0xC3,
  // opEnterBlock 0 or opLeaveBlock 0: nothing to do.
  opxSkip4 = 0xC4,
};

// Bytes from a fused opcode to the instruction after its sequence.
constexpr uint32_t kTestSequenceLength = 16;
constexpr uint32_t kArithSequenceLength = 18;

// Writes the code to run: a copy of the compiled code with fused opcodes. Sequences are found by
// walking the instructions from the start; a byte that is no opcode ends the walk (the rest is
// copied as it is).
void FuseScriptCode(const uint8_t* pop, uint32_t cbop, uint8_t* pRun);
