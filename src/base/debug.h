// Diagnostics every component uses: the Trace sink, readable HRESULT texts, the assertion
// lines that never stop the program, and the desktop form of the console's message box.
#pragma once

#include "platform/win32types.h"

#include <cstdarg>
#include <cstddef>
#include <string>

// Formats into a 512-byte buffer (at most 511 characters), drops one leading 0x01 marker
// byte and writes the rest to standard error without adding a newline. Never pass text that
// came from content as the format: use Trace("%s", text).
int Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The console's trace lines that report no fault (progress, a cube built, a palette's blend):
// formatted as Trace does and written to the debugger output, which is silent unless
// QOR_DEBUG_OUTPUT is set. Standard error keeps the lines that carry a tag.
int DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A component's failure message: formatted (cut at 399 characters) into *pText, which the
// component keeps as its last error, and traced as "[tag] text".
void TraceFailure(const char* tag, std::string* pText, const char* format, va_list args);

// "HRESULT 0x%08x (facility %d, code %d)", cut to the buffer size (in characters).
int CorvaneGetErrorString(HRESULT hr, char* buffer, size_t bufferSize);

// Traces "\x01[COM] Error in function: %s\n\x01[COM] %s\n" with the function name (or
// "unknown") and the HRESULT text; the second marker reaches the stream, before its tag.
int LogComError(HRESULT hr, const char* function);

// Console message box: the first ten of a run print "[MessageBox] %s\n"; the tenth is
// followed by the suppression line; later ones print nothing. Always returns 0.
int CorvaneMessageBox(const char* text, unsigned type);
// A new run's count of message boxes (part of Base_Reset).
void ResetMessageBoxCount();

// The console's error alert: formats into at most 512 bytes and traces "[Alert] %s\n" (the
// console rang a bell before the text; a terminal would beep); there is no dialog.
void Alert(const char* format, ...) __attribute__((format(printf, 1, 2)));

extern int g_nFrameCount;
void Debug_Init();
void Debug_Frame();
void Debug_Exit();

// Assertion reporters: print straight to the error stream (no marker handling) and return.
void ReportAssertFailure(const char* file, int line, const char* expression);
void ReportAssertHResult(const char* file, int line, HRESULT hr);

// An engine invariant check: prints "[ASSERT] file:line: expression" when it fails and
// carries on; the code after it handles the failing case itself.
#define CORVANE_ASSERT(expr) \
  do { \
    if (!(expr)) ReportAssertFailure(__FILE__, __LINE__, #expr); \
  } while (0)

// A device-call check: prints "[ASSERT] file:line: HRESULT 0x%08x" when the call failed.
#define CORVANE_ASSERT_HR(hr) \
  do { \
    HRESULT corvaneHr_ = (hr); \
    if (FAILED(corvaneHr_)) ReportAssertHResult(__FILE__, __LINE__, corvaneHr_); \
  } while (0)
