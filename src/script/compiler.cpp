// The script compiler: one pass over a function body into bytecode, without a syntax tree.
#include "script/compiler.h"

#include "base/debug.h"
#include "base/memutil.h"
#include "platform/diag_sink.h"
#include "script/lexer.h"
#include "script/superops.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// Compiled functions

CFunction* CFunction::Create(const uint8_t* pop, uint32_t cbop, bool bScript) {
  // The code, then opxEnd.
  void* pv = ::operator new(sizeof(CFunction) + size_t{cbop} + 1);
  CFunction* pFunction = new (pv) CFunction;
  uint8_t* pbCode = reinterpret_cast<uint8_t*>(pFunction + 1);
  if (cbop > 0) std::memcpy(pbCode, pop, cbop);
  pbCode[cbop] = opxEnd;
  pFunction->m_cbop = static_cast<int32_t>(cbop);
  pFunction->m_rgop = pbCode;
  pFunction->m_rgopRun = pbCode;
  pFunction->m_bScript = bScript;
  return pFunction;
}

CFunction* CFunction::CreateTakingCode(uint8_t* pop, uint32_t cbop, bool bLoops) {
  // The code, then opxEnd, in the block it came in, cut to that.
  void* pv;
  while (!(pv = std::realloc(pop, size_t{cbop} + 1))) NewFailed(uint64_t{cbop} + 1);
  uint8_t* pbCode = static_cast<uint8_t*>(pv);
  pbCode[cbop] = opxEnd;
  CFunction* pFunction = new (::operator new(sizeof(CFunction))) CFunction;
  pFunction->m_pOwnCode = pbCode;
  pFunction->m_cbop = static_cast<int32_t>(cbop);
  pFunction->m_rgop = pbCode;
  pFunction->m_rgopRun = pbCode;
  pFunction->m_bScript = true;
  pFunction->m_bLoops = bLoops;
  return pFunction;
}

const uint8_t* CFunction::FirstCodeToRun() {
  if (m_bLoops || m_bRanBefore)
    PrepareToRun();
  else
    m_bRanBefore = true;
  return m_rgopRun;
}

void CFunction::PrepareToRun() {
  if (!m_bScript || m_pRunCode) return;
  const uint32_t cbop = static_cast<uint32_t>(m_cbop);
  void* pv;
  while (!(pv = std::malloc(size_t{cbop} + 1))) NewFailed(uint64_t{cbop} + 1);
  m_pRunCode = static_cast<uint8_t*>(pv);
  std::vector<uint32_t> sites;
  FuseScriptCode(m_rgop, cbop, m_pRunCode, &sites);
  m_rgopRun = m_pRunCode;
  if (sites.empty()) return;
  // The sites with a stop after the last, then the first site of each 16 bytes of code.
  const size_t nSites = sites.size();
  const uint32_t nBuckets = (cbop >> kSiteBucketShift) + 1;
  m_nSites = static_cast<uint32_t>(nSites);
  sites.push_back(UINT32_MAX);
  sites.resize(nSites + 1 + nBuckets);
  uint32_t i = 0;
  for (uint32_t b = 0; b < nBuckets; ++b) {
    while (i < nSites && sites[i] < (b << kSiteBucketShift)) ++i;
    sites[nSites + 1 + b] = i;
  }
  // A small list gives back the room it did not need; a large one keeps it unwritten.
  if (sites.capacity() * sizeof(uint32_t) < (size_t{1} << 16)) sites.shrink_to_fit();
  m_sites = std::move(sites);
  m_rgSite = m_sites.data();
  m_rgSiteBucket = m_rgSite + nSites + 1;
}

CFunction::~CFunction() {
  delete[] m_szName;
  if (m_rgConstant) {
    for (uint32_t i = 0; i < m_nSites; ++i)
      if (m_rgConstant[i]) m_rgConstant[i]->Release();
  }
  std::free(m_rgConstant);
  for (const auto& name : m_names) name.second->Release();
  std::free(m_pRunCode);
  std::free(m_pOwnCode);
}

bool CFunction::KeepConstantAt(uint32_t nop, CObject* pConstant) {
  if (!m_rgSite || nop >= static_cast<uint32_t>(m_cbop)) return false;
  const uint32_t* pSite = m_rgSite + m_rgSiteBucket[nop >> kSiteBucketShift];
  while (*pSite < nop) ++pSite;
  if (*pSite != nop) return false;
  if (!m_rgConstant) {
    // calloc: a large block comes zeroed from the system, its pages touched only where
    // constants are made.
    void* pv;
    while (!(pv = std::calloc(m_nSites, sizeof(CObject*)))) NewFailed(uint64_t{m_nSites} * sizeof(CObject*));
    m_rgConstant = static_cast<CObject**>(pv);
  }
  CObject*& slot = m_rgConstant[pSite - m_rgSite];
  CObject* pOld = slot;
  slot = pConstant;
  if (pOld) pOld->Release();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Code buffer

CCompiler::~CCompiler() { std::free(m_ops); }

void CCompiler::GrowTo(int nNewSize) {
  int nRounded = (nNewSize + 4095) / 4096 * 4096;
  if (nRounded <= m_opsSize) return;
  // At least doubled, so writing a large class copies its code a bounded number of times.
  if (m_opsSize <= (1 << 29) && nRounded < 2 * m_opsSize) nRounded = 2 * m_opsSize;
  // realloc moves a large block by remapping its pages rather than copying them.
  void* pNew;
  while (!(pNew = std::realloc(m_ops, static_cast<size_t>(nRounded)))) NewFailed(static_cast<uint64_t>(nRounded));
  m_ops = static_cast<uint8_t*>(pNew);
  m_opsSize = nRounded;
}

void CCompiler::Write(const void* pv, int cb) {
  if (cb <= 0) return;
  if (m_nop + static_cast<uint32_t>(cb) >= static_cast<uint32_t>(m_opsSize))
    GrowTo(static_cast<int>(m_nop) + cb + 1);
  std::memcpy(m_ops + m_nop, pv, static_cast<size_t>(cb));
  m_nop += static_cast<uint32_t>(cb);
}

void CCompiler::Write(unsigned char b) {
  if (m_nop + 1 >= static_cast<uint32_t>(m_opsSize)) GrowTo(static_cast<int>(m_nop) + 2);
  m_ops[m_nop++] = b;
}

void CCompiler::WriteInteger(int32_t n) {
  if (m_nop + 4 >= static_cast<uint32_t>(m_opsSize)) GrowTo(static_cast<int>(m_nop) + 5);
  const uint32_t u = static_cast<uint32_t>(n);
  m_ops[m_nop] = static_cast<unsigned char>(u);
  m_ops[m_nop + 1] = static_cast<unsigned char>(u >> 8);
  m_ops[m_nop + 2] = static_cast<unsigned char>(u >> 16);
  m_ops[m_nop + 3] = static_cast<unsigned char>(u >> 24);
  m_nop += 4;
}

void CCompiler::WriteNumber(float n) {
  int32_t bits;
  std::memcpy(&bits, &n, sizeof(bits));
  WriteInteger(bits);
}

void CCompiler::WriteString(const char* pch, int cch) {
  WriteInteger(cch);
  Write(pch, cch);
}

void CCompiler::WritePointer(const void* pv) { Write(&pv, sizeof(pv)); }

void CCompiler::Fixup(unsigned nAddress, unsigned nValue) {
  if (nAddress >= m_nop || m_nop - nAddress < 4) {
    ReportAssertFailure(__FILE__, __LINE__, "nAddress < m_nop");
    return;
  }
  m_ops[nAddress] = static_cast<uint8_t>(nValue);
  m_ops[nAddress + 1] = static_cast<uint8_t>(nValue >> 8);
  m_ops[nAddress + 2] = static_cast<uint8_t>(nValue >> 16);
  m_ops[nAddress + 3] = static_cast<uint8_t>(nValue >> 24);
}

int32_t CCompiler::ReadInteger(unsigned nAddress) const {
  int32_t n = 0;
  if (nAddress < m_nop) ReadCodeInt(m_ops + nAddress, m_nop - nAddress, &n);
  return n;
}

CFunction* CCompiler::CreateFunction() const { return CFunction::Create(m_ops, m_nop); }

CFunction* CFunctionCompiler::CreateScriptFunction() {
  if (!m_ops) return CFunction::Create(nullptr, 0, true);
  CFunction* pFunction = CFunction::CreateTakingCode(m_ops, m_nop, m_bLoops);
  m_ops = nullptr;
  m_nop = 0;
  m_opsSize = 0;
  return pFunction;
}

void CCompiler::SyntaxError(const char* format, ...) {
  char szMessage[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(szMessage, sizeof(szMessage), format, args);
  va_end(args);
  char szText[1024];
  FormatSyntaxError(szText, sizeof(szText), szMessage);
  SyntaxErrorCapture::Record(g_szFileName, g_nLine, szMessage);
  // One report per error: the console's message box and the debugger trace would only say the
  // same again on the same stream.
  if (SyntaxReportsOnce::Write(szText)) {
    diag::WriteError("[SyntaxError] ", 14);
    diag::WriteError(szText, std::strlen(szText));
    diag::WriteError("\n", 1);
    diag::FlushError();
  }
  m_bError = true;
  g_bParseError = true;
}

bool IsParseStopped(const char* pch) { return pch == g_szEmptyText; }

// ---------------------------------------------------------------------------------------------
// Script compiler

const DOPER rgdoper[25] = {
    {'.', 0, 0, 1, opDot},        {'*', 0, 0, 2, opMul},        {'/', 0, 0, 2, opDiv},
    {'%', 0, 0, 2, opMod},        {'+', 0, 0, 3, opAdd},        {'-', 0, 0, 3, opSub},
    {'<', '<', 0, 4, opShl},      {'>', '>', 0, 4, opShr},      {'<', '=', 0, 5, opLe},
    {'>', '=', 0, 5, opGe},       {'<', 0, 0, 5, opLt},         {'>', 0, 0, 5, opGt},
    {'=', '=', 0, 6, opEq},       {'!', '=', 0, 6, opNe},       {'&', 0, 0, 7, opBitAnd},
    {'^', 0, 0, 8, opBitXor},     {'|', 0, 0, 9, opBitOr},      {'&', '&', 0, 10, opLogicalAnd},
    {'|', '|', 0, 11, opLogicalOr}, {'=', 0, 0, 13, opAssign},  {'+', '=', 0, 13, opAddAssign},
    {'-', '=', 0, 13, opSubAssign}, {'*', '=', 0, 13, opMulAssign}, {'/', '=', 0, 13, opDivAssign},
    {'%', '=', 0, 13, opModAssign},
};

namespace {

constexpr int kLowestPriority = 14;

bool TokenIs(const char* pchToken, int cchToken, const char* szWord) {
  const size_t cch = std::strlen(szWord);
  return static_cast<size_t>(cchToken) == cch && std::memcmp(pchToken, szWord, cch) == 0;
}

bool IsQuote(char ch) { return ch == '"' || ch == '\''; }

// A number word quoted in a syntax error is cut to this many characters.
constexpr int kMaxNumberInMessage = 63;

float NarrowToFloat(double d) {
  if (std::isnan(d)) return NAN;
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(d);
}

}  // namespace

// Counts statement and expression nesting so that hostile text cannot exhaust the native stack.
class CFunctionCompiler::DepthScope {
 public:
  explicit DepthScope(CFunctionCompiler* pCompiler) : m_pCompiler(pCompiler) { ++pCompiler->m_nDepth; }
  ~DepthScope() { --m_pCompiler->m_nDepth; }
  bool TooDeep() const { return m_pCompiler->m_nDepth > kMaxScriptNesting; }

 private:
  CFunctionCompiler* m_pCompiler;
};

// The pending breaks and the top of the innermost loop, restored whatever way the loop ends.
class CFunctionCompiler::LoopScope {
 public:
  explicit LoopScope(CFunctionCompiler* pCompiler) : m_pCompiler(pCompiler) {
    m_state.pOuter = pCompiler->m_pLoop;
    m_state.nBlockDepth = pCompiler->m_blocks.size();
    pCompiler->m_pLoop = &m_state;
    ++pCompiler->m_nBreakables;
    pCompiler->m_bLoops = true;
  }
  ~LoopScope() {
    m_pCompiler->m_pLoop = m_state.pOuter;
    --m_pCompiler->m_nBreakables;
    m_pCompiler->m_nopTopOfLoop = m_state.pOuter ? static_cast<int32_t>(m_state.pOuter->nopTop) : -1;
  }
  void SetTop(unsigned nop) {
    m_state.nopTop = nop;
    m_pCompiler->m_nopTopOfLoop = static_cast<int32_t>(nop);
  }
  // Points every pending break at the current address (the loop's end).
  void FixupBreaks() { m_pCompiler->FixupBreaks(&m_state); }

 private:
  CFunctionCompiler* m_pCompiler;
  LoopState m_state;
};

const char* CFunctionCompiler::Stop() { return g_szEmptyText; }

bool CFunctionCompiler::AddLocal(const char* pchName, int cchName) {
  if (m_nFrameSize >= kMaxLocals) return false;
  m_rgstLocal[m_nFrameSize].cchName = cchName;
  m_rgstLocal[m_nFrameSize].pchName = pchName;
  ++m_nFrameSize;
  return true;
}

int CFunctionCompiler::FindLocal(const char* pchName, int cchName) const {
  for (int i = 0; i < m_nFrameSize; ++i) {
    const ST& st = m_rgstLocal[i];
    if (st.cchName == cchName && std::memcmp(st.pchName, pchName, static_cast<size_t>(cchName)) == 0)
      return i;
  }
  return -1;
}

void CFunctionCompiler::FixupBreaks(LoopState* pLoop) {
  for (unsigned nop : pLoop->breaks) Fixup(nop, GetAddress());
  pLoop->breaks.clear();
}

// "break" and "continue" leave every block opened inside the loop: one opLeaveBlock whose count
// each of those blocks adds its own to when it ends (the counts are not known yet here).
void CFunctionCompiler::WriteLeaveBlocksOfLoop() {
  if (m_blocks.size() <= m_pLoop->nBlockDepth) return;
  Write(opLeaveBlock);
  const unsigned nop = GetAddress();
  WriteInteger(0);
  for (size_t i = m_pLoop->nBlockDepth; i < m_blocks.size(); ++i) m_blocks[i].leaveFixups.push_back(nop);
}

const char* CFunctionCompiler::ParseBlock(const char* pch) {
  const char* p = SkipWhite(pch, ct_any);
  const bool bBrace = *p == '{';
  if (bBrace) ++p;

  Write(opEnterBlock);
  const unsigned nopCount = GetAddress();
  WriteInteger(0);
  m_blocks.push_back(BlockScope{m_nFrameSize, {}});
  const size_t nBlock = m_blocks.size() - 1;

  for (;;) {
    p = SkipWhite(p, ct_any);
    if (*p == '}') {
      if (bBrace) ++p;
      break;
    }
    if (*p == 0) {
      if (bBrace) SyntaxError("expected '}'");
      break;
    }
    p = ParseStatement(p);
    if (IsParseStopped(p)) break;
  }

  const int nLocals = m_nFrameSize - m_blocks[nBlock].nFrameStart;
  Fixup(nopCount, static_cast<unsigned>(nLocals));
  for (unsigned nop : m_blocks[nBlock].leaveFixups) Fixup(nop, static_cast<unsigned>(ReadInteger(nop) + nLocals));
  Write(opLeaveBlock);
  WriteInteger(nLocals);
  m_nFrameSize = m_blocks[nBlock].nFrameStart;
  m_blocks.pop_back();
  return p;
}

const char* CFunctionCompiler::ParseStatement(const char* pch) {
  DepthScope depth(this);
  if (depth.TooDeep()) {
    SyntaxError("statements nested too deeply");
    return Stop();
  }
  const char* p = SkipWhite(pch, ct_any);
  if (*p == '}') return p;
  if (*p == '{') return ParseBlock(p);
  if (*p == 0) {
    SyntaxError("expected ';'");
    return Stop();
  }

  const char* pchStart = p;
  const char* pchToken;
  int cchToken;
  p = Token(pchStart, &pchToken, &cchToken, false, ct_any);
  Write(opLine);
  WriteInteger(g_nLine);

  if (!IsQuote(*pchStart)) {
    if (TokenIs(pchToken, cchToken, "var")) return ParseLocalVar(p);
    if (TokenIs(pchToken, cchToken, "if")) return ParseIF(p);
    if (TokenIs(pchToken, cchToken, "while")) return ParseWHILE(p);
    if (TokenIs(pchToken, cchToken, "for")) return ParseFOR(p);
    if (TokenIs(pchToken, cchToken, "do")) return ParseDO(p);
    if (TokenIs(pchToken, cchToken, "break")) return ParseLoopJump(p, true);
    if (TokenIs(pchToken, cchToken, "continue")) return ParseLoopJump(p, false);
    if (TokenIs(pchToken, cchToken, "return")) return ParseValueStatement(p, opReturn);
    if (m_bBehavior && TokenIs(pchToken, cchToken, "sleep")) return ParseValueStatement(p, opSleep);
  }

  p = ParseExpression(pchStart);
  if (IsParseStopped(p)) return p;
  Write(opPop);
  p = SkipWhite(p, ct_any);
  if (*p == 0) return p;
  if (*p == ';') return p + 1;
  SyntaxError("expected ';'");
  return Stop();
}

const char* CFunctionCompiler::ParseLocalVar(const char* pch) {
  const char* p = pch;
  for (;;) {
    const char* pchStart = SkipWhite(p, ct_any);
    const char* pchName;
    int cchName;
    p = Token(pchStart, &pchName, &cchName, false, ct_any);
    if (cchName == 0 || IsQuote(*pchStart) || !(IsAlpha(pchName[0]) || pchName[0] == '_')) {
      SyntaxError("Expected a ';'");
      return pchStart;
    }
    // A name already in scope (a parameter, or a local of this block or an enclosing one) is
    // that same local: a value given here is assigned to it, and without one it keeps its own.
    int nSlot = FindLocal(pchName, cchName);
    const bool bNew = nSlot < 0;
    if (bNew) {
      if (!AddLocal(pchName, cchName)) {
        SyntaxError("too many local variables (more than %d)", kMaxLocals);
        return Stop();
      }
      nSlot = m_nFrameSize - 1;
    }
    p = SkipWhite(p, ct_any);
    if (p[0] == '=' && p[1] != '=') {
      Write(opLocal);
      WriteInteger(nSlot);
      p = ParseExpression(p + 1);
      if (IsParseStopped(p)) return p;
      Write(opAssign);
      Write(opPop);
      p = SkipWhite(p, ct_any);
    } else if (bNew) {
      // A new local starts empty. Its slot may still hold what a local of an ended inner block
      // left there, or what it held in the loop's previous turn: an enclosing block reserves
      // its locals when it is entered, those declared after an inner block included, so they
      // share slots with the inner block's.
      Write(opLocal);
      WriteInteger(nSlot);
      Write(opNull);
      Write(opAssign);
      Write(opPop);
    }
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ';') return p + 1;
    SyntaxError("Expected a ';'");
    return p;
  }
}

const char* CFunctionCompiler::ParseIF(const char* pch) {
  const char* p = SkipWhite(pch, ct_any);
  if (*p == '(')
    ++p;
  else
    SyntaxError("expected '('");
  p = ParseExpression(p);
  if (IsParseStopped(p)) return p;
  p = SkipWhite(p, ct_any);
  if (*p == ')')
    ++p;
  else
    SyntaxError("expected ')'");

  Write(opJumpIfFalse);
  const unsigned nopElse = GetAddress();
  WriteInteger(0);
  p = ParseStatement(p);
  if (IsParseStopped(p)) return p;

  const char* pchNext = SkipWhite(p, ct_any);
  const char* pchToken;
  int cchToken;
  const char* pAfter = Token(pchNext, &pchToken, &cchToken, false, ct_any);
  if (!IsQuote(*pchNext) && TokenIs(pchToken, cchToken, "else")) {
    Write(opJump);
    const unsigned nopEnd = GetAddress();
    WriteInteger(0);
    Fixup(nopElse, GetAddress());
    p = ParseStatement(pAfter);
    if (IsParseStopped(p)) return p;
    Fixup(nopEnd, GetAddress());
    return p;
  }
  Fixup(nopElse, GetAddress());
  return pchNext;
}

const char* CFunctionCompiler::ParseWHILE(const char* pch) {
  LoopScope loop(this);
  const char* p = SkipWhite(pch, ct_any);
  if (*p != '(') {
    SyntaxError("expected '('");
    return Stop();
  }
  loop.SetTop(GetAddress());
  p = ParseExpression(p + 1);
  if (IsParseStopped(p)) return p;
  p = SkipWhite(p, ct_any);
  if (*p != ')') {
    SyntaxError("expected ')'");
    return Stop();
  }
  Write(opJumpIfFalse);
  const unsigned nopExit = GetAddress();
  WriteInteger(0);
  p = ParseStatement(p + 1);
  if (IsParseStopped(p)) return p;
  Write(opJump);
  WriteInteger(static_cast<int32_t>(m_pLoop->nopTop));
  Fixup(nopExit, GetAddress());
  loop.FixupBreaks();
  return p;
}

const char* CFunctionCompiler::ParseDO(const char* pch) {
  LoopScope loop(this);
  loop.SetTop(GetAddress());
  const char* p = ParseStatement(pch);
  if (IsParseStopped(p)) return p;

  const char* pchWhile = SkipWhite(p, ct_any);
  const char* pchToken;
  int cchToken;
  p = Token(pchWhile, &pchToken, &cchToken, false, ct_any);
  if (IsQuote(*pchWhile) || !TokenIs(pchToken, cchToken, "while")) {
    SyntaxError("expected 'while'");
    return Stop();
  }
  p = SkipWhite(p, ct_any);
  if (*p != '(') {
    SyntaxError("expected '('");
    return Stop();
  }
  p = ParseExpression(p + 1);
  if (IsParseStopped(p)) return p;
  p = SkipWhite(p, ct_any);
  if (*p != ')') {
    SyntaxError("expected ')'");
    return Stop();
  }
  p = SkipWhite(p + 1, ct_any);
  if (*p != ';') {
    SyntaxError("expected ';'");
    return Stop();
  }
  Write(opJumpIfFalse);
  const unsigned nopExit = GetAddress();
  WriteInteger(0);
  Write(opJump);
  WriteInteger(static_cast<int32_t>(m_pLoop->nopTop));
  Fixup(nopExit, GetAddress());
  loop.FixupBreaks();
  return p + 1;
}

const char* CFunctionCompiler::ParseFOR(const char* pch) {
  LoopScope loop(this);
  const char* p = SkipWhite(pch, ct_any);
  if (*p != '(') {
    SyntaxError("expected '('");
    return Stop();
  }

  // Initialisation: a local declaration (which reads its own ";") or an expression.
  const char* pchInit = SkipWhite(p + 1, ct_any);
  const char* pchToken;
  int cchToken;
  const char* pAfter = Token(pchInit, &pchToken, &cchToken, false, ct_any);
  if (!IsQuote(*pchInit) && TokenIs(pchToken, cchToken, "var")) {
    p = ParseLocalVar(pAfter);
    if (IsParseStopped(p)) return p;
  } else {
    p = ParseExpression(pchInit);
    if (IsParseStopped(p)) return p;
    Write(opPop);
    p = SkipWhite(p, ct_any);
    if (*p != ';') {
      SyntaxError("expected ';'");
      return Stop();
    }
    ++p;
  }

  loop.SetTop(GetAddress());
  p = ParseExpression(p);
  if (IsParseStopped(p)) return p;
  p = SkipWhite(p, ct_any);
  if (*p != ';') {
    SyntaxError("expected ';'");
    return Stop();
  }
  ++p;

  // The increment is compiled once to find its end; its code goes after the body, so it is
  // thrown away here and compiled again there (from the same line).
  const char* pchIncrement = p;
  const int nLineIncrement = g_nLine;
  const unsigned nopSaved = GetAddress();
  p = ParseExpression(pchIncrement);
  if (IsParseStopped(p)) return p;
  m_nop = nopSaved;
  p = SkipWhite(p, ct_any);
  if (*p != ')') {
    SyntaxError("expected ')'");
    return Stop();
  }

  Write(opJumpIfFalse);
  const unsigned nopExit = GetAddress();
  WriteInteger(0);
  p = ParseStatement(p + 1);
  if (IsParseStopped(p)) return p;

  const int nLineAfterBody = g_nLine;
  g_nLine = nLineIncrement;
  const char* pIncrementEnd = ParseExpression(pchIncrement);
  g_nLine = nLineAfterBody;
  if (IsParseStopped(pIncrementEnd)) return pIncrementEnd;
  Write(opPop);
  Write(opJump);
  WriteInteger(static_cast<int32_t>(m_pLoop->nopTop));
  Fixup(nopExit, GetAddress());
  loop.FixupBreaks();
  return p;
}

// "break" and "continue": leave the blocks opened inside the loop, then jump out of it (the
// address is patched when the loop ends) or back to its top.
const char* CFunctionCompiler::ParseLoopJump(const char* pch, bool bBreak) {
  const char* p = SkipWhite(pch, ct_any);
  if (*p != ';') {
    SyntaxError("Missing ';'");
    return Stop();
  }
  if (!m_pLoop) {
    SyntaxError(bBreak ? "unexpected 'break'" : "unexpected 'continue'");
    return p + 1;
  }
  WriteLeaveBlocksOfLoop();
  Write(opJump);
  if (bBreak) {
    m_pLoop->breaks.push_back(GetAddress());
    WriteInteger(0);
  } else {
    WriteInteger(static_cast<int32_t>(m_pLoop->nopTop));
  }
  return p + 1;
}

const char* CFunctionCompiler::ParseValueStatement(const char* pch, unsigned char op) {
  const char* p = SkipWhite(pch, ct_any);
  if (*p == ';') {
    Write(opNull);
    Write(op);
    return p + 1;
  }
  p = ParseExpression(p);
  if (IsParseStopped(p)) return p;
  p = SkipWhite(p, ct_any);
  if (*p != ';') {
    SyntaxError("Missing ';'");
    return Stop();
  }
  Write(op);
  return p + 1;
}

const char* CFunctionCompiler::ParseExpression(const char* pch) {
  DepthScope depth(this);
  if (depth.TooDeep()) {
    SyntaxError("expression nested too deeply");
    return Stop();
  }
  return ParseExp(pch, kLowestPriority);
}

namespace {

// The operator table's rows by their first character, the two-character rows before the
// one-character row (the longest operator wins), each group in table order.
struct OperatorIndex {
  static constexpr int kMaxRows = 4;
  const DOPER* rows[256][kMaxRows] = {};
  OperatorIndex() {
    for (int pass = 0; pass < 2; ++pass) {
      for (const DOPER& doper : rgdoper) {
        if ((doper.m_ch2 != 0) != (pass == 0)) continue;
        const DOPER** row = rows[static_cast<unsigned char>(doper.m_ch1)];
        int i = 0;
        while (row[i]) ++i;
        row[i] = &doper;
      }
    }
  }
};
const OperatorIndex s_operators;

}  // namespace

const char* CFunctionCompiler::ParseOperator(const char* pch, const DOPER** ppdoper) {
  *ppdoper = nullptr;
  const char* p = SkipWhite(pch, ct_any);
  if (*p == 0) return p;
  for (const DOPER* pdoper : s_operators.rows[static_cast<unsigned char>(*p)]) {
    if (!pdoper) break;
    if (!pdoper->m_ch2) {
      *ppdoper = pdoper;
      return p + 1;
    }
    if (p[1] == pdoper->m_ch2) {
      *ppdoper = pdoper;
      return p + 2;
    }
  }
  return p;
}

// Operators of priority nPrio and tighter, all of them left-associative (assignments too): an
// operand, then each operator that binds no looser than nPrio with its right operand, which
// holds only tighter operators. The code is that of one level of recursion per priority, while
// each operator is read once instead of once per level.
const char* CFunctionCompiler::ParseExp(const char* pch, int nPrio) {
  const char* p = ParsePostfix(pch);
  if (nPrio <= 1) return p;
  for (;;) {
    if (IsParseStopped(p)) return p;
    p = SkipWhite(p, ct_any);
    const DOPER* pdoper;
    const char* pAfter = ParseOperator(p, &pdoper);
    if (!pdoper || pdoper->m_pri > nPrio || pdoper->m_pri < 2) return p;
    p = ParseExp(pAfter, pdoper->m_pri - 1);
    if (IsParseStopped(p)) return p;
    Write(pdoper->m_op);
  }
}

// Priority 1: a term followed by any number of calls, indexes and member accesses. A prefix
// minus applies to the whole chain, so -Math.abs(x) negates the call's result.
const char* CFunctionCompiler::ParsePostfix(const char* pch) {
  bool bNegate = false;
  const char* p = ParseTerm(pch, &bNegate, false);
  for (;;) {
    if (IsParseStopped(p)) return p;
    p = SkipWhite(p, ct_any);
    if (*p == '(') {
      p = ParseCall(p);
      continue;
    }
    if (*p == '[') {
      p = ParseArray(p);
      continue;
    }
    const DOPER* pdoper;
    const char* pAfter = ParseOperator(p, &pdoper);
    if (!pdoper || pdoper->m_pri != 1) break;
    // The name after "." is a member name, never one of the function's locals.
    bool bNegateMember = false;
    p = ParseTerm(pAfter, &bNegateMember, true);
    if (IsParseStopped(p)) return p;
    if (bNegateMember) Write(opNegate);
    Write(pdoper->m_op);
  }
  if (bNegate) Write(opNegate);
  return p;
}

bool CFunctionCompiler::WriteStringConstant(const char* pchToken, int cchToken) {
  char szString[1024];
  const char* szError;
  const int cch = ExpandCStringQuiet(szString, sizeof(szString), pchToken, cchToken, &szError);
  if (cch < 0) {
    SyntaxError("%s", szError);
    return false;
  }
  Write(opString);
  WriteString(szString, cch);
  return true;
}

const char* CFunctionCompiler::ParseTerm(const char* pch, bool* pbNegate, bool bMemberName) {
  bool bNegate = false;
  bool bInvert = false;
  const char* p = pch;
  for (;;) {
    p = SkipWhite(p, ct_any);
    if (*p == '-')
      bNegate = !bNegate;
    else if (*p == '~')
      bInvert = !bInvert;
    else if (*p != '+')
      break;
    ++p;
  }
  if (bInvert) SyntaxError("Sorry, the ~ operator has not been implemented yet!");

  if (*p == '(') {
    p = ParseExpression(p + 1);
    if (IsParseStopped(p)) return p;
    p = SkipWhite(p, ct_any);
    if (*p == ')')
      ++p;
    else
      SyntaxError("Missing ')'");
    *pbNegate = bNegate;
    return p;
  }

  const char* pchStart = p;
  const char* pchToken;
  int cchToken;
  p = Token(pchStart, &pchToken, &cchToken, false, ct_any);
  if (IsQuote(*pchStart)) {
    if (!WriteStringConstant(pchToken, cchToken)) return Stop();
    *pbNegate = bNegate;
    return p;
  }
  if (cchToken == 0) {
    *pbNegate = bNegate;
    return p;
  }

  const char ch = pchToken[0];
  if (IsDigit(ch) || ch == '.' || ch == '-') {
    // The token runs on over minus signs and letters ("10-i"), so the number is what strtod
    // reads from the text, and what follows it is read again as the tokens it is. strtod may
    // read past the token's end, which is how "2.5e+1" keeps its signed exponent.
    char* pchEnd = nullptr;
    float f = NarrowToFloat(std::strtod(pchToken, &pchEnd));
    if (pchEnd == pchToken || IsIdentChar(*pchEnd) || *pchEnd == '.') {
      const char* pchWord = pchEnd;
      while (IsIdentChar(*pchWord) || *pchWord == '.') ++pchWord;
      const int cchWord = static_cast<int>(pchWord - pchToken);
      SyntaxError("Invalid number: %.*s", cchWord < kMaxNumberInMessage ? cchWord : kMaxNumberInMessage, pchToken);
      return Stop();
    }
    p = pchEnd;
    if (bNegate) {
      f = -f;
      bNegate = false;
    }
    Write(opNumber);
    WriteNumber(f);
  } else if (TokenIs(pchToken, cchToken, "true")) {
    Write(opNumber);
    WriteNumber(1.0f);
  } else if (TokenIs(pchToken, cchToken, "false")) {
    Write(opNumber);
    WriteNumber(0.0f);
  } else if (TokenIs(pchToken, cchToken, "this")) {
    Write(opThis);
  } else if (TokenIs(pchToken, cchToken, "null")) {
    Write(opNull);
  } else if (TokenIs(pchToken, cchToken, "new")) {
    p = ParseNew(p);
    if (IsParseStopped(p)) return p;
  } else {
    const int nSlot = bMemberName ? -1 : FindLocal(pchToken, cchToken);
    if (nSlot >= 0) {
      Write(opLocal);
      WriteInteger(nSlot);
    } else {
      Write(opName);
      WriteString(pchToken, cchToken);
    }
  }
  *pbNegate = bNegate;
  return p;
}

// Reads an argument list from just after its "(" up to and past its ")", leaving each
// argument's code in order; the count goes to *pnArgs. missingComma is the error for anything
// else between two arguments, which leaves *pnArgs at -1 and the text where it stopped.
const char* CFunctionCompiler::ParseArguments(const char* pch, int* pnArgs, const char* missingComma) {
  const char* p = SkipWhite(pch, ct_any);
  int nArgs = 0;
  if (*p == ')') {
    *pnArgs = 0;
    return p + 1;
  }
  for (;;) {
    p = ParseExpression(p);
    if (IsParseStopped(p)) return p;
    if (++nArgs > kMaxCallArgs) {
      SyntaxError("too many arguments (more than %d)", kMaxCallArgs);
      return Stop();
    }
    p = SkipWhite(p, ct_any);
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ')') {
      *pnArgs = nArgs;
      return p + 1;
    }
    SyntaxError("%s", missingComma);
    *pnArgs = -1;
    return p;
  }
}

const char* CFunctionCompiler::ParseNew(const char* pch) {
  const char* pchClass;
  int cchClass;
  const char* p = Token(pch, &pchClass, &cchClass, false, ct_any);
  p = SkipWhite(p, ct_any);
  int nArgs = 0;
  if (*p == '(') {
    p = ParseArguments(p + 1, &nArgs, "Missing ','");
    if (IsParseStopped(p) || nArgs < 0) return p;
  }
  Write(opNew);
  WriteInteger(nArgs);
  WriteString(pchClass, cchClass);
  return p;
}

const char* CFunctionCompiler::ParseCall(const char* pch) {
  int nArgs = 0;
  const char* p = ParseArguments(pch + 1, &nArgs, "Missing ,");
  if (IsParseStopped(p) || nArgs < 0) return p;
  Write(opCall);
  Write(static_cast<unsigned char>(nArgs));
  return p;
}

const char* CFunctionCompiler::ParseArray(const char* pch) {
  const char* p = ParseExpression(pch + 1);
  if (IsParseStopped(p)) return p;
  p = SkipWhite(p, ct_any);
  if (*p != ']') {
    SyntaxError("Missing ']'");
    return p;
  }
  Write(opIndex);
  return p + 1;
}
