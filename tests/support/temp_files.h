// Temporary folders and small files for tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace support {

// A new empty folder under the temporary folder.
std::string MakeTempFolder(const char* tag);
void RemoveTree(const std::string& path);
// Removes the tree at `path` when it goes out of scope, so a test that stops at a failed ASSERT
// or skips leaves nothing behind either.
class TreeRemover {
 public:
  explicit TreeRemover(std::string path) : m_path(std::move(path)) {}
  ~TreeRemover() { RemoveTree(m_path); }
  TreeRemover(const TreeRemover&) = delete;
  TreeRemover& operator=(const TreeRemover&) = delete;

 private:
  std::string m_path;
};
// Removes the tree at `path` when the process exits normally: for what a fuzz target makes once
// and uses for every input, since it has no end of its own to clean up at.
void RemoveTreeAtExit(const std::string& path);

// Writes a file, creating its folders.
void WriteTextFile(const std::string& path, const std::string& content);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadTextFile(const std::string& path);
bool PathExists(const std::string& path);

// A file of `size` bytes that holds `head` at its start and takes no disk space beyond it (a
// sparse file): a cheap stand-in for a huge file. False when the file system cannot hold it.
bool WriteSparseFile(const std::string& path, uint64_t size, const std::string& head = std::string());

// Sets an environment variable (null: unsets it) for as long as the object lives, then puts back
// what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

// Makes every atomic replacement of `path` fail (as a full disk would) until
// UnblockAtomicReplaces or the end of the test; the old file is left as it is.
void BlockAtomicReplace(const std::string& path);
void UnblockAtomicReplaces();

}  // namespace support
