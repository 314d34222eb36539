#include "platform/quit_signal.h"

#include "platform/emergency_save.h"

#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

namespace platform {

namespace {

volatile std::sig_atomic_t* s_pQuitFlag = nullptr;

// Posted by the first signal (sem_post is async-signal-safe), and by the main loop seeing the
// request or a second signal.
sem_t s_requested;
sem_t s_wake;
std::atomic<bool> s_bWatchdogStarted{false};
std::atomic<pid_t> s_watchdogProcess{0};  // a forked copy of the process has no watchdog
std::atomic<bool> s_bRequested{false};
std::atomic<double> s_watchdogSeconds{kQuitWatchdogSeconds};
std::atomic<int> s_firstSignal{0};  // lock-free: safe in a handler
std::atomic<int> s_secondSignal{0};
std::atomic<QuitWatchdogAction> s_watchdogAction{nullptr};
std::atomic<void (*)()> s_watchdogSaidForTest{nullptr};

// How long a third signal waits for a keeping under way on another thread before it writes the
// text itself.
constexpr double kKeepingWaitSeconds = 3.0;

sigset_t QuitSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

// Says a line unless standard error would make it wait (a full pipe is one way the main thread
// gets stuck): written directly, past the stream and its lock. Safe in a signal handler.
void SayIfReady(const char* line, size_t length) {
  if (length == 0) return;
  struct pollfd out = {STDERR_FILENO, POLLOUT, 0};
  if (::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT)) (void)!::write(STDERR_FILENO, line, length);
}
void SayIfReady(const char* line) { SayIfReady(line, std::strlen(line)); }

// A third signal (or a later one, or one in a process without the watchdog): the text kept ready
// for the end is written, unless it is kept already (a keeping under way on another thread is
// waited for, a while), and the process ends with the signal. Nothing here waits for the
// watchdog, whose action may be stuck.
void EndAfterKeeping(int sig) {
  SayIfReady("[Desktop] Quit signal received once more: ending now\n");
  EmergencyResult kept;
  EmergencySaveNow(kKeepingWaitSeconds, &kept);
  SayIfReady(kept.line);
  EmergencyLineSaid();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Async-signal-safe: flag stores, semaphore posts, the emergency save, signal() and raise().
void OnQuitSignal(int sig) {
  volatile std::sig_atomic_t* pFlag = s_pQuitFlag;
  if (pFlag && *pFlag) {
    // The program is on its way out already: the watchdog keeps what must be kept, then ends
    // the process with this signal. Only the second signal goes to it.
    int none = 0;
    if (s_bWatchdogStarted.load() && s_watchdogProcess.load() == ::getpid() &&
        s_secondSignal.compare_exchange_strong(none, sig)) {
      if (!s_bRequested.exchange(true)) sem_post(&s_requested);
      sem_post(&s_wake);
      return;
    }
  }
  if (!pFlag || *pFlag) {
    EndAfterKeeping(sig);
    return;
  }
  // The watchdog hears first: once the main loop sees the flag, QuitRequestSeen finds the
  // request it answers.
  int none = 0;
  s_firstSignal.compare_exchange_strong(none, sig);
  if (!s_bRequested.exchange(true)) sem_post(&s_requested);
  *pFlag = 1;
}

void SayWatchdogEnds(double seconds) {
  char line[160];
  const int n = std::snprintf(line, sizeof(line),
                              "[Desktop] The main loop did not come round within %.0f s of the quit request: "
                              "ending now\n",
                              seconds);
  if (n > 0) SayIfReady(line, std::min(static_cast<size_t>(n), sizeof(line) - 1));
}

// False when the action lost something it was to keep.
bool RunWatchdogAction() {
  QuitWatchdogAction action = s_watchdogAction.load();
  if (!action) return true;
  std::string line;
  const bool kept = action(&line);
  SayIfReady(line.c_str(), line.size());
  EmergencyLineSaid();
  if (void (*said)() = s_watchdogSaidForTest.load()) said();
  return kept;
}

// A second signal: what must be kept is kept first, then the process ends with the signal.
[[noreturn]] void EndForSecondSignal() {
  const int sig = s_secondSignal.load();
  SayIfReady("[Desktop] Quit signal received again: ending now\n");
  RunWatchdogAction();
  std::signal(sig, SIG_DFL);
  // This thread keeps the quit signals away (below): the one it raises is let through.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  std::raise(sig);
  ::_exit(128 + sig);
}

void WaitFor(sem_t* semaphore) {
  while (sem_wait(semaphore) != 0 && errno == EINTR) {
  }
}

void Watchdog() {
  // The handler never runs on this thread: a third signal it ran here would wait for the keeping
  // this thread may be doing.
  sigset_t quit = QuitSignalSet();
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);
  WaitFor(&s_requested);
  const double seconds = s_watchdogSeconds.load();
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  const auto whole = static_cast<time_t>(seconds);
  deadline.tv_sec += whole;
  deadline.tv_nsec += static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int waited;
  do {
    waited = sem_timedwait(&s_wake, &deadline);
  } while (waited != 0 && errno == EINTR);
  if (waited != 0) {
    SayWatchdogEnds(seconds);
    // Text that could not be kept anywhere is never lost with status 0.
    ::_exit(RunWatchdogAction() ? 0 : 1);
  }
  // The main loop saw the request and the orderly exit goes on; the watchdog stays for a second
  // signal only.
  while (s_secondSignal.load() == 0) WaitFor(&s_wake);
  EndForSecondSignal();
}

}  // namespace

void InstallQuitSignals(volatile std::sig_atomic_t* pFlag, double watchdogSeconds) {
  s_watchdogSeconds = watchdogSeconds;
  if (!s_bWatchdogStarted.exchange(true)) {
    sem_init(&s_requested, 0, 0);
    sem_init(&s_wake, 0, 0);
    s_watchdogProcess = ::getpid();
    std::thread(Watchdog).detach();
  }
  s_pQuitFlag = pFlag;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnQuitSignal;
  // While one runs the others wait (or go to another thread): a handler keeping the text is not
  // interrupted by one that would keep it again.
  action.sa_mask = QuitSignalSet();
  action.sa_flags = SA_RESTART;  // system calls the signal interrupts go on
  sigset_t handled;
  sigemptyset(&handled);
  sigaction(SIGTERM, &action, nullptr);
  sigaddset(&handled, SIGTERM);
  // The terminal went away: end as for SIGTERM, unless the program was started to outlive it
  // (nohup leaves SIGHUP ignored).
  struct sigaction hangup;
  if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) {
    sigaction(SIGHUP, &action, nullptr);
    sigaddset(&handled, SIGHUP);
  }
  sigaction(SIGINT, &action, nullptr);
  sigaddset(&handled, SIGINT);
  // A parent may have left them blocked (the mask outlives exec): signals the program answers
  // reach it. Threads started later take this mask.
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

int QuitSignalReceived() { return s_firstSignal.load(); }

void SetQuitWatchdogAction(QuitWatchdogAction action) { s_watchdogAction = action; }

void SetQuitWatchdogSaidForTest(void (*said)()) { s_watchdogSaidForTest = said; }

void QuitRequestSeen() {
  static std::atomic<bool> s_bSaid{false};
  if (s_bRequested.load() && !s_bSaid.exchange(true)) sem_post(&s_wake);
}

}  // namespace platform
