// Host file access over POSIX: reading, writing, atomic replacement, listing and status of files.
#include "platform/file.h"

#include "platform/descriptor_calls.h"
#include "platform/diag_sink.h"
#include "platform/path_below.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;  // 1601-01-01 to 1970-01-01

}  // namespace

namespace detail {

// Opens a path (relative to `dirFd` when it is not AT_FDCWD) as a plain file only. A named pipe
// would wait in open() for a writer (or a reader) and a device would hand out bytes without
// end, so the open never waits (O_NONBLOCK, taken off again afterwards) and anything but a plain
// file is closed again: EISDIR for a folder, ENXIO for anything else, with a line naming the
// file (`shown`, or the path) on the error stream. The descriptor, or -1 with errno set.
int OpenPlainFile(int dirFd, const std::string& path, int flags, mode_t mode, const std::string* shown) {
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
    const std::string line =
        "[File] " + (shown ? *shown : path) + " is not a plain file (a pipe, a device or a socket): not opened\n";
    diag::WriteError(line.data(), line.size());
    errno = ENXIO;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// The open flags of an fopen mode: "r", "w" or "a", then "+" and "b" in any order ("x" as glibc
// reads it). False (EINVAL) for anything else.
bool StreamFlags(const char* mode, int* flags) {
  if (!mode) {
    errno = EINVAL;
    return false;
  }
  switch (mode[0]) {
    case 'r': *flags = 0; break;
    case 'w': *flags = O_CREAT | O_TRUNC; break;
    case 'a': *flags = O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return false;
  }
  const bool update = std::strchr(mode + 1, '+') != nullptr;
  *flags |= update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'w' && std::strchr(mode + 1, 'x')) *flags |= O_EXCL;
  return true;
}

// A stream over a descriptor OpenPlainFile gave; the descriptor is closed when it fails.
FILE* StreamOver(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, mode);
  if (!stream) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
  }
  return stream;
}

int OpenAtRetrying(int folderFd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(folderFd, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int DuplicateDescriptor(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace detail

namespace {

using detail::DuplicateDescriptor;
using detail::OpenAtRetrying;
using detail::OpenPlainFile;
using detail::StreamFlags;
using detail::StreamOver;

int OpenFlags(const OpenOptions& options) {
  int flags = 0;
  if (options.read && options.write) flags |= O_RDWR;
  else if (options.write) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (options.create) flags |= O_CREAT;
  if (options.create && options.exclusive) flags |= O_EXCL;
  if (options.truncate && options.write) flags |= O_TRUNC;
  if (options.append) flags |= O_APPEND;
  if (options.noFollow) flags |= O_NOFOLLOW;
  return flags;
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
  const int fd = OpenPlainFile(AT_FDCWD, path, OpenFlags(options), 0644);
  if (fd < 0) return false;
  m_fd = fd;
  m_bWriteFailed = false;
  return true;
}

bool File::OpenAt(int folderFd, const std::string& name, const OpenOptions& options, const std::string& shown) {
  Close();
  if (folderFd < 0 || name.empty() || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  const int fd = OpenPlainFile(folderFd, name, OpenFlags(options) | O_NOFOLLOW, 0644, &shown);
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

void File::WillRead(uint64_t offset, uint64_t size) {
  if (m_fd >= 0) ::posix_fadvise(m_fd, static_cast<off_t>(offset), static_cast<off_t>(size), POSIX_FADV_WILLNEED);
}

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

namespace detail {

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

}  // namespace detail

using detail::FillInfo;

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

bool FolderHandle::OpenHeld(int folderFd) {
  Close();
  if (folderFd < 0) return false;
  do {
    m_fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (m_fd < 0 && errno == EINTR);
  return m_fd >= 0;
}

namespace {

// Calls `visit(name, kind)` for every entry of the open folder `fd` but "." and "..", from its
// start, with the kind the listing tells (DT_UNKNOWN where the file system does not say). The
// names live in a buffer on the stack: a lookup in a folder of thousands of entries allocates
// nothing for the ones it passes.
template <typename Visit>
bool ForEachEntry(int fd, Visit visit) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  alignas(8) char buffer[16384];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      visit(name, entry->d_type);
    }
  }
}

bool ListingOrder(const std::string& a, const std::string& b) {
  const int c = CompareNoCase(a, b);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

bool FolderHandle::ListNames(std::vector<std::string>* names) const {
  names->clear();
  if (m_fd < 0 || !ForEachEntry(m_fd, [names](const char* name, unsigned char) { names->emplace_back(name); })) {
    names->clear();
    return false;
  }
  std::sort(names->begin(), names->end(), ListingOrder);
  return true;
}

bool FolderHandle::StatEntry(const std::string& name, FileInfo* info, bool followLink) const {
  struct stat st;
  if (m_fd < 0 || name.empty() || name.find('/') != std::string::npos ||
      ::fstatat(m_fd, name.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (info) *info = FileInfo{};
    return false;
  }
  if (info) FillInfo(st, info);
  return true;
}

bool FolderHandle::FindNameNoCase(const std::string& name, std::string* found, bool* listed) const {
  bool any = false;
  const bool read = m_fd >= 0 && ForEachEntry(m_fd, [&](const char* entry, unsigned char) {
    if (!SameNoCase(entry, name)) return;
    if (!any || *found > entry) *found = entry;
    any = true;
  });
  if (listed) *listed = read;
  return read && any;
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

bool FolderHandle::Stamp(FolderStamp* stamp) const {
  struct stat st;
  struct timespec now;
  // The clock is read before the times: a change after the fstat gets a time no earlier than
  // the clock then, less one tick of the file system, so times settled against it stay apart
  // from any such change's.
  if (m_fd < 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::fstat(m_fd, &st) != 0) return false;
  constexpr int64_t kBillion = 1000000000;
  stamp->device = static_cast<uint64_t>(st.st_dev);
  stamp->inode = static_cast<uint64_t>(st.st_ino);
  stamp->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * kBillion + st.st_mtim.tv_nsec;
  stamp->changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * kBillion + st.st_ctim.tv_nsec;
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * kBillion + now.tv_nsec;
  // A clock set back behind the times leaves the stamp unsettled until it catches up again.
  stamp->settled = std::max(stamp->modifiedNs, stamp->changedNs) < nowNs - kFolderSettleSeconds * kBillion;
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
  int flags = 0;
  if (path.empty() || !StreamFlags(mode, &flags)) return nullptr;
  if (noFollow) flags |= O_NOFOLLOW;
  return StreamOver(OpenPlainFile(AT_FDCWD, path, flags, 0666), mode);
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
  return file.Open(path, OpenMode::Read) && ReadWholeFile(&file, bytes, maxBytes);
}

bool ReadWholeFile(File* file, std::vector<uint8_t>* bytes, uint64_t maxBytes, uint64_t* size) {
  bytes->clear();
  const int64_t length = file->Size();
  if (length < 0) return false;
  if (size) *size = static_cast<uint64_t>(length);
  if (static_cast<uint64_t>(length) > maxBytes) {
    errno = EFBIG;
    return false;
  }
  bytes->resize(static_cast<size_t>(length));
  if (length > 0 && !file->ReadExact(bytes->data(), bytes->size())) {
    bytes->clear();
    return false;
  }
  return true;
}

namespace {

// The temporary names of replacements: "." + the name's first kTempNameBytes bytes + kTempTag +
// the process id + "-" + kTempRandomDigits hexadecimal digits.
constexpr char kTempTag[] = ".qor-tmp-";
constexpr size_t kTempTagLength = sizeof(kTempTag) - 1;
constexpr size_t kTempNameBytes = 200;  // keeps the whole name within the 255 bytes of a name
constexpr size_t kTempRandomDigits = 8;

std::string TempNamePart(const std::string& name) { return name.substr(0, kTempNameBytes); }

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Splits a temporary name into the part of the name it replaces and the process that made it;
// false for any name not of that exact form.
bool ParseTemporaryName(const std::string& entry, std::string* namePart, long* pid) {
  if (entry.size() < 2 || entry[0] != '.') return false;
  const size_t tag = entry.rfind(kTempTag);
  if (tag == std::string::npos || tag < 2) return false;
  const size_t digits = tag + kTempTagLength;
  const size_t dash = entry.find('-', digits);
  if (dash == std::string::npos || dash == digits || dash - digits > 9 ||
      entry.size() != dash + 1 + kTempRandomDigits)
    return false;
  // The process id as "%ld" prints it: no leading zero.
  if (entry[digits] == '0') return false;
  for (size_t i = digits; i < dash; ++i)
    if (entry[i] < '0' || entry[i] > '9') return false;
  for (size_t i = dash + 1; i < entry.size(); ++i)
    if (!IsLowerHex(entry[i])) return false;
  *pid = std::strtol(entry.c_str() + digits, nullptr, 10);
  *namePart = entry.substr(1, tag - 1);
  return *pid > 0;
}

bool ProcessIsGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

uint32_t RandomWord() {
  uint32_t value = 0;
  if (::getrandom(&value, sizeof(value), GRND_NONBLOCK) == static_cast<ssize_t>(sizeof(value))) return value;
  // Without the kernel's generator: the clock and a count still make a name not yet used here.
  static std::atomic<uint32_t> s_count{0};
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_nsec) * 2654435761u ^ (s_count.fetch_add(1) * 40503u);
}

// A test's fixed random part for the next name (set when s_bNextRandomFixed).
std::atomic<bool> s_bNextRandomFixed{false};
std::atomic<uint32_t> s_nextRandom{0};

// Which folder this is, in a form no folder made later can share: the device and the file
// system's handle of the folder (its inode number with a generation number the file system draws
// anew for every new inode), so a folder removed and made again, which often gets the same inode
// number back, counts as another folder. Empty where the file system gives no handle.
std::string FolderIdentity(int folderFd) {
  struct stat st;
  if (::fstat(folderFd, &st) != 0) return std::string();
  alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  auto* handle = reinterpret_cast<struct file_handle*>(storage);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (::name_to_handle_at(folderFd, "", handle, &mountId, AT_EMPTY_PATH) != 0) return std::string();
  std::string identity(reinterpret_cast<const char*>(&st.st_dev), sizeof(st.st_dev));
  identity.append(reinterpret_cast<const char*>(&handle->handle_type), sizeof(handle->handle_type));
  identity.append(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
  return identity;
}

// The temporaries of processes no longer running, found in each folder the first time this run
// replaces a file there (a save ended by a kill or a power cut leaves one; nothing else removes
// them), kept by the part of the name they replace until a replacement of that name removes them.
// A folder whose identity cannot be told is looked at on every replacement.
struct StaleTemporaries {
  std::mutex mutex;
  std::set<std::string> scanned;
  std::map<std::string, std::multimap<std::string, std::string>> found;
};

StaleTemporaries& Stale() {
  static StaleTemporaries* s_stale = new StaleTemporaries;
  return *s_stale;
}

// The stale temporaries of the held folder, by the part of the name they replace.
std::multimap<std::string, std::string> FindStaleTemporaries(int folderFd) {
  std::multimap<std::string, std::string> found;
  FolderHandle listing;
  std::vector<std::string> names;
  if (!listing.OpenHeld(folderFd) || !listing.ListNames(&names)) return found;
  for (const std::string& entry : names) {
    std::string part;
    long pid = 0;
    if (ParseTemporaryName(entry, &part, &pid) && ProcessIsGone(pid)) found.emplace(part, entry);
  }
  return found;
}

// Removes the stale temporaries of `name` in the held folder: plain files only, of that exact
// form, made for that name by a process that is gone.
void RemoveStaleTemporariesOf(int folderFd, const std::string& name) {
  const std::string key = FolderIdentity(folderFd);
  std::vector<std::string> mine;
  if (key.empty()) {
    const std::multimap<std::string, std::string> found = FindStaleTemporaries(folderFd);
    auto range = found.equal_range(TempNamePart(name));
    for (auto it = range.first; it != range.second; ++it) mine.push_back(it->second);
  } else {
    StaleTemporaries& stale = Stale();
    std::lock_guard<std::mutex> lock(stale.mutex);
    if (stale.scanned.insert(key).second) {
      std::multimap<std::string, std::string> found = FindStaleTemporaries(folderFd);
      if (!found.empty()) stale.found[key] = std::move(found);
    }
    auto folderFound = stale.found.find(key);
    if (folderFound == stale.found.end()) return;
    auto range = folderFound->second.equal_range(TempNamePart(name));
    for (auto it = range.first; it != range.second; ++it) mine.push_back(it->second);
    folderFound->second.erase(range.first, range.second);
  }
  for (const std::string& entry : mine) {
    std::string part;
    long pid = 0;
    struct stat st;
    if (ParseTemporaryName(entry, &part, &pid) && ProcessIsGone(pid) &&
        ::fstatat(folderFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(folderFd, entry.c_str(), 0);
  }
}

struct FailingReplacements {
  std::mutex mutex;
  std::set<std::string> paths;
};

FailingReplacements& Failing() {
  static FailingReplacements* s_failing = new FailingReplacements;
  return *s_failing;
}

bool ReplacementFailsForTest(const std::string& shown) {
  FailingReplacements& failing = Failing();
  std::lock_guard<std::mutex> lock(failing.mutex);
  return failing.paths.count(shown) != 0;
}

}  // namespace

void FailReplacementsForTest(const std::string& path) {
  FailingReplacements& failing = Failing();
  std::lock_guard<std::mutex> lock(failing.mutex);
  if (path.empty()) {
    failing.paths.clear();
  } else {
    failing.paths.insert(path);
  }
}

void SetNextTemporaryRandomForTest(int64_t value) {
  s_nextRandom = static_cast<uint32_t>(value);
  s_bNextRandomFixed = value >= 0 && value <= 0xFFFFFFFFLL;
}

std::string TemporaryNameFor(const std::string& name) {
  char tail[48];
  const uint32_t random = s_bNextRandomFixed.exchange(false) ? s_nextRandom.load() : RandomWord();
  std::snprintf(tail, sizeof(tail), "%ld-%08x", static_cast<long>(::getpid()), random);
  return "." + TempNamePart(name) + kTempTag + tail;
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& path) {
  Discard();
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int folderFd = OpenAtRetrying(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY);
  if (folderFd < 0) return false;
  return OpenIn(folderFd, slash == std::string::npos ? path : path.substr(slash + 1), path);
}

bool ReplacementFile::Open(const PathBelow& place) {
  Discard();
  if (!place.Holds() || place.EntryName().empty()) {
    errno = place.Holds() ? EISDIR : ENOENT;
    return false;
  }
  const int folderFd = DuplicateDescriptor(place.FolderDescriptor());
  if (folderFd < 0) return false;
  return OpenIn(folderFd, place.EntryName(), place.ShownPath());
}

bool ReplacementFile::OpenIn(int folderFd, const std::string& name, const std::string& shown) {
  m_folderFd = folderFd;
  m_name = name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    Discard();
    errno = EINVAL;
    return false;
  }
  if (ReplacementFailsForTest(shown)) {
    Discard();
    errno = ENOSPC;
    return false;
  }
  RemoveStaleTemporariesOf(folderFd, name);
  OpenOptions options;
  options.write = options.create = options.exclusive = true;
  // A name taken meanwhile (by anything at all) is never opened: another is drawn.
  for (int tries = 0; tries < 8; ++tries) {
    const std::string temp = TemporaryNameFor(name);
    if (m_file.OpenAt(folderFd, temp, options, shown)) {
      m_temp = temp;
      return true;
    }
    if (errno != EEXIST) break;
  }
  Discard();
  return false;
}

namespace {

// Flushes (when asked) and closes; false when anything written did not reach the file system.
bool FinishWriting(File* file, bool flush) {
  bool ok = !flush || file->Sync();
  return file->Close() && ok;
}

}  // namespace

bool ReplacementFile::Commit(bool flush) {
  if (!m_file.IsOpen()) {
    errno = EBADF;
    return false;
  }
  bool ok = FinishWriting(&m_file, flush);
  if (ok) ok = ::renameat(m_folderFd, m_temp.c_str(), m_folderFd, m_name.c_str()) == 0;
  if (ok) m_temp.clear();
  Discard();
  return ok;
}

std::string ReplacementFile::CommitUnderNewName(const std::vector<std::string>& names, bool flush) {
  if (!m_file.IsOpen()) {
    errno = EBADF;
    return std::string();
  }
  std::string taken;
  if (FinishWriting(&m_file, flush)) {
    errno = EEXIST;
    for (const std::string& name : names) {
      if (name.empty() || name.find('/') != std::string::npos) continue;
      if (::renameat2(m_folderFd, m_temp.c_str(), m_folderFd, name.c_str(), RENAME_NOREPLACE) == 0) {
        m_temp.clear();
        taken = name;
        break;
      }
      if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a second name for the file cannot replace either.
        if (::linkat(m_folderFd, m_temp.c_str(), m_folderFd, name.c_str(), 0) == 0) {
          taken = name;
          break;
        }
      }
      if (errno != EEXIST) break;
    }
  }
  Discard();
  return taken;
}

void ReplacementFile::Discard() {
  const int reason = errno;  // callers report why the write failed, not what cleaning up said
  m_file.Close();
  if (!m_temp.empty() && m_folderFd >= 0) ::unlinkat(m_folderFd, m_temp.c_str(), 0);
  m_temp.clear();
  if (m_folderFd >= 0) ::close(m_folderFd);
  m_folderFd = -1;
  m_name.clear();
  errno = reason;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  ReplacementFile file;
  return file.Open(path) && file.WriteAll(data, size) && file.Commit();
}

bool WriteFileAtomically(const PathBelow& place, const void* data, size_t size) {
  ReplacementFile file;
  return file.Open(place) && file.WriteAll(data, size) && file.Commit();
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
