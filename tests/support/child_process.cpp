/*
 * Prepares a child to end itself: a SIGALRM deadline whose handler writes a line made beforehand
 * and exits with a fixed status, and a file size limit with its SIGXFSZ handler.
 */
#include "support/child_process.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace support {

namespace {

// Filled before the alarm is set, so the handler only calls write and _exit.
char s_missed[96];

void Missed(int) {
  (void)!::write(STDERR_FILENO, s_missed, std::strlen(s_missed));
  ::_exit(kChildMissedDeadline);
}

// Handles the signal with the handler, and lets it through even where the parent blocked it.
void HandleAndUnblock(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void EndChildAfter(unsigned seconds) {
  const std::string line = "the child did not end within its deadline of " + std::to_string(seconds) + " s\n";
  // strncpy leaves the buffer's last byte as the zero terminator, so a longer line is cut to 95
  // characters.
  std::strncpy(s_missed, line.c_str(), sizeof(s_missed) - 1);
  HandleAndUnblock(SIGALRM, Missed);
  ::alarm(seconds);
}

void LimitFileSize(rlim_t bytes) {
  // Only the soft limit is set; the hard limit stays unlimited, so a handler may raise the soft
  // one again.
  const struct rlimit limit = {bytes, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

void OnFileSizeLimit(void (*handler)(int)) { HandleAndUnblock(SIGXFSZ, handler); }

}  // namespace support
