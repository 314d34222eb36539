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

// The instructions from a position on, each decoded once as the position moves along the code:
// the fused sequences look up to eight instructions ahead. Instruction k of the walk keeps its
// opcode at k % 8 and again at k % 8 + 8, so the eight from any position lie side by side.
class Lookahead {
 public:
  static constexpr uint32_t kDepth = 8;
  Lookahead(const uint8_t* pop, uint32_t cbop) : m_pop(pop), m_cbop(cbop) {
    while (m_tail < kDepth && Decode()) {
    }
  }
  // The length of the instruction at the position; 0 at the end of the code or at a byte that
  // is no instruction.
  uint32_t Length() const { return m_head < m_tail ? m_cb[m_head % kDepth] : 0; }
  // The opcodes of the instructions from the position, as far as they go (at most kDepth). An
  // opLocal whose slot lies outside the stack ends the list: fused instructions take their
  // slots as given.
  const uint8_t* Opcodes(int* pn) const {
    *pn = static_cast<int>((m_unfusable < m_tail ? m_unfusable : m_tail) - m_head);
    return &m_op[m_head % kDepth];
  }
  // On to the next instruction.
  void Next() {
    ++m_head;
    Decode();
    if (m_unfusable < m_head) {
      m_unfusable = kNone;
      for (uint32_t k = m_head; k < m_tail; ++k) {
        if (!m_fusable[k % kDepth]) {
          m_unfusable = k;
          break;
        }
      }
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  bool Decode() {
    if (m_bEnd || m_nopNext >= m_cbop) return false;
    const uint32_t cb = InstructionLength(m_pop, m_cbop, m_nopNext);
    if (cb == 0) {
      m_bEnd = true;
      return false;
    }
    const uint8_t op = m_pop[m_nopNext];
    bool bFusable = true;
    if (op == opLocal) {
      int32_t nLocal = 0;
      ReadCodeInt(m_pop + m_nopNext + 1, 4, &nLocal);
      bFusable = nLocal >= 0 && nLocal < kMaxFusedSlot;
    }
    const uint32_t i = m_tail % kDepth;
    m_op[i] = m_op[i + kDepth] = op;
    m_cb[i] = cb;
    m_fusable[i] = bFusable;
    if (!bFusable && m_unfusable == kNone) m_unfusable = m_tail;
    ++m_tail;
    m_nopNext += cb;
    return true;
  }

  const uint8_t* m_pop;
  uint32_t m_cbop;
  uint32_t m_nopNext = 0;
  bool m_bEnd = false;
  uint32_t m_head = 0;  // the instruction at the position, counted from the start of the walk
  uint32_t m_tail = 0;  // one past the last decoded
  uint32_t m_unfusable = kNone;  // the first decoded unfusable instruction at or after m_head
  uint8_t m_op[2 * kDepth] = {};
  uint32_t m_cb[kDepth] = {};
  bool m_fusable[kDepth] = {};
};

}  // namespace

namespace {

// The fused opcode for the sequence that starts with the instruction at nop (its opcodes rgop,
// n of them, its length cb), or that instruction's own opcode.
uint8_t FusedOpcode(const uint8_t* pop, uint32_t cbop, uint32_t nop, uint32_t cb, const uint8_t* rgop, int n) {
  if (n >= 1 && rgop[0] == opLocal) {
    const bool bLocalOrNumber1 = n >= 2 && (rgop[1] == opLocal || rgop[1] == opNumber);
    const bool bLocalOrNumber2 = n >= 3 && (rgop[2] == opLocal || rgop[2] == opNumber);
    const bool bLocalOrNumber3 = n >= 4 && (rgop[3] == opLocal || rgop[3] == opNumber);
    const bool bTwoElements = n >= 8 && rgop[1] == opLocal && rgop[2] == opIndex && rgop[3] == opLocal &&
                              rgop[4] == opLocal && rgop[5] == opIndex;
    if (bTwoElements && rgop[6] == opAssign && rgop[7] == opPop) return opxCopyElement;
    if (bTwoElements && IsComparison(rgop[6]) && rgop[7] == opJumpIfFalse)
      return static_cast<uint8_t>(opxTestElements + (rgop[6] - opEq));
    if (n >= 8 && bLocalOrNumber1 && IsComparison(rgop[2]) && rgop[3] == opLocal &&
        (rgop[4] == opLocal || rgop[4] == opNumber) && IsComparison(rgop[5]) &&
        (rgop[6] == opLogicalAnd || rgop[6] == opLogicalOr) && rgop[7] == opJumpIfFalse)
      return static_cast<uint8_t>(opxTestPair + (rgop[6] - opLogicalAnd));
    if (n >= 8 && rgop[1] == opLocal && rgop[2] == opLocal && rgop[3] == opLocal && rgop[4] == opIndex &&
        IsArithmetic(rgop[5]) && rgop[6] == opAssign && rgop[7] == opPop)
      return static_cast<uint8_t>(opxAssignElement + (rgop[5] - opAdd));
    if (n >= 4 && bLocalOrNumber1 && IsComparison(rgop[2]) && rgop[3] == opJumpIfFalse)
      return static_cast<uint8_t>((rgop[1] == opLocal ? opxTestLocal : opxTestNumber) + (rgop[2] - opEq));
    if (n >= 6 && rgop[1] == opLocal && bLocalOrNumber2 && IsArithmetic(rgop[3]) && rgop[4] == opAssign &&
        rgop[5] == opPop)
      return static_cast<uint8_t>((rgop[2] == opLocal ? opxAssignLocal : opxAssignNumber) + (rgop[3] - opAdd));
    if (n >= 3 && bLocalOrNumber1 && IsArithmetic(rgop[2]))
      return static_cast<uint8_t>((rgop[1] == opLocal ? opxPushLocal : opxPushNumber) + (rgop[2] - opAdd));
    if (n >= 3 && bLocalOrNumber1 && IsComparison(rgop[2]))
      return static_cast<uint8_t>((rgop[1] == opLocal ? opxPushCompareLocal : opxPushCompareNumber) + (rgop[2] - opEq));
    if (n >= 4 && bLocalOrNumber1 && rgop[2] == opAssign && rgop[3] == opPop)
      return rgop[1] == opLocal ? opxSetLocal : opxSetNumber;
    if (n >= 6 && rgop[1] == opLocal && rgop[2] == opIndex && bLocalOrNumber3 && rgop[4] == opAssign &&
        rgop[5] == opPop)
      return rgop[3] == opLocal ? opxStoreLocal : opxStoreNumber;
    if (n >= 4 && rgop[1] == opLocal && rgop[2] == opIndex && IsBinary(rgop[3])) return opxElement;
    if (n >= 2 && rgop[1] == opReturn) return opxReturnLocal;
    if (ChainStepLength(pop, cbop, nop + cb) > 0) return opxChain;
    return pop[nop];
  }
  if ((pop[nop] == opEnterBlock || pop[nop] == opLeaveBlock) && pop[nop + 1] == 0 && pop[nop + 2] == 0 &&
      pop[nop + 3] == 0 && pop[nop + 4] == 0) {
    // An empty block's marker goes with the line or jump after it where there is one.
    return n >= 2 && rgop[1] == opLine ? opxSkipLine : n >= 2 && rgop[1] == opJump ? opxSkipJump : opxSkip4;
  }
  if (n < 1) return pop[nop];
  if (rgop[0] == opThis && ChainStepLength(pop, cbop, nop + cb) > 0) return opxChain;
  if (n >= 3 && IsArithmetic(rgop[0]) && rgop[1] == opAssign && rgop[2] == opPop)
    return static_cast<uint8_t>(opxArithAssign + (rgop[0] - opAdd));
  if (n >= 2 && IsComparison(rgop[0]) && rgop[1] == opJumpIfFalse)
    return static_cast<uint8_t>(opxCompareJump + (rgop[0] - opEq));
  if (n >= 2 && (rgop[0] == opLogicalAnd || rgop[0] == opLogicalOr) && rgop[1] == opJumpIfFalse)
    return static_cast<uint8_t>(opxLogicalJump + (rgop[0] - opLogicalAnd));
  if (n >= 2 && rgop[0] == opAssign && rgop[1] == opPop) return opxAssignPop;
  return pop[nop];
}

}  // namespace

void FuseScriptCode(const uint8_t* pop, uint32_t cbop, uint8_t* pRun, std::vector<uint32_t>* pSites) {
  if (cbop > 0) std::memcpy(pRun, pop, cbop);
  pRun[cbop] = opxEnd;
  uint32_t nop = 0;
  // Room for a site per 4 bytes of code up front: pages never written are never touched, and
  // the list is not copied as it grows.
  if (pSites) pSites->reserve(cbop / 4 + 16);
  Lookahead ahead(pop, cbop);
  while (nop < cbop) {
    const uint32_t cb = ahead.Length();
    if (cb == 0) return;
    int n;
    const uint8_t* rgop = ahead.Opcodes(&n);
    pRun[nop] = FusedOpcode(pop, cbop, nop, cb, rgop, n);
    if (pSites && (pRun[nop] == opxChain || pop[nop] == opNumber || pop[nop] == opString || pop[nop] == opName))
      pSites->push_back(nop);
    nop += cb;
    ahead.Next();
  }
}
