#include "support/child_process.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace support {

namespace {

char s_missed[96];

void Missed(int) {
  (void)!::write(STDERR_FILENO, s_missed, std::strlen(s_missed));
  ::_exit(kChildMissedDeadline);
}

}  // namespace

void EndChildAfter(unsigned seconds) {
  const std::string line = "the child did not end within its deadline of " + std::to_string(seconds) + " s\n";
  std::strncpy(s_missed, line.c_str(), sizeof(s_missed) - 1);
  struct sigaction action = {};
  action.sa_handler = Missed;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  ::alarm(seconds);
}

void LimitFileSize(rlim_t bytes) {
  const struct rlimit limit = {bytes, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

void OnFileSizeLimit(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
  sigset_t limit;
  sigemptyset(&limit);
  sigaddset(&limit, SIGXFSZ);
  sigprocmask(SIG_UNBLOCK, &limit, nullptr);
}

}  // namespace support
