// The two bytecodes of a compiled class, each listed once: the script bytecode that the stack
// machine runs, and the construction bytecode that builds an instance's node tree. The
// compilers, the stack machine and the disassembler all read these tables.
//
// Operands follow the opcode byte. Integers and addresses are 4 bytes little-endian (addresses
// count bytes from the start of the function's code); numbers are 4-byte floats; a string is a
// 4-byte length and that many bytes without a terminating zero; a property record is the
// address of the static PRD entry (valid only inside the running program).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

// Operand shapes.
enum OperandKind : uint8_t {
  opnd_none,
  opnd_int,         // signed 32-bit
  opnd_address,     // unsigned 32-bit code position
  opnd_byte,        // unsigned 8-bit (call argument count)
  opnd_number,      // 32-bit float
  opnd_string,      // length + bytes
  opnd_int_string,  // argument count, then class name (opNew)
  opnd_prd,         // property record (opNodeProp; the item that follows is its own instruction)
  opnd_prd_bytes,   // property record, byte count, value bytes (opSetProp)
  opnd_string_int,  // function name, index (opAttachFunction)
};

// Script bytecode: X(identifier, value, operand kind, effect).
#define QOR_SCRIPT_OPCODES(X)                                                              \
  X(opNull, 0, opnd_none, "push null")                                                      \
  X(opNew, 1, opnd_int_string, "create an object of the class from that many arguments")    \
  X(opName, 2, opnd_string, "push an unresolved name")                                      \
  X(opJump, 3, opnd_address, "jump")                                                        \
  X(opJumpIfFalse, 4, opnd_address, "pop; jump when null or 0")                             \
  X(opCall, 5, opnd_byte, "call the callee below the arguments")                            \
  X(opReturn, 6, opnd_none, "return the top value (or null)")                               \
  X(opString, 7, opnd_string, "push a string")                                              \
  X(opNumber, 8, opnd_number, "push a number")                                              \
  X(opAdd, 9, opnd_none, "+")                                                               \
  X(opSub, 10, opnd_none, "-")                                                              \
  X(opMul, 11, opnd_none, "*")                                                              \
  X(opDiv, 12, opnd_none, "/")                                                              \
  X(opDot, 13, opnd_none, "member access .")                                                \
  X(opAssign, 14, opnd_none, "=")                                                           \
  X(opLocal, 15, opnd_int, "push the local variable of that slot")                          \
  X(opEq, 16, opnd_none, "==")                                                              \
  X(opNe, 17, opnd_none, "!=")                                                              \
  X(opLt, 18, opnd_none, "<")                                                               \
  X(opGt, 19, opnd_none, ">")                                                               \
  X(opLe, 20, opnd_none, "<=")                                                              \
  X(opGe, 21, opnd_none, ">=")                                                              \
  X(opMod, 22, opnd_none, "%")                                                              \
  X(opShl, 23, opnd_none, "<<")                                                             \
  X(opShr, 24, opnd_none, ">>")                                                             \
  X(opBitAnd, 26, opnd_none, "&")                                                           \
  X(opBitOr, 27, opnd_none, "|")                                                            \
  X(opBitXor, 28, opnd_none, "^")                                                           \
  X(opLogicalAnd, 29, opnd_none, "&& (both sides evaluated)")                               \
  X(opLogicalOr, 30, opnd_none, "|| (both sides evaluated)")                                \
  X(opAddAssign, 32, opnd_none, "+=")                                                       \
  X(opSubAssign, 33, opnd_none, "-=")                                                       \
  X(opMulAssign, 34, opnd_none, "*=")                                                       \
  X(opDivAssign, 35, opnd_none, "/=")                                                       \
  X(opModAssign, 36, opnd_none, "%=")                                                       \
  X(opIndex, 42, opnd_none, "index [ ]")                                                    \
  X(opThis, 43, opnd_none, "push this")                                                     \
  X(opEnterBlock, 44, opnd_int, "reserve that many local slots")                            \
  X(opLine, 45, opnd_int, "set the current line")                                           \
  X(opNegate, 46, opnd_none, "negate the number on top")                                    \
  X(opPop, 47, opnd_none, "pop and release")                                                \
  X(opLeaveBlock, 48, opnd_int, "release and drop that many local slots")                   \
  X(opSleep, 49, opnd_none, "pop seconds and sleep (behaviours)")

enum ScriptOp : uint8_t {
#define QOR_SCRIPT_ENUM(name, value, operands, effect) name = value,
  QOR_SCRIPT_OPCODES(QOR_SCRIPT_ENUM)
#undef QOR_SCRIPT_ENUM
};

// Construction bytecode: X(identifier, value, operand kind, written for).
#define QOR_CONSTRUCT_OPCODES(X)                                                            \
  X(opEnd, 0, opnd_none, "end of the class body")                                           \
  X(opNewNode, 100, opnd_string, "a node item: create it, append it, make it current")     \
  X(opNodeProp, 101, opnd_prd, "a node-valued property; opUse or [opDefine] opNewNode follows") \
  X(opDefine, 102, opnd_int, "DEF: the next node created goes into that slot")             \
  X(opUse, 103, opnd_int, "USE: append that slot's node to the current list")              \
  X(opEndNode, 104, opnd_none, "end of a node item: OnLoad, pop the current node")        \
  X(opSetProp, 105, opnd_prd_bytes, "a scalar, vector, string or array property")          \
  X(opEnterNodeArray, 106, opnd_int, "make the node list at that field position current")  \
  X(opLeaveNodeArray, 107, opnd_none, "pop the node list")                                 \
  X(opAttachFunction, 108, opnd_string_int, "give the current node a function member")

enum ConstructOp : uint8_t {
#define QOR_CONSTRUCT_ENUM(name, value, operands, effect) name = value,
  QOR_CONSTRUCT_OPCODES(QOR_CONSTRUCT_ENUM)
#undef QOR_CONSTRUCT_ENUM
};

struct OpcodeInfo {
  const char* szName;  // null for a value that is no opcode
  OperandKind operands;
  const char* szEffect;
};

// Indexed by opcode byte.
extern const std::array<OpcodeInfo, 256> g_rgScriptOpInfo;
extern const std::array<OpcodeInfo, 256> g_rgConstructOpInfo;

// Replays may nest nodes and node lists at most this deep (their two stacks).
constexpr int kMaxNodeNesting = 100;
// String property values travel through a buffer of this size with a terminating zero.
constexpr int kMaxPropString = 1024;

// Operand readers over a bounded view. Each returns false (reading nothing) when the operand
// would run past the end.
inline bool ReadCodeInt(const uint8_t* pop, uint32_t cbLeft, int32_t* pn) {
  if (cbLeft < 4) return false;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(pn, pop, 4);  // one load; the stack machine reads an operand per instruction
#else
  *pn = static_cast<int32_t>(static_cast<uint32_t>(pop[0]) | (static_cast<uint32_t>(pop[1]) << 8) |
                             (static_cast<uint32_t>(pop[2]) << 16) |
                             (static_cast<uint32_t>(pop[3]) << 24));
#endif
  return true;
}

inline bool ReadCodeFloat(const uint8_t* pop, uint32_t cbLeft, float* pf) {
  int32_t n;
  if (!ReadCodeInt(pop, cbLeft, &n)) return false;
  std::memcpy(pf, &n, sizeof(*pf));
  return true;
}
