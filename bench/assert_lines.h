// Counts the assertion lines ("[ASSERT] file:line: ...") the program writes to its error stream
// while it lives, passing everything on as before: a frame benchmark that drew through failing
// assertions timed a frame the program never draws, and fails instead (Check).
#pragma once

#include "platform/diag_sink.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

class AssertLines {
 public:
  AssertLines() {
    m_prev = diag::SetErrorSink([this](const char* data, size_t size) {
      // An assertion line is written in one piece.
      const std::string text(data, size);
      for (size_t at = text.find("[ASSERT]"); at != std::string::npos; at = text.find("[ASSERT]", at + 1)) {
        if (m_count++ == 0) m_first = text.substr(at, text.find('\n', at) - at);
      }
      if (m_prev)
        m_prev(data, size);
      else
        std::fwrite(data, 1, size, stderr);
    });
  }
  ~AssertLines() { diag::SetErrorSink(std::move(m_prev)); }
  AssertLines(const AssertLines&) = delete;
  AssertLines& operator=(const AssertLines&) = delete;

  // Marks the benchmark failed when any assertion line was written; true when none was.
  bool Check(benchmark::State& state) const {
    if (m_count == 0) return true;
    m_message = std::to_string(m_count) + " assertion line(s), the first: " + m_first;
    state.SkipWithError(m_message.c_str());
    return false;
  }

 private:
  diag::Sink m_prev;
  size_t m_count = 0;
  std::string m_first;
  mutable std::string m_message;  // SkipWithError keeps the pointer
};
