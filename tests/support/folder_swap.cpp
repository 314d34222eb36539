/*
 * Runs the swapdirs tool as a separate process that FolderSwapper owns, kills and reaps. Test
 * bodies run in forked children that first get a private mount namespace and their new mounts. A
 * child whose mount setup failed sends the reason as text through a pipe and exits, so the parent
 * tells that apart from the body's own exit code by whether any text arrived. FillDisk writes zero
 * blocks until the file system reports no space.
 */
#include "support/folder_swap.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Passed to posix_spawn so the tool runs with the test's environment.
extern char** environ;

namespace support {

FolderSwapper::FolderSwapper(const std::string& a, const std::string& b) {
  const std::string tool = std::string(QOR_TOOLS_DIR) + "/swapdirs";
  std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>(a.c_str()),
                             const_cast<char*>(b.c_str()), nullptr};
  pid_t pid = -1;
  // On a failed spawn m_pid stays -1, so Started is false and Stop returns false.
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) == 0) m_pid = pid;
}

FolderSwapper::~FolderSwapper() { Stop(); }

bool FolderSwapper::Stop() {
  if (m_pid <= 0) return false;
  int status = 0;
  // With WNOHANG, zero means the tool is still running; a tool that already ended is reaped here
  // and counts as not running.
  const bool running = ::waitpid(m_pid, &status, WNOHANG) == 0;
  if (running) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
  }
  m_pid = -1;
  return running;
}

namespace {

std::string Failed(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// Runs `body` in a child process with a mount namespace of its own, after `mountStep` (which
// says why it failed, or nothing) has changed its mounts there.
HiddenProcRun RunWithOwnMounts(const std::function<std::string()>& mountStep, const std::function<int()>& body,
                               int* status, std::string* reason) {
  // Close-on-exec, so a program the body starts does not inherit the write end and keep the
  // parent's read from seeing end of file.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *reason = std::strerror(errno);
    return HiddenProcRun::Failed;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    *reason = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return HiddenProcRun::Failed;
  }
  if (child == 0) {
    ::close(report[0]);
    // The mounts change in this process's own namespace only; nothing else sees them.
    std::string why;
    // Without first making every mount private, mounts made here could propagate to the parent's
    // namespace when / is a shared mount.
    if (::unshare(CLONE_NEWNS) != 0) {
      why = Failed("unshare(CLONE_NEWNS)");
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why = Failed("making the mounts private");
    } else {
      why = mountStep();
    }
    if (!why.empty()) {
      (void)!::write(report[1], why.data(), why.size());
      ::_exit(255);
    }
    const int result = body();
    // Past the test framework's and the leak checker's exit work: this is a copy of the test.
    ::_exit(result & 0xFF);
  }
  ::close(report[1]);
  char buffer[256];
  // Blocks until the child writes a reason or ends; a single read of up to 256 bytes.
  const ssize_t got = ::read(report[0], buffer, sizeof(buffer));
  ::close(report[0]);
  int wait = 0;
  if (::waitpid(child, &wait, 0) != child || !WIFEXITED(wait)) {
    *reason = "the child did not end normally";
    return HiddenProcRun::Failed;
  }
  // Any reason text means the setup failed, whatever the exit code was.
  if (got > 0) {
    *reason = std::string(buffer, static_cast<size_t>(got));
    return HiddenProcRun::NotPermitted;
  }
  *status = WEXITSTATUS(wait);
  return HiddenProcRun::Ran;
}

}  // namespace

HiddenProcRun RunWithProcHidden(const std::function<int()>& body, int* status, std::string* reason) {
  return RunWithOwnMounts(
      [] {
        if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return Failed("mounting an empty file system over /proc");
        // A mount that succeeded is still checked: if /proc/self/fd can be reached, the body would
        // not run with /proc hidden.
        return ::access("/proc/self/fd", F_OK) == 0 ? std::string("/proc is still there") : std::string();
      },
      body, status, reason);
}

HiddenProcRun RunOnSmallDisk(const std::string& folder, size_t bytes, const std::function<int()>& body, int* status,
                             std::string* reason) {
  const std::string options = "size=" + std::to_string(bytes);
  return RunWithOwnMounts(
      [&] {
        return ::mount("qor-small-disk", folder.c_str(), "tmpfs", 0, options.c_str()) == 0
                   ? std::string()
                   : Failed("mounting a small file system");
      },
      body, status, reason);
}

bool FillDisk(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static const char block[4096] = {};
  bool full = false;
  for (;;) {
    const ssize_t n = ::write(fd, block, sizeof(block));
    if (n > 0) continue;
    // Only ENOSPC counts as full; a zero-byte write or any other error ends with false.
    full = n < 0 && errno == ENOSPC;
    break;
  }
  // The last pages a smaller write would still take.
  while (full && ::write(fd, block, 1) == 1) {
  }
  ::close(fd);
  return full;
}

}  // namespace support
