/*
 * Routes formatted diagnostic text to the platform's diag sinks. Trace formats into a fixed
 * 512-byte buffer, cuts overlong text while keeping its final line end, strips one leading marker
 * byte and writes the rest to the error sink. TraceFailure, Alert and LogComError format their own
 * text and pass it through Trace, and LogComError builds its HRESULT text with
 * CorvaneGetErrorString. DebugTrace writes to the debugger sink only while one is listening.
 * Message boxes share a per-run counter capped at ten that ResetMessageBoxCount clears, and
 * Debug_Frame advances the global frame count.
 */
#include "base/debug.h"

#include "platform/diag_sink.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

int g_nFrameCount = 0;

namespace {

// Counts the message boxes shown since the last ResetMessageBoxCount; once it reaches
// kMaxMessageBoxes, every later call returns at once.
int s_nMessageBoxCount = 0;
constexpr int kMaxMessageBoxes = 10;
constexpr size_t kTraceBufferSize = 512;

// What marks a message cut at the buffer's end, before the line end it keeps.
constexpr char kCutMark[] = "...\n";

// Whether the whole text the format gives, uncut, ends in a line end.
bool EndsWithLineEnd(const char* format, va_list args, size_t length) {
  // Called only when the text overran the buffer, so length is at least 512 and length - 1 is a
  // valid index; the extra byte holds vsnprintf's terminator. args must be a fresh copy, because
  // the first vsnprintf has already consumed the original.
  std::string whole(length + 1, '\0');
  if (std::vsnprintf(whole.data(), whole.size(), format, args) < 0) return false;
  return whole[length - 1] == '\n';
}

}  // namespace

int Trace(const char* format, ...) {
  char buffer[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  va_list again;
  // The copy is kept for the second formatting pass in EndsWithLineEnd, since a va_list cannot be
  // reused once vsnprintf has walked it.
  va_copy(again, args);
  int formatted = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (formatted < 0) {
    va_end(again);
    return 0;
  }
  size_t length = static_cast<size_t>(formatted);
  // vsnprintf returns the uncut length, so 512 or more means the buffer holds only the first 511
  // characters.
  if (length >= sizeof(buffer)) {
    length = sizeof(buffer) - 1;
    // A cut line keeps its line end, so the next message starts a line of its own; the dots say
    // that something is missing before it.
    if (EndsWithLineEnd(format, again, static_cast<size_t>(formatted))) {
      // kCutMark takes 5 bytes, four characters plus the terminator. length becomes 507, the mark
      // fills bytes 507 to 511, and length ends at 511 with the text ending in "...\n".
      length = sizeof(buffer) - sizeof(kCutMark);
      std::memcpy(buffer + length, kCutMark, sizeof(kCutMark));
      length += sizeof(kCutMark) - 1;
    }
  }
  va_end(again);
  const char* start = buffer;
  // Error-like messages carry one leading 0x01 marker that is not part of the text.
  if (length > 0 && buffer[0] == '\x01') {
    ++start;
    --length;
  }
  return static_cast<int>(diag::WriteError(start, length));
}

int DebugTrace(const char* format, ...) {
  if (!diag::DebuggerListening()) return 0;
  char buffer[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  const int formatted = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (formatted < 0) return 0;
  diag::WriteDebugger(buffer);
  // Returns the stored length, at most 511, rather than the uncut count that vsnprintf reported.
  return static_cast<int>(std::strlen(buffer));
}

void TraceFailure(const char* tag, std::string* pText, const char* format, va_list args) {
  char text[400];
  // A formatting error leaves an empty message, which is still stored in *pText and traced.
  if (std::vsnprintf(text, sizeof(text), format, args) < 0) text[0] = 0;
  *pText = text;
  Trace("[%s] %s\n", tag, text);
}

void Alert(const char* format, ...) {
  char buffer[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  int formatted = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (formatted < 0) buffer[0] = 0;
  Trace("[Alert] %s\n", buffer);
}

int CorvaneGetErrorString(HRESULT hr, char* buffer, size_t bufferSize) {
  if (!buffer || bufferSize == 0) return 0;
  // The facility is bits 16 to 28 and the code is the low 16 bits, so 0x8007000E gives facility 7
  // and code 14. The return value is snprintf's uncut length, which can exceed bufferSize.
  int facility = (hr >> 16) & 0x1FFF;
  int code = hr & 0xFFFF;
  return std::snprintf(buffer, bufferSize, "HRESULT 0x%08x (facility %d, code %d)",
                       static_cast<unsigned>(hr), facility, code);
}

int LogComError(HRESULT hr, const char* function) {
  char text[100];
  CorvaneGetErrorString(hr, text, sizeof(text));
  return Trace("\x01" "[COM] Error in function: %s\n\x01[COM] %s\n", function ? function : "unknown", text);
}

int CorvaneMessageBox(const char* text, unsigned /*type*/) {
  if (s_nMessageBoxCount >= kMaxMessageBoxes) return 0;
  ++s_nMessageBoxCount;
  const char* shown = text ? text : "";
  // 13 is the length of "[MessageBox] " without its terminator.
  diag::WriteError("[MessageBox] ", 13);
  diag::WriteError(shown, std::strlen(shown));
  diag::WriteError("\n", 1);
  // Only the call that reaches the cap prints the suppression line; later calls return before this
  // point.
  if (s_nMessageBoxCount == kMaxMessageBoxes) {
    static const char kSuppressed[] = "[MessageBox] (suppressing further messages)\n";
    diag::WriteError(kSuppressed, sizeof(kSuppressed) - 1);
  }
  diag::FlushError();
  return 0;
}

void ResetMessageBoxCount() { s_nMessageBoxCount = 0; }

void Debug_Init() {}
// Advanced once per call, and nothing in this code resets it.
void Debug_Frame() { ++g_nFrameCount; }
void Debug_Exit() {}

void ReportAssertFailure(const char* file, int line, const char* expression) {
  char buffer[1024];
  int n = std::snprintf(buffer, sizeof(buffer), "[ASSERT] %s:%d: %s\n", file, line, expression);
  if (n < 0) return;
  // On truncation snprintf reports the uncut length, so the write is clamped to the 1023
  // characters actually in the buffer.
  size_t length = static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1;
  diag::WriteError(buffer, length);
}

void ReportAssertHResult(const char* file, int line, HRESULT hr) {
  char buffer[1024];
  int n = std::snprintf(buffer, sizeof(buffer), "[ASSERT] %s:%d: HRESULT 0x%08x\n", file, line,
                        static_cast<unsigned>(hr));
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1;
  diag::WriteError(buffer, length);
}
