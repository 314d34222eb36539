#include "platform/quit_signal.h"

#include <cstring>

namespace platform {

namespace {

volatile std::sig_atomic_t* s_pQuitFlag = nullptr;

// Async-signal-safe: a flag store, or signal() and raise().
void OnQuitSignal(int sig) {
  volatile std::sig_atomic_t* pFlag = s_pQuitFlag;
  if (!pFlag || *pFlag) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  *pFlag = 1;
}

}  // namespace

void InstallQuitSignals(volatile std::sig_atomic_t* pFlag) {
  s_pQuitFlag = pFlag;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // system calls the signal interrupts go on
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace platform
