// Temporary folders and small files for tests.
#pragma once

#include <string>

namespace support {

// A new empty folder under the temporary folder.
std::string MakeTempFolder(const char* tag);
void RemoveTree(const std::string& path);

// Writes a file, creating its folders.
void WriteTextFile(const std::string& path, const std::string& content);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadTextFile(const std::string& path);
bool PathExists(const std::string& path);

// Makes the next atomic replacement of `path` fail by putting a folder where its temporary
// file would go; the old file is left as it is.
void BlockAtomicReplace(const std::string& path);

}  // namespace support
