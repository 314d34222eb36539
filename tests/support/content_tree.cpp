/*
 * Makes a temporary folder with an "xboxfs" root, points the virtual drive at that root and sets
 * the current directory, then undoes both and removes the folder when destroyed. The copy methods
 * fill the root from the source tree or the build tree.
 */
#include "support/content_tree.h"

#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/file.h"

#include <cstring>
#include <filesystem>

namespace support {

ScopedContentTree::ScopedContentTree() {
  m_base = MakeTempFolder("content");
  m_root = m_base + "/xboxfs";
  platform::MakeDirectories(m_root);
  XboxFS_SetRoot(m_root.c_str());
  // The current directory is set to the same fixed value here and in the destructor, so every tree
  // starts from the same directory.
  std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
}

ScopedContentTree::~ScopedContentTree() {
  XboxFS_SetRoot(nullptr);
  std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
  RemoveTree(m_base);
}

void ScopedContentTree::MakeFolder(const std::string& relative) const { platform::MakeDirectories(Path(relative)); }

namespace {

bool CopyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Recursive and overwriting, so files already written into the root are replaced by sample files
  // of the same name; errors come back in ec instead of as exceptions.
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        ec);
  return !ec;
}

}  // namespace

bool ScopedContentTree::CopySample() const { return CopyTree(std::string(QOR_SOURCE_DIR) + "/sample/xboxfs", m_root); }

bool ScopedContentTree::CopyBuiltSample() const {
  const std::string built = std::string(QOR_BINARY_DIR) + "/xboxfs";
  std::error_code ec;
  // Both fonts are checked first, so a build without them returns false before anything is copied.
  if (!std::filesystem::is_regular_file(built + "/Q/Fonts/xbox.xtf", ec) ||
      !std::filesystem::is_regular_file(built + "/Q/Fonts/xboxbook.xtf", ec))
    return false;
  return CopyTree(built, m_root);
}

}  // namespace support
