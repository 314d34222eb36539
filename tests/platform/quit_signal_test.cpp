// SIGTERM, SIGHUP and SIGINT: the first raises the flag and nothing else; a second, once the flag
// is up, ends the process with the signal, once the watchdog's action has run; a third ends it
// whatever the watchdog does. Each case in a child process, so the test's own signal handling
// stays as it was; each child first gives the signals it sends their default handling, whatever
// the test was started with (nohup ignores SIGHUP, a parent may leave signals blocked), and a
// deadline of its own: a child the code under test leaves waiting fails the test in seconds.
#include "platform/quit_signal.h"

#include "platform/emergency_save.h"
#include "support/child_process.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

volatile std::sig_atomic_t s_flag = 0;

// What each child does first: the signals it sends get their default handling, and it ends on a
// deadline of its own.
void StartChild() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    std::signal(sig, SIG_DFL);
    sigaddset(&set, sig);
  }
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  support::EndChildAfter();
}

TEST(QuitSignals, TheFirstRaisesTheFlagAndASecondEndsTheProcess) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    if (HasFailure()) break;  // one child past its deadline is enough to wait for
    EXPECT_EXIT(
        {
          StartChild();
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
        StartChild();
        s_flag = 0;
        std::signal(SIGHUP, SIG_IGN);
        platform::InstallQuitSignals(&s_flag);
        std::raise(SIGHUP);
        std::exit(s_flag == 0 && platform::QuitSignalReceived() == 0 ? 6 : 2);
      },
      ::testing::ExitedWithCode(6), "");
}

bool WatchdogAction(std::string* line) {
  *line = "the watchdog's action ran\n";
  return true;
}

// A main thread held up where it never looks at the flag: one signal still ends the process, with
// status 0, once the main loop has not come round for a few seconds; the watchdog's action runs
// first.
TEST(QuitSignals, AWatchdogEndsTheProcessWhenTheMainLoopDoesNotComeRound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no watchdog inherited
  EXPECT_EXIT(
      {
        StartChild();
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
    if (HasFailure()) break;
    EXPECT_EXIT(
        {
          StartChild();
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

bool ActionThatNeverReturns(std::string*) {
  for (;;) ::pause();
}

// A desktop session that ends sends its signals back to back, in any order. The second goes to
// the watchdog, whose action may never return (a hung disk under the keeping it does): the
// third still ends the process, with itself.
TEST(QuitSignals, AThirdSignalEndsTheProcessThoughTheWatchdogsActionNeverReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with a watchdog of its own
  const int orders[][3] = {{SIGINT, SIGTERM, SIGHUP}, {SIGINT, SIGHUP, SIGTERM}, {SIGTERM, SIGINT, SIGHUP},
                           {SIGTERM, SIGHUP, SIGINT}, {SIGHUP, SIGINT, SIGTERM}, {SIGHUP, SIGTERM, SIGINT}};
  for (const auto& order : orders) {
    if (HasFailure()) break;
    EXPECT_EXIT(
        {
          StartChild();
          platform::InstallQuitSignals(&s_flag);
          platform::SetQuitWatchdogAction(ActionThatNeverReturns);
          std::raise(order[0]);
          std::raise(order[1]);
          std::raise(order[2]);
          for (;;) ::pause();
        },
        ::testing::KilledBySignal(order[2]), "")
        << order[0] << ", " << order[1] << ", " << order[2];
  }
}

// What must be kept is made ready beforehand (the XAP editor's text): the third signal writes it
// itself, though the watchdog's action never returns, and then ends the process.
TEST(QuitSignals, AThirdSignalKeepsWhatWasMadeReadyAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start: it writes where its parent looks.
  const char* given = std::getenv("QOR_TEST_THIRD_SIGNAL_FOLDER");
  const std::string folder = given ? given : support::MakeTempFolder("third-signal");
  const support::ScopedVariable pass("QOR_TEST_THIRD_SIGNAL_FOLDER", folder.c_str());
  const support::TreeRemover remove(folder);
  EXPECT_EXIT(
      {
        StartChild();
        platform::InstallQuitSignals(&s_flag);
        platform::SetQuitWatchdogAction(ActionThatNeverReturns);
        auto save = std::make_unique<platform::EmergencySave>();
        save->bytes = "typed\n";
        save->subject = "[Test] The text";
        platform::EmergencyPlace place;
        place.folder = folder + "/";
        place.HoldPath(folder);
        place.names = {"text.unsaved"};
        save->places.push_back(std::move(place));
        platform::PrepareEmergencySave(std::move(save));
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::raise(SIGHUP);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGHUP), "once more: ending now\n(.|\n)*\\[Test\\] The text: kept in .*/text.unsaved\n");
  EXPECT_EQ(support::ReadTextFile(folder + "/text.unsaved"), "typed\n");
}

// A watchdog that ends the process while the main thread is stuck ends it with status 1, not 0,
// when its action lost what it was to keep.
bool ActionThatLoses(std::string* line) {
  *line = "lost\n";
  return false;
}

TEST(QuitSignals, AWatchdogWhoseActionLostSomethingEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        platform::InstallQuitSignals(&s_flag, 0.2);
        platform::SetQuitWatchdogAction(ActionThatLoses);
        std::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(1), "lost");
}

TEST(QuitSignals, TheWatchdogStandsDownOnceTheMainLoopSawTheRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartChild();
        platform::InstallQuitSignals(&s_flag, 0.2);
        std::raise(SIGTERM);
        platform::QuitRequestSeen();
        ::sleep(2);  // an orderly exit that takes its time
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
