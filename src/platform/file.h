// Host file access. Every component reaches host files through this layer (console paths go
// through the virtual drive first); nothing else calls the POSIX file functions. Paths here
// are host paths with "/" separators.
#pragma once

#include "platform/win32types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

enum class OpenMode {
  Read,           // existing file, read only
  ReadWrite,      // existing file, read and write
  CreateAlways,   // create or truncate, read and write
  CreateNew,      // create; fails if the file exists
  OpenOrCreate,   // open or create without truncating, read and write
  Append,         // open or create, writes go to the end
};

// The finer form of an open request, for callers that need an access and a disposition the
// modes above do not name (the Win32-shaped layer).
struct OpenOptions {
  bool read = true;
  bool write = false;
  bool create = false;     // create when missing
  bool exclusive = false;  // with create: fail when the file exists
  bool truncate = false;   // cut an existing file to 0 bytes
  bool append = false;     // every write goes to the end
  bool noFollow = false;   // a symbolic link as the last component fails the open (ELOOP)
};

// An open host file. Move-only; closes on destruction.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(const std::string& path, OpenMode mode);
  // On failure errno tells why (EISDIR for a folder).
  bool Open(const std::string& path, const OpenOptions& options);
  // The entry `name` (no "/") of the folder held by `folderFd`, never through a link standing
  // at that name (ELOOP); `shown` names it in messages.
  bool OpenAt(int folderFd, const std::string& name, const OpenOptions& options, const std::string& shown);
  // A new empty file in `folder` whose name begins with `prefix`, open for reading and
  // writing. Its name is removed at once, so the file goes when it is closed.
  bool OpenAnonymous(const std::string& folder, const std::string& prefix);
  bool IsOpen() const { return m_fd >= 0; }
  // Closes and reports whether everything written reached the file system.
  bool Close();

  // Sequential access at the current position. Return the byte count, or -1 on error.
  int64_t Read(void* buffer, size_t size);
  int64_t Write(const void* buffer, size_t size);
  // Reads exactly `size` bytes or fails.
  bool ReadExact(void* buffer, size_t size);
  bool WriteAll(const void* buffer, size_t size);

  // Positioned access; does not move the current position.
  int64_t ReadAt(uint64_t offset, void* buffer, size_t size);
  bool ReadExactAt(uint64_t offset, void* buffer, size_t size);
  bool WriteAllAt(uint64_t offset, const void* buffer, size_t size);

  // whence: 0 from start, 1 from current, 2 from end. Returns the new position or -1.
  int64_t Seek(int64_t offset, int whence);
  int64_t Tell() const;
  int64_t Size() const;
  bool Truncate(uint64_t size);
  bool Sync();
  // Tells the system that a range will be read soon, so it starts reading it from the disk
  // while the caller still works on other ranges. Only a hint: nothing fails without it.
  void WillRead(uint64_t offset, uint64_t size);

  // Takes an advisory lock on a byte range (shared or exclusive) without waiting; false when
  // another open file holds a conflicting lock. Locks belong to this open file.
  bool TryLockRange(uint64_t offset, uint64_t length, bool exclusive);
  // True when another open file holds a lock conflicting with `exclusive` on the range.
  bool IsRangeLockedByOther(uint64_t offset, uint64_t length, bool exclusive) const;

  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  bool m_bWriteFailed = false;
};

struct FileInfo {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;  // a plain file (not a folder, device, pipe or socket)
  uint64_t size = 0;
  FILETIME creationTime{};
  FILETIME lastAccessTime{};
  FILETIME lastWriteTime{};
  bool readOnly = false;
  // Which file this is: equal pairs name the same file, whatever path reached it.
  uint64_t device = 0;
  uint64_t inode = 0;
};

bool Stat(const std::string& path, FileInfo* info);
// The same for an open file, and for the file under an open stream.
bool Stat(const File& file, FileInfo* info);
bool Stat(FILE* stream, FileInfo* info);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
// What the path itself is, its last component not followed.
enum class LinkState { Missing, Link, Other };
LinkState GetLinkState(const std::string& path);
// The absolute path with every symbolic link, "." and ".." resolved; false when the path does
// not exist.
bool RealPath(const std::string& path, std::string* real);

// Names in a folder without "." and "..", sorted ignoring letter case (ties by bytes) so every
// order that becomes visible is the same on every run.
bool ListDirectory(const std::string& path, std::vector<std::string>* names);

// One entry of a folder as lstat sees it: a symbolic link is neither a folder nor a plain file.
// Sizes and times are those of plain files.
struct DirEntryInfo {
  std::string name;
  bool isDirectory = false;
  bool isRegular = false;
  uint64_t size = 0;
  FILETIME lastWriteTime{};
};

// Which folder this is and when its entries last changed, to the nanosecond: every entry made,
// removed or renamed in a folder sets both its modification and its change time to the time of
// that change, so while the stamp stays equal the folder holds the same names, with one catch:
// a file system keeps those times only to its own tick (the kernel's coarse clock, a whole
// second or two on some), and a change within the tick of an earlier one leaves them as they were.
// `settled` says the times lie far enough in the past (kFolderSettleSeconds) that no change
// from now on can give them again: only a settled stamp tells that nothing changed since.
struct FolderStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modifiedNs = 0;  // since 1970
  int64_t changedNs = 0;
  bool settled = false;
  bool SameAs(const FolderStamp& other) const {
    return device == other.device && inode == other.inode && modifiedNs == other.modifiedNs &&
           changedNs == other.changedNs;
  }
};
// The coarsest timestamps a Linux file system keeps are FAT's two seconds; one more covers the
// kernel's clock tick and rounding.
constexpr int64_t kFolderSettleSeconds = 3;

// A folder held open for scans that walk down a tree by name: every step looks up one name in
// the folder before it, and never through a symbolic link. Move-only; closes on destruction.
class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  bool Open(const std::string& path);
  // The sub-folder `name` of `parent`; fails for anything but a real folder.
  bool OpenChild(const FolderHandle& parent, const std::string& name);
  // The folder held by `folderFd` (opened only to be looked up in, or for reading), itself.
  bool OpenHeld(int folderFd);
  bool IsOpen() const { return m_fd >= 0; }
  void Close();
  // The entries (without "." and ".."), sorted as ListDirectory sorts them, with their kind as
  // lstat tells it and, for plain files, their size and last-write time (a folder's time is
  // its own LastWriteTime once opened). Once per opening.
  bool List(std::vector<DirEntryInfo>* entries);
  bool LastWriteTime(FILETIME* time) const;
  // The folder's stamp, read now (settled against the clock now).
  bool Stamp(FolderStamp* stamp) const;
  // Up to `capacity` bytes from the start of the plain file `name` in the folder; the byte
  // count, or -1 when it cannot be opened or read.
  int64_t ReadFileStart(const std::string& name, void* buffer, size_t capacity) const;
  // The names of the entries (without "." and ".."), sorted as ListDirectory sorts them.
  bool ListNames(std::vector<std::string>* names) const;
  // The status of the entry `name`; with `followLink` a link there tells what it leads to.
  bool StatEntry(const std::string& name, FileInfo* info, bool followLink) const;
  // The entry whose name equals `name` ignoring ASCII letter case; with several such entries
  // the smallest by bytes, the one a sorted listing shows first. Reads the folder without
  // sorting it, so it stays cheap in large folders. `listed`, when given, tells a folder read
  // whole without such an entry (false returned, `listed` true) from one that could not be read.
  bool FindNameNoCase(const std::string& name, std::string* found, bool* listed = nullptr) const;

 private:
  int m_fd = -1;
};

bool MakeDirectory(const std::string& path);
// Creates every missing folder of the path.
bool MakeDirectories(const std::string& path);
bool RemoveFile(const std::string& path);
bool RemoveDirectory(const std::string& path);
// Atomic replace when both names are on one file system.
bool Rename(const std::string& from, const std::string& to);

// Whole-file helpers.
// The whole file when it holds at most `maxBytes`; a larger one is refused before anything is
// allocated or read (false, errno EFBIG), so a huge or sparse file costs nothing.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t maxBytes);
// The same for a file already open (from its start); `size`, when given, gets its size also
// when it is refused as too large.
bool ReadWholeFile(File* file, std::vector<uint8_t>* bytes, uint64_t maxBytes, uint64_t* size = nullptr);

// A file written under a temporary name beside `path` and renamed over `path` only when every
// write, the flush and the close succeeded: an old file is replaced whole or kept whole, and
// whatever stands at `path` (a link, a pipe, a device) is replaced, never written through. The
// folder is held open from the start, so the temporary file and the rename stay in it whatever
// is renamed or linked in its place meanwhile. Without Commit the temporary file goes away.
//
// The temporary name is one no user would choose: "." + the name (its first 200 bytes) +
// ".qor-tmp-" + the process id + "-" + 8 random hexadecimal digits, made anew with O_EXCL, so
// nothing planted is ever written into. A save ended by a kill leaves its temporary behind:
// the next replacement of the same name removes the temporaries of that name whose process no
// longer runs, recognised by that exact form and only as plain files. Nothing else in the
// folder is ever removed.
class PathBelow;  // platform/path_below.h
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // On failure errno says why.
  bool Open(const std::string& path);
  // The name a lookup below a root found, or the name it leaves for a new file (LastMissing),
  // in the folder the lookup holds.
  bool Open(const PathBelow& place);
  bool WriteAll(const void* buffer, size_t size) { return m_file.WriteAll(buffer, size); }
  // Puts the file in place; on failure the temporary file is removed and errno says why. With
  // `flush` the bytes reach the disk before the rename, so a crash leaves the old file or the
  // new one whole; files that can always be made again (extracted archives) skip the wait.
  bool Commit(bool flush = true);
  // Puts the file in place under the first of `names` (names in the same folder) where nothing
  // stands yet: nothing is ever replaced, a folder or a file planted there included. The name
  // taken; empty when it failed (errno; EEXIST when every name was taken), the temporary file
  // then gone.
  std::string CommitUnderNewName(const std::vector<std::string>& names, bool flush = true);

 private:
  bool OpenIn(int folderFd, const std::string& name, const std::string& shown);
  void Discard();

  int m_folderFd = -1;  // the folder of the file, held
  std::string m_name;   // the name replaced in it
  std::string m_temp;   // the temporary file's name in it, while it exists
  File m_file;
};

// For tests: every replacement of `path` (as its caller gave it, or as a lookup below a root
// walked it: the root, "/" and the names met) fails as a full disk would (ENOSPC) before
// anything is written, until cleared by an empty `path` or by Platform_Reset.
void FailReplacementsForTest(const std::string& path);
// For tests: the next temporary name drawn takes `value` (0 to 0xFFFFFFFF) as its random part,
// once, so a test can plant something at the name beforehand; -1 (and Platform_Reset) clears it.
void SetNextTemporaryRandomForTest(int64_t value);

// A new temporary name for a replacement of `name` in its folder, of the form above: for a writer
// that makes its temporary file itself (the emergency save, which may not allocate when it writes).
std::string TemporaryNameFor(const std::string& name);

// One ReplacementFile written with `data`.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
bool WriteFileAtomically(const PathBelow& place, const void* data, size_t size);

// Free bytes on the file system that holds `path`, or -1.
int64_t FreeDiskBytes(const std::string& path);
// Size and bytes available to this user of the file system that holds `path`; false when it
// cannot be asked.
bool DiskSpace(const std::string& path, uint64_t* totalBytes, uint64_t* availableBytes);

// 100-ns ticks since 1601 from Unix seconds and nanoseconds, and back.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
int64_t UnixSecondsFromFileTime(const FILETIME& ft);

// Case-insensitive (ASCII) match of a name against a pattern with "*" (any run, also empty)
// and "?" (any one character).
bool WildcardMatch(const char* pattern, const char* name);

// The standard stream open, for the callers that hand a stream on (translated console paths).
// With `noFollow` a symbolic link as the last component fails the open (ELOOP).
FILE* OpenStream(const std::string& path, const char* mode, bool noFollow = false);

// Letter-case-insensitive comparison of ASCII letters; other bytes compare as unsigned.
int CompareNoCase(const std::string& a, const std::string& b);
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace platform
