/*
 * Holds the table of open archives, the lookups that run across it, and the drawing of archive
 * meshes. LoadXIP fills slots in order and never empties one; only XIP_Reset closes them and sets
 * the count back to 0. Searches go from the last filled slot down to slot 0 and skip archives that
 * are not loaded or are locked, so a newer archive shadows an older one. Drawing a mesh stamps its
 * archive's cache time, and CleanupMeshCache frees the buffers of the archive with the oldest
 * stamp.
 */
#include "archive/xip_table.h"

#include "base/debug.h"
#include "base/engine_links.h"
#include "base/memutil.h"
#include "content/activefile.h"
#include "content/file_util.h"
#include "render/corvane.h"
#include "render/image.h"

#include <string>

CXipFileTable c_rgXipFile;
int c_nXipFileCount = 0;

// Built at the first call, so the slots and their mesh-buffer tables exist only once the table is
// used.
CXipFile* CXipFileTable::Slots() {
  static CXipFile s_slots[XIP_TABLE_SLOTS];
  return s_slots;
}

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && XipCompareNames(a.c_str(), b.c_str()) == 0;
}

// Archives a search may look into: loaded and not being filled right now.
bool Searchable(const CXipFile& xip) { return xip.m_bLoaded && !xip.m_bLocked; }

}  // namespace

void XIP_InstallHooks() {
  g_pfnFindInXIPAndDetach = &FindInXIPAndDetach;
  g_cacheCleanupHooks.meshes = &CleanupMeshCache;
  g_pfnFindTextureInXIP = [](const char* url, const char* fileName) {
    return static_cast<IDirect3DTexture8*>(FindObjectInXIP(url, fileName, XIP_TYPE_TEXTURE));
  };
}

void XIP_Reset() {
  for (int i = XIP_TABLE_SLOTS - 1; i >= 0; --i) c_rgXipFile[i].Close();
  c_nXipFileCount = 0;
}

CXipFile* LoadXIP(const char* url, bool /*bSync*/, bool /*isSkin*/) {
  if (!url) return nullptr;
  std::string full = url;
  // A path with a drive letter is kept as it is; any other is put under the Xips folder, so
  // "music.xip" becomes "Q:/Xips/music.xip".
  if (!full.empty() && full[1] != ':') full = "Q:/Xips/" + full;
  std::string folder = CleanFilePath(full.c_str());
  // The folder key is the cleaned path cut at its last '.'. It is matched, ignoring case, against
  // each open archive's folder.
  const size_t dot = folder.rfind('.');
  if (dot == std::string::npos) {
    ReportAssertFailure(__FILE__, __LINE__, "pch != NULL");
    return nullptr;
  }
  folder.resize(dot);

  for (int i = 0; i < c_nXipFileCount; ++i) {
    CXipFile& xip = c_rgXipFile[i];
    if (!xip.m_bHasDirPath || !EqualNoCase(folder, xip.m_szDirPath)) continue;
    xip.m_cacheTime = CorvaneGetNow();
    if (xip.IsUnloaded() && !xip.m_bLocked) xip.ReloadMeshBuffers();
    return &xip;
  }

  if (c_nXipFileCount >= XIP_TABLE_SLOTS) {
    ReportAssertFailure(__FILE__, __LINE__, "c_nXipFileCount < countof(c_rgXipFile)");
    return nullptr;
  }
  // The slot is counted whatever Load returns. A failed archive therefore keeps its slot, and
  // later calls return it unloaded instead of reading it again.
  CXipFile& xip = c_rgXipFile[c_nXipFileCount];
  xip.Open(full.c_str());
  ++c_nXipFileCount;
  xip.Load();
  return &xip;
}

CXipFile* LoadXIPIfLoaded(const char* url) {
  CXipFile* xip = LoadXIP(url);
  return xip && xip->m_bLoaded ? xip : nullptr;
}

void* FindObjectInXIP(const char* url, const char* fileName, DWORD type, DWORD* pType) {
  const std::string cleaned = CleanFilePath(url);
  const bool texture = type == XIP_TYPE_TEXTURE;
  const bool named = fileName && *fileName;
  // A skin overrides any texture by file name.
  const char* skin = EngineSkinDir();
  if (texture && skin && *skin && named) {
    const std::string path = std::string(skin) + fileName;
    if (IDirect3DTexture8* t = TextureFromFileA(path.c_str())) {
      if (pType) *pType = XIP_TYPE_TEXTURE;
      return t;
    }
  }
  for (int i = c_nXipFileCount - 1; i >= 0; --i) {
    CXipFile& xip = c_rgXipFile[i];
    if (!Searchable(xip)) continue;
    std::string lookup = cleaned;
    // For example, fileName "logo.bmp" is looked up as the cleaned EngineXipDir() + "logo.xbx". A
    // name without '.' is used unchanged.
    if (i == 0 && texture && named) {
      // The start-up archive holds its textures under their bare names.
      std::string name = fileName;
      const size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.replace(dot + 1, std::string::npos, "xbx");
      lookup = CleanFilePath((std::string(EngineXipDir()) + name).c_str());
    }
    // The first archive that answers wins. One whose entry has another type returns null, so the
    // older slots are still searched.
    if (void* object = xip.FindObject(lookup.c_str(), type, pType)) return object;
  }
  return nullptr;
}

bool FindInXIPAndDetach(const char* url, BYTE** ppbContent, DWORD* pcbContent) {
  const std::string cleaned = CleanFilePath(url);
  for (int i = c_nXipFileCount - 1; i >= 0; --i) {
    CXipFile& xip = c_rgXipFile[i];
    if (!Searchable(xip)) continue;
    // An entry already detached from a newer archive makes DetachRaw fail there, so the search
    // goes on to older slots.
    if (xip.DetachRaw(xip.Find(cleaned.c_str()), ppbContent, pcbContent)) return true;
  }
  return false;
}

bool CleanupMeshCache() {
  CXipFile* oldest = nullptr;
  for (int i = 0; i < c_nXipFileCount; ++i) {
    CXipFile& xip = c_rgXipFile[i];
    // Locked archives and those whose buffers are already freed are passed over. The strict <
    // keeps the lowest slot among equal times.
    if (xip.m_bLocked || !xip.HoldsMeshBuffers()) continue;
    if (!oldest || xip.m_cacheTime < oldest->m_cacheTime) oldest = &xip;
  }
  if (!oldest) return false;
  oldest->DeleteMeshBuffers();
  return true;
}

void CMeshRef::Render(bool bSetFVF) {
  // The range check comes first because GetMeshBuffer indexes the pool without one.
  if (m_nMeshBuffer < 0 || m_nMeshBuffer >= m_pXipFile->m_nVertexBufferCount) {
    // The archive said so when it was read; a mesh drawn every frame asserts once.
    if (!m_bRangeReported) ReportAssertFailure(__FILE__, __LINE__, "m_nMeshBuffer < m_pXipFile->m_nVertexBufferCount");
    m_bRangeReported = true;
    return;
  }
  // The archive is marked used before the left-out and loading checks. A reference that draws
  // nothing therefore still keeps its archive from being the least recently used.
  m_pXipFile->m_cacheTime = CorvaneGetNow();
  // Never a slot that was not filled, nor triangles beyond its buffers.
  if (m_bLeftOut) return;
  if (!m_pXipFile->m_bLoaded || m_pXipFile->IsReloading()) return;
  const CMeshBuffer& mb = m_pXipFile->GetMeshBuffer(m_nMeshBuffer);
  if (!mb.m_pVertexBuffer || !mb.m_pIndexBuffer) {
    // The cache freed the buffers: the archive reads them again, and this frame draws nothing.
    m_pXipFile->Reload();
    return;
  }
  if (!CorvaneGetD3DDev()) return;
  if (bSetFVF) CorvaneSetVertexShader(GetFixedFunctionShader(mb.m_fvf));
  if (m_nPrimitiveCount > 800 && g_bEdgeAntialiasOverride == 0) {
    CorvaneSetRenderState(D3DRS_EDGEANTIALIAS, 0);
    CorvaneSetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
  }
  CorvaneSetStreamSource(0, mb.m_pVertexBuffer, static_cast<UINT>(mb.m_nVertexStride));
  CorvaneSetIndices(mb.m_pIndexBuffer, 0);
  CorvaneDrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(mb.m_nVertexCount),
                              static_cast<UINT>(m_nFirstIndex), static_cast<UINT>(m_nPrimitiveCount));
}

DWORD CMeshRef::GetFVF() {
  if (m_nMeshBuffer < 0 || m_nMeshBuffer >= m_pXipFile->m_nVertexBufferCount) {
    if (!m_bRangeReported) ReportAssertFailure(__FILE__, __LINE__, "m_nMeshBuffer < m_pXipFile->m_nVertexBufferCount");
    m_bRangeReported = true;
    return 0;
  }
  // A mesh that draws nothing has no format for a shape to set up.
  return m_bLeftOut ? 0 : m_pXipFile->GetMeshBuffer(m_nMeshBuffer).m_fvf;
}
