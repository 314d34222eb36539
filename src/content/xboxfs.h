// The virtual drive: console paths ("Q:\Xips\default.xip", "MUSIC:\x.wma") map onto one host
// folder per drive under the root "xboxfs/" (relative to the working directory, which is the
// executable's folder). Every component of a path is found whatever its letter case, and the
// game library's virtual games show up as folders with an icon and a synthetic "default.xbe".
//
// Confinement: content never reaches a host file outside the root "xboxfs/".
// - A console path is a drive name of 1 to 31 letters, digits or "_", a colon and "\" or "/".
//   Any other text with a colon ("string:x", "..:\x", a 32-character drive) is refused.
// - "." and ".." are resolved; a path that would climb above its drive's folder is refused.
// - A path without a colon that begins with the root ("xboxfs/E/Games/x", what translation
//   gives) is held to its drive folder the same way; any other path without a colon is taken
//   relative to the dashboard drive "Q:\", never as a host path.
// - A symbolic link below the root counts only where it leads inside the root.
// A refused path translates to the empty text: every open, listing and attribute query of
// it fails (ERROR_ACCESS_DENIED). Translation checks every use, remembered or not; and every
// open, listing, query and write looks the translated path up once more on folders held open
// from the root down and reaches what it found through the folder that holds it, never by a
// path again (and without /proc), so a link swapped in between is refused too and a folder
// swapped for a link leads nowhere else. The host's own fixed files use XboxFS_HostPath with
// XboxFS_fopenHost and XboxFS_ReplaceHostFile, which look them up the same way.
//
// Main thread only: XboxFS_TranslatePath answers in one shared buffer.
#pragma once

#include "platform/file.h"
#include "platform/path_below.h"
#include "platform/win32file.h"
#include "platform/win32types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t XBOXFS_FIND_MAGIC = 0x46464858;  // "XHFF"
constexpr int XBOXFS_MAX_DRIVE_NAME = 31;
constexpr size_t XBOXFS_PATH_BUFFER = 512;  // the translation buffer, terminator included

// The search record behind every handle XboxFS_FindFirstFileA returns: host entries first,
// then the virtual games of a category folder.
struct XboxFSFindHandle {
  uint32_t magic = XBOXFS_FIND_MAGIC;
  HANDLE realHandle = INVALID_HANDLE_VALUE;  // the host search, invalid once exhausted
  std::string dirPath;                       // translated folder that is listed
  std::string pattern;                       // name pattern; "*.*" is kept as "*"
  platform::PathBelow folder;                // the folder, looked up below the root and held
  int32_t vgIndices[512] = {};
  int32_t vgCount = 0;
  int32_t vgPos = 0;
};

// The host folder that holds the drive folders ("xboxfs" unless changed; tests point it at a
// temporary tree). Setting it forgets the resolved spellings and the loaded game library.
void XboxFS_SetRoot(const char* hostFolder);
const std::string& XboxFS_GetRoot();
// A host file of the program itself below the root ("C/QOR Configs/desktop.ini"): the root,
// "/" and the text as given. For fixed paths of the host only, never for content paths.
std::string XboxFS_HostPath(const char* relativeToRoot);
// Opens a host path of the program itself (folders are created for "w" and "a"). Below the root
// it is looked up on held folders as content is, so no link leads it out of the root.
FILE* XboxFS_fopenHost(const std::string& hostPath, const char* mode);
// Writes a host file of the program itself whole, atomically, making missing folders; below the
// root through held folders as XboxFS_ReplaceFile writes content.
bool XboxFS_ReplaceHostFile(const std::string& hostPath, const void* data, size_t size);
// Opens a host folder of the program itself for listing; below the root through held folders,
// so no link leads it out of the root (refused with the drive's line, errno EACCES).
bool XboxFS_OpenHostFolder(const std::string& hostPath, platform::FolderHandle* folder);
// Reads a host file of the program itself whole when it holds at most `maxBytes` (else false with
// errno EFBIG and its size in `size`); below the root through held folders.
bool XboxFS_ReadHostFile(const std::string& hostPath, std::vector<uint8_t>* bytes, uint64_t maxBytes, uint64_t* size);

// The host path of a console path, with "/" separators and each component in its on-disk
// spelling, in a shared 512-byte buffer that the next call overwrites. Never null: the empty
// text for a null, empty, refused or too long path.
const char* XboxFS_TranslatePath(const char* path);
// The same without the shared buffer. False (and an empty result) for a refused path. With
// `forWrite` an "icon.jpg" in a virtual game's folder names that folder, not the icon store.
bool XboxFS_Translate(const char* path, std::string* hostPath, bool forWrite = false);

// Whether a host path below the root stays inside the root once its symbolic links are
// followed: the check every translated path passes. A link that leads out of the root, or to
// nowhere, fails it; so does a path that does not begin with the root. For host-side scans of
// content folders (the music library) that do not go through translation.
bool XboxFS_StaysInRoot(const std::string& hostPath);

// Fixes the letter case of each component of a host path in place, down to the longest
// prefix that exists; the missing tail keeps its spelling. True when every component was
// found; false also when the result with its terminator would not fit `capacity` (the path is
// then unchanged, and nothing at or past `capacity` is ever written).
// Folders are looked up and listed on folders held open from where the path starts (the root
// for a path below it, else "/" or the working directory), and a link is followed only where
// it leads inside that start: one that leads out leaves the path unchanged (false).
bool XboxFS_ResolveCaseInsensitive(char* path, size_t capacity);
// Forgets every remembered spelling: resolved spellings, kept per path and checked on use, and
// what reading a folder answered for a name (its spelling there, or none in any letter case),
// kept while the folder stands still: its device, inode and times to the nanosecond unchanged
// and those times settled (platform::FolderStamp).
void XboxFS_ClearCaseCache();
// How many folders the letter-case lookup has read whole so far, for tests and benchmarks
// that count them.
uint64_t XboxFS_CaseListings();

// Opens a stream on a console path; "w" and "a" create every missing folder first.
FILE* XboxFS_fopen(const char* path, const char* mode);
// Opens a console path (or a path translation gave) for reading.
bool XboxFS_OpenFile(const char* path, platform::File* file);
// Whether a host path lies below the root (a path translation gave), so that it is opened
// through the drive's own calls.
bool XboxFS_IsBelowRoot(const std::string& hostPath);
// Writes a whole file at a console path, atomically: a temporary file in the folder is renamed
// over the name, so an old file is replaced whole or kept whole, and a link standing at the
// name is replaced, not written through. Missing folders are made. False (errno says why) when
// it cannot be written.
bool XboxFS_ReplaceFile(const char* path, const void* data, size_t size);
// Makes the folder a console path names and every missing folder on the way.
bool XboxFS_MakeFolders(const char* path);

// Opens a console path with the platform's CreateFileA. The no-buffering and overlapped flags
// are removed. When the open fails and nothing would be written, a virtual game's
// "default.xbe" is served as a synthetic executable in a temporary file.
HANDLE XboxFS_CreateFileA(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);

// Creates the folder a console path names; its parent must exist, and a folder that is there
// already counts as made. FALSE for a refused path and when the folder cannot be made.
BOOL XboxFS_CreateDirectoryA(const char* path, LPSECURITY_ATTRIBUTES security);

// Files that live in memory rather than in a drive folder (the icons of saved games read from
// a hard-disk image): the host installs it. True when it serves the console path as given, with
// the file's bytes; a read-only XboxFS_CreateFileA of such a path opens a temporary file holding
// them. Null: nothing is served.
extern bool (*g_pfnServeFile)(const char* path, std::vector<uint8_t>* bytes);

HANDLE XboxFS_FindFirstFileA(const char* path, WIN32_FIND_DATAA* findData);
// Handles of the platform's own FindFirstFileA are passed on to it.
BOOL XboxFS_FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* findData);
BOOL XboxFS_FindClose(HANDLE handle);

BOOL XboxFS_GetFileAttributesExA(const char* path, GET_FILEEX_INFO_LEVELS level, void* info);

// Copies `path` with every "/" turned into "\". False (and an empty text) when it does not
// fit `capacity`: a cut path could name another file.
bool XboxFS_ToBackslash(char* out, size_t capacity, const char* path);

// Case-insensitive match with "*" (any run, also empty) and "?" (any one character).
bool XboxFS_WildcardMatch(const char* pattern, const char* name);

// True for 1 to 31 letters, digits or "_".
bool XboxFS_IsValidDriveName(const std::string& drive);
