// Host file access over POSIX: reading, writing, atomic replacement, listing and status of files.
#include "platform/file.h"

#include "platform/diag_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <utility>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;  // 1601-01-01 to 1970-01-01

// Opens a path (relative to `dirFd` when it is not AT_FDCWD) as a plain file only. A named pipe
// would wait in open() for a writer (or a reader) and a device would hand out bytes without
// end, so the open never waits (O_NONBLOCK, taken off again afterwards) and anything but a plain
// file is closed again: EISDIR for a folder, ENXIO for anything else, with a line naming the
// path on the error stream. The descriptor, or -1 with errno set.
int OpenPlainFile(int dirFd, const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dirFd, path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    // A path through /proc/self/fd (a lookup below a root) is named by what it reaches.
    std::string shown = path;
    if (path.compare(0, 14, "/proc/self/fd/") == 0) {
      char real[4096];
      const ssize_t length = ::readlink(path.c_str(), real, sizeof(real) - 1);
      if (length > 0) shown.assign(real, static_cast<size_t>(length));
    }
    const std::string line = "[File] " + shown + " is not a plain file (a pipe, a device or a socket): not opened\n";
    diag::WriteError(line.data(), line.size());
    errno = ENXIO;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

int LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool SameNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (LowerAscii(static_cast<unsigned char>(a[i])) != LowerAscii(static_cast<unsigned char>(b[i])))
      return false;
  return a[i] == '\0' && i == b.size();
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept : m_fd(other.m_fd), m_bWriteFailed(other.m_bWriteFailed) {
  other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    m_bWriteFailed = other.m_bWriteFailed;
    other.m_fd = -1;
  }
  return *this;
}

bool File::Open(const std::string& path, OpenMode mode) {
  OpenOptions o;
  switch (mode) {
    case OpenMode::Read: break;
    case OpenMode::ReadWrite: o.write = true; break;
    case OpenMode::CreateAlways: o.write = o.create = o.truncate = true; break;
    case OpenMode::CreateNew: o.write = o.create = o.exclusive = true; break;
    case OpenMode::OpenOrCreate: o.write = o.create = true; break;
    case OpenMode::Append: o.read = false; o.write = o.create = o.append = true; break;
  }
  return Open(path, o);
}

bool File::Open(const std::string& path, const OpenOptions& options) {
  Close();
  int flags = 0;
  if (options.read && options.write) flags |= O_RDWR;
  else if (options.write) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (options.create) flags |= O_CREAT;
  if (options.create && options.exclusive) flags |= O_EXCL;
  if (options.truncate && options.write) flags |= O_TRUNC;
  if (options.append) flags |= O_APPEND;
  if (options.noFollow) flags |= O_NOFOLLOW;
  const int fd = OpenPlainFile(AT_FDCWD, path, flags, 0644);
  if (fd < 0) return false;
  m_fd = fd;
  m_bWriteFailed = false;
  return true;
}

bool File::OpenAnonymous(const std::string& folder, const std::string& prefix) {
  Close();
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::unlink(name.data());
  m_fd = fd;
  m_bWriteFailed = false;
  return true;
}

bool File::Close() {
  if (m_fd < 0) return true;
  bool ok = !m_bWriteFailed;
  if (::close(m_fd) != 0) ok = false;
  m_fd = -1;
  m_bWriteFailed = false;
  return ok;
}

namespace {

// Repeats one read or write call, given the count moved so far, until size bytes are moved, the
// call moves nothing (end of file) or it fails; interrupted calls are repeated. The count moved,
// or -1 when it failed before moving anything; *pbFailed is set when it failed.
template <typename Call>
int64_t MoveAll(size_t size, bool* pbFailed, Call call) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = call(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *pbFailed = true;
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace

int64_t File::Read(void* buffer, size_t size) {
  if (m_fd < 0) return -1;
  char* out = static_cast<char*>(buffer);
  bool bFailed = false;
  return MoveAll(size, &bFailed, [&](size_t done) { return ::read(m_fd, out + done, size - done); });
}

int64_t File::Write(const void* buffer, size_t size) {
  if (m_fd < 0) return -1;
  const char* in = static_cast<const char*>(buffer);
  return MoveAll(size, &m_bWriteFailed, [&](size_t done) { return ::write(m_fd, in + done, size - done); });
}

bool File::ReadExact(void* buffer, size_t size) {
  return Read(buffer, size) == static_cast<int64_t>(size);
}

bool File::WriteAll(const void* buffer, size_t size) {
  return Write(buffer, size) == static_cast<int64_t>(size);
}

int64_t File::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (m_fd < 0) return -1;
  char* out = static_cast<char*>(buffer);
  bool bFailed = false;
  return MoveAll(size, &bFailed, [&](size_t done) {
    return ::pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
  });
}

bool File::ReadExactAt(uint64_t offset, void* buffer, size_t size) {
  return ReadAt(offset, buffer, size) == static_cast<int64_t>(size);
}

bool File::WriteAllAt(uint64_t offset, const void* buffer, size_t size) {
  if (m_fd < 0) return false;
  const char* in = static_cast<const char*>(buffer);
  return MoveAll(size, &m_bWriteFailed, [&](size_t done) {
    return ::pwrite(m_fd, in + done, size - done, static_cast<off_t>(offset + done));
  }) == static_cast<int64_t>(size);
}

int64_t File::Seek(int64_t offset, int whence) {
  if (m_fd < 0) return -1;
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(m_fd, static_cast<off_t>(offset), w);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t File::Tell() const {
  if (m_fd < 0) return -1;
  off_t r = ::lseek(m_fd, 0, SEEK_CUR);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t File::Size() const {
  if (m_fd < 0) return -1;
  struct stat st;
  if (::fstat(m_fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Truncate(uint64_t size) {
  return m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool File::Sync() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

bool File::TryLockRange(uint64_t offset, uint64_t length, bool exclusive) {
  if (m_fd < 0) return false;
  struct flock fl;
  std::memset(&fl, 0, sizeof(fl));
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  return ::fcntl(m_fd, F_OFD_SETLK, &fl) == 0;
}

bool File::IsRangeLockedByOther(uint64_t offset, uint64_t length, bool exclusive) const {
  if (m_fd < 0) return false;
  struct flock fl;
  std::memset(&fl, 0, sizeof(fl));
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  if (::fcntl(m_fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  int64_t ticks = (seconds + kEpochDifferenceSeconds) * 10000000LL + nanoseconds / 100;
  if (ticks < 0) ticks = 0;
  uint64_t u = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

int64_t UnixSecondsFromFileTime(const FILETIME& ft) {
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - kEpochDifferenceSeconds;
}

namespace {

void FillInfo(const struct stat& st, FileInfo* info) {
  info->exists = true;
  info->isDirectory = S_ISDIR(st.st_mode);
  info->isRegular = S_ISREG(st.st_mode);
  info->device = static_cast<uint64_t>(st.st_dev);
  info->inode = static_cast<uint64_t>(st.st_ino);
  info->size = static_cast<uint64_t>(st.st_size);
  // Linux keeps no creation time in struct stat; the change time stands in for it.
  info->creationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  info->lastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  info->lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info->readOnly = (st.st_mode & S_IWUSR) == 0;
}

}  // namespace

bool Stat(const std::string& path, FileInfo* info) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (info) *info = FileInfo{};
    return false;
  }
  if (info) FillInfo(st, info);
  return true;
}

bool Stat(const File& file, FileInfo* info) {
  struct stat st;
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0) {
    if (info) *info = FileInfo{};
    return false;
  }
  if (info) FillInfo(st, info);
  return true;
}

bool Stat(FILE* stream, FileInfo* info) {
  struct stat st;
  if (!stream || ::fstat(::fileno(stream), &st) != 0) {
    if (info) *info = FileInfo{};
    return false;
  }
  if (info) FillInfo(st, info);
  return true;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

LinkState GetLinkState(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return LinkState::Missing;
  return S_ISLNK(st.st_mode) ? LinkState::Link : LinkState::Other;
}

bool RealPath(const std::string& path, std::string* real) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  *real = resolved;
  std::free(resolved);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = LowerAscii(static_cast<unsigned char>(a[i]));
    int cb = LowerAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names->emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
    int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return true;
}

FolderHandle::~FolderHandle() { Close(); }

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

void FolderHandle::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool FolderHandle::Open(const std::string& path) {
  Close();
  do {
    m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (m_fd < 0 && errno == EINTR);
  return m_fd >= 0;
}

bool FolderHandle::OpenChild(const FolderHandle& parent, const std::string& name) {
  Close();
  if (parent.m_fd < 0 || name.empty() || name.find('/') != std::string::npos) return false;
  do {
    m_fd = ::openat(parent.m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (m_fd < 0 && errno == EINTR);
  return m_fd >= 0;
}

bool FolderHandle::List(std::vector<DirEntryInfo>* entries) {
  entries->clear();
  if (m_fd < 0) return false;
  alignas(8) char buffer[16384];
  for (;;) {
    const ssize_t got = ::getdents64(m_fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      DirEntryInfo info;
      info.name = name;
      if (entry->d_type == DT_DIR) {
        // The kind is known from the listing; LastWriteTime of the opened folder tells its time.
        info.isDirectory = true;
      } else if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(m_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          info.isDirectory = S_ISDIR(st.st_mode);
          info.isRegular = S_ISREG(st.st_mode);
          info.size = static_cast<uint64_t>(st.st_size);
          info.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        }
      }
      entries->push_back(std::move(info));
    }
  }
  std::sort(entries->begin(), entries->end(), [](const DirEntryInfo& a, const DirEntryInfo& b) {
    int c = CompareNoCase(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return true;
}

bool FolderHandle::LastWriteTime(FILETIME* time) const {
  struct stat st;
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return false;
  *time = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

int64_t FolderHandle::ReadFileStart(const std::string& name, void* buffer, size_t capacity) const {
  if (m_fd < 0 || name.find('/') != std::string::npos) return -1;
  const int fd = OpenPlainFile(m_fd, name, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return -1;
  size_t total = 0;
  while (total < capacity) {
    const size_t want = capacity - total;
    const ssize_t got = ::read(fd, static_cast<char*>(buffer) + total, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return -1;
    }
    total += static_cast<size_t>(got);
    // A plain file reads short only at its end.
    if (static_cast<size_t>(got) < want) break;
  }
  ::close(fd);
  return static_cast<int64_t>(total);
}

bool FindNameNoCase(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* candidate = entry->d_name;
    if (std::strcmp(candidate, ".") == 0 || std::strcmp(candidate, "..") == 0) continue;
    if (!SameNoCase(candidate, name)) continue;
    if (!any || std::strcmp(candidate, found->c_str()) < 0) *found = candidate;
    any = true;
  }
  ::closedir(dir);
  return any;
}

bool WildcardMatch(const char* pattern, const char* name) {
  // Greedy walk that remembers the last "*" and retries it one character further on a
  // mismatch: linear in practice and never exponential, whatever the pattern.
  const char* p = pattern;
  const char* n = name;
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*n) {
    if (*p == '*') {
      starP = ++p;
      starN = n;
    } else if (*p && (*p == '?' || LowerAscii(static_cast<unsigned char>(*p)) ==
                                       LowerAscii(static_cast<unsigned char>(*n)))) {
      ++p;
      ++n;
    } else if (starP) {
      p = starP;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

FILE* OpenStream(const std::string& path, const char* mode, bool noFollow) {
  if (!mode || path.empty()) return nullptr;
  // The modes of fopen: "r", "w" or "a", then "+" and "b" in any order ("x" as glibc reads it).
  int flags;
  switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  const bool update = std::strchr(mode + 1, '+') != nullptr;
  flags |= update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'w' && std::strchr(mode + 1, 'x')) flags |= O_EXCL;
  if (noFollow) flags |= O_NOFOLLOW;
  const int fd = OpenPlainFile(AT_FDCWD, path, flags, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, mode);
  if (!stream) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
  }
  return stream;
}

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

// Whether a descriptor can be reopened through /proc/self/fd (not where /proc is missing).
bool DescriptorPathsWork() {
  static const bool s_bWork = ::access("/proc/self/fd", X_OK) == 0;
  return s_bWork;
}

}  // namespace

PathBelow::~PathBelow() { Release(); }

PathBelow::PathBelow(PathBelow&& other) noexcept
    : m_result(other.m_result), m_fd(other.m_fd), m_openPath(std::move(other.m_openPath)),
      m_lastName(std::move(other.m_lastName)) {
  other.m_fd = -1;
  other.m_result = Result::Failed;
}

PathBelow& PathBelow::operator=(PathBelow&& other) noexcept {
  if (this != &other) {
    Release();
    m_result = other.m_result;
    m_fd = other.m_fd;
    m_openPath = std::move(other.m_openPath);
    m_lastName = std::move(other.m_lastName);
    other.m_fd = -1;
    other.m_result = Result::Failed;
  }
  return *this;
}

void PathBelow::Release() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_openPath.clear();
  m_result = Result::Failed;
}

PathBelow::Result PathBelow::Resolve(const std::string& root, const std::string& relative, bool makeFolders,
                                     bool parentOnly) {
  Release();
  std::deque<std::string> todo;
  {
    std::vector<std::string> parts = PathComponents(relative);
    m_lastName = parts.empty() ? std::string() : parts.back();
    todo.assign(parts.begin(), parts.end());
  }
  // The folders from the root down to the current one, held open without being opened for
  // reading (O_PATH), with the names they were found by (for the path used without /proc).
  std::vector<int> folders;
  std::vector<std::string> names;
  const int savedErrno = errno;
  auto finish = [&](Result result, int fd, const std::string& lastComponent) {
    const int reason = errno;
    for (int folder : folders)
      if (folder != fd) ::close(folder);
    m_result = result;
    m_fd = fd;
    if (fd >= 0) {
      if (DescriptorPathsWork()) {
        m_openPath = "/proc/self/fd/" + std::to_string(fd);
      } else {
        m_openPath = root.empty() ? "." : root;
        for (const std::string& name : names) m_openPath += "/" + name;
      }
      if (!lastComponent.empty()) m_openPath += "/" + lastComponent;
    }
    errno = result == Result::Found || result == Result::LastMissing ? savedErrno : reason;
    return result;
  };

  int rootFd;
  do {
    rootFd = ::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (rootFd < 0 && errno == EINTR);
  if (rootFd < 0) return finish(errno == ENOENT || errno == ENOTDIR ? Result::Missing : Result::Failed, -1, "");
  folders.push_back(rootFd);
  std::string realRoot;
  int links = 0, madeTries = 0;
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
    int fd;
    do {
      fd = ::openat(folders.back(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == ENOENT && last) return finish(Result::LastMissing, folders.back(), name);
      // A folder made here that is gone again at once (removed meanwhile) is not made forever.
      if (errno == ENOENT && makeFolders && ++madeTries <= 2 &&
          (::mkdirat(folders.back(), name.c_str(), 0755) == 0 || errno == EEXIST)) {
        todo.push_front(name);
        continue;
      }
      if (errno == ENOENT || errno == ENOTDIR) return finish(Result::Missing, -1, "");
      return finish(Result::Failed, -1, "");
    }
    madeTries = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return finish(Result::Failed, -1, "");
    }
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t length = ++links > kMaxLinksBelowRoot ? -1 : ::readlinkat(fd, "", target, sizeof(target));
      ::close(fd);
      if (links > kMaxLinksBelowRoot) errno = ELOOP;
      if (length < 0 || static_cast<size_t>(length) >= sizeof(target)) return finish(Result::Failed, -1, "");
      const std::string text(target, static_cast<size_t>(length));
      if (text.empty()) {
        errno = ENOENT;
        return finish(Result::Missing, -1, "");
      }
      std::string inside = text;
      if (text[0] == '/') {
        // An absolute target counts only inside the root's real path, whichever spelling of
        // it the link uses; the rest is then looked up from the root.
        if (realRoot.empty() && !RealPath(root.empty() ? "." : root, &realRoot)) return finish(Result::Failed, -1, "");
        std::string real;
        if (!PathWithin(text, realRoot, &inside) && !(RealPath(text, &real) && PathWithin(real, realRoot, &inside))) {
          errno = EXDEV;
          return finish(Result::LeavesRoot, -1, "");
        }
        while (folders.size() > 1) {
          ::close(folders.back());
          folders.pop_back();
          names.pop_back();
        }
      }
      const std::vector<std::string> parts = PathComponents(inside);
      todo.insert(todo.begin(), parts.begin(), parts.end());
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(fd);
      names.push_back(name);
      continue;
    }
    if (!last) {
      ::close(fd);
      errno = ENOTDIR;
      return finish(Result::Missing, -1, "");
    }
    names.push_back(name);
    return finish(Result::Found, fd, "");
  }
  // The path ends on a folder (the root itself for an empty path).
  const int folder = folders.back();
  return finish(Result::Found, folder, "");
}

bool MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(path));
}

bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    if (!partial.empty() && partial != "/" && !IsDirectory(partial) && !MakeDirectory(partial))
      return false;
    pos = next;
  }
  return IsDirectory(path);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool RemoveDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t maxBytes) {
  bytes->clear();
  File file;
  if (!file.Open(path, OpenMode::Read)) return false;
  int64_t size = file.Size();
  if (size < 0) return false;
  if (static_cast<uint64_t>(size) > maxBytes) {
    errno = EFBIG;
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  if (size > 0 && !file.ReadExact(bytes->data(), bytes->size())) {
    bytes->clear();
    return false;
  }
  return true;
}

namespace {

constexpr char kTempMark[] = ".tmp-";

// Removes the temporary files "<name>.tmp-<pid>" that replacements of processes no longer
// running left in `folder` (a save ended by a kill or a power cut), once per folder and run:
// nothing else removes them. Files of a running process (a save in progress, ours included)
// and everything that is not a plain file stay.
void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex s_mutex;
  static std::set<std::pair<dev_t, ino_t>>* s_pCleaned = new std::set<std::pair<dev_t, ino_t>>;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Folders are told apart by what they are, not by a name (one may be reached by several).
  struct stat folderStat;
  if (::fstat(::dirfd(dir), &folderStat) != 0) {
    ::closedir(dir);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_pCleaned->insert({folderStat.st_dev, folderStat.st_ino}).second) {
      ::closedir(dir);
      return;
    }
  }
  const int dirFd = ::dirfd(dir);
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    const char* mark = std::strstr(name, kTempMark);
    if (!mark || mark == name) continue;
    const char* digits = mark + sizeof(kTempMark) - 1;
    // The last ".tmp-" and nothing but a process id after it.
    while (const char* later = std::strstr(digits, kTempMark)) digits = later + sizeof(kTempMark) - 1;
    if (!*digits || std::strlen(digits) > 9 || std::strspn(digits, "0123456789") != std::strlen(digits)) continue;
    const long pid = std::strtol(digits, nullptr, 10);
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(dirFd, name, 0);
  }
  ::closedir(dir);
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& path) {
  Discard();
  const size_t slash = path.find_last_of('/');
  RemoveStaleTemporaries(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  m_path = path;
  m_temp = path + kTempMark + std::to_string(::getpid());
  // A name left by an earlier run, or one planted to be written through, goes first; a folder
  // there stays and makes the exclusive creation fail.
  RemoveFile(m_temp);
  if (m_file.Open(m_temp, OpenMode::CreateNew)) return true;
  m_temp.clear();  // not ours: never removed
  return false;
}

bool ReplacementFile::Commit(bool flush) {
  if (!m_file.IsOpen()) {
    errno = EBADF;
    return false;
  }
  bool ok = !flush || m_file.Sync();
  ok = m_file.Close() && ok;
  if (ok) ok = Rename(m_temp, m_path);
  if (ok) m_temp.clear();
  Discard();
  return ok;
}

void ReplacementFile::Discard() {
  const int reason = errno;  // callers report why the write failed, not what cleaning up said
  m_file.Close();
  if (!m_temp.empty()) RemoveFile(m_temp);
  m_temp.clear();
  errno = reason;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  ReplacementFile file;
  return file.Open(path) && file.WriteAll(data, size) && file.Commit();
}

int64_t FreeDiskBytes(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

bool DiskSpace(const std::string& path, uint64_t* totalBytes, uint64_t* availableBytes) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return false;
  *totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  *availableBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

}  // namespace platform
