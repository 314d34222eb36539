// Crash reports: a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) leaves a readable report on standard
// error before the process dies, and an abort gets a one-line report and a distinctive exit
// status. Installed once at start-up, before SDL, and never removed.
//
// Fault report (the console's exception-report format; the exception code is the Win32 code
// that corresponds to the signal):
//   "\n[CRASH] Exception 0x%08lX at address 0x%p\n"  code, faulting instruction
//   "[CRASH] %s address 0x%p\n"                      "Writing"/"Reading" and the accessed
//                                                     address, for memory faults only
//   "[CRASH] Stack trace:\n"
//   "  [%d] %s + 0x%llx\n" or "  [%d] 0x%p\n"         up to 32 frames, from the faulting one
// Addresses print as 16 upper-case hexadecimal digits. The process then dies of the signal.
//
// Abort report: "\n[CRASH] Signal %d (%s)\n" and exit status 128 + the signal (134 here).
//
// Everything inside the handlers is async-signal-safe except the frame names, which come from
// dladdr (exported symbols only: the build links with -rdynamic).
#pragma once

#include <csignal>
#include <cstdint>

namespace platform {

// Win32 exception codes the fault report names.
constexpr uint32_t kExceptionAccessViolation = 0xC0000005u;
constexpr uint32_t kExceptionInPageError = 0xC0000006u;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001Du;
constexpr uint32_t kExceptionFltDivideByZero = 0xC000008Eu;
constexpr uint32_t kExceptionFltInexactResult = 0xC000008Fu;
constexpr uint32_t kExceptionFltInvalidOperation = 0xC0000090u;
constexpr uint32_t kExceptionFltOverflow = 0xC0000091u;
constexpr uint32_t kExceptionFltUnderflow = 0xC0000093u;
constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094u;
constexpr uint32_t kExceptionIntOverflow = 0xC0000095u;
constexpr uint32_t kExceptionPrivInstruction = 0xC0000096u;

constexpr int kCrashMaxFrames = 32;

// The Win32 exception code for a fault signal and its si_code.
uint32_t ExceptionCodeForSignal(int sig, int code);

// Installs both reporters: the fault handler with SA_SIGINFO on an alternate stack, and
// crash_handler for SIGABRT. Safe to call more than once.
void InstallCrashReporters();

// The fault handler (sigaction with SA_SIGINFO): writes the report, then lets the signal's
// default action end the process.
void FaultCrashHandler(int sig, siginfo_t* info, void* context);

}  // namespace platform

// The abort handler: writes "\n[CRASH] Signal %d (%s)\n" ("SIGSEGV", "SIGABRT" or "OTHER") and
// ends the process with status 128 + sig. Does not return.
[[noreturn]] void crash_handler(int sig);
