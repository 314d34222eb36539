// The process itself: where the executable lives, replacing the running image with a new run
// of it, and starting a new run beside it. Argument vectors only, never a shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The running executable's full path (from /proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();
// Its folder (the path cut at the last "/"); empty when unknown.
std::string ExecutableFolder();
// Makes the executable's folder the working directory. False (errno set) on failure.
bool ChangeToExecutableFolder();
// The working directory now (relative paths are taken from it); empty when it cannot be read.
std::string CurrentDirectory();
// The working directory the program was started in: the one ChangeToExecutableFolder left,
// or the current one when the program never changed it. Empty when it cannot be read.
std::string StartingDirectory();

// The name ps and top show for the process (the kernel's 15-byte command name).
std::string ProcessName();
// A new run started through /proc/self/exe (a restart) is named "exe" by the kernel: it takes
// the name of its executable's file again. Any other name is left as it is.
void NameProcessAfterExecutable();

// Marks every descriptor above 2 close-on-exec, so nothing the program opened (the X
// connection, files, sockets) leaks into a new image or a child.
void MarkDescriptorsCloseOnExec();

// Replaces the process image with `path` run with `args` (args[0] included), in
// `workingFolder` when one is given (the working directory is back as it was when this fails).
// Descriptors 0-2 are kept, every other one is closed by the exec. Returns only on failure, with
// the reason.
bool ReplaceProcess(const std::string& path, const std::vector<std::string>& args, std::string* error,
                    const std::string& workingFolder = std::string());

// Starts `path` with `args` as a new process that outlives this one (no descriptors beyond 0-2
// are inherited). False with the reason when it could not be started.
bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& args, std::string* error);

// How a child process starts.
struct SpawnOptions {
  bool searchPath = false;  // a program name without "/" is looked up on PATH
  bool newGroup = false;    // a process group of its own: a terminal's signals to us miss it
  std::string workingFolder;  // the child's working directory; empty: this process's
};
// Starts `program` with `args` (args[0] included) as a child: no descriptors beyond 0-2 are
// inherited, and its signal mask and dispositions start at their defaults. Its process id, or
// -1 with the reason (a program that cannot be found or run is reported here).
int SpawnChild(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options,
               std::string* error);
// Waits up to timeoutMs for a child to end: 1 when it ended (*status: its exit code, or 128 plus
// the signal that ended it), 0 when it still runs, -1 when it cannot be waited for (the reason).
int WaitForChild(int pid, int timeoutMs, int* status, std::string* error);
// Ends a child: SIGTERM, then SIGKILL when it has not ended within graceMs; reaped either way.
void EndChild(int pid, int graceMs);

// Keeps every loaded library whose path contains `nameFragment` mapped until the process ends
// (used for the GL driver, which would otherwise be unloaded with the last GL context: a
// context re-creation then reloads it, and leak checks at exit could not name its frames).
void PinLoadedLibraries(const char* nameFragment);

}  // namespace platform
