// The Win32-shaped file calls (CreateFileA, ReadFile, FindFirstFileA ...) over the host file layer.
#include "platform/win32file.h"

#include "platform/file.h"
#include "platform/path_below.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Each thread keeps its own code, as Win32 does, so a failure on one thread never overwrites what
// another is about to read with GetLastError.
thread_local DWORD t_lastError = ERROR_SUCCESS;

constexpr uint32_t kFileMagic = 0x454C4946;  // "FILE"
constexpr uint32_t kFindMagic = 0x444E4946;  // "FIND"

// The magic field tags the kind of object behind a handle. Find and Remove compare it, so a search
// handle given to ReadFile, or a file handle given to FindNextFileA, is refused rather than cast
// to the wrong type. The virtual destructor lets the table delete a FileObject through a
// HandleObject pointer, which closes its held folder descriptor.
struct HandleObject {
  explicit HandleObject(uint32_t m) : magic(m) {}
  virtual ~HandleObject() = default;
  uint32_t magic;
};

struct FileObject : HandleObject {
  FileObject() : HandleObject(kFileMagic) {}
  // deleteFolderFd is a private duplicate made in CreateFileBelow, so it is closed here whatever
  // became of the PathBelow it came from.
  ~FileObject() override {
    if (deleteFolderFd >= 0) ::close(deleteFolderFd);
  }
  platform::File file;
  // What the caller asked for, which ReadFile and WriteFile check; the host file may be open for
  // reading even when canRead is false.
  bool canRead = false;
  bool canWrite = false;
  // The name removed when the handle closes (empty: none), in the folder held by
  // deleteFolderFd, or relative to the working directory while that is -1.
  std::string deleteOnClose;
  int deleteFolderFd = -1;
};

struct FindObject : HandleObject {
  FindObject() : HandleObject(kFindMagic) {}
  platform::FolderHandle folder;   // held, so every entry is looked at where it was listed
  std::vector<std::string> names;  // the matching entries, in the order they are reported
  // Index into names of the entry FindNextFileA reports next; StartSearch sets it to 1 because it
  // has already reported entry 0.
  size_t next = 0;
};

// Every live handle of this layer, so that a stale or foreign handle is refused instead of
// being used as a pointer.
class HandleTable {
 public:
  // The handle is the object's own address, so it is unique among live objects; it only becomes a
  // pointer again after the table confirms it is present with the right magic.
  HANDLE Add(std::unique_ptr<HandleObject> object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    HANDLE h = object.get();
    m_objects[h] = std::move(object);
    return h;
  }
  template <typename T>
  T* Find(HANDLE h, uint32_t magic) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(h);
    if (it == m_objects.end() || it->second->magic != magic) return nullptr;
    return static_cast<T*>(it->second.get());
  }
  // A magic of 0 accepts any kind. The object leaves the table under the lock before its caller
  // closes it, so a second close of the same handle finds nothing and fails.
  std::unique_ptr<HandleObject> Remove(HANDLE h, uint32_t magic) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(h);
    if (it == m_objects.end() || (magic != 0 && it->second->magic != magic)) return nullptr;
    std::unique_ptr<HandleObject> object = std::move(it->second);
    m_objects.erase(it);
    return object;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<HANDLE, std::unique_ptr<HandleObject>> m_objects;
};

HandleTable& Handles() {
  static HandleTable* s_table = new HandleTable;  // outlives every static destructor
  return *s_table;
}

// A null name becomes the empty string, which CreateFileA and GetFileAttributesExA answer with
// ERROR_PATH_NOT_FOUND. Example: "dir\sub\a.txt" becomes "dir/sub/a.txt".
std::string HostPath(const char* path) {
  std::string p = path ? path : "";
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Examples: "a/b/c" gives "a/b", "/x" gives "/", and "x" gives ".".
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The Win32 code for a failed host call on `path`.
DWORD ErrorFromErrno(int err, const std::string& path) {
  // ENOENT alone cannot tell a missing file from a missing folder, so the parent is checked: for
  // "a/b/c.txt" with "a/b" present the answer is ERROR_FILE_NOT_FOUND, and with "a/b" absent it is
  // ERROR_PATH_NOT_FOUND. Codes not listed here fall back to ERROR_ACCESS_DENIED.
  switch (err) {
    case ENOENT:
      return platform::IsDirectory(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
  }
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

DWORD AttributesFor(const std::string& name, const platform::FileInfo& info) {
  // Every non-directory gets the archive bit; read-only is reported only for files.
  DWORD attributes = info.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (info.readOnly && !info.isDirectory) attributes |= FILE_ATTRIBUTE_READONLY;
  // Linux hides names that begin with a dot; "." and ".." are ordinary folders.
  if (!name.empty() && name[0] == '.' && !IsDotName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

// Example: a size of 0x140000000 (5 GiB) gives low 0x40000000 and high 1.
void SplitSize(uint64_t size, DWORD* low, DWORD* high) {
  *low = static_cast<DWORD>(size & 0xFFFFFFFFu);
  *high = static_cast<DWORD>(size >> 32);
}

// The error is set here so each caller can simply return its own failure value.
FileObject* FindFile(HANDLE h) {
  FileObject* f = Handles().Find<FileObject>(h, kFileMagic);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Windows matches "*.*" against every name and lets a trailing ".*" match a name without an
// extension; the plain matcher does neither.
bool FindPatternMatches(const std::string& pattern, const std::string& name) {
  // Examples: "*.*" against "README" fails the plain match, then "*" matches it; "data.*" against
  // "data" matches through "data".
  if (platform::WildcardMatch(pattern.c_str(), name.c_str())) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return platform::WildcardMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}

void FillFindData(const FindObject& find, const std::string& name, WIN32_FIND_DATAA* data) {
  // The zero fill leaves the size zero for folders and guarantees cFileName ends with a zero byte,
  // since at most MAX_PATH - 1 bytes of the name are copied.
  std::memset(data, 0, sizeof(*data));
  platform::FileInfo info;
  if (find.folder.StatEntry(name, &info, true)) {
    data->dwFileAttributes = AttributesFor(name, info);
    data->ftCreationTime = info.creationTime;
    data->ftLastAccessTime = info.lastAccessTime;
    data->ftLastWriteTime = info.lastWriteTime;
    if (!info.isDirectory) SplitSize(info.size, &data->nFileSizeLow, &data->nFileSizeHigh);
  } else {
    data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;  // a dangling link: listed, not readable
  }
  size_t n = std::min(name.size(), sizeof(data->cFileName) - 1);
  std::memcpy(data->cFileName, name.data(), n);
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace {

// What CreateFileA asks of the open, or false (with the error set) for a request it refuses.
bool OpenOptionsFor(DWORD desiredAccess, DWORD creationDisposition, DWORD flagsAndAttributes,
                    platform::OpenOptions* options, bool* wantRead, bool* wantWrite) {
  *wantRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL | 0x1u)) != 0;
  *wantWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  // The host open needs some access mode, so a request for neither reading nor writing opens for
  // reading; canRead still stays false, so ReadFile refuses it.
  options->read = *wantRead || !*wantWrite;
  options->write = *wantWrite;
  options->noFollow = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  switch (creationDisposition) {
    case CREATE_NEW: options->create = options->exclusive = true; return true;
    case CREATE_ALWAYS: options->create = options->truncate = true; return true;
    case OPEN_EXISTING: return true;
    case OPEN_ALWAYS: options->create = true; return true;
    case TRUNCATE_EXISTING:
      // Truncating needs write access; TRUNCATE_EXISTING without it falls through to
      // ERROR_INVALID_PARAMETER, as does any unknown disposition.
      if (!*wantWrite) break;
      options->truncate = true;
      return true;
    default: break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

HANDLE AddOpenedFile(std::unique_ptr<FileObject> object, bool existed, DWORD creationDisposition, bool wantRead,
                     bool wantWrite) {
  // Creating anew truncates even when only reading was asked for.
  if (creationDisposition == CREATE_ALWAYS && !wantWrite) object->file.Truncate(0);
  object->canRead = wantRead;
  object->canWrite = wantWrite;
  // Opening an existing file with CREATE_ALWAYS or OPEN_ALWAYS succeeds with ERROR_ALREADY_EXISTS
  // left as the last error; every other success clears it.
  SetLastError((existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS))
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return Handles().Add(std::move(object));
}

}  // namespace

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  std::string path = HostPath(fileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  platform::OpenOptions options;
  bool wantRead = false, wantWrite = false;
  if (!OpenOptionsFor(desiredAccess, creationDisposition, flagsAndAttributes, &options, &wantRead, &wantWrite))
    return INVALID_HANDLE_VALUE;
  // Checked before the open, because after an open that may create, the file exists either way.
  const bool existed = platform::Exists(path);
  auto object = std::make_unique<FileObject>();
  if (!object->file.Open(path, options)) {
    SetLastError(ErrorFromErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  // The path is kept as given, so a relative name is removed relative to the working directory,
  // with deleteFolderFd left at -1.
  if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) object->deleteOnClose = path;
  return AddOpenedFile(std::move(object), existed, creationDisposition, wantRead, wantWrite);
}

HANDLE CreateFileBelow(const platform::PathBelow& place, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                       DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  platform::OpenOptions options;
  bool wantRead = false, wantWrite = false;
  if (!OpenOptionsFor(desiredAccess, creationDisposition, flagsAndAttributes, &options, &wantRead, &wantWrite))
    return INVALID_HANDLE_VALUE;
  const bool existed = place.result() == platform::PathBelow::Result::Found;
  auto object = std::make_unique<FileObject>();
  if (!place.Open(options, &object->file)) {
    // errno is saved at once because the calls that pick the error code may change it.
    const int reason = errno;
    // The folder is there (it is held): a missing name is a missing file.
    SetLastError(reason == ENOENT && place.Holds() ? ERROR_FILE_NOT_FOUND
                 : reason == ENOENT                ? ERROR_PATH_NOT_FOUND
                                                   : ErrorFromErrno(reason, place.ShownPath()));
    return INVALID_HANDLE_VALUE;
  }
  if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) {
    // A duplicate of the held folder, closed on exec, keeps the removal at close aimed at the
    // folder the file was opened in, even after the PathBelow is gone. If the duplicate fails,
    // deleteOnClose stays empty and nothing is removed at close.
    object->deleteFolderFd = ::fcntl(place.FolderDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (object->deleteFolderFd >= 0) object->deleteOnClose = place.EntryName();
  }
  return AddOpenedFile(std::move(object), existed, creationDisposition, wantRead, wantWrite);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped) {
  if (bytesRead) *bytesRead = 0;
  FileObject* f = FindFile(file);
  if (!f) return FALSE;
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A null buffer is allowed only for a zero-byte read.
  if (!buffer && bytesToRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t n;
  if (overlapped) {
    // Example: Offset 100 with OffsetHigh 1 gives 0x100000064. After reading 20 bytes from 100
    // (OffsetHigh 0) the file pointer moves to 120, so a later plain read continues after the
    // positioned one.
    uint64_t offset = (static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    n = f->file.ReadAt(offset, buffer, bytesToRead);
    if (n >= 0) f->file.Seek(static_cast<int64_t>(offset) + n, 0);
  } else {
    n = f->file.Read(buffer, bytesToRead);
  }
  if (n < 0) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  if (bytesRead) *bytesRead = static_cast<DWORD>(n);
  // Internal 0 is what HasOverlappedIoCompleted tests, and InternalHigh is what
  // GetOverlappedResult reports.
  if (overlapped) {
    overlapped->Internal = 0;
    overlapped->InternalHigh = static_cast<uintptr_t>(n);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  FileObject* f = FindFile(file);
  if (!f) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && bytesToWrite > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // WriteAll and WriteAllAt either write every byte or fail, so a success reports bytesToWrite as
  // written.
  bool ok;
  if (overlapped) {
    uint64_t offset = (static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
    ok = f->file.WriteAllAt(offset, buffer, bytesToWrite);
    if (ok) f->file.Seek(static_cast<int64_t>(offset + bytesToWrite), 0);
  } else {
    ok = f->file.WriteAll(buffer, bytesToWrite);
  }
  if (!ok) {
    // errno still holds the failed write's reason here, as nothing else has run since.
    SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    return FALSE;
  }
  if (bytesWritten) *bytesWritten = bytesToWrite;
  if (overlapped) {
    overlapped->Internal = 0;
    overlapped->InternalHigh = bytesToWrite;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait) {
  if (!FindFile(file)) return FALSE;
  if (!overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Every read and write here has already finished, so the count they left in InternalHigh is the
  // answer and `wait` changes nothing.
  if (bytesTransferred) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  FileObject* f = FindFile(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With distanceHigh the two halves form one signed 64-bit offset: distance 0 and *distanceHigh 1
  // give 4294967296, and -1 in both gives -1. Without it, distance is sign-extended, so -10 moves
  // back ten bytes.
  int64_t offset = distanceHigh
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
  int64_t base;
  switch (moveMethod) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = f->file.Tell(); break;
    case FILE_END: base = f->file.Size(); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
  }
  // Example: FILE_END on a 100-byte file with distance -10 goes to 90; distance -200 would reach
  // -100 and fails with ERROR_NEGATIVE_SEEK without moving. A negative base comes from a failed
  // Tell or Size.
  if (base < 0 || base + offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t pos = f->file.Seek(base + offset, 0);
  if (pos < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Without distanceHigh, a position of 0xFFFFFFFF is refused as well, because that answer equals
  // INVALID_SET_FILE_POINTER and could not be told apart from a failure.
  if (distanceHigh) {
    *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  } else if (pos > 0xFFFFFFFELL) {
    // The position does not fit the 32-bit answer; the caller should have asked for 64 bits.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(pos) & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh) {
  FileObject* f = FindFile(file);
  if (!f) return INVALID_FILE_SIZE;
  int64_t size = f->file.Size();
  if (size < 0) {
    SetLastError(ERROR_READ_FAULT);
    return INVALID_FILE_SIZE;
  }
  DWORD low, high;
  SplitSize(static_cast<uint64_t>(size), &low, &high);
  if (fileSizeHigh) *fileSizeHigh = high;
  // A file whose low half is 0xFFFFFFFF returns the same value as INVALID_FILE_SIZE, so callers
  // tell success apart by this cleared error.
  SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  FileObject* f = FindFile(file);
  if (!f) return FALSE;
  platform::FileInfo info;
  if (!platform::Stat(f->file, &info)) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  // Each output pointer may be null and only the times asked for are written; on success the last
  // error is left as it was.
  if (creation) *creation = info.creationTime;
  if (lastAccess) *lastAccess = info.lastAccessTime;
  if (lastWrite) *lastWrite = info.lastWriteTime;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  FileObject* f = FindFile(file);
  if (!f) return FALSE;
  if (!f->file.Sync()) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  // Only file handles are accepted; a search handle must go to FindClose.
  std::unique_ptr<HandleObject> owned = Handles().Remove(object, kFileMagic);
  if (!owned) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* f = static_cast<FileObject*>(owned.get());
  bool ok = f->file.Close();
  // The name is removed after the descriptor is closed, and even when the close reported a failed
  // write-back; the removal's own result does not change the answer.
  if (!f->deleteOnClose.empty()) ::unlinkat(f->deleteFolderFd >= 0 ? f->deleteFolderFd : AT_FDCWD, f->deleteOnClose.c_str(), 0);
  if (!ok) SetLastError(ERROR_WRITE_FAULT);
  return ok ? TRUE : FALSE;
}

namespace {

// A search of the open folder for the names matching `namePattern`.
HANDLE StartSearch(std::unique_ptr<FindObject> find, const std::string& namePattern, WIN32_FIND_DATAA* findData) {
  // A pattern ending in a separator, as "dir/", leaves an empty name pattern and finds nothing.
  if (namePattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  if (!find->folder.ListNames(&names)) {
    SetLastError(ErrorFromErrno(errno, "."));
    return INVALID_HANDLE_VALUE;
  }
  // "." and ".." are tested against the pattern before the listed names, so when they match they
  // are the first entries reported.
  for (const char* dot : {".", ".."})
    if (FindPatternMatches(namePattern, dot)) find->names.emplace_back(dot);
  for (auto& name : names)
    if (FindPatternMatches(namePattern, name)) find->names.push_back(std::move(name));
  if (find->names.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The first match is reported through findData at once, and a handle is created only when at
  // least one name matched.
  FillFindData(*find, find->names[0], findData);
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return Handles().Add(std::move(find));
}

}  // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* findData) {
  if (!pattern || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = HostPath(pattern);
  auto find = std::make_unique<FindObject>();
  std::string folder, namePattern;
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    namePattern = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    namePattern = path.substr(slash + 1);
  }
  if (!find->folder.Open(folder)) {
    // A missing folder is reported as ENOTDIR so that it becomes ERROR_PATH_NOT_FOUND rather than
    // the ERROR_FILE_NOT_FOUND that ENOENT could give.
    SetLastError(ErrorFromErrno(errno == ENOENT ? ENOTDIR : errno, folder));
    return INVALID_HANDLE_VALUE;
  }
  return StartSearch(std::move(find), namePattern, findData);
}

HANDLE FindFirstFileBelow(const platform::PathBelow& folder, const char* namePattern, WIN32_FIND_DATAA* findData) {
  if (!namePattern || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_unique<FindObject>();
  if (!folder.OpenFolder(&find->folder)) {
    SetLastError(errno == ENOTDIR || errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, "."));
    return INVALID_HANDLE_VALUE;
  }
  return StartSearch(std::move(find), namePattern, findData);
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* findData) {
  FindObject* find = Handles().Find<FindObject>(handle, kFindMagic);
  if (!find || !findData) {
    // A bad handle takes precedence over a null output.
    SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once the list is exhausted each further call fails with ERROR_NO_MORE_FILES; the handle stays
  // live until FindClose.
  if (find->next >= find->names.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillFindData(*find, find->names[find->next++], findData);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (!Handles().Remove(handle, kFindMagic)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Lets code that holds handles of several kinds send only this layer's search handles to
// FindNextFileA and FindClose.
bool IsPlatformFindHandle(HANDLE find) {
  return Handles().Find<FindObject>(find, kFindMagic) != nullptr;
}

namespace {

void FillAttributeData(const std::string& name, const platform::FileInfo& fi, void* info) {
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = AttributesFor(name, fi);
  data->ftCreationTime = fi.creationTime;
  data->ftLastAccessTime = fi.lastAccessTime;
  data->ftLastWriteTime = fi.lastWriteTime;
  if (!fi.isDirectory) SplitSize(fi.size, &data->nFileSizeLow, &data->nFileSizeHigh);
}

}  // namespace

BOOL GetFileAttributesExA(const char* fileName, GET_FILEEX_INFO_LEVELS level, void* info) {
  if (!fileName || !info || level != GetFileExInfoStandard) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = HostPath(fileName);
  platform::FileInfo fi;
  if (path.empty() || !platform::Stat(path, &fi)) {
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, path));
    return FALSE;
  }
  // The hidden mark comes from the last component only: "dir/.cfg" is hidden, ".cfg/x" is not.
  size_t slash = path.find_last_of('/');
  FillAttributeData(slash == std::string::npos ? path : path.substr(slash + 1), fi, info);
  return TRUE;
}

BOOL GetFileAttributesExBelow(const platform::PathBelow& place, GET_FILEEX_INFO_LEVELS level, void* info) {
  if (!info || level != GetFileExInfoStandard) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::FileInfo fi;
  // LastMissing, where only the final name is absent, is a missing file; when the folder is held
  // the host error decides; anything else means the folder path itself was not found.
  if (place.result() != platform::PathBelow::Result::Found || !place.Stat(&fi)) {
    SetLastError(place.result() == platform::PathBelow::Result::LastMissing ? ERROR_FILE_NOT_FOUND
                 : place.Holds()                                             ? ErrorFromErrno(errno, place.ShownPath())
                                                                             : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  FillAttributeData(place.LastName(), fi, info);
  return TRUE;
}

DWORD GetFileAttributesA(const char* fileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // On failure the error set by GetFileAttributesExA stays as the last error.
  if (!GetFileAttributesExA(fileName, GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
  const char* env = std::getenv("TMPDIR");
  std::string path = (env && *env) ? env : "/tmp";
  if (path.back() != '/') path += '/';
  // Example with "/tmp/" (5 characters): a buffer of 5 gets nothing and 6 is returned, counting
  // the terminating zero; a buffer of 6 receives the path and 5 is returned. path is never empty
  // here, so back() is valid.
  if (!buffer || bufferLength <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

HANDLE CreateTemporaryFileA(const char* prefix) {
  char folder[1024];
  DWORD n = GetTempPathA(sizeof(folder), folder);
  // A return of at least the buffer size means the path did not fit and nothing was copied.
  if (n == 0 || n >= sizeof(folder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_unique<FileObject>();
  if (!object->file.OpenAnonymous(folder, prefix ? prefix : "")) {
    // The "x" gives ErrorFromErrno a name inside the temporary folder, so its ENOENT check looks
    // at that folder itself: "/tmp/" + "x" has parent "/tmp".
    SetLastError(ErrorFromErrno(errno, std::string(folder) + "x"));
    return INVALID_HANDLE_VALUE;
  }
  object->canRead = object->canWrite = true;
  SetLastError(ERROR_SUCCESS);
  return Handles().Add(std::move(object));
}
