// A temporary "xboxfs" tree for content tests: the virtual drive's root points at it while the
// fixture lives, and everything is removed afterwards.
#pragma once

#include "support/temp_files.h"

#include <string>

namespace support {

class ScopedContentTree {
 public:
  ScopedContentTree();
  ~ScopedContentTree();
  ScopedContentTree(const ScopedContentTree&) = delete;
  ScopedContentTree& operator=(const ScopedContentTree&) = delete;

  // The folder that holds the tree ("<base>/xboxfs" is the root).
  const std::string& base() const { return m_base; }
  const std::string& root() const { return m_root; }
  // root + "/" + relative.
  std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
  void Write(const std::string& relative, const std::string& content) const {
    WriteTextFile(Path(relative), content);
  }
  void MakeFolder(const std::string& relative) const;
  // Copies the repository's sample tree (sample/xboxfs) into the root; false when it fails.
  bool CopySample() const;
  // Copies the tree the build lays out beside the program (the sample with the fonts made at
  // build time) into the root; false when it fails or the fonts are missing (build the target
  // qor_runtime).
  bool CopyBuiltSample() const;

 private:
  std::string m_base;
  std::string m_root;
};

}  // namespace support
