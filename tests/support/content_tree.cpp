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
  std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
}

ScopedContentTree::~ScopedContentTree() {
  XboxFS_SetRoot(nullptr);
  std::strcpy(g_szCurDir, "Q:/Xips/default.xap");
  RemoveTree(m_base);
}

void ScopedContentTree::MakeFolder(const std::string& relative) const { platform::MakeDirectories(Path(relative)); }

bool ScopedContentTree::CopySample() const {
  std::error_code ec;
  std::filesystem::copy(std::string(QOR_SOURCE_DIR) + "/sample/xboxfs", m_root,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        ec);
  return !ec;
}

}  // namespace support
