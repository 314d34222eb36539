/*
 * File and environment helpers for tests. They cover unique temp folders, recursive removal now or
 * at process exit, whole-file text reads and writes, and files extended to a given size. They also
 * provide scoped environment variables and switches that make the platform's replacement of a
 * given path fail.
 */
#include "support/temp_files.h"

#include "platform/file.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace support {

std::string MakeTempFolder(const char* tag) {
  // mkdtemp replaces the trailing XXXXXX with a unique suffix and creates the folder. The pattern
  // is copied into a writable buffer because mkdtemp edits it in place.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string("qor-") + tag + "-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* dir = ::mkdtemp(buf.data());
  // Returns an empty path on failure, which RemoveTree ignores.
  return dir ? dir : "";
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Errors go into ec instead of being thrown, so a missing path is ignored.
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

void RemoveTreeAtExit(const std::string& path) {
  // Never destroyed: the exit handler reads the list after the statics made later are gone.
  static std::vector<std::string>* paths = nullptr;
  if (!paths) {
    paths = new std::vector<std::string>;
    // The handler is registered once, on the first call; every later path joins the same list.
    std::atexit([] {
      for (const std::string& p : *paths) RemoveTree(p);
    });
  }
  paths->push_back(path);
}

void WriteTextFile(const std::string& path, const std::string& content) {
  size_t slash = path.find_last_of('/');
  // Parent folders are created first; slash > 0 skips a path whose only slash is the leading root.
  if (slash != std::string::npos && slash > 0) platform::MakeDirectories(path.substr(0, slash));
  platform::File f;
  if (f.Open(path, platform::OpenMode::CreateAlways)) f.WriteAll(content.data(), content.size());
}

std::string ReadTextFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A file that cannot be read comes back as the text "<missing>".
  if (!platform::ReadWholeFile(path, &bytes, 1u << 30)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

bool PathExists(const std::string& path) { return platform::Exists(path); }

bool WriteSparseFile(const std::string& path, uint64_t size, const std::string& head) {
  WriteTextFile(path, head);
  platform::File f;
  // The head is written first, then the file is set to `size` bytes with Truncate. The result is
  // true only when open, truncate and close all succeed.
  return f.Open(path, platform::OpenMode::ReadWrite) && f.Truncate(size) && f.Close();
}

ScopedVariable::ScopedVariable(const char* name, const char* value) : m_name(name) {
  // The old value is saved before the change so the destructor can restore it, or unset the
  // variable when it was absent; a null value unsets it.
  const char* old = std::getenv(name);
  m_had = old != nullptr;
  if (old) m_old = old;
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedVariable::~ScopedVariable() {
  if (m_had) {
    ::setenv(m_name.c_str(), m_old.c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

void BlockAtomicReplace(const std::string& path) { platform::FailReplacementsForTest(path); }

void UnblockAtomicReplaces() { platform::FailReplacementsForTest(std::string()); }

}  // namespace support
