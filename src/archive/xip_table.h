// The table of open archives: every archive the dashboard opens stays in one of 20 slots until
// the program ends, and searches run from the newest slot down to slot 0 (the start-up
// archive). Also the meshes held in archives (`CMeshRef`) and the mesh-buffer cache: an
// archive's vertex and index buffers can be freed (a level that is left, or memory pressure,
// least recently used first) and are read again from the archive by the first draw that needs
// them. Loading runs synchronously in the calling operation; no thread is ever created.
#pragma once

#include "archive/xip.h"
#include "render/meshcore.h"

constexpr int XIP_TABLE_SLOTS = 20;

// The slots are made at the first use of the table, not at start: each holds a mesh-buffer
// table, 330 KB in all, which a program that opens no archive (a script run by xaprun) would
// otherwise clear at start and walk again at exit.
class CXipFileTable {
 public:
  constexpr CXipFileTable() = default;
  CXipFile& operator[](int i) { return Slots()[i]; }

 private:
  static CXipFile* Slots();
};

extern CXipFileTable c_rgXipFile;
extern int c_nXipFileCount;

// The archive for a URL ("music.xip" means "Q:/Xips/music.xip"), opened and loaded on first
// use. An archive whose load failed is returned too (unloaded) and never retried. Null for a
// URL without "." (no folder can be made of it) and when all 20 slots are taken. Finding an
// open archive again marks it used now and re-reads its freed mesh buffers. The flags have no
// effect.
CXipFile* LoadXIP(const char* url, bool bSync = true, bool isSkin = false);
// LoadXIP for callers that go on without the archive when it fails: the archive when it is
// loaded, null when it cannot be opened or read (a failed archive never becomes ready, so
// waiting for it would wait for ever).
CXipFile* LoadXIPIfLoaded(const char* url);

// A texture (type 2; with a skin folder set, a disk file of the skin folder named `fileName`
// wins; in slot 0 the texture is looked up by `fileName` with the extension "xbx" under
// "Q:\Xips\"), a mesh reference or another entry object (XIP_TYPE_ANY), or null. A texture
// comes with a reference the caller owns; other objects stay the archive's. `pType` receives
// the type of what was found, so callers asking for any type know what they got.
void* FindObjectInXIP(const char* url, const char* fileName, DWORD type, DWORD* pType = nullptr);

// True when an open archive holds a raw entry for the URL: its bytes (NUL-terminated, freed by
// the caller with CorvaneFreeMemory) and size pass to the caller and the archive forgets them.
bool FindInXIPAndDetach(const char* url, BYTE** ppbContent, DWORD* pcbContent);

// Frees the mesh buffers of the least recently used archive that holds any; false when none
// does. The out-of-memory ladder calls it.
bool CleanupMeshCache();

// Installs the archive lookup of whole-file fetches and of the texture loader and the
// mesh-cache step of the out-of-memory ladder (done at start; tests that replace the hooks call it again).
void XIP_InstallHooks();
// Closes every archive and empties the table (part of Archive_Reset).
void XIP_Reset();

// A mesh held in an archive: triangles of one mesh buffer, owned by the archive.
class CMeshRef : public CMeshCore {
 public:
  CMeshRef(CXipFile* pXipFile, int nMeshBuffer, int nFirstIndex, int nPrimitiveCount)
      : m_pXipFile(pXipFile), m_nMeshBuffer(nMeshBuffer), m_nFirstIndex(nFirstIndex), m_nPrimitiveCount(nPrimitiveCount) {}

  // Draws the triangles. When the archive's buffers were freed, re-reads them and draws
  // nothing this time; the next frame draws. A reference left out by the archive draws nothing.
  void Render(bool bSetFVF) override;
  // The mesh buffer's vertex format; 0 for a reference left out.
  DWORD GetFVF() override;

  CXipFile* m_pXipFile;
  int m_nMeshBuffer;
  int m_nFirstIndex;
  int m_nPrimitiveCount;
  // Its mesh buffer is missing or left out, or its triangles reach past the buffer's indices
  // or vertices: the archive said so when it was read, and it is never drawn.
  bool m_bLeftOut = false;
  bool m_bRangeReported = false;  // the out-of-range assertion is reported at the first use only
};
