/*
 * Tracks where the parse stands in shared globals (line, file name, error flag) and reads XAP text
 * against them: SkipWhite passes white space and comments while counting line feeds and obeying
 * "#line" and "#file", Token cuts the next token, and the value parsers read their literals from
 * tokens. SyntaxError builds the report, hands the bare message to the innermost
 * SyntaxErrorCapture, shows the report unless a live SyntaxReportsOnce has already written that
 * text, and sets the error flag. StartParse resets line, name and flag before a text;
 * ParseStateGuard saves and restores them around a nested parse.
 */
#include "script/lexer.h"

#include "base/debug.h"
#include "content/file_util.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Raised by one for each line feed SkipWhite passes and set by "#line", so it names the line of
// the text being read.
int g_nLine = 0;
const char* g_szFileName = nullptr;
bool g_bParseError = false;
// Holds the name from the last "#file"; g_szFileName then points here, so a later "#file" rewrites
// the name in place.
char g_szFileNameBuf[260];
// Returned by a rule that stops on an error, so a caller reading on finds the end of the text at
// once.
const char g_szEmptyText[1] = {0};

// Leaves g_szFileNameBuf untouched; only the pointer, line and flag start afresh.
void StartParse(const char* /*pchText*/, const char* szFileName, int nFirstLine) {
  g_szFileName = szFileName;
  g_nLine = nFirstLine;
  g_bParseError = false;
}

// The error flag is kept, so the caller can test it after the parse ends.
void EndParse() {
  g_szFileName = nullptr;
  g_nLine = 0;
}

// A nested "#file" would rewrite the shared buffer, so the buffer itself is saved, and whether the
// name pointed into it is remembered so the pointer can be aimed back at the restored copy.
ParseStateGuard::ParseStateGuard()
    : m_nLine(g_nLine),
      m_szFileName(g_szFileName),
      m_bParseError(g_bParseError),
      m_bNameInBuffer(g_szFileName == g_szFileNameBuf) {
  std::memcpy(m_szFileNameBuf, g_szFileNameBuf, sizeof(m_szFileNameBuf));
}

ParseStateGuard::~ParseStateGuard() {
  std::memcpy(g_szFileNameBuf, m_szFileNameBuf, sizeof(g_szFileNameBuf));
  g_nLine = m_nLine;
  g_szFileName = m_bNameInBuffer ? g_szFileNameBuf : m_szFileName;
  // An error in the nested parse also marks the outer one.
  g_bParseError = m_bParseError || g_bParseError;
}

void FormatSyntaxError(char* szOut, int cchOut, const char* szMessage) {
  // For a positive cchOut, snprintf cuts the text to cchOut - 1 characters, so an overlong report
  // is shortened, never overrun.
  std::snprintf(szOut, static_cast<size_t>(cchOut), "Syntax Error\n\nFile: %s\nLine: %d\n\n%s",
                g_szFileName ? g_szFileName : "(null)", g_nLine, szMessage);
}

// The message is cut at 511 characters and the framed report at 1023. The capture gets the bare
// message before the box is shown, and the flag is set last, whether or not the box appeared.
void SyntaxError(const char* format, ...) {
  char szMessage[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(szMessage, sizeof(szMessage), format, args);
  va_end(args);
  char szText[1024];
  FormatSyntaxError(szText, sizeof(szText), szMessage);
  SyntaxErrorCapture::Record(g_szFileName, g_nLine, szMessage);
  if (SyntaxReportsOnce::Write(szText)) CorvaneMessageBox(szText, 0);
  g_bParseError = true;
}

namespace {
SyntaxErrorCapture* s_pSyntaxErrorCapture = nullptr;
}  // namespace

// Captures form a stack through m_pOuter: each constructor pushes and each destructor pops, so
// they must end in the reverse order of their start, as scoped objects do.
SyntaxErrorCapture::SyntaxErrorCapture() : m_pOuter(s_pSyntaxErrorCapture) { s_pSyntaxErrorCapture = this; }

SyntaxErrorCapture::~SyntaxErrorCapture() { s_pSyntaxErrorCapture = m_pOuter; }

void SyntaxErrorCapture::Record(const char* szFileName, int nLine, const char* szMessage) {
  SyntaxErrorCapture* pCapture = s_pSyntaxErrorCapture;
  // Only the innermost capture records, and only its first error; later errors and outer captures
  // see nothing while it lives.
  if (!pCapture || pCapture->m_bAny) return;
  pCapture->m_bAny = true;
  pCapture->m_file = szFileName ? szFileName : "";
  pCapture->m_nLine = nLine;
  pCapture->m_message = szMessage ? szMessage : "";
  pCapture->m_url = g_szCurDir;
}

namespace {
SyntaxReportsOnce* s_pSyntaxReportsOnce = nullptr;
}  // namespace

SyntaxReportsOnce::SyntaxReportsOnce() : m_pOuter(s_pSyntaxReportsOnce) { s_pSyntaxReportsOnce = this; }

SyntaxReportsOnce::~SyntaxReportsOnce() { s_pSyntaxReportsOnce = m_pOuter; }

bool SyntaxReportsOnce::Write(const char* szReport) {
  SyntaxReportsOnce* pOnce = s_pSyntaxReportsOnce;
  if (!pOnce || !szReport) return true;
  // The whole framed report is compared, file and line included, so the same message at another
  // line is written again.
  for (const std::string& written : pOnce->m_written)
    if (written == szReport) return false;
  pOnce->m_written.emplace_back(szReport);
  return true;
}

namespace {

// A prefix test only: the word after "#" need not end where the prefix does.
bool StartsWith(const char* pch, const char* szPrefix) {
  return std::strncmp(pch, szPrefix, std::strlen(szPrefix)) == 0;
}

// Spaces and tabs only, so directive reading never runs past its line end.
const char* SkipBlanks(const char* pch) {
  while (*pch == ' ' || *pch == '\t') ++pch;
  return pch;
}

constexpr long kMaxDirectiveLine = 1000000000;

// A "#" line: the line and file directives, or a plain comment. Leaves the line end for the
// caller, which counts it.
const char* SkipPoundLine(const char* pch) {
  pch = SkipBlanks(pch + 1);
  if (StartsWith(pch, "line")) {
    pch = SkipBlanks(pch + 4);
    // Read as atoi does, but kept far from the ends of int: the line feeds that follow keep
    // counting from it.
    long nLine = std::strtol(pch, nullptr, 10);
    if (nLine > kMaxDirectiveLine) nLine = kMaxDirectiveLine;
    if (nLine < -kMaxDirectiveLine) nLine = -kMaxDirectiveLine;
    g_nLine = static_cast<int>(nLine) - 1;
  } else if (StartsWith(pch, "file")) {
    pch = SkipBlanks(pch + 4);
    // The opening quote is optional; the name stops at a quote, the line end or 259 characters,
    // and the rest of the line is dropped by the loop below.
    if (*pch == '"') ++pch;
    int cch = 0;
    while (*pch && *pch != '\r' && *pch != '\n' && *pch != '"' &&
           cch < static_cast<int>(sizeof(g_szFileNameBuf)) - 1)
      g_szFileNameBuf[cch++] = *pch++;
    g_szFileNameBuf[cch] = 0;
    g_szFileName = g_szFileNameBuf;
  }
  while (*pch && *pch != '\r' && *pch != '\n') ++pch;
  return pch;
}

}  // namespace

// Returns at the first character that is neither white nor an enabled comment, or at the
// terminator. IsWhite takes every byte up to the space and, as a signed char, every byte above
// 127, but never the terminator. Only the line feed advances g_nLine, so a CR LF pair counts once;
// "//" and "#" lines stop before their line end so the next pass counts it.
const char* SkipWhite(const char* pch, uint32_t ct) {
  for (;;) {
    while (IsWhite(*pch)) {
      if (*pch == '\n') ++g_nLine;
      ++pch;
    }
    if (*pch == 0) return pch;
    // A '#' starts a pound line wherever white space ends, not only at the start of a line.
    if ((ct & ct_pound) && *pch == '#') {
      pch = SkipPoundLine(pch);
      continue;
    }
    if ((ct & ct_slashslash) && pch[0] == '/' && pch[1] == '/') {
      while (*pch && *pch != '\r' && *pch != '\n') ++pch;
      continue;
    }
    if ((ct & ct_slashstar) && pch[0] == '/' && pch[1] == '*') {
      pch += 2;
      while (*pch && !(pch[0] == '*' && pch[1] == '/')) {
        if (*pch == '\n') ++g_nLine;
        ++pch;
      }
      if (*pch) pch += 2;  // an unterminated comment ends at the end of the text
      continue;
    }
    return pch;
  }
}

// A quoted token wins over every class. Otherwise the first character picks the class: an
// identifier; a number-like run of word characters, so "1.5e-3" and "-x" are single tokens; or a
// run of characters that are neither white nor word characters, so "{[" is one token while "a+b"
// gives "a", "+" and "b".
const char* Token(const char* pch, const char** ppchToken, int* pcchToken, bool bAllowPaths,
                  uint32_t ct) {
  pch = SkipWhite(pch, ct);
  const char* pchStart = pch;
  if (*pch == '"' || *pch == '\'') {
    const char chQuote = *pch++;
    pchStart = pch;
    while (*pch && *pch != chQuote) {
      // A backslash skips the character after it, so an escaped quote does not end the token, but
      // it never skips the terminator.
      if (*pch == '\\' && pch[1] != 0) ++pch;
      ++pch;
    }
    *ppchToken = pchStart;
    *pcchToken = static_cast<int>(pch - pchStart);
    // An unclosed quote runs to the end of the text; a closed one is stepped over.
    return *pch ? pch + 1 : pch;
  }
  if (bAllowPaths) {
    while (*pch && !IsWhite(*pch)) ++pch;
  } else if (IsAlpha(*pch) || *pch == '_') {
    while (IsIdentChar(*pch)) ++pch;
  } else if (IsDigit(*pch) || *pch == '.' || *pch == '-') {
    while (IsWordChar(*pch)) ++pch;
  } else {
    while (*pch && !IsWhite(*pch) && !IsWordChar(*pch)) ++pch;
  }
  *ppchToken = pchStart;
  *pcchToken = static_cast<int>(pch - pchStart);
  return pch;
}

const char* ParseBoolean(const char* pch, bool* pbValue) {
  const char* pchToken;
  int cchToken;
  // On an error *pbValue is left as it was. The empty token matches "true" first and so gives
  // true; "T" gives true, "fa" false, "yes" an error.
  pch = Token(pch, &pchToken, &cchToken, false, ct_any);
  // Any case-insensitive prefix of the word counts, the empty token included.
  if (cchToken <= 4 && strncasecmp(pchToken, "true", static_cast<size_t>(cchToken)) == 0)
    *pbValue = true;
  else if (cchToken <= 5 && strncasecmp(pchToken, "false", static_cast<size_t>(cchToken)) == 0)
    *pbValue = false;
  else
    SyntaxError("Invalid boolean value");
  return pch;
}

namespace {

// Copies a numeric token into a 64-character buffer. A longer token is refused: it would not
// fit the buffer, and cutting it would change its value silently.
bool CopyNumberToken(const char* pchToken, int cchToken, char (&szBuf)[kMaxNumberToken + 1]) {
  // The error also empties the buffer, and the callers then store 0.
  if (cchToken > kMaxNumberToken) {
    SyntaxError("Numeric value is too long (%d characters)", cchToken);
    szBuf[0] = 0;
    return false;
  }
  std::memcpy(szBuf, pchToken, static_cast<size_t>(cchToken));
  szBuf[cchToken] = 0;
  return true;
}

// Casting a double beyond float range is undefined, so such values become signed infinities first;
// values within range round in the cast.
float NarrowToFloat(double d) {
  if (std::isnan(d)) return NAN;
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(d);
}

}  // namespace

const char* ParseInteger(const char* pch, int32_t* pnValue) {
  const char* pchToken;
  int cchToken;
  pch = Token(pch, &pchToken, &cchToken, false, ct_any);
  char szBuf[kMaxNumberToken + 1];
  if (!CopyNumberToken(pchToken, cchToken, szBuf)) {
    *pnValue = 0;
    return pch;
  }
  // Decimal as atoi reads it; out-of-range values are clamped instead of overflowing.
  long long n = std::strtoll(szBuf, nullptr, 10);
  // "3000000000" clamps to 2147483647; "0x10" is read in base 10 as 0, and trailing letters are
  // ignored, so "12abc" gives 12.
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  *pnValue = static_cast<int32_t>(n);
  return pch;
}

const char* ParseNumber(const char* pch, float* pnValue) {
  const char* pchToken;
  int cchToken;
  pch = Token(pch, &pchToken, &cchToken, false, ct_any);
  // strtod also takes exponents and words such as "inf"; "1e39" exceeds FLT_MAX and becomes
  // infinity through NarrowToFloat.
  char szBuf[kMaxNumberToken + 1];
  if (!CopyNumberToken(pchToken, cchToken, szBuf)) {
    *pnValue = 0;
    return pch;
  }
  *pnValue = NarrowToFloat(std::strtod(szBuf, nullptr));
  return pch;
}

// Escapes stay as written and the quotes are already gone; at the end of the text the copy is the
// empty string.
const char* ParseString(const char* pch, char** pszValue) {
  const char* pchToken;
  int cchToken;
  pch = Token(pch, &pchToken, &cchToken, false, ct_any);
  char* sz = new char[static_cast<size_t>(cchToken) + 1];
  std::memcpy(sz, pchToken, static_cast<size_t>(cchToken));
  sz[cchToken] = 0;
  *pszValue = sz;
  return pch;
}

// Numbers are separated by white space: in "1,2,3" the comma is a token of its own, read as 0, so
// the result is 1, 0, 2.
const char* ParseVec3(const char* pch, float* rgValue) {
  for (int i = 0; i < 3; ++i) pch = ParseNumber(pch, &rgValue[i]);
  return pch;
}

const char* ParseVec4(const char* pch, float* rgValue) {
  for (int i = 0; i < 4; ++i) pch = ParseNumber(pch, &rgValue[i]);
  return pch;
}

namespace {

// Low byte first whatever the host order.
void AppendLE32(std::vector<unsigned char>* pBytes, uint32_t v) {
  pBytes->push_back(static_cast<unsigned char>(v));
  pBytes->push_back(static_cast<unsigned char>(v >> 8));
  pBytes->push_back(static_cast<unsigned char>(v >> 16));
  pBytes->push_back(static_cast<unsigned char>(v >> 24));
}

// One pass over "[" elements "]": elements are separated by white space or single commas; the
// numbers of one element by white space only. nVecSize 0 reads integers.
const char* ParseArray(const char* pch, std::vector<unsigned char>* pBytes, int nVecSize) {
  // Cleared first: a missing "[" leaves no bytes, a missing "]" keeps those read so far.
  pBytes->clear();
  pch = SkipWhite(pch, ct_any);
  if (*pch != '[') {
    SyntaxError("Expected '[' to start array");
    return g_szEmptyText;
  }
  ++pch;
  for (;;) {
    pch = SkipWhite(pch, ct_any);
    if (*pch == ']') return pch + 1;
    // Each pass reads at least one token, since Token only stands still at the terminator, which
    // is tested here, so the loop ends.
    if (*pch == 0) {
      // The text ended inside the list: no "]" will come.
      SyntaxError("Expected ']' to end array");
      return g_szEmptyText;
    }
    if (nVecSize == 0) {
      int32_t n;
      // "[1 2, 3]" gives three integers, 12 bytes; with nVecSize 3, "[0 0 1, 1 0 0]" gives six
      // floats, 24 bytes.
      pch = ParseInteger(pch, &n);
      AppendLE32(pBytes, static_cast<uint32_t>(n));
    } else {
      for (int i = 0; i < nVecSize; ++i) {
        float f;
        pch = ParseNumber(pch, &f);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        AppendLE32(pBytes, bits);
      }
    }
    pch = SkipWhite(pch, ct_any);
    if (*pch == ']') return pch + 1;
    // A second comma in a row is read as an element: "1,,2" gives 1, 0, 2.
    if (*pch == ',') ++pch;
  }
}

}  // namespace

const char* ParseIntArray(const char* pch, std::vector<unsigned char>* pBytes) {
  return ParseArray(pch, pBytes, 0);
}

const char* ParseVecArray(const char* pch, std::vector<unsigned char>* pBytes, int nVecSize) {
  // A size outside 1 to 4 is asserted, then clamped: 0 or less reads single floats, never
  // integers, and above 4 reads groups of 4.
  if (nVecSize <= 0 || nVecSize > 4) {
    CORVANE_ASSERT(nVecSize > 0 && nVecSize <= 4);
    nVecSize = nVecSize <= 0 ? 1 : 4;
  }
  return ParseArray(pch, pBytes, nVecSize);
}

namespace {

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// The output is not zero-terminated and may hold zero bytes. The room test runs before each byte,
// so cch never passes cchMaxString; an empty token returns 0 whatever the room.
int ExpandCStringQuiet(char* szString, int cchMaxString, const char* pchToken, int cchToken,
                       const char** pszError) {
  *pszError = nullptr;
  int cch = 0;
  int i = 0;
  while (i < cchToken) {
    if (cch >= cchMaxString) {
      *pszError = "string constant is too long";
      return -1;
    }
    char ch = pchToken[i++];
    if (ch != '\\') {
      szString[cch++] = ch;
      continue;
    }
    if (i >= cchToken) {
      *pszError = "backslash at end of string";
      return -1;
    }
    ch = pchToken[i++];
    switch (ch) {
      case 'b': ch = 8; break;
      case 'f': ch = 12; break;
      case 'n': ch = 10; break;
      case 'r': ch = 13; break;
      case 't': ch = 9; break;
      case 'x': {
        // Exactly two hex digits are taken: "\x4" at the end fails, and "\x4g" fails on its second
        // digit.
        if (cchToken - i < 2) {
          *pszError = "Invalid hex character escape sequence";
          return -1;
        }
        int hi = HexValue(pchToken[i]);
        int lo = HexValue(pchToken[i + 1]);
        if (hi < 0 || lo < 0) {
          *pszError = "Invalid hex character";
          return -1;
        }
        i += 2;
        ch = static_cast<char>(hi * 16 + lo);
        break;
      }
      // Octal takes any run of digits, keeping the low 8 bits at each step: "\101" gives 65,
      // "\400" gives 0.
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        unsigned value = static_cast<unsigned>(ch - '0');
        while (i < cchToken && pchToken[i] >= '0' && pchToken[i] <= '7')
          value = (value * 8 + static_cast<unsigned>(pchToken[i++] - '0')) & 0xFF;
        ch = static_cast<char>(value);
        break;
      }
      // A backslash before a quote, a backslash or q thus gives that character.
      default:
        break;  // any other character stands for itself
    }
    szString[cch++] = ch;
  }
  return cch;
}

int ExpandCString(char* szString, int cchMaxString, const char* pchToken, int cchToken) {
  const char* szError;
  int cch = ExpandCStringQuiet(szString, cchMaxString, pchToken, cchToken, &szError);
  // The message goes through "%s" so a '%' in it is not read as a format.
  if (cch < 0) SyntaxError("%s", szError);
  return cch;
}
