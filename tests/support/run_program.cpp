/*
 * Starts peer programs with posix_spawnp from an argument vector. A program can be waited for, or
 * left running in the background while the test talks to it. SpawnAndWait sends standard output
 * and error to files and counts only a normal exit with status 0 as success. RunProgramCapture
 * points both streams at a fresh temp folder, reads them back and removes the folder.
 * BackgroundProgram feeds the child's standard input through a pipe and sends both output streams
 * to one file; Finish closes that pipe before polling for the exit, so a child that reads until
 * end of input can stop.
 */
#include "support/run_program.h"

#include "support/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace support {
namespace {

// The pointers point into the strings of `args`, so `args` must outlive the returned vector; the
// trailing null ends the list as exec expects.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Spawns the program with its standard output and error going to the given files (when not
// empty) and waits for it.
bool SpawnAndWait(const std::vector<std::string>& args, const std::string& stdoutPath,
                  const std::string& stderrPath) {
  // argv[0] is read below, so an empty argument list is refused before any spawning.
  if (args.empty()) return false;
  std::vector<char*> argv = Argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens these files with O_TRUNC, so earlier content is replaced.
  if (!stdoutPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0] when it has no slash, and the child inherits the test's
  // environment.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // A child ended by a signal fails WIFEXITED and counts as a failure, as does any non-zero exit
  // status.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath) {
  return SpawnAndWait(args, stdoutPath, "");
}

bool RunProgramCapture(const std::vector<std::string>& args, std::string* output, std::string* errors) {
  const std::string folder = MakeTempFolder("run");
  // Both streams are captured even when only one pointer is given. When the spawn fails the files
  // never exist, and the outputs read back as ReadTextFile's "<missing>".
  const bool ok = SpawnAndWait(args, folder + "/out", folder + "/err");
  if (output) *output = ReadTextFile(folder + "/out");
  if (errors) *errors = ReadTextFile(folder + "/err");
  RemoveTree(folder);
  return ok;
}

// m_outputPath is built before the body runs, so the temp folder exists even when spawning is
// skipped, and the destructor can still remove it.
BackgroundProgram::BackgroundProgram(const std::vector<std::string>& args)
    : m_outputPath(MakeTempFolder("background") + "/output") {
  int pipeFds[2];
  // On an empty list or a failed pipe, m_pid and m_input stay -1: Started() is false and WriteLine
  // and Finish do nothing.
  if (args.empty() || pipe(pipeFds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child takes the read end as its standard input and closes its copy of the write end;
  // otherwise it would hold its own input open and never see end of file.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // This dup2 follows the open above, so standard error shares the output file and its offset.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv = Argv(args);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) m_pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  m_input = pipeFds[1];
  // FD_CLOEXEC keeps children spawned later by the test from inheriting the write end, which would
  // keep this child's input open after Finish closes it.
  fcntl(m_input, F_SETFD, FD_CLOEXEC);
}

BackgroundProgram::~BackgroundProgram() {
  Finish();
  // The folder is the part of m_outputPath before its last '/', the one MakeTempFolder made in the
  // constructor.
  RemoveTree(m_outputPath.substr(0, m_outputPath.find_last_of('/')));
}

void BackgroundProgram::WriteLine(const std::string& line) {
  if (m_input < 0) return;
  const std::string text = line + "\n";
  // The result of write is discarded; a partial write is not retried.
  ssize_t written = write(m_input, text.data(), text.size());
  (void)written;
}

std::string BackgroundProgram::Output() const { return ReadTextFile(m_outputPath); }

// Rereads the whole output file every 50 ms until `text` appears or `seconds` pass; with `seconds`
// 0 it returns false without reading.
bool BackgroundProgram::WaitForOutput(const std::string& text, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (Output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int BackgroundProgram::Finish() {
  if (m_input >= 0) {
    close(m_input);
    m_input = -1;
  }
  if (m_pid <= 0) return -1;
  int status = 0;
  // 200 polls of 50 ms give the child about 10 s to exit after its input closes.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      // A child ended by a signal reports -1, the same as an unknown status.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // SIGKILL cannot be caught, so the blocking waitpid after it returns and reaps the child.
  kill(m_pid, SIGKILL);
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  return -1;
}

}  // namespace support
