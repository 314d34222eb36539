// SIGTERM and SIGINT: the first raises the flag and nothing else; a second, once the flag is up,
// ends the process with the signal. Each case in a child process, so the test's own signal
// handling stays as it was.
#include "platform/quit_signal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t s_flag = 0;

TEST(QuitSignals, TheFirstRaisesTheFlagAndASecondEndsTheProcess) {
  for (int sig : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          s_flag = 0;
          platform::InstallQuitSignals(&s_flag);
          std::raise(sig);
          if (s_flag != 1) std::exit(2);  // the first only raises the flag
          std::raise(sig);
          std::exit(3);  // not reached: the second ends the process
        },
        ::testing::KilledBySignal(sig), "")
        << sig;
  }
}

}  // namespace
