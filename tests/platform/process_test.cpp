// The process layer: the executable's folder, replacing the image and starting a new run.
#include "platform/process.h"

#include "platform/file.h"
#include "support/temp_files.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kArgDump = std::string(QOR_TOOLS_DIR) + "/argdump";

TEST(Process, ExecutableFolderHoldsTheRunningProgram) {
  const std::string path = platform::ExecutablePath();
  const std::string folder = platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(path, folder + "/qor_tests_platform");

  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof(before)), nullptr);
  ASSERT_TRUE(platform::ChangeToExecutableFolder());
  char now[4096];
  ASSERT_NE(::getcwd(now, sizeof(now)), nullptr);
  EXPECT_EQ(std::string(now), folder);
  ASSERT_EQ(::chdir(before), 0);
}

// The kernel names a run started through /proc/self/exe "exe"; it takes its executable's name
// again (as much of it as the kernel keeps), and any other name stays.
TEST(Process, ARunNamedExeTakesItsExecutablesName) {
  const std::string own = platform::ProcessName();
  ASSERT_EQ(::prctl(PR_SET_NAME, "exe", 0, 0, 0), 0);
  platform::NameProcessAfterExecutable();
  EXPECT_EQ(platform::ProcessName(), std::string("qor_tests_platform").substr(0, 15));
  ASSERT_EQ(::prctl(PR_SET_NAME, "worker", 0, 0, 0), 0);
  platform::NameProcessAfterExecutable();
  EXPECT_EQ(platform::ProcessName(), "worker");
  ::prctl(PR_SET_NAME, own.c_str(), 0, 0, 0);
}

// Runs ReplaceProcess in a child whose standard output is a pipe, with a descriptor open that
// must not reach the new image; returns what the new image printed.
std::string ReplaceInChild(const std::vector<std::string>& args, const std::string& folder = std::string()) {
  int fds[2];
  if (::pipe(fds) != 0) return "<pipe>";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec of its own
    (void)leaked;
    std::string error;
    platform::ReplaceProcess(kArgDump, args, &error, folder);
    ::_exit(99);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "<status " + std::to_string(status) + ">";
  return out;
}

TEST(Process, ReplacedImageGetsTheArgumentsVerbatimAndNoExtraDescriptors) {
  EXPECT_EQ(ReplaceInChild({"qor-desktop", "a b", "--muted", "", "--preview"}),
            "arg a b\narg --muted\narg \narg --preview\n");
}

TEST(Process, FailedReplaceReturnsTheReason) {
  std::string error;
  EXPECT_FALSE(platform::ReplaceProcess("/nonexistent/qor-desktop", {"qor-desktop"}, &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(platform::ReplaceProcess(kArgDump, {}, &error));
}

// A restart's new run starts in the folder the program was started in; a failed one leaves the
// working directory where it was (the program's relative paths depend on it), and a folder that
// has gone leaves the new run in this one's.
TEST(Process, AReplacedImageStartsInTheFolderGivenAndAFailureStaysWhereItWas) {
  const std::string dir = support::MakeTempFolder("replace-in");
  const support::TreeRemover removeDir(dir);
  std::string real;
  ASSERT_TRUE(platform::RealPath(dir, &real));
  const std::string here = platform::CurrentDirectory();
  EXPECT_EQ(ReplaceInChild({"argdump", "--cwd"}, dir), "cwd " + real + "\n");
  EXPECT_EQ(ReplaceInChild({"argdump", "--cwd"}, dir + "/gone"), "cwd " + here + "\n");
  std::string error;
  EXPECT_FALSE(platform::ReplaceProcess("/nonexistent/qor-desktop", {"qor-desktop"}, &error, dir));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(platform::CurrentDirectory(), here);

  // A child started after a title ends (a new run beside this one) starts there too.
  platform::SpawnOptions options;
  options.workingFolder = dir;
  const std::string out = dir + "/report";
  const int pid = platform::SpawnChild(kArgDump, {"argdump", "--out", out, "--cwd"}, options, &error);
  ASSERT_GE(pid, 0) << error;
  int status = -1;
  ASSERT_EQ(platform::WaitForChild(pid, 60000, &status, &error), 1) << error;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(support::ReadTextFile(out), "cwd " + real + "\n");
}

TEST(Process, DetachedProcessStartsWithItsArguments) {
  const std::string dir = support::MakeTempFolder("spawn");
  const support::TreeRemover removeDir(dir);
  const std::string out = dir + "/report";
  int keep = ::open("/dev/null", O_RDONLY);
  std::string error;
  ASSERT_TRUE(platform::StartDetachedProcess(kArgDump, {"argdump", "--out", out, "x", "--preview"}, &error))
      << error;
  ::close(keep);
  std::string report = "<missing>";
  for (int i = 0; i < 1200 && report == "<missing>"; ++i) {  // up to 30 s on a busy machine
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    report = support::ReadTextFile(out);
  }
  EXPECT_EQ(report, "arg x\narg --preview\n");
  EXPECT_FALSE(platform::StartDetachedProcess("/nonexistent/x", {"x"}, &error));
  EXPECT_EQ(error, "No such file or directory");
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace
