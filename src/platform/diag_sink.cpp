/*
 * Routes diagnostic text to a replaceable sink or, failing that, to standard error. Each sink
 * lives in a function-local static, so it exists on first use whatever the static initialization
 * order. Capture installs sinks that append to its own strings.
 */
#include "platform/diag_sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace diag {
namespace {

Sink& ErrorSink() {
  static Sink s_sink;
  return s_sink;
}

Sink& DebuggerSink() {
  static Sink s_sink;
  return s_sink;
}

}  // namespace

size_t WriteError(const char* data, size_t size) {
  if (size == 0) return 0;
  if (ErrorSink()) {
    ErrorSink()(data, size);
    return size;
  }
  // Without a sink, the count is whatever fwrite reports, which may be short.
  return std::fwrite(data, 1, size, stderr);
}

void FlushError() {
  if (!ErrorSink()) std::fflush(stderr);
}

bool DebuggerOutputEnabled() {
  // Read once, so later environment changes go unseen; any value except empty or "0" enables
  // output.
  static const bool s_enabled = [] {
    const char* value = std::getenv("QOR_DEBUG_OUTPUT");
    return value && *value && std::strcmp(value, "0") != 0;
  }();
  return s_enabled;
}

bool DebuggerListening() { return static_cast<bool>(DebuggerSink()) || DebuggerOutputEnabled(); }

void WriteDebugger(const char* text) {
  if (!text) return;
  if (DebuggerSink()) {
    DebuggerSink()(text, std::strlen(text));
    return;
  }
  if (DebuggerOutputEnabled()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

Sink SetErrorSink(Sink sink) {
  Sink prev = std::move(ErrorSink());
  ErrorSink() = std::move(sink);
  return prev;
}

Sink SetDebuggerSink(Sink sink) {
  Sink prev = std::move(DebuggerSink());
  DebuggerSink() = std::move(sink);
  return prev;
}

Capture::Capture(bool debugger) : m_bDebugger(debugger) {
  // The lambdas hold this, so the Capture must outlive every write made while it is installed;
  // nested captures restore correctly when destroyed in reverse order.
  m_prevError = SetErrorSink([this](const char* data, size_t size) { m_error.append(data, size); });
  if (m_bDebugger)
    m_prevDebugger = SetDebuggerSink([this](const char* data, size_t size) { m_debugger.append(data, size); });
}

Capture::~Capture() {
  SetErrorSink(std::move(m_prevError));
  if (m_bDebugger) SetDebuggerSink(std::move(m_prevDebugger));
}

}  // namespace diag
