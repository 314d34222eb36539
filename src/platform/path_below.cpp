// A path looked up below a root folder: each component in the folder held before it, links read
// and followed only while they stay inside the root.
#include "platform/path_below.h"

#include "platform/descriptor_calls.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

using detail::DuplicateDescriptor;
using detail::FillInfo;
using detail::OpenAtRetrying;
using detail::OpenPlainFile;
using detail::StreamFlags;
using detail::StreamOver;

namespace {

// Links followed in one lookup below a root before it gives up, as the kernel's own limit.
constexpr int kMaxLinksBelowRoot = 40;

std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether `path` (absolute, as a link holds it) lies in `realRoot`; `inside` receives the rest.
bool PathWithin(const std::string& path, const std::string& realRoot, std::string* inside) {
  if (realRoot == "/") {
    *inside = path.substr(1);
    return true;
  }
  if (path == realRoot) {
    inside->clear();
    return true;
  }
  if (path.size() > realRoot.size() && path.compare(0, realRoot.size(), realRoot) == 0 &&
      path[realRoot.size()] == '/') {
    *inside = path.substr(realRoot.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

PathBelow::~PathBelow() { Release(); }

PathBelow::PathBelow(PathBelow&& other) noexcept
    : m_result(other.m_result), m_folderFd(other.m_folderFd), m_entry(std::move(other.m_entry)),
      m_lastName(std::move(other.m_lastName)), m_shownPath(std::move(other.m_shownPath)),
      m_rootPath(std::move(other.m_rootPath)) {
  other.m_folderFd = -1;
  other.m_result = Result::Failed;
}

PathBelow& PathBelow::operator=(PathBelow&& other) noexcept {
  if (this != &other) {
    Release();
    m_result = other.m_result;
    m_folderFd = other.m_folderFd;
    m_entry = std::move(other.m_entry);
    m_lastName = std::move(other.m_lastName);
    m_shownPath = std::move(other.m_shownPath);
    m_rootPath = std::move(other.m_rootPath);
    other.m_folderFd = -1;
    other.m_result = Result::Failed;
  }
  return *this;
}

void PathBelow::Release() {
  if (m_folderFd >= 0) ::close(m_folderFd);
  m_folderFd = -1;
  m_entry.clear();
  m_shownPath.clear();
  m_result = Result::Failed;
}

PathBelow::Result PathBelow::Resolve(const std::string& root, const std::string& relative, bool makeFolders,
                                     bool parentOnly) {
  Release();
  const std::string rootPath = root.empty() ? "." : root;
  const int rootFd = OpenAtRetrying(AT_FDCWD, rootPath.c_str(), O_PATH | O_DIRECTORY);
  if (rootFd < 0) {
    m_result = errno == ENOENT || errno == ENOTDIR ? Result::Missing : Result::Failed;
    return m_result;
  }
  return Walk(rootFd, rootPath, rootPath, relative, makeFolders, parentOnly);
}

PathBelow::Result PathBelow::ResolveIn(const PathBelow& folder, const std::string& relative, bool makeFolders,
                                       bool parentOnly) {
  // The folder may be this very object: what it holds is taken before it lets go.
  const int rootFd = folder.IsFolder() ? DuplicateDescriptor(folder.m_folderFd) : -1;
  const std::string shown = folder.m_shownPath;
  Release();
  if (rootFd < 0) {
    if (errno == 0 || !folder.IsFolder()) errno = ENOTDIR;
    m_result = Result::Failed;
    return m_result;
  }
  return Walk(rootFd, shown, shown, relative, makeFolders, parentOnly);
}

PathBelow::Result PathBelow::Walk(int rootFd, const std::string& rootPath, const std::string& shownRoot,
                                  const std::string& relative, bool makeFolders, bool parentOnly) {
  m_rootPath = rootPath;
  std::deque<std::string> todo;
  {
    std::vector<std::string> parts = PathComponents(relative);
    m_lastName = parts.empty() ? std::string() : parts.back();
    todo.assign(parts.begin(), parts.end());
  }
  // The folders from the root down to the current one, held open without being opened for
  // reading (O_PATH), with the names they were found by (for ShownPath).
  std::vector<int> folders{rootFd};
  std::vector<std::string> names;
  const int savedErrno = errno;
  auto finish = [&](Result result, int folderFd, const std::string& entry) {
    const int reason = errno;
    for (int folder : folders)
      if (folder != folderFd) ::close(folder);
    m_result = result;
    m_folderFd = folderFd;
    m_entry = entry;
    if (folderFd >= 0) {
      m_shownPath = shownRoot;
      for (const std::string& name : names) m_shownPath += "/" + name;
      if (!entry.empty()) m_shownPath += "/" + entry;
    }
    errno = result == Result::Found || result == Result::LastMissing ? savedErrno : reason;
    return result;
  };
  // A link at `name` in the current folder: its target's components go first. False (with
  // the result given) when it cannot be followed.
  std::string realRoot;
  int links = 0;
  Result refusal = Result::Failed;
  auto followLink = [&](const std::string& name) {
    char target[4096];
    if (links + 1 > kMaxLinksBelowRoot) {
      errno = ELOOP;
      return false;
    }
    // EINVAL: no longer a link (replaced since it was looked at).
    const ssize_t length = ::readlinkat(folders.back(), name.c_str(), target, sizeof(target));
    if (length < 0 || static_cast<size_t>(length) >= sizeof(target)) return false;
    ++links;
    const std::string text(target, static_cast<size_t>(length));
    if (text.empty()) {
      errno = ENOENT;
      refusal = Result::Missing;
      return false;
    }
    std::string inside = text;
    if (text[0] == '/') {
      // An absolute target counts only inside the root's real path, whichever spelling of it
      // the link uses; the rest is then looked up from the root. The real paths only decide
      // which names to look up: the walk itself stays on the held folders.
      if (realRoot.empty() && !RealPath(rootPath, &realRoot)) return false;
      std::string real;
      if (!PathWithin(text, realRoot, &inside) && !(RealPath(text, &real) && PathWithin(real, realRoot, &inside))) {
        errno = EXDEV;
        refusal = Result::LeavesRoot;
        return false;
      }
      while (folders.size() > 1) {
        ::close(folders.back());
        folders.pop_back();
        names.pop_back();
      }
    }
    const std::vector<std::string> parts = PathComponents(inside);
    todo.insert(todo.begin(), parts.begin(), parts.end());
    return true;
  };

  int madeTries = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.size() == 1) {
        errno = EXDEV;
        return finish(Result::LeavesRoot, -1, "");
      }
      ::close(folders.back());
      folders.pop_back();
      names.pop_back();
      continue;
    }
    const bool last = todo.empty();
    if (last && parentOnly) return finish(Result::LastMissing, folders.back(), name);
    if (!last) {
      // A folder on the way: one call in the common case; a link or a file there fails it.
      const int fd = OpenAtRetrying(folders.back(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
      if (fd >= 0) {
        madeTries = 0;
        folders.push_back(fd);
        names.push_back(name);
        continue;
      }
      if (errno == ENOENT) {
        // A folder made here that is gone again at once (removed meanwhile) is not made forever.
        if (makeFolders && ++madeTries <= 2 &&
            (::mkdirat(folders.back(), name.c_str(), 0755) == 0 || errno == EEXIST)) {
          todo.push_front(name);
          continue;
        }
        return finish(Result::Missing, -1, "");
      }
      if (errno != ENOTDIR && errno != ELOOP) return finish(Result::Failed, -1, "");
    }
    struct stat st;
    if (::fstatat(folders.back(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) {
        if (last) return finish(Result::LastMissing, folders.back(), name);
        todo.push_front(name);  // gone since the open: looked at again
        if (++madeTries > 2) return finish(Result::Missing, -1, "");
        continue;
      }
      return finish(Result::Failed, -1, "");
    }
    // A name replaced since it was looked at is looked at again; one that keeps changing fails
    // the lookup with EAGAIN.
    if (S_ISLNK(st.st_mode)) {
      if (followLink(name)) continue;
      if (refusal == Result::Failed && errno == EINVAL) {
        if (++madeTries <= 2) {
          todo.push_front(name);
          continue;
        }
        errno = EAGAIN;
      }
      return finish(refusal, -1, "");
    }
    if (S_ISDIR(st.st_mode)) {
      const int fd = OpenAtRetrying(folders.back(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
      if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) {
          if (++madeTries <= 2) {
            todo.push_front(name);
            continue;
          }
          errno = EAGAIN;
        }
        return finish(Result::Failed, -1, "");
      }
      madeTries = 0;
      folders.push_back(fd);
      names.push_back(name);
      continue;
    }
    if (!last) {
      errno = ENOTDIR;
      return finish(Result::Missing, -1, "");
    }
    return finish(Result::Found, folders.back(), name);
  }
  // The path ends on a folder (the root itself for an empty path).
  return finish(Result::Found, folders.back(), "");
}

bool PathBelow::Open(const OpenOptions& options, File* file) const {
  if (!Holds()) {
    errno = m_result == Result::LeavesRoot ? EACCES : ENOENT;
    return false;
  }
  if (m_entry.empty()) {
    errno = EISDIR;
    return false;
  }
  return file->OpenAt(m_folderFd, m_entry, options, m_shownPath);
}

FILE* PathBelow::OpenStream(const char* mode) const {
  int flags = 0;
  if (!StreamFlags(mode, &flags)) return nullptr;
  if (!Holds() || m_entry.empty()) {
    errno = !Holds() ? ENOENT : EISDIR;
    return nullptr;
  }
  return StreamOver(OpenPlainFile(m_folderFd, m_entry, flags | O_NOFOLLOW, 0666, &m_shownPath), mode);
}

bool PathBelow::Stat(FileInfo* info) const {
  struct stat st;
  const bool ok = Holds() && (m_entry.empty() ? ::fstat(m_folderFd, &st) == 0
                                              : ::fstatat(m_folderFd, m_entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
  if (!ok) {
    if (!Holds()) errno = ENOENT;
    if (info) *info = FileInfo{};
    return false;
  }
  if (info) FillInfo(st, info);
  return true;
}

bool PathBelow::OpenFolder(FolderHandle* folder) const {
  if (!IsFolder()) {
    folder->Close();
    errno = Holds() ? ENOTDIR : ENOENT;
    return false;
  }
  return folder->OpenHeld(m_folderFd);
}

bool PathBelow::MakeFolder() const {
  if (!Holds() || m_entry.empty()) {
    if (IsFolder()) return true;
    errno = ENOENT;
    return false;
  }
  if (::mkdirat(m_folderFd, m_entry.c_str(), 0755) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::fstatat(m_folderFd, m_entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

bool PathBelow::Remove() const {
  if (!Holds() || m_entry.empty()) {
    errno = Holds() ? EISDIR : ENOENT;
    return false;
  }
  return ::unlinkat(m_folderFd, m_entry.c_str(), 0) == 0;
}

}  // namespace platform
