// SIGTERM, SIGHUP and SIGINT: the first raises the flag and nothing else; a second, once the flag
// is up, ends the process with the signal, once the watchdog's action has run; a third ends it
// whatever the watchdog does. Each case in a child process, so the test's own signal handling
// stays as it was; each child first gives the signals it sends their default handling, whatever
// the test was started with (nohup ignores SIGHUP, a parent may leave signals blocked), and a
// deadline of its own: a child the code under test leaves waiting fails the test in seconds.
#include "platform/quit_signal.h"

#include "platform/emergency_save.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

// A folder the test and its child (which runs the test again from its start, the variable set)
// share: the child writes where its parent looks.
struct SharedFolder {
  SharedFolder(const char* variable, const char* tag)
      : path(std::getenv(variable) ? std::getenv(variable) : support::MakeTempFolder(tag)),
        pass(variable, path.c_str()),
        remove(path) {}
  const std::string path;
  const support::ScopedVariable pass;
  const support::TreeRemover remove;
};

// The XAP editor's part, as it makes its text ready to be kept: `bytes`, kept in the first of
// `folders` that takes them, as "text.unsaved".
void PrepareText(const std::vector<std::string>& folders, const std::string& bytes) {
  auto save = std::make_unique<platform::EmergencySave>();
  save->bytes = bytes;
  save->subject = "[Test] The text";
  for (const std::string& folder : folders) {
    platform::EmergencyPlace place;
    place.folder = folder + "/";
    place.HoldPath(folder);
    place.names = {"text.unsaved"};
    save->places.push_back(std::move(place));
  }
  platform::PrepareEmergencySave(std::move(save));
}

// Whether standard error says `text` exactly once.
class SaysOnce : public testing::MatcherInterface<const std::string&> {
 public:
  explicit SaysOnce(std::string text) : m_text(std::move(text)) {}
  bool MatchAndExplain(const std::string& said, testing::MatchResultListener* listener) const override {
    int times = 0;
    for (size_t at = said.find(m_text); at != std::string::npos; at = said.find(m_text, at + 1)) ++times;
    *listener << "said " << times << " times";
    return times == 1;
  }
  void DescribeTo(std::ostream* os) const override { *os << "says \"" << m_text << "\" once"; }

 private:
  std::string m_text;
};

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

// A parent may leave the quit signals blocked (the mask outlives exec): the first still raises
// the flag.
TEST(QuitSignals, SignalsTheParentLeftBlockedStillReachTheProgram) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    if (HasFailure()) break;
    EXPECT_EXIT(
        {
          StartChild();
          sigset_t quit;
          sigemptyset(&quit);
          for (int blocked : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&quit, blocked);
          sigprocmask(SIG_BLOCK, &quit, nullptr);
          s_flag = 0;
          platform::InstallQuitSignals(&s_flag);
          std::raise(sig);
          std::exit(s_flag == 1 && platform::QuitSignalReceived() == sig ? 6 : 2);
        },
        ::testing::ExitedWithCode(6), "")
        << sig;
  }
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
  const SharedFolder shared("QOR_TEST_THIRD_SIGNAL_FOLDER", "third-signal");
  const std::string& folder = shared.path;
  EXPECT_EXIT(
      {
        StartChild();
        platform::InstallQuitSignals(&s_flag);
        platform::SetQuitWatchdogAction(ActionThatNeverReturns);
        PrepareText({folder}, "typed\n");
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::raise(SIGHUP);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGHUP), "once more: ending now\n(.|\n)*\\[Test\\] The text: kept in .*/text.unsaved\n");
  EXPECT_EQ(support::ReadTextFile(folder + "/text.unsaved"), "typed\n");
}

bool ActionThatKeeps(std::string* line) {
  platform::EmergencyResult kept;
  platform::EmergencySaveNow(5.0, &kept);
  *line = kept.line;
  return kept.outcome != platform::EmergencyResult::Outcome::Lost;
}

pthread_t s_mainThread;

// A storm's third signal just after the watchdog said where it kept the text, on the main thread
// (the watchdog's own never takes one): the watchdog's thread waits for it to end the process.
void ThirdSignalNow() {
  pthread_kill(s_mainThread, SIGHUP);
  for (;;) ::pause();
}

// The third signal of a storm that comes once the watchdog has said its line ends the process
// without saying the line again.
TEST(QuitSignals, AThirdSignalAfterTheWatchdogsLineDoesNotSayItAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedFolder shared("QOR_TEST_LINE_ONCE_FOLDER", "line-once");
  const std::string& folder = shared.path;
  EXPECT_EXIT(
      {
        StartChild();
        s_mainThread = pthread_self();
        platform::InstallQuitSignals(&s_flag);
        platform::SetQuitWatchdogAction(ActionThatKeeps);
        platform::SetQuitWatchdogSaidForTest(ThirdSignalNow);
        PrepareText({folder}, "typed\n");
        std::raise(SIGINT);
        std::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGHUP),
      ::testing::Matcher<const std::string&>(new SaysOnce("[Test] The text: kept in " + folder + "/text.unsaved\n")));
  EXPECT_EQ(support::ReadTextFile(folder + "/text.unsaved"), "typed\n");
}

// A write past the file size limit gets SIGXFSZ on its thread: here its handler sends a quit
// signal on that very thread, as a storm's may come to a handler keeping the text.
void QuitSignalFromTheWrite(int) {
  support::LimitFileSize(RLIM_INFINITY);
  std::raise(SIGINT);
}

bool KilledByAQuitSignal(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT);
}

// A handler keeping the text is not interrupted by another quit signal on its thread: that one
// waits until the first is done, and finds the text kept. Interrupted, the handler would never
// finish, and its hidden temporary file would stay behind.
TEST(QuitSignals, AHandlerKeepingTheTextIsNotInterruptedByAnotherQuitSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedFolder shared("QOR_TEST_NOT_INTERRUPTED_FOLDER", "not-interrupted");
  const std::string first = shared.path + "/first", second = shared.path + "/second";
  platform::MakeDirectory(first);
  platform::MakeDirectory(second);
  EXPECT_EXIT(
      {
        StartChild();
        platform::InstallQuitSignals(&s_flag);
        platform::SetQuitWatchdogAction(ActionThatNeverReturns);
        // More than the limit, which stays far above what standard error takes meanwhile.
        PrepareText({first, second}, std::string(size_t{1} << 20, 'x'));
        support::OnFileSizeLimit(QuitSignalFromTheWrite);
        std::raise(SIGINT);
        std::raise(SIGHUP);  // to the watchdog, whose action never returns
        support::LimitFileSize(256 * 1024);
        std::raise(SIGTERM);  // the third keeps the text itself
        for (;;) ::pause();
      },
      KilledByAQuitSignal, "once more: ending now");
  // The first place refused the text (its write went past the limit) and the second took it.
  std::vector<std::string> left;
  ASSERT_TRUE(platform::ListDirectory(first, &left));
  EXPECT_EQ(left, std::vector<std::string>{}) << "nothing stays in the first place, no temporary either";
  ASSERT_TRUE(platform::ListDirectory(second, &left));
  EXPECT_EQ(left, std::vector<std::string>{"text.unsaved"});
  EXPECT_EQ(support::ReadTextFile(second + "/text.unsaved").size(), size_t{1} << 20);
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
