// Crash reports: the fault and abort handlers and the stack trace they print.
#include "platform/crash_report.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace platform {
namespace {

// A fixed buffer and append-only formatting that touches nothing but the stack: no stdio, no
// allocation, no locale.
class SignalSafeLine {
 public:
  void Text(const char* s) {
    if (!s) return;
    while (*s && m_len < sizeof(m_buf)) m_buf[m_len++] = *s++;
  }
  void TextCut(const char* s, size_t maxChars) {
    for (size_t i = 0; s && s[i] && i < maxChars && m_len < sizeof(m_buf); ++i) m_buf[m_len++] = s[i];
  }
  // Upper-case hexadecimal with at least `digits` digits.
  void Hex(uint64_t value, int digits, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[16];
    int n = 0;
    do {
      tmp[n++] = set[value & 0xF];
      value >>= 4;
    } while (value != 0 && n < 16);
    while (n < digits && n < 16) tmp[n++] = '0';
    while (n > 0 && m_len < sizeof(m_buf)) m_buf[m_len++] = tmp[--n];
  }
  void Decimal(long value) {
    char tmp[24];
    int n = 0;
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (value < 0) tmp[n++] = '-';
    while (n > 0 && m_len < sizeof(m_buf)) m_buf[m_len++] = tmp[--n];
  }
  // What Win32's "%p" prints on a 64-bit process: 16 upper-case digits.
  void Pointer(uintptr_t value) { Hex(value, 16, true); }
  void Flush() {
    size_t done = 0;
    while (done < m_len) {
      ssize_t n = ::write(STDERR_FILENO, m_buf + done, m_len - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    m_len = 0;
  }

 private:
  char m_buf[512];
  size_t m_len = 0;
};

// Big enough for the report and dladdr; a fixed block so a stack overflow can still report.
alignas(16) char s_altStack[128 * 1024];
bool s_installed = false;

uintptr_t ProgramCounter(const void* context) {
  if (!context) return 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// The page-fault error code tells a write from a read (x86-64: bit 1). Elsewhere every fault
// is reported as a read.
bool IsWriteFault(const void* context) {
#if defined(__x86_64__)
  if (!context) return false;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)context;
  return false;
#endif
}

void WriteStackTrace(uintptr_t faultPc) {
  void* frames[kCrashMaxFrames + 32];
  int count = ::backtrace(frames, static_cast<int>(sizeof(frames) / sizeof(frames[0])));
  // The first frames are this handler and the signal trampoline; the walk starts at the
  // faulting instruction, as a walk from the fault's context would.
  int first = 0;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<uintptr_t>(frames[i]) == faultPc) {
      first = i;
      break;
    }
  }
  SignalSafeLine line;
  for (int n = 0; n < kCrashMaxFrames && first + n < count; ++n) {
    uintptr_t pc = reinterpret_cast<uintptr_t>(frames[first + n]);
    Dl_info info;
    std::memset(&info, 0, sizeof(info));
    line.Text("  [");
    line.Decimal(n);
    line.Text("] ");
    if (::dladdr(frames[first + n], &info) != 0 && info.dli_sname && info.dli_saddr) {
      line.TextCut(info.dli_sname, 255);
      line.Text(" + 0x");
      line.Hex(pc - reinterpret_cast<uintptr_t>(info.dli_saddr), 1, false);
    } else {
      line.Text("0x");
      line.Pointer(pc);
    }
    line.Text("\n");
    line.Flush();
  }
}

}  // namespace

uint32_t ExceptionCodeForSignal(int sig, int code) {
  switch (sig) {
    case SIGSEGV:
      return kExceptionAccessViolation;
    case SIGBUS:
      return kExceptionInPageError;
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? kExceptionPrivInstruction : kExceptionIllegalInstruction;
    case SIGFPE:
      switch (code) {
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFltDivideByZero;
        case FPE_FLTOVF: return kExceptionFltOverflow;
        case FPE_FLTUND: return kExceptionFltUnderflow;
        case FPE_FLTRES: return kExceptionFltInexactResult;
        case FPE_FLTINV: return kExceptionFltInvalidOperation;
        default: return kExceptionIntDivideByZero;
      }
    default:
      return 0;
  }
}

void FaultCrashHandler(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const uintptr_t pc = ProgramCounter(context);
  const int code = info ? info->si_code : 0;

  SignalSafeLine line;
  line.Text("\n[CRASH] Exception 0x");
  line.Hex(ExceptionCodeForSignal(sig, code), 8, true);
  line.Text(" at address 0x");
  line.Pointer(pc);
  line.Text("\n");
  // Only a fault the kernel raised carries the accessed address (si_code > 0); a signal sent
  // with kill or raise does not.
  if ((sig == SIGSEGV || sig == SIGBUS) && info && code > 0) {
    line.Text("[CRASH] ");
    line.Text(IsWriteFault(context) ? "Writing" : "Reading");
    line.Text(" address 0x");
    line.Pointer(reinterpret_cast<uintptr_t>(info->si_addr));
    line.Text("\n");
  }
  line.Text("[CRASH] Stack trace:\n");
  line.Flush();
  WriteStackTrace(pc);

  // Die of the signal: with the default action restored, a re-raised signal ends the process
  // as soon as this handler returns (a real fault would also repeat when the instruction runs
  // again).
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

void InstallCrashReporters() {
  if (s_installed) return;
  s_installed = true;

  // backtrace loads its unwinder on first use, which allocates: do it now, not in a handler.
  void* warm[2];
  ::backtrace(warm, 2);

  stack_t ss;
  std::memset(&ss, 0, sizeof(ss));
  ss.ss_sp = s_altStack;
  ss.ss_size = sizeof(s_altStack);
  ss.ss_flags = 0;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = FaultCrashHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);

  struct sigaction ab;
  std::memset(&ab, 0, sizeof(ab));
  ab.sa_handler = crash_handler;
  ab.sa_flags = SA_ONSTACK;
  sigemptyset(&ab.sa_mask);
  ::sigaction(SIGABRT, &ab, nullptr);
}

}  // namespace platform

void crash_handler(int sig) {
  platform::SignalSafeLine line;
  line.Text("\n[CRASH] Signal ");
  line.Decimal(sig);
  line.Text(" (");
  line.Text(sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : "OTHER");
  line.Text(")\n");
  line.Flush();
  ::_exit(128 + sig);
}
