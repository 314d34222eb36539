/*
 * Turns script and construction bytecode into text and checks its shape. A Reader with bounds
 * walks the code, and each opcode byte indexes a 256-entry table, the script one or the
 * construction one, whose operand kind decides what is read next. Disassemble prints one line per
 * instruction and stops at the first unknown opcode or short operand. Verify walks the code the
 * same way, records where instructions start and where jumps go, and returns the first fault. The
 * class-level listings and checks go through the constructor, the member definitions and the
 * attached functions.
 */
#include "support/xap_disasm.h"

#include "script/bytecode.h"
#include "script/class.h"
#include "script/compiler.h"

#include <array>
#include <cinttypes>
#include <utility>
#include <cstring>
#include <cstdio>
#include <vector>

namespace {

// Escapes a quote or backslash with a backslash and writes line feed and tab as \n and \t. Any
// other byte below 32 or from 127 up becomes \x and two hex digits, so byte 7 becomes \x07 and 233
// becomes \xe9.
std::string Quote(const uint8_t* pb, int32_t cb) {
  std::string out = "\"";
  for (int32_t i = 0; i < cb; ++i) {
    const unsigned char ch = pb[i];
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 32 || ch >= 127) {
      char sz[8];
      std::snprintf(sz, sizeof(sz), "\\x%02x", ch);
      out += sz;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// %g keeps six significant digits: 0.5f prints 0.5, and 1234567 prints 1.23457e+06.
std::string Number(float f) {
  char sz[32];
  std::snprintf(sz, sizeof(sz), "%g", static_cast<double>(f));
  return sz;
}

// Reads operands from a bounded view of the code.
class Reader {
 public:
  // m_nop is the read position within m_cb bytes. Byte, Int, Float and Bytes move it only when
  // their read fits, while String can stop after it has already taken the length.
  Reader(const uint8_t* pop, uint32_t cb) : m_pop(pop), m_cb(cb) {}
  bool AtEnd() const { return m_nop >= m_cb; }
  uint32_t Position() const { return m_nop; }
  bool Byte(uint8_t* pb) {
    if (m_nop >= m_cb) return false;
    *pb = m_pop[m_nop++];
    return true;
  }
  bool Int(int32_t* pn) {
    if (!ReadCodeInt(m_pop + m_nop, m_cb - m_nop, pn)) return false;
    m_nop += 4;
    return true;
  }
  bool Float(float* pf) {
    if (!ReadCodeFloat(m_pop + m_nop, m_cb - m_nop, pf)) return false;
    m_nop += 4;
    return true;
  }
  bool Bytes(int32_t cb, const uint8_t** ppb) {
    // Negative counts fail first, so the unsigned comparison against the bytes left cannot be
    // fooled by a wrapped value.
    if (cb < 0 || static_cast<uint32_t>(cb) > m_cb - m_nop) return false;
    *ppb = m_pop + m_nop;
    m_nop += static_cast<uint32_t>(cb);
    return true;
  }
  bool String(std::string* pOut) {
    int32_t cch;
    const uint8_t* pb;
    if (!Int(&cch) || !Bytes(cch, &pb)) return false;
    *pOut = Quote(pb, cch);
    return true;
  }
  // The operand is a PRD pointer stored as raw bytes in the code, and memcpy reads it at any
  // alignment. A null pointer fails, so callers can use its szName and nType.
  bool Prd(const PRD** ppprd) {
    const uint8_t* pb;
    if (!Bytes(sizeof(const PRD*), &pb)) return false;
    std::memcpy(ppprd, pb, sizeof(const PRD*));
    return *ppprd != nullptr;
  }

 private:
  const uint8_t* m_pop;
  uint32_t m_cb;
  uint32_t m_nop = 0;
};

// Takes whole 4-byte groups only: 10 bytes give two numbers and the last two bytes are dropped,
// and fewer than 4 bytes give an empty string.
std::string FloatList(const uint8_t* pb, int32_t cb) {
  std::string out;
  for (int32_t i = 0; i + 4 <= cb; i += 4) {
    float f;
    ReadCodeFloat(pb + i, 4, &f);
    if (!out.empty()) out += ' ';
    out += Number(f);
  }
  return out;
}

// An integer needs exactly 4 bytes and a boolean exactly 1, else the value prints as "?". Integer
// and float arrays are bracketed, and every other type prints as a bare float list, so 12 bytes
// holding 1, 2 and 3 print 1 2 3.
std::string PropertyValue(const PRD* pprd, const uint8_t* pb, int32_t cb) {
  int32_t n;
  switch (pprd->nType) {
    case pt_integer:
      return cb == 4 && ReadCodeInt(pb, 4, &n) ? std::to_string(n) : "?";
    case pt_boolean:
      return cb == 1 ? (pb[0] ? "true" : "false") : "?";
    case pt_string:
      return Quote(pb, cb);
    case pt_intarray: {
      std::string out = "[";
      for (int32_t i = 0; i + 4 <= cb; i += 4) {
        ReadCodeInt(pb + i, 4, &n);
        if (i) out += ' ';
        out += std::to_string(n);
      }
      return out + "]";
    }
    case pt_numarray:
    case pt_vec2array:
    case pt_vec3array:
    case pt_vec4array:
      return "[" + FloatList(pb, cb) + "]";
    default:
      return FloatList(pb, cb);
  }
}

std::string Disassemble(const uint8_t* pop, uint32_t cbop, bool bAddresses,
                        const std::array<OpcodeInfo, 256>& table) {
  std::string out;
  Reader reader(pop, cbop);
  while (!reader.AtEnd()) {
    const uint32_t nop = reader.Position();
    uint8_t op;
    // Cannot fail: the loop runs only while a byte remains.
    reader.Byte(&op);
    std::string line;
    if (bAddresses) line = std::to_string(nop) + ": ";
    const OpcodeInfo& info = table[op];
    // An unnamed table entry is an unknown opcode. Its operand length is unknown too, so nothing
    // after it can be decoded and the listing ends here.
    if (!info.szName) {
      out += line + "<bad opcode " + std::to_string(op) + ">\n";
      break;
    }
    line += info.szName;
    bool bOk = true;
    int32_t n;
    float f;
    uint8_t b;
    std::string s;
    const PRD* pprd;
    switch (info.operands) {
      case opnd_none:
        break;
      case opnd_int:
      case opnd_address:
        bOk = reader.Int(&n);
        if (bOk) line += " " + std::to_string(n);
        break;
      case opnd_byte:
        bOk = reader.Byte(&b);
        if (bOk) line += " " + std::to_string(b);
        break;
      case opnd_number:
        bOk = reader.Float(&f);
        if (bOk) line += " " + Number(f);
        break;
      case opnd_string:
        bOk = reader.String(&s);
        if (bOk) line += " " + s;
        break;
      case opnd_int_string:
        bOk = reader.Int(&n) && reader.String(&s);
        if (bOk) line += " " + std::to_string(n) + " " + s;
        break;
      case opnd_string_int:
        bOk = reader.String(&s) && reader.Int(&n);
        if (bOk) line += " " + s + " " + std::to_string(n);
        break;
      case opnd_prd:
        bOk = reader.Prd(&pprd);
        if (bOk) line += std::string(" ") + pprd->szName + ":" + PropTypeName(pprd->nType);
        break;
      case opnd_prd_bytes: {
        const uint8_t* pb;
        bOk = reader.Prd(&pprd) && reader.Int(&n) && reader.Bytes(n, &pb);
        if (bOk) {
          line += std::string(" ") + pprd->szName + ":" + PropTypeName(pprd->nType) + " " +
                  std::to_string(n) + " " + PropertyValue(pprd, pb, n);
        }
        break;
      }
    }
    // A failed operand read adds nothing to the line, so it shows the opcode name and then
    // <truncated>, and the listing stops.
    if (!bOk) {
      out += line + " <truncated>\n";
      break;
    }
    out += line + "\n";
  }
  return out;
}

// Puts two spaces before each line. A last line without a line break is kept whole, so "a\nb"
// gives "  a\n  b", and an empty listing gives an empty string.
std::string Indent(const std::string& listing) {
  std::string out;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size() - 1;
    out += "  " + listing.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

void AppendFunction(std::string* pOut, const std::string& header, CFunction* pFunction, bool bAddresses) {
  *pOut += header + "\n";
  *pOut += Indent(DisassembleScript(pFunction->m_rgop, static_cast<uint32_t>(pFunction->m_cbop), bAddresses));
}

}  // namespace

std::string DisassembleScript(const uint8_t* pop, uint32_t cbop, bool bAddresses) {
  return Disassemble(pop, cbop, bAddresses, g_rgScriptOpInfo);
}

std::string DisassembleConstruction(const uint8_t* pop, uint32_t cbop, bool bAddresses) {
  return Disassemble(pop, cbop, bAddresses, g_rgConstructOpInfo);
}

// The "construction" line is written even when there is no constructor. Member definitions are
// copied out and walked from the list's last entry to its first. Slots print their index,
// functions print their parameter count and indented code, and definitions of any other kind are
// skipped.
std::string DisassembleClass(CClass* pClass, bool bAddresses) {
  std::string out = "construction\n";
  if (pClass->m_pConstructor)
    out += Indent(DisassembleConstruction(pClass->m_pConstructor->m_rgop,
                                          static_cast<uint32_t>(pClass->m_pConstructor->m_cbop), bAddresses));
  std::vector<CDefine*> members;
  if (pClass->m_members)
    for (CDefine* p = pClass->m_members->m_firstDefine; p; p = p->m_next) members.push_back(p);
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    CObject* pObject = (*it)->m_node;
    const std::string name = (*it)->Name();
    if (pObject && pObject->m_obj == objMember) {
      out += "slot " + std::to_string(static_cast<CMember*>(pObject)->m_nMember) + " " + name + "\n";
    } else if (pObject && pObject->m_obj == objFunction) {
      auto* pFunction = static_cast<CFunction*>(pObject);
      AppendFunction(&out, "function " + name + " (" + std::to_string(pFunction->m_nParams) + ")",
                     pFunction, bAddresses);
    }
  }
  for (int i = 0; i < pClass->m_instanceFunctions.GetLength(); ++i) {
    auto* pFunction = static_cast<CFunction*>(pClass->m_instanceFunctions.GetNode(i));
    // An attached function with no name is labelled behavior.
    const std::string name = pFunction->m_szName ? pFunction->m_szName : "behavior";
    AppendFunction(&out,
                   "instance function " + std::to_string(i) + " " + name + " (" +
                       std::to_string(pFunction->m_nParams) + ")",
                   pFunction, bAddresses);
  }
  return out;
}

std::string DisassembleClassTable(bool bAddresses) {
  std::string out;
  // With no class table the listing is empty. Entries that are not classes are skipped, and the
  // table is walked from its last entry to its first, as the members are.
  if (!g_classes) return out;
  std::vector<CDefine*> classes;
  for (CDefine* p = g_classes->m_firstDefine; p; p = p->m_next) classes.push_back(p);
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
    CObject* pObject = (*it)->m_node;
    if (!pObject || pObject->m_obj != objClass) continue;
    out += std::string("class ") + (*it)->Name() + "\n";
    out += DisassembleClass(static_cast<CClass*>(pObject), bAddresses);
  }
  return out;
}

namespace {

// starts has cbop + 1 slots so that the position just past the code can be a jump target.
// Int-string and string-int instructions also need their integer to be at least 0.
std::string Verify(const uint8_t* pop, uint32_t cbop, const std::array<OpcodeInfo, 256>& table, bool bScript) {
  std::vector<bool> starts(static_cast<size_t>(cbop) + 1, false);
  std::vector<std::pair<uint32_t, int32_t>> jumps;
  Reader reader(pop, cbop);
  while (!reader.AtEnd()) {
    const uint32_t nop = reader.Position();
    starts[nop] = true;
    uint8_t op;
    reader.Byte(&op);
    const OpcodeInfo& info = table[op];
    if (!info.szName) return "bad opcode " + std::to_string(op) + " at " + std::to_string(nop);
    int32_t n;
    float f;
    uint8_t b;
    std::string s;
    const PRD* pprd;
    const uint8_t* pb;
    bool bOk = true;
    switch (info.operands) {
      case opnd_none: break;
      case opnd_int: bOk = reader.Int(&n); break;
      case opnd_address:
        bOk = reader.Int(&n);
        if (bOk) jumps.emplace_back(nop, n);
        break;
      case opnd_byte: bOk = reader.Byte(&b); break;
      case opnd_number: bOk = reader.Float(&f); break;
      case opnd_string: bOk = reader.String(&s); break;
      case opnd_int_string: bOk = reader.Int(&n) && n >= 0 && reader.String(&s); break;
      case opnd_string_int: bOk = reader.String(&s) && reader.Int(&n) && n >= 0; break;
      case opnd_prd: bOk = reader.Prd(&pprd); break;
      case opnd_prd_bytes: bOk = reader.Prd(&pprd) && reader.Int(&n) && reader.Bytes(n, &pb); break;
    }
    if (!bOk) return std::string("bad operand of ") + info.szName + " at " + std::to_string(nop);
  }
  // Jumping to the very end counts as valid. For example, in 10 bytes with a jump at 0 and another
  // instruction at 5, targets 0, 5 and 10 pass, while 3 gives "jump at 0 to 3". Construction code
  // skips this check.
  starts[cbop] = true;
  if (bScript) {
    for (const auto& jump : jumps) {
      if (jump.second < 0 || static_cast<uint32_t>(jump.second) > cbop || !starts[static_cast<size_t>(jump.second)])
        return "jump at " + std::to_string(jump.first) + " to " + std::to_string(jump.second);
    }
  }
  return "";
}

}  // namespace

std::string VerifyScript(const uint8_t* pop, uint32_t cbop) { return Verify(pop, cbop, g_rgScriptOpInfo, true); }

std::string VerifyConstruction(const uint8_t* pop, uint32_t cbop) {
  return Verify(pop, cbop, g_rgConstructOpInfo, false);
}

// Returns the first fault found, prefixed by where it is: the constructor first, then member
// functions in list order, then attached functions by index. Members that are not functions pass.
std::string VerifyClass(CClass* pClass) {
  std::string why;
  if (pClass->m_pConstructor) {
    why = VerifyConstruction(pClass->m_pConstructor->m_rgop, static_cast<uint32_t>(pClass->m_pConstructor->m_cbop));
    if (!why.empty()) return "construction: " + why;
  }
  auto verifyFunction = [](CObject* pObject) -> std::string {
    if (!pObject || pObject->m_obj != objFunction) return "";
    auto* pFunction = static_cast<CFunction*>(pObject);
    return VerifyScript(pFunction->m_rgop, static_cast<uint32_t>(pFunction->m_cbop));
  };
  if (pClass->m_members) {
    for (CDefine* p = pClass->m_members->m_firstDefine; p; p = p->m_next) {
      why = verifyFunction(p->m_node);
      if (!why.empty()) return std::string("function ") + p->Name() + ": " + why;
    }
  }
  for (int i = 0; i < pClass->m_instanceFunctions.GetLength(); ++i) {
    why = verifyFunction(pClass->m_instanceFunctions.GetNode(i));
    if (!why.empty()) return "instance function " + std::to_string(i) + ": " + why;
  }
  return "";
}
