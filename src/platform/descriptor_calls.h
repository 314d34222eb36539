// The descriptor-level calls the file layer's parts share (plain files, held folders and the
// lookup below a root): not for use outside src/platform.
#pragma once

#include "platform/file.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {
namespace detail {

// Opens a path (relative to `dirFd` when it is not AT_FDCWD) as a plain file only, never waiting
// in open() (a named pipe) and refusing a pipe, device or socket with a line naming the file
// (`shown`, or the path): EISDIR for a folder, ENXIO for the rest. The descriptor, or -1 (errno).
int OpenPlainFile(int dirFd, const std::string& path, int flags, mode_t mode, const std::string* shown = nullptr);
// The open flags of an fopen mode; false (EINVAL) for a mode fopen would not take.
bool StreamFlags(const char* mode, int* flags);
// A stream over a descriptor OpenPlainFile gave; the descriptor is closed when it fails.
FILE* StreamOver(int fd, const char* mode);
// openat, repeated while interrupted, never handing the descriptor to a child (O_CLOEXEC).
int OpenAtRetrying(int folderFd, const char* name, int flags);
// A second descriptor of the same open folder or file, or -1.
int DuplicateDescriptor(int fd);
void FillInfo(const struct stat& st, FileInfo* info);

}  // namespace detail
}  // namespace platform
