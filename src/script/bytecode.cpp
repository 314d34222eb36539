/*
 * Builds the two 256-entry opcode descriptions from the single lists in the header, so every
 * reader sees the same names, operand kinds and effects.
 */
#include "script/bytecode.h"

namespace {

// An opcode byte with no entry keeps the zeroed OpcodeInfo, whose name is null.
constexpr std::array<OpcodeInfo, 256> BuildScriptTable() {
  std::array<OpcodeInfo, 256> table{};
#define QOR_SCRIPT_INFO(name, value, operands, effect) table[value] = {#name, operands, effect};
  QOR_SCRIPT_OPCODES(QOR_SCRIPT_INFO)
#undef QOR_SCRIPT_INFO
  return table;
}

constexpr std::array<OpcodeInfo, 256> BuildConstructTable() {
  std::array<OpcodeInfo, 256> table{};
#define QOR_CONSTRUCT_INFO(name, value, operands, effect) table[value] = {#name, operands, effect};
  QOR_CONSTRUCT_OPCODES(QOR_CONSTRUCT_INFO)
#undef QOR_CONSTRUCT_INFO
  return table;
}

}  // namespace

const std::array<OpcodeInfo, 256> g_rgScriptOpInfo = BuildScriptTable();
const std::array<OpcodeInfo, 256> g_rgConstructOpInfo = BuildConstructTable();
