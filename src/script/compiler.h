// The code buffer both compilers write into, compiled functions, and the script compiler: one
// pass over a function body, without a syntax tree, into script bytecode (script/bytecode.h).
#pragma once

#include "script/bytecode.h"
#include "script/object.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// A compiled function: its name (or null), parameter count and code. The code bytes live in the
// same allocation, right after the object, or in a block of their own that the function took
// over from its compiler.
class CFunction : public CObject {
 public:
  // Construction code is kept as it is; script code gets, from its second run on, the copy the
  // stack machine runs (script/superops.h).
  static CFunction* Create(const uint8_t* pop, uint32_t cbop, bool bScript = false);
  // Script code in a malloc'd block, which the function takes over instead of copying; bLoops:
  // the code holds a loop.
  static CFunction* CreateTakingCode(uint8_t* pop, uint32_t cbop, bool bLoops);
  ~CFunction() override;
  // Frees the whole block, code included (the sized delete would name the object's size only).
  static void operator delete(void* p) { ::operator delete(p); }

  // The code a new run of the function starts on. The first run of script code without loops
  // goes through the compiled code itself and keeps no constants, so a long function that runs
  // once (a scene's "initialize") pays nothing per byte of its code beyond compiling it; its
  // second run, or the first of code with loops, makes the copy with fused instructions and the
  // constant table.
  const uint8_t* CodeToRun() { return m_rgopRun != m_rgop || !m_bScript ? m_rgopRun : FirstCodeToRun(); }
  // Makes the copy with fused instructions and the constant table, once.
  void PrepareToRun();

  // The object a constant instruction (a number, a string, a name) pushes, made the first time
  // the instruction at that code position runs after PrepareToRun and shared by every later
  // run: numbers, strings and names never change once made. Null until then.
  CObject* ConstantAt(uint32_t nop) const {
    if (!m_rgConstant || nop >= static_cast<uint32_t>(m_cbop)) return nullptr;
    const uint32_t* pSite = m_rgSite + m_rgSiteBucket[nop >> kSiteBucketShift];
    while (*pSite < nop) ++pSite;
    return *pSite == nop ? m_rgConstant[pSite - m_rgSite] : nullptr;
  }
  // Keeps the object (taking over the caller's reference) as the constant at that position,
  // releasing the one it replaces. False (nothing taken) before PrepareToRun and where no
  // instruction keeps a constant.
  bool KeepConstantAt(uint32_t nop, CObject* pConstant);
  // The name object this function gives every instruction that names that text, or null; and
  // the one to give them (the function takes over the caller's reference). The text lies in
  // this function's code.
  CObject* SharedName(const char* pch, int cch) const {
    const auto it = m_names.find(std::string_view(pch, static_cast<size_t>(cch)));
    return it == m_names.end() ? nullptr : it->second;
  }
  void ShareName(const char* pch, int cch, CObject* pName) { m_names.emplace(std::string_view(pch, static_cast<size_t>(cch)), pName); }

  char* m_szName = nullptr;
  int32_t m_cbop = 0;
  int32_t m_nParams = 0;
  const uint8_t* m_rgop = nullptr;
  const uint8_t* m_rgopRun = nullptr;  // the copy with fused instructions, or m_rgop before it is made

 private:
  CFunction() { m_obj = objFunction; }
  const uint8_t* FirstCodeToRun();

  bool m_bScript = false;
  bool m_bLoops = false;
  bool m_bRanBefore = false;
  uint8_t* m_pOwnCode = nullptr;  // the block taken over (CreateTakingCode)
  uint8_t* m_pRunCode = nullptr;  // the copy to run

  // The constants sit in one slot per instruction that can keep one (m_rgSite: their positions,
  // ascending, then UINT32_MAX), found through an index of the first site in each 16 bytes of
  // code; the slots are made when the first constant is.
  static constexpr uint32_t kSiteBucketShift = 4;
  std::vector<uint32_t> m_sites;  // the sites, the stop, then the index
  const uint32_t* m_rgSite = nullptr;
  const uint32_t* m_rgSiteBucket = nullptr;
  uint32_t m_nSites = 0;
  CObject** m_rgConstant = nullptr;
  std::unordered_map<std::string_view, CObject*> m_names;  // counted
};

// The code buffer: grows in steps of 4096 bytes, at least doubling.
class CCompiler {
 public:
  CCompiler() = default;
  ~CCompiler();
  CCompiler(const CCompiler&) = delete;
  CCompiler& operator=(const CCompiler&) = delete;

  void Write(const void* pv, int cb);
  void Write(unsigned char b);
  void WriteInteger(int32_t n);
  void WriteNumber(float n);
  void WriteString(const char* pch, int cch);
  void WritePointer(const void* pv);
  unsigned GetAddress() const { return m_nop; }
  void Fixup(unsigned nAddress, unsigned nValue);
  int32_t ReadInteger(unsigned nAddress) const;
  // A new function (count 1, no name) holding a copy of the code written so far.
  CFunction* CreateFunction() const;
  const uint8_t* Code() const { return m_ops; }

  // Reports "[SyntaxError] Syntax Error\n\nFile: ...\nLine: ...\n\n<message>" on standard error,
  // once (no message box line and no trace repeat it), and sets the error flags.
  void SyntaxError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool HadError() const { return m_bError; }
  void GrowTo(int nNewSize);

  uint32_t m_nop = 0;
  uint8_t* m_ops = nullptr;
  int32_t m_opsSize = 0;
  bool m_bError = false;
};

// Rules return g_szEmptyText (script/lexer.h) when an error stops the parse, so that every
// enclosing rule, in this compiler or the one that called it, ends at once.
bool IsParseStopped(const char* pch);

// Locals in scope at once (parameters included), arguments of one call, and how deeply
// statements and expressions may nest.
constexpr int kMaxLocals = 100;
constexpr int kMaxCallArgs = 255;
constexpr int kMaxScriptNesting = 200;

// One row of the operator table.
struct DOPER {
  char m_ch1;
  char m_ch2;
  char m_ch3;
  unsigned char m_pri;
  unsigned char m_op;
};
extern const DOPER rgdoper[25];

class CFunctionCompiler : public CCompiler {
 public:
  explicit CFunctionCompiler(bool bBehavior = false) : m_bBehavior(bBehavior) {}

  // Enters a parameter (or any local) as the next slot; false when the table is full.
  bool AddLocal(const char* pchName, int cchName);
  int FrameSize() const { return m_nFrameSize; }
  // CreateFunction for script code: the function also gets the code the stack machine runs.
  // The buffer goes to the function; the compiler is empty after it.
  CFunction* CreateScriptFunction();

  // A brace block up to its "}", or statements up to the end of the text (or a "}" there,
  // which is left unread).
  const char* ParseBlock(const char* pch);
  const char* ParseStatement(const char* pch);
  const char* ParseExpression(const char* pch);
  const char* ParseExp(const char* pch, int nPrio);
  const char* ParseOperator(const char* pch, const DOPER** ppdoper);

 private:
  class DepthScope;
  class LoopScope;
  struct ST {
    int32_t cchName;
    const char* pchName;
  };
  struct BlockScope {
    int nFrameStart;
    std::vector<unsigned> leaveFixups;  // opLeaveBlock operands of break/continue leaving it
  };
  struct LoopState {
    std::vector<unsigned> breaks;
    unsigned nopTop = 0;
    size_t nBlockDepth = 0;
    LoopState* pOuter = nullptr;
  };

  const char* ParsePostfix(const char* pch);
  const char* ParseTerm(const char* pch, bool* pbNegate, bool bMemberName);
  const char* ParseArguments(const char* pch, int* pnArgs, const char* missingComma);
  const char* ParseCall(const char* pch);
  const char* ParseArray(const char* pch);
  const char* ParseNew(const char* pch);
  const char* ParseIF(const char* pch);
  const char* ParseWHILE(const char* pch);
  const char* ParseDO(const char* pch);
  const char* ParseFOR(const char* pch);
  const char* ParseLoopJump(const char* pch, bool bBreak);
  const char* ParseValueStatement(const char* pch, unsigned char op);
  const char* ParseLocalVar(const char* pch);
  void FixupBreaks(LoopState* pLoop);
  void WriteLeaveBlocksOfLoop();
  bool WriteStringConstant(const char* pchToken, int cchToken);
  int FindLocal(const char* pchName, int cchName) const;
  const char* Stop();

  ST m_rgstLocal[kMaxLocals];
  int32_t m_nFrameSize = 0;
  int32_t m_nBreakables = 0;
  int32_t m_nopTopOfLoop = -1;
  LoopState* m_pLoop = nullptr;
  std::vector<BlockScope> m_blocks;
  int m_nDepth = 0;
  bool m_bBehavior;
  bool m_bLoops = false;
};
