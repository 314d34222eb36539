// The Win32-shaped file calls the console code makes (CreateFileA, ReadFile, FindFirstFileA,
// GetFileAttributesExA ...), written over the host file layer with the behaviour that code
// expects. Paths may use "\" or "/"; they become "/" at the operating-system boundary.
//
// Differences from Windows that callers may notice:
// - share modes are accepted and not enforced (Linux has no mandatory sharing locks);
// - a folder search reports "." and ".." first, then the entries sorted ignoring letter case,
//   so every order a script can see is the same on every run; names beginning with "." are
//   marked hidden;
// - the creation time is the status-change time (Linux keeps no creation time).
#pragma once

#include "platform/win32types.h"

namespace platform {
class PathBelow;
}

#include <cstddef>
#include <cstdint>

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_WRITE_DATA = 0x0002u;
constexpr DWORD FILE_APPEND_DATA = 0x0004u;

// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x1u;
constexpr DWORD FILE_SHARE_WRITE = 0x2u;
constexpr DWORD FILE_SHARE_DELETE = 0x4u;

// Dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes and flags.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
// A symbolic link as the last component is not followed: the open fails.
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;

// SetFilePointer origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The error codes GetLastError gives.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// A positioned read or write. Every handle here is synchronous: a call given an OVERLAPPED
// reads or writes at its offset, finishes at once and leaves the byte count in InternalHigh.
struct OVERLAPPED {
  uintptr_t Internal;
  uintptr_t InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};

inline bool HasOverlappedIoCompleted(const OVERLAPPED* ov) { return ov->Internal == 0; }

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0, GetFileExMaxInfoLevel = 1 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

// The calling thread's last error code.
DWORD GetLastError();
void SetLastError(DWORD code);

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// The same for what a lookup below a root holds (found, or the name left for a new file),
// reached through the held folder and never through a link at the name.
HANDLE CreateFileBelow(const platform::PathBelow& place, DWORD desiredAccess, DWORD shareMode,
                       LPSECURITY_ATTRIBUTES security, DWORD creationDisposition, DWORD flagsAndAttributes,
                       HANDLE templateFile);
// A read at the end of the file succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               OVERLAPPED* overlapped);
BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* bytesTransferred, BOOL wait);
// Returns the low 32 bits of the new position (INVALID_SET_FILE_POINTER with an error set on
// failure); with `distanceHigh` the offset is 64 bits and the high half comes back in it.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL FlushFileBuffers(HANDLE file);
// Closes a file (reporting a failed write-back) and frees the handle; a file opened with
// FILE_FLAG_DELETE_ON_CLOSE is removed. False for a handle that is not open.
BOOL CloseHandle(HANDLE object);

// `pattern` is a folder, a separator and a name pattern ("dir\*.*", "dir/*.xtf"); without a
// separator the folder is the working directory.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* findData);
// A search of the folder a lookup below a root found and holds, for the names matching
// `namePattern`.
HANDLE FindFirstFileBelow(const platform::PathBelow& folder, const char* namePattern, WIN32_FIND_DATAA* findData);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* findData);
BOOL FindClose(HANDLE find);
// True when `find` is a live search handle of this layer.
bool IsPlatformFindHandle(HANDLE find);

BOOL GetFileAttributesExA(const char* fileName, GET_FILEEX_INFO_LEVELS level, void* info);
// The same for what a lookup below a root found; the hidden mark follows the name asked for.
BOOL GetFileAttributesExBelow(const platform::PathBelow& place, GET_FILEEX_INFO_LEVELS level, void* info);
DWORD GetFileAttributesA(const char* fileName);

// The temporary folder ($TMPDIR or "/tmp/") with a trailing "/"; returns its length, or the
// size needed when the buffer is too small.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);
// A new empty file in the temporary folder whose name begins with `prefix`, opened for
// reading and writing. It has no name left on the file system (it is removed at once), so it
// disappears when the handle closes, also when the program ends abruptly.
HANDLE CreateTemporaryFileA(const char* prefix);
