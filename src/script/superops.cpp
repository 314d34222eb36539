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

// The opcodes of the instructions starting at nop, as far as they go (at most n).
int Opcodes(const uint8_t* pop, uint32_t cbop, uint32_t nop, uint8_t* rgop, int n) {
  int i = 0;
  while (i < n && nop < cbop) {
    const uint32_t cb = InstructionLength(pop, cbop, nop);
    if (cb == 0) break;
    rgop[i++] = pop[nop];
    nop += cb;
  }
  return i;
}

}  // namespace

void FuseScriptCode(const uint8_t* pop, uint32_t cbop, uint8_t* pRun) {
  if (cbop > 0) std::memcpy(pRun, pop, cbop);
  uint32_t nop = 0;
  while (nop < cbop) {
    const uint32_t cb = InstructionLength(pop, cbop, nop);
    if (cb == 0) return;
    uint8_t rgop[6];
    const int n = Opcodes(pop, cbop, nop, rgop, 6);
    if (n >= 4 && rgop[0] == opLocal && (rgop[1] == opLocal || rgop[1] == opNumber) && IsComparison(rgop[2]) &&
        rgop[3] == opJumpIfFalse) {
      pRun[nop] = rgop[1] == opLocal ? opxLocalLocalTest : opxLocalNumberTest;
    } else if (n >= 6 && rgop[0] == opLocal && rgop[1] == opLocal && (rgop[2] == opLocal || rgop[2] == opNumber) &&
               IsArithmetic(rgop[3]) && rgop[4] == opAssign && rgop[5] == opPop) {
      pRun[nop] = rgop[2] == opLocal ? opxLocalLocalArith : opxLocalNumberArith;
    } else if ((pop[nop] == opEnterBlock || pop[nop] == opLeaveBlock) && cb == 5 && pop[nop + 1] == 0 &&
               pop[nop + 2] == 0 && pop[nop + 3] == 0 && pop[nop + 4] == 0) {
      pRun[nop] = opxSkip4;
    }
    nop += cb;
  }
}
