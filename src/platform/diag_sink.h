// Where the program's diagnostic text goes. Standard error by default; the debugger-output
// stream (the console's OutputDebugString) is silent unless QOR_DEBUG_OUTPUT is set in the
// environment. Tests swap either sink to capture what the program would have written.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace diag {

using Sink = std::function<void(const char* data, size_t size)>;

// Writes bytes to the error stream (standard error unless a test replaced it). Returns the
// number of bytes written.
size_t WriteError(const char* data, size_t size);
void FlushError();

// The debugger-output sink ("[InitSkin] ...", "[Config] ..." lines).
void WriteDebugger(const char* text);
bool DebuggerOutputEnabled();
// Whether text written to the debugger output goes anywhere (a sink, or QOR_DEBUG_OUTPUT), so a
// caller can skip formatting it.
bool DebuggerListening();

// Replace a sink; an empty function restores the default. Return the previous one.
Sink SetErrorSink(Sink sink);
Sink SetDebuggerSink(Sink sink);

// Collects everything written to the error stream (and, if asked, the debugger stream) while
// it lives; restores the previous sinks on destruction.
class Capture {
 public:
  explicit Capture(bool debugger = false);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  const std::string& error() const { return m_error; }
  const std::string& debugger() const { return m_debugger; }
  void Clear() { m_error.clear(); m_debugger.clear(); }

 private:
  std::string m_error;
  std::string m_debugger;
  Sink m_prevError;
  Sink m_prevDebugger;
  bool m_bDebugger;
};

}  // namespace diag
