// Crash and abort reports, each in a child process that really faults.
#include "platform/crash_report.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Exported (the build links with -rdynamic), so the report names it.
extern "C" __attribute__((noinline)) int QorCrashTestRecurse(int depth);

namespace {

// A plain load and store the sanitizers leave alone, so the fault reaches the handler.
__attribute__((noinline, no_sanitize("address", "undefined"))) int ReadAt(uintptr_t address) {
  volatile uintptr_t where = address;  // hides the constant from the compiler's bounds check
  // The load goes through a volatile pointer, so it cannot be dropped or folded, and the faulting
  // address is exactly the argument.
  return *reinterpret_cast<volatile int*>(where);
}

// This is ReadAt with a store, so the fault is a write. The test passes 0x10 and expects that
// exact address on the writing line.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteAt(uintptr_t address) {
  volatile uintptr_t where = address;
  *reinterpret_cast<volatile int*>(where) = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int Divide(int a, int b) {
  // With volatile operands, Divide(1, 0) is not folded at compile time. The division really runs
  // and traps, and without the undefined sanitizer nothing reports it first.
  volatile int va = a, vb = b;
  return va / vb;
}

// The text is split on newlines by getline, so a leading newline yields an empty first line and a
// trailing one adds none: "\nA\nB\n" gives {"", "A", "B"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Matches a whole report against a check written in plain C++.
class ReportMatcher : public testing::MatcherInterface<const std::string&> {
 public:
  using Check = bool (*)(const std::string& report, std::string* why);
  // Only captureless lambdas convert to this plain function pointer, which is why every check
  // below captures nothing.
  explicit ReportMatcher(Check check) : m_check(check) {}
  bool MatchAndExplain(const std::string& report, testing::MatchResultListener* listener) const override {
    std::string why;
    bool ok = m_check(report, &why);
    // On a mismatch, gtest's failure message carries the check's reason and then the whole report.
    if (!ok) *listener << why << "\nreport:\n" << report;
    return ok;
  }
  void DescribeTo(std::ostream* os) const override { *os << "a crash report of the expected shape"; }

 private:
  Check m_check;
};

testing::Matcher<const std::string&> Report(ReportMatcher::Check check) {
  // The Matcher takes ownership of the new interface object.
  return testing::Matcher<const std::string&>(new ReportMatcher(check));
}

bool IsHex(const std::string& text, size_t from, size_t count, bool upper) {
  // An empty span is never hex, and a span past the end is rejected before any index is read.
  if (from + count > text.size() || count == 0) return false;
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // Only one letter case is accepted, so "0xAbCd" fails either way.
    const bool letter = upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f');
    if (!digit && !letter) return false;
  }
  return true;
}

// "[CRASH] Exception 0x<8 upper hex> at address 0x<16 upper hex>": the code and the address.
bool ParseHeader(const std::string& line, std::string* code, std::string* address) {
  const std::string a = "[CRASH] Exception 0x", b = " at address 0x";
  // The line must be exactly 20 + 8 + 14 + 16 = 58 characters before any piece is compared.
  if (line.size() != a.size() + 8 + b.size() + 16 || line.compare(0, a.size(), a) != 0 ||
      !IsHex(line, a.size(), 8, true) || line.compare(a.size() + 8, b.size(), b) != 0 ||
      !IsHex(line, a.size() + 8 + b.size(), 16, true))
    return false;
  *code = line.substr(a.size(), 8);
  *address = line.substr(a.size() + 8 + b.size());
  return true;
}

// "  [<n>] <name> + 0x<lower hex>" or "  [<n>] 0x<16 upper hex>": the frame number, or -1.
int ParseFrame(const std::string& line) {
  if (line.compare(0, 3, "  [") != 0) return -1;
  size_t close = line.find("] ", 3);
  // If close is 3, the brackets are empty, as in "  [] x", and there is no number.
  if (close == std::string::npos || close == 3) return -1;
  for (size_t i = 3; i < close; ++i)
    if (line[i] < '0' || line[i] > '9') return -1;
  // The text holds only digits here, so stoi cannot meet a non-digit.
  const int number = std::stoi(line.substr(3, close - 3));
  const std::string rest = line.substr(close + 2);
  // The bare form is "0x" plus 16 upper hex digits, so 18 characters with nothing after them.
  if (rest.size() == 18 && rest.compare(0, 2, "0x") == 0 && IsHex(rest, 2, 16, true)) return number;
  const size_t plus = rest.find(" + 0x");
  // The name must be non-empty and contain no space, because the first space has to be the one
  // before "+". For example, "  [3] QorCrashTestRecurse + 0x1f" yields 3.
  if (plus == std::string::npos || plus == 0 || rest.find(' ') != plus) return -1;
  return IsHex(rest, plus + 5, rest.size() - plus - 5, false) ? number : -1;
}

// The common shape: a blank line, the header, optionally the access line, "Stack trace:",
// then frames numbered from 0 without gaps. Returns the frame lines.
bool ParseReport(const std::string& report, const char* code, const char* access,
                 std::vector<std::string>* frames, std::string* pc, std::string* why) {
  std::vector<std::string> lines = Lines(report);
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind("[CRASH] Exception", 0) != 0) ++i;
  // Lines before the header are skipped, but the line right before it must be empty. If the header
  // is the first line (i == 0), the report fails.
  if (i == 0 || i >= lines.size() || !lines[i - 1].empty()) return *why = "no header after a blank line", false;
  std::string foundCode, foundPc;
  if (!ParseHeader(lines[i], &foundCode, &foundPc)) return *why = "bad header: " + lines[i], false;
  if (foundCode != code) return *why = "code " + foundCode, false;
  if (pc) *pc = foundPc;
  ++i;
  // With access given, the next line must match it exactly. With nullptr, any following line
  // mentioning "address 0x" fails the report.
  if (access) {
    if (i >= lines.size() || lines[i] != access) return *why = "missing access line", false;
    ++i;
  } else if (i < lines.size() && lines[i].find("address 0x") != std::string::npos) {
    return *why = "unexpected access line", false;
  }
  if (i >= lines.size() || lines[i] != "[CRASH] Stack trace:") return *why = "no stack trace line", false;
  // Frames are read until the first line that is not a frame, and later lines are ignored.
  for (++i; i < lines.size(); ++i) {
    const int number = ParseFrame(lines[i]);
    if (number < 0) break;
    // Each frame number must equal the count so far, so numbering runs 0, 1, 2 with no gap or
    // repeat.
    if (number != static_cast<int>(frames->size())) return *why = "frame numbers out of order", false;
    frames->push_back(lines[i]);
  }
  if (frames->empty()) return *why = "no frames", false;
  return true;
}

class CrashReportDeathTest : public testing::Test {
 protected:
  // In the threadsafe style, each death test's child runs the test binary again up to this test,
  // rather than continuing from a bare fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CrashReportDeathTest, NullReadReportsReadingAtAddressZero) {
  // The reporter is installed inside the child only, and the matcher is applied to the child's
  // standard error.
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        ReadAt(0);
      },
      testing::KilledBySignal(SIGSEGV), Report([](const std::string& r, std::string* why) {
        std::vector<std::string> frames;
        return ParseReport(r, "C0000005", "[CRASH] Reading address 0x0000000000000000", &frames, nullptr, why);
      }));
}

TEST_F(CrashReportDeathTest, WildWriteReportsWritingAndTheAccessedAddress) {
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        WriteAt(0x10);
      },
      testing::KilledBySignal(SIGSEGV), Report([](const std::string& r, std::string* why) {
        std::vector<std::string> frames;
        return ParseReport(r, "C0000005", "[CRASH] Writing address 0x0000000000000010", &frames, nullptr, why);
      }));
}

// The faulting function has no exported symbol: its frame is the bare address, and that
// address is the one the header names.
TEST_F(CrashReportDeathTest, FrameWithoutSymbolPrintsItsAddressStartingAtTheFault) {
  // ReadAt sits in an anonymous namespace with no exported symbol, so frame 0 must use the bare
  // address form.
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        ReadAt(8);
      },
      testing::KilledBySignal(SIGSEGV), Report([](const std::string& r, std::string* why) {
        std::vector<std::string> frames;
        std::string pc;
        if (!ParseReport(r, "C0000005", "[CRASH] Reading address 0x0000000000000008", &frames, &pc, why))
          return false;
        // Frame 0 must name exactly the program counter from the header.
        if (frames[0] != "  [0] 0x" + pc) return *why = "frame 0 is not the faulting address", false;
        return true;
      }));
}

TEST_F(CrashReportDeathTest, DeepStackIsCutAfterFrame31AndNamesExportedFrames) {
  // Depth 40 gives 41 recursive frames above ReadAt, more than the 31 that frames 1 to 31 can
  // show.
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        QorCrashTestRecurse(40);
      },
      testing::KilledBySignal(SIGSEGV), Report([](const std::string& r, std::string* why) {
        std::vector<std::string> frames;
        if (!ParseReport(r, "C0000005", "[CRASH] Reading address 0x0000000000000000", &frames, nullptr, why))
          return false;
        // The report is cut at frames 0 to 31, so exactly 32 frames remain, and frames 1 to 31 all
        // lie in the recursion.
        if (frames.size() != 32) return *why = "expected 32 frames, got " + std::to_string(frames.size()), false;
        for (int i = 1; i < 32; ++i)
          if (frames[i].find("QorCrashTestRecurse + 0x") == std::string::npos)
            return *why = "frame " + std::to_string(i) + " not named: " + frames[i], false;
        return true;
      }));
}

TEST_F(CrashReportDeathTest, IntegerDivisionByZeroAndIllegalInstructionHaveTheirCodes) {
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        std::exit(Divide(1, 0));
      },
      testing::KilledBySignal(SIGFPE), Report([](const std::string& r, std::string* why) {
        std::vector<std::string> frames;
        return ParseReport(r, "C0000094", nullptr, &frames, nullptr, why);
      }));
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        __builtin_trap();
      },
      testing::KilledBySignal(SIGILL), Report([](const std::string& r, std::string* why) {
        std::vector<std::string> frames;
        return ParseReport(r, "C000001D", nullptr, &frames, nullptr, why);
      }));
}

// A fault signal sent rather than raised by the hardware has no accessed address.
TEST_F(CrashReportDeathTest, SentSegvHasNoAccessLine) {
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), Report([](const std::string& r, std::string* why) {
        std::vector<std::string> frames;
        return ParseReport(r, "C0000005", nullptr, &frames, nullptr, why);
      }));
}

TEST_F(CrashReportDeathTest, AbortPrintsItsLineAndExitsWith128PlusTheSignal) {
  static_assert(SIGABRT == 6, "the exit status below assumes Linux's signal number");
  EXPECT_EXIT(
      {
        platform::InstallCrashReporters();
        std::abort();
      },
      testing::ExitedWithCode(134), Report([](const std::string& r, std::string* why) {
        // The whole report must be this single line, with no header and no stack trace; 134 is 128
        // + 6.
        if (r != "\n[CRASH] Signal 6 (SIGABRT)\n") return *why = "wrong abort line", false;
        return true;
      }));
}

}  // namespace

// It is defined outside the anonymous namespace with C linkage, so its unmangled name matches
// "QorCrashTestRecurse + 0x".
extern "C" int QorCrashTestRecurse(int depth) {
  if (depth == 0) return ReadAt(0);
  int r = QorCrashTestRecurse(depth - 1);
  __asm__ volatile("" : : "r"(r) : "memory");  // keeps the call from becoming a jump
  // Using r after the call keeps each level's frame alive on the stack.
  return r + 1;
}
