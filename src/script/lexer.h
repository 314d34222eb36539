// The character level of the XAP language: white space and comments (with the "#line" and
// "#file" directives), tokens, the literal values of node properties, backslash escapes of
// script strings, and the syntax-error report. Every function reads a zero-terminated text and
// returns where reading goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Parse state: one text is parsed at a time.
extern int g_nLine;
extern const char* g_szFileName;
extern bool g_bParseError;
extern char g_szFileNameBuf[260];

// Comment forms SkipWhite skips.
enum COMMENT_TYPE : uint32_t {
  ct_none = 0,
  ct_pound = 1,       // "#" to the end of the line, with the line and file directives
  ct_slashslash = 2,  // "//" to the end of the line
  ct_slashstar = 4,   // "/*" to "*/"
  ct_any = 0xFFFFFFFFu,
};

// Longest numeric value token the value parsers take (their buffer holds 64 characters).
constexpr int kMaxNumberToken = 63;

void StartParse(const char* pchText, const char* szFileName, int nFirstLine);
void EndParse();

// Saves the parse state (line, file name, error flag) and puts it back when it goes out of
// scope, keeping an error raised meanwhile. Nested parses (imports, eval) run inside one.
class ParseStateGuard {
 public:
  ParseStateGuard();
  ~ParseStateGuard();
  ParseStateGuard(const ParseStateGuard&) = delete;
  ParseStateGuard& operator=(const ParseStateGuard&) = delete;

 private:
  int m_nLine;
  const char* m_szFileName;
  bool m_bParseError;
  bool m_bNameInBuffer;
  char m_szFileNameBuf[260];
};

// Reports "Syntax Error\n\nFile: %s\nLine: %d\n\n<message>" through the message box and sets
// g_bParseError. The parse goes on; the caller decides where.
void SyntaxError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The report text itself (at most 1023 characters), shared with the compilers' report.
void FormatSyntaxError(char* szOut, int cchOut, const char* szMessage);

// Keeps the first syntax error reported while it exists (by the XAP compiler or the script
// compiler, imported files included), so a caller that compiles text can say where it went
// wrong even after the message box has stopped showing messages. Captures nest: the innermost
// one records.
class SyntaxErrorCapture {
 public:
  SyntaxErrorCapture();
  ~SyntaxErrorCapture();
  SyntaxErrorCapture(const SyntaxErrorCapture&) = delete;
  SyntaxErrorCapture& operator=(const SyntaxErrorCapture&) = delete;

  bool Any() const { return m_bAny; }
  // The file name and line the compiler was at, and the message without the report's frame.
  const std::string& File() const { return m_file; }
  int Line() const { return m_nLine; }
  const std::string& Message() const { return m_message; }
  // The current file URL (g_szCurDir) when the error was reported: the absolute console URL of
  // the file being compiled, where File() may be relative to the file that imported it.
  const std::string& Url() const { return m_url; }

  // Called by the two report functions.
  static void Record(const char* szFileName, int nLine, const char* szMessage);

 private:
  SyntaxErrorCapture* m_pOuter;
  bool m_bAny = false;
  std::string m_file;
  int m_nLine = 0;
  std::string m_message;
  std::string m_url;
};

// While one lives, a syntax-error report written once is not written again. The program's
// start-up holds one: from dashboard mode's first try through the chooser's "Could Not Start" to
// development mode's build, the same broken file is compiled up to three times, and one report
// says it. A report that differs (the file mended in between, another error) is written.
class SyntaxReportsOnce {
 public:
  SyntaxReportsOnce();
  ~SyntaxReportsOnce();
  SyntaxReportsOnce(const SyntaxReportsOnce&) = delete;
  SyntaxReportsOnce& operator=(const SyntaxReportsOnce&) = delete;

  // Whether the report is to be written: always when none lives, else the first time this text
  // comes while one does. Called by the two report functions.
  static bool Write(const char* szReport);

 private:
  SyntaxReportsOnce* m_pOuter;
  std::vector<std::string> m_written;
};

inline bool IsWhite(char ch) { return static_cast<signed char>(ch) <= 32 && ch != 0; }
inline bool IsAlpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
inline bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
inline bool IsIdentChar(char ch) { return IsAlpha(ch) || IsDigit(ch) || ch == '_'; }
inline bool IsWordChar(char ch) { return IsIdentChar(ch) || ch == '.' || ch == '-'; }

const char* SkipWhite(const char* pch, uint32_t ct);

// Cuts the next token. A quoted token's characters exclude the quotes (escapes stay as
// written); with bAllowPaths an unquoted token runs to the next white space. At the end of the
// text the token is empty and the position does not move.
const char* Token(const char* pch, const char** ppchToken, int* pcchToken, bool bAllowPaths,
                  uint32_t ct);

// Literal values of node properties.
const char* ParseBoolean(const char* pch, bool* pbValue);
const char* ParseInteger(const char* pch, int32_t* pnValue);
const char* ParseNumber(const char* pch, float* pnValue);
// A new heap copy of the token (free with delete[]).
const char* ParseString(const char* pch, char** pszValue);
const char* ParseVec3(const char* pch, float* rgValue);
const char* ParseVec4(const char* pch, float* rgValue);
// "[" values "]" into little-endian 4-byte values (integers, or floats in groups of
// nVecSize). A missing "[" or "]" is a syntax error and returns the empty text.
const char* ParseIntArray(const char* pch, std::vector<unsigned char>* pBytes);
const char* ParseVecArray(const char* pch, std::vector<unsigned char>* pBytes, int nVecSize);

// Copies a string token into szString expanding its backslash escapes; returns the number of
// bytes written (no terminating zero), or -1 after reporting a syntax error.
int ExpandCString(char* szString, int cchMaxString, const char* pchToken, int cchToken);
// The same, leaving the report to the caller: on failure returns -1 and the message.
int ExpandCStringQuiet(char* szString, int cchMaxString, const char* pchToken, int cchToken,
                       const char** pszError);

// The empty text that rules return when an error stops the parse.
extern const char g_szEmptyText[1];
