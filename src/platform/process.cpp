/*
 * Wraps the Linux process calls the program needs: finding its executable through /proc/self/exe,
 * naming the process after it, moving into its folder while keeping the first working directory,
 * and starting new images or children from argument vectors. Before each exec or spawn,
 * MarkDescriptorsCloseOnExec marks every descriptor above 2 close-on-exec, so only 0-2 pass on.
 * The argv that ArgumentVector builds borrows the callers' strings, which must outlive the exec or
 * spawn. WaitForChild polls without blocking until a deadline, and EndChild builds on it to
 * escalate from SIGTERM to SIGKILL.
 */
#include "platform/process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {
namespace {

std::vector<char*> ArgumentVector(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The working directory before the first change to the executable's folder.
std::string& StartingDirectoryStore() {
  static std::string s_startingDirectory;
  return s_startingDirectory;
}
// Set by the first successful change only, so later changes keep the directory saved first.
bool s_changedDirectory = false;

}  // namespace

std::string CurrentDirectory() {
  std::vector<char> buffer(1024);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
    // Doubles the buffer on ERANGE (1024, 2048, and on up to 65536); past that, or on any other
    // error, the result is empty.
    if (errno != ERANGE || buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutablePath() {
  std::vector<char> buffer(1024);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink neither terminates nor reports a cut-off, so only a result shorter than the buffer
    // proves that the whole path fit.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProcessName() {
  // One byte more than the 16 the kernel writes, zeroed, so the name is always terminated.
  char name[17] = {};
  if (::prctl(PR_GET_NAME, name, 0, 0, 0) != 0) return std::string();
  return name;
}

void NameProcessAfterExecutable() {
  if (ProcessName() != "exe") return;
  std::string path = ExecutablePath();
  // The link of a file replaced since the start (a new build) names the old one so.
  const std::string deleted = " (deleted)";
  // "/opt/qor (deleted)" becomes "/opt/qor"; the strict ">" keeps a path that is only the suffix.
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  // npos + 1 wraps to 0, so a path without "/" is taken whole, and an empty path gives an empty
  // name, which sets nothing.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (!name.empty()) ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);  // the kernel keeps 15 bytes
}

std::string ExecutableFolder() {
  std::string path = ExecutablePath();
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  // "/qor" gives "/", "/opt/app/qor" gives "/opt/app", and a path without "/" gives an empty
  // string.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool ChangeToExecutableFolder() {
  std::string folder = ExecutableFolder();
  if (folder.empty()) {
    errno = ENOENT;
    return false;
  }
  // Read before the chdir so that the directory saved is the one left; it is empty when it could
  // not be read.
  std::string before = CurrentDirectory();
  if (::chdir(folder.c_str()) != 0) return false;
  if (!s_changedDirectory) {
    StartingDirectoryStore() = before;
    s_changedDirectory = true;
  }
  return true;
}

std::string StartingDirectory() {
  // Before any change, the current directory is still the starting one.
  return s_changedDirectory ? StartingDirectoryStore() : CurrentDirectory();
}

void MarkDescriptorsCloseOnExec() {
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
  // One call marks descriptors 3 and up; kernels without it make it fail, and the walk below runs
  // instead.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Older kernels: walk the open descriptors.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) {
    // Without /proc every number from 3 up to the open-file limit is tried (1024 when the limit is
    // unknown).
    long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
      int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return;
  }
  const int own = ::dirfd(dir);
  while (struct dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // ".", "..", anything not wholly a number, 0-2 and the listing's own descriptor (closed just
    // after) are skipped.
    if (end == e->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

bool ReplaceProcess(const std::string& path, const std::vector<std::string>& args, std::string* error,
                    const std::string& workingFolder) {
  // execv needs at least args[0].
  if (args.empty()) {
    if (error) *error = std::strerror(EINVAL);
    return false;
  }
  // Where to come back to when the exec fails: the program's relative paths depend on it.
  int here = -1;
  if (!workingFolder.empty()) {
    // O_CLOEXEC keeps this saved folder out of the new image.
    here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that has gone leaves the new run in this one's, as without a folder.
    if (here >= 0 && ::chdir(workingFolder.c_str()) != 0) {
      ::close(here);
      here = -1;
    }
  }
  MarkDescriptorsCloseOnExec();
  std::vector<char*> argv = ArgumentVector(args);
  ::execv(path.c_str(), argv.data());
  // Kept before fchdir and close can overwrite errno.
  const int failure = errno;
  if (here >= 0) {
    if (::fchdir(here) != 0) {
      // Nothing more can be done; the failure said is the exec's.
    }
    ::close(here);
  }
  if (error) *error = std::strerror(failure);
  return false;
}

bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& args, std::string* error) {
  SpawnOptions options;
  options.newGroup = true;
  // Its own process group; searchPath stays false, so `path` is run as given.
  return SpawnChild(path, args, options, error) >= 0;
}

int SpawnChild(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options,
               std::string* error) {
  if (args.empty() || program.empty()) {
    if (error) *error = std::strerror(EINVAL);
    return -1;
  }
  MarkDescriptorsCloseOnExec();
  std::vector<char*> argv = ArgumentVector(args);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with an empty mask and every signal at its default action.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // The signals this program handles or ignores (a background job starts with SIGINT ignored)
  // are the child's to decide.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (options.newGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A folder that has gone leaves the child in this process's, rather than failing its start.
  struct stat folder;
  if (!options.workingFolder.empty() && ::stat(options.workingFolder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode))
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  pid_t pid = 0;
  const int rc = options.searchPath ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                                    : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return -1;
  }
  return static_cast<int>(pid);
}

int WaitForChild(int pid, int timeoutMs, int* status, std::string* error) {
  // A negative timeout counts as 0: a single check without waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(pid), &raw, WNOHANG);
    if (done == static_cast<pid_t>(pid)) {
      // Exit code 3 gives 3; a kill by SIGKILL (9) gives 128 + 9 = 137; any other status is passed
      // on raw.
      if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : raw;
      return 1;
    }
    // An interrupted wait is retried; any other failure, such as a pid that is not an unreaped
    // child, gives -1.
    if (done < 0 && errno != EINTR) {
      if (error) *error = std::strerror(errno);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void EndChild(int pid, int graceMs) {
  if (pid <= 0) return;
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  // Only 0 (still running) goes on to SIGKILL; an ended child or a failed wait returns here.
  if (WaitForChild(pid, graceMs, nullptr, nullptr) != 0) return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  WaitForChild(pid, 1000, nullptr, nullptr);
}

void PinLoadedLibraries(const char* nameFragment) {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* fragment) {
        // RTLD_NOLOAD only adds a reference to a library already loaded, RTLD_NODELETE keeps it
        // mapped; returning 0 goes on through every library.
        if (info->dlpi_name && std::strstr(info->dlpi_name, static_cast<const char*>(fragment)))
          dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      const_cast<char*>(nameFragment));
}

}  // namespace platform
