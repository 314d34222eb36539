// Hostile timing and places for tests of code that stays inside a folder: a folder that keeps
// trading places with a link out of the tree (the swapdirs tool in a process of its own), a
// child process that runs with /proc hidden, as where it is not mounted, and one whose folder
// is a small disk that can be filled up.
#pragma once

#include <functional>
#include <string>

namespace support {

// Swaps the names `a` and `b` (a folder and a link, say) back and forth as fast as it can
// while the object lives.
class FolderSwapper {
 public:
  FolderSwapper(const std::string& a, const std::string& b);
  ~FolderSwapper();
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

  bool Started() const { return m_pid > 0; }
  // Ends the swapping; true when it was still swapping until then (it had not failed).
  bool Stop();

 private:
  int m_pid = -1;
};

enum class HiddenProcRun { Ran, NotPermitted, Failed };

// Runs `body` in a child process with a mount namespace of its own in which an empty file
// system covers /proc. The child's result (what `body` returns, 0 to 255) comes back in
// `status`. NotPermitted, with the reason, where the machine does not allow it (no privilege
// for namespaces or mounts); Failed when the child did not end normally.
HiddenProcRun RunWithProcHidden(const std::function<int()>& body, int* status, std::string* reason);

// The same with a small disk: a new file system (tmpfs) of `bytes` bytes, empty, covers the
// folder `folder` in the child's own mount namespace; what is written there goes with the child.
HiddenProcRun RunOnSmallDisk(const std::string& folder, size_t bytes, const std::function<int()>& body, int* status,
                             std::string* reason);
// Fills the file system that holds `folder` with a file there until nothing more fits; false
// when it never said it was full.
bool FillDisk(const std::string& folder);

}  // namespace support
