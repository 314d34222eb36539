// Readable listings of both bytecodes of a compiled class, for tests and the xapdis tool.
#pragma once

#include <cstdint>
#include <string>

class CClass;

// One instruction per line: "opName operands". With addresses, each line starts with the
// instruction's byte position and a colon. A truncated operand ends the listing with
// "<truncated>".
std::string DisassembleScript(const uint8_t* pop, uint32_t cbop, bool bAddresses = false);
std::string DisassembleConstruction(const uint8_t* pop, uint32_t cbop, bool bAddresses = false);

// The construction bytecode, then the member slots and functions in the order they were
// defined, then the functions attached to nodes.
std::string DisassembleClass(CClass* pClass, bool bAddresses = false);

// The classes of g_classes in the order they were defined, each as DisassembleClass gives it
// under a "class NAME" line.
std::string DisassembleClassTable(bool bAddresses = false);

// Checks that code is well formed: every opcode is known, every operand lies inside the code,
// the last instruction ends exactly at the end, and (script bytecode) every jump lands on an
// instruction or at the end. Returns an empty string, or what is wrong.
std::string VerifyScript(const uint8_t* pop, uint32_t cbop);
std::string VerifyConstruction(const uint8_t* pop, uint32_t cbop);
// Both bytecodes of a class, its functions and attached functions.
std::string VerifyClass(CClass* pClass);
