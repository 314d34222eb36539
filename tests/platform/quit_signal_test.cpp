// SIGTERM, SIGHUP and SIGINT: the first raises the flag and nothing else; a second, once the flag
// is up, ends the process with the signal, once the watchdog's action has run. Each case in a
// child process, so the test's own signal handling stays as it was; each child first gives the
// signals it sends their default handling, whatever the test was started with (nohup ignores
// SIGHUP, a parent may leave signals blocked).
#include "platform/quit_signal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

volatile std::sig_atomic_t s_flag = 0;

void DefaultQuitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    std::signal(sig, SIG_DFL);
    sigaddset(&set, sig);
  }
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

TEST(QuitSignals, TheFirstRaisesTheFlagAndASecondEndsTheProcess) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          DefaultQuitSignals();
          s_flag = 0;
          platform::InstallQuitSignals(&s_flag);
          if (platform::QuitSignalReceived() != 0) std::exit(4);
          std::raise(sig);
          if (s_flag != 1) std::exit(2);  // the first only raises the flag
          if (platform::QuitSignalReceived() != sig) std::exit(5);
          std::raise(sig);
          for (;;) ::pause();  // the second ends the process
        },
        ::testing::KilledBySignal(sig), "")
        << sig;
  }
}

// A program started to outlive its terminal (nohup) keeps SIGHUP ignored.
TEST(QuitSignals, AnIgnoredHangupStaysIgnored) {
  EXPECT_EXIT(
      {
        DefaultQuitSignals();
        s_flag = 0;
        std::signal(SIGHUP, SIG_IGN);
        platform::InstallQuitSignals(&s_flag);
        std::raise(SIGHUP);
        std::exit(s_flag == 0 && platform::QuitSignalReceived() == 0 ? 6 : 2);
      },
      ::testing::ExitedWithCode(6), "");
}

std::string WatchdogAction() { return "the watchdog's action ran\n"; }

// A main thread held up where it never looks at the flag: one signal still ends the process, with
// status 0, once the main loop has not come round for a few seconds; the watchdog's action runs
// first.
TEST(QuitSignals, AWatchdogEndsTheProcessWhenTheMainLoopDoesNotComeRound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no watchdog inherited
  EXPECT_EXIT(
      {
        DefaultQuitSignals();
        platform::InstallQuitSignals(&s_flag);
        platform::SetQuitWatchdogAction(WatchdogAction);
        std::raise(SIGTERM);
        for (;;) ::pause();  // blocked for good
      },
      ::testing::ExitedWithCode(0), "did not come round within 5 s of the quit request(.|\n)*the watchdog's action ran");
}

// Ctrl+C twice in a row: the second ends the process with the signal only after the watchdog's
// action (the XAP editor keeping its text) has run, whether the main loop saw the first or not.
TEST(QuitSignals, ASecondSignalEndsTheProcessOnlyAfterTheWatchdogsAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with a watchdog of its own
  for (const bool seen : {false, true}) {
    EXPECT_EXIT(
        {
          DefaultQuitSignals();
          platform::InstallQuitSignals(&s_flag);
          platform::SetQuitWatchdogAction(WatchdogAction);
          std::raise(SIGINT);
          if (seen) platform::QuitRequestSeen();
          std::raise(SIGINT);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(SIGINT), "received again(.|\n)*the watchdog's action ran")
        << (seen ? "the main loop saw the first" : "the main loop had not come round");
  }
}

TEST(QuitSignals, TheWatchdogStandsDownOnceTheMainLoopSawTheRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DefaultQuitSignals();
        platform::InstallQuitSignals(&s_flag, 0.2);
        std::raise(SIGTERM);
        platform::QuitRequestSeen();
        ::sleep(2);  // an orderly exit that takes its time
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
