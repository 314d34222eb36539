#include "script/superops.h"

#include "script/bytecode.h"

#include <cstring>

namespace {

// Length of the instruction at nop with its operands; 0 when it is no opcode or runs past the end.
uint32_t InstructionLength(const uint8_t* pop, uint32_t cbop, uint32_t nop) {
  const OpcodeInfo& info = g_rgScriptOpInfo[pop[nop]];
  if (!info.szName) return 0;
  const uint32_t cbLeft = cbop - nop - 1;
  uint32_t cb = 0;
  int32_t n = 0;
  switch (info.operands) {
    case opnd_none: cb = 0; break;
    case opnd_byte: cb = 1; break;
    case opnd_int:
    case opnd_address:
    case opnd_number: cb = 4; break;
    case opnd_string:
      if (!ReadCodeInt(pop + nop + 1, cbLeft, &n) || n < 0) return 0;
      cb = 4 + static_cast<uint32_t>(n);
      break;
    case opnd_int_string:
      if (!ReadCodeInt(pop + nop + 5, cbLeft < 4 ? 0 : cbLeft - 4, &n) || n < 0) return 0;
      cb = 8 + static_cast<uint32_t>(n);
      break;
    default: return 0;
  }
  if (cb > cbLeft) return 0;
  return 1 + cb;
}

bool IsComparison(uint8_t op) { return op >= opEq && op <= opGe; }
bool IsArithmetic(uint8_t op) { return op >= opAdd && op <= opDiv; }
// Operators that pop two operands and dereference the right one first.
bool IsBinary(uint8_t op) {
  return (op >= opAdd && op <= opDiv) || (op >= opEq && op <= opShr) || (op >= opBitAnd && op <= opBitXor);
}

// The opcodes of the instructions starting at nop, as far as they go (at most n). An opLocal
// whose slot lies outside the stack ends the list: fused instructions take their slots as given.
int Opcodes(const uint8_t* pop, uint32_t cbop, uint32_t nop, uint8_t* rgop, int n) {
  int i = 0;
  while (i < n && nop < cbop) {
    const uint32_t cb = InstructionLength(pop, cbop, nop);
    if (cb == 0) break;
    if (pop[nop] == opLocal) {
      int32_t nLocal = 0;
      ReadCodeInt(pop + nop + 1, 4, &nLocal);
      if (nLocal < 0 || nLocal >= kMaxFusedSlot) break;
    }
    rgop[i++] = pop[nop];
    nop += cb;
  }
  return i;
}

}  // namespace

void FuseScriptCode(const uint8_t* pop, uint32_t cbop, uint8_t* pRun) {
  if (cbop > 0) std::memcpy(pRun, pop, cbop);
  pRun[cbop] = opxEnd;
  uint32_t nop = 0;
  while (nop < cbop) {
    const uint32_t cb = InstructionLength(pop, cbop, nop);
    if (cb == 0) return;
    uint8_t rgop[8];
    const int n = Opcodes(pop, cbop, nop, rgop, 8);
    const bool bLocalOrNumber1 = n >= 2 && (rgop[1] == opLocal || rgop[1] == opNumber);
    const bool bLocalOrNumber2 = n >= 3 && (rgop[2] == opLocal || rgop[2] == opNumber);
    const bool bLocalOrNumber3 = n >= 4 && (rgop[3] == opLocal || rgop[3] == opNumber);
    const bool bTwoElements = n >= 8 && rgop[0] == opLocal && rgop[1] == opLocal && rgop[2] == opIndex &&
                              rgop[3] == opLocal && rgop[4] == opLocal && rgop[5] == opIndex;
    if (bTwoElements && rgop[6] == opAssign && rgop[7] == opPop) {
      pRun[nop] = opxCopyElement;
    } else if (bTwoElements && IsComparison(rgop[6]) && rgop[7] == opJumpIfFalse) {
      pRun[nop] = static_cast<uint8_t>(opxTestElements + (rgop[6] - opEq));
    } else if (n >= 8 && rgop[0] == opLocal && bLocalOrNumber1 && IsComparison(rgop[2]) && rgop[3] == opLocal &&
               (rgop[4] == opLocal || rgop[4] == opNumber) && IsComparison(rgop[5]) &&
               (rgop[6] == opLogicalAnd || rgop[6] == opLogicalOr) && rgop[7] == opJumpIfFalse) {
      pRun[nop] = static_cast<uint8_t>(opxTestPair + (rgop[6] - opLogicalAnd));
    } else if (n >= 8 && rgop[0] == opLocal && rgop[1] == opLocal && rgop[2] == opLocal && rgop[3] == opLocal &&
        rgop[4] == opIndex && IsArithmetic(rgop[5]) && rgop[6] == opAssign && rgop[7] == opPop) {
      pRun[nop] = static_cast<uint8_t>(opxAssignElement + (rgop[5] - opAdd));
    } else if (n >= 4 && rgop[0] == opLocal && bLocalOrNumber1 && IsComparison(rgop[2]) && rgop[3] == opJumpIfFalse) {
      pRun[nop] = static_cast<uint8_t>((rgop[1] == opLocal ? opxTestLocal : opxTestNumber) + (rgop[2] - opEq));
    } else if (n >= 6 && rgop[0] == opLocal && rgop[1] == opLocal && bLocalOrNumber2 && IsArithmetic(rgop[3]) &&
               rgop[4] == opAssign && rgop[5] == opPop) {
      pRun[nop] = static_cast<uint8_t>((rgop[2] == opLocal ? opxAssignLocal : opxAssignNumber) + (rgop[3] - opAdd));
    } else if (n >= 3 && rgop[0] == opLocal && bLocalOrNumber1 && IsArithmetic(rgop[2])) {
      pRun[nop] = static_cast<uint8_t>((rgop[1] == opLocal ? opxPushLocal : opxPushNumber) + (rgop[2] - opAdd));
    } else if (n >= 3 && rgop[0] == opLocal && bLocalOrNumber1 && IsComparison(rgop[2])) {
      pRun[nop] = static_cast<uint8_t>((rgop[1] == opLocal ? opxPushCompareLocal : opxPushCompareNumber) + (rgop[2] - opEq));
    } else if (n >= 4 && rgop[0] == opLocal && bLocalOrNumber1 && rgop[2] == opAssign && rgop[3] == opPop) {
      pRun[nop] = rgop[1] == opLocal ? opxSetLocal : opxSetNumber;
    } else if (n >= 6 && rgop[0] == opLocal && rgop[1] == opLocal && rgop[2] == opIndex && bLocalOrNumber3 &&
               rgop[4] == opAssign && rgop[5] == opPop) {
      pRun[nop] = rgop[3] == opLocal ? opxStoreLocal : opxStoreNumber;
    } else if (n >= 4 && rgop[0] == opLocal && rgop[1] == opLocal && rgop[2] == opIndex && IsBinary(rgop[3])) {
      pRun[nop] = opxElement;
    } else if (n >= 2 && rgop[0] == opLocal && rgop[1] == opReturn) {
      pRun[nop] = opxReturnLocal;
    } else if ((pop[nop] == opEnterBlock || pop[nop] == opLeaveBlock) && pop[nop + 1] == 0 && pop[nop + 2] == 0 &&
               pop[nop + 3] == 0 && pop[nop + 4] == 0) {
      // An empty block's marker goes with the line or jump after it where there is one.
      pRun[nop] = n >= 2 && rgop[1] == opLine ? opxSkipLine : n >= 2 && rgop[1] == opJump ? opxSkipJump : opxSkip4;
    } else if (n >= 1 && (rgop[0] == opThis || rgop[0] == opLocal) && ChainStepLength(pop, cbop, nop + cb) > 0) {
      pRun[nop] = opxChain;
    } else if (n >= 3 && IsArithmetic(rgop[0]) && rgop[1] == opAssign && rgop[2] == opPop) {
      pRun[nop] = static_cast<uint8_t>(opxArithAssign + (rgop[0] - opAdd));
    } else if (n >= 2 && IsComparison(rgop[0]) && rgop[1] == opJumpIfFalse) {
      pRun[nop] = static_cast<uint8_t>(opxCompareJump + (rgop[0] - opEq));
    } else if (n >= 2 && (rgop[0] == opLogicalAnd || rgop[0] == opLogicalOr) && rgop[1] == opJumpIfFalse) {
      pRun[nop] = static_cast<uint8_t>(opxLogicalJump + (rgop[0] - opLogicalAnd));
    } else if (n >= 2 && rgop[0] == opAssign && rgop[1] == opPop) {
      pRun[nop] = opxAssignPop;
    }
    nop += cb;
  }
}
