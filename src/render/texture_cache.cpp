/*
 * A fixed table of slots maps URLs to textures. Lookups refresh a slot's usage time, and a miss
 * takes a free slot or evicts the least recently used one. pTxtLock marks the slot being filled,
 * so cleanup and flushes triggered during that load skip it. Slots with m_bLoading set belong to a
 * CBackgroundTexture until it completes or is destroyed. Pending loaders sit in a list that
 * BackgroundLoader_Frame polls once per frame.
 */
#include "render/texture_cache.h"

#include "base/debug.h"
#include "base/engine_links.h"
#include "base/memutil.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "render/corvane.h"
#include "render/image.h"
#include "render/texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

TXTCACHE TextureCache[TEXTURE_CACHE_SLOTS];
TXTCACHE* pTxtLock = nullptr;
CBackgroundLoader* CBackgroundLoader::c_pFirstLoader = nullptr;
void (*g_pfnFlushImageTextures)() = nullptr;

namespace {

constexpr DWORD ERROR_IO_PENDING_CODE = 997;
// While an overlapped read is still in flight, the record's Internal field holds the Win32
// STATUS_PENDING value.
constexpr uintptr_t STATUS_PENDING_CODE = 259;

// Only ASCII A-Z are folded, so other bytes must match exactly. Since unequal bytes return first,
// reaching 0 means both strings ended together.
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 32;
    if (cb >= 'A' && cb <= 'Z') cb += 32;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Returns null when malloc fails.
char* CopyString(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

// Resetting to a value-initialised slot clears m_bLoading and makes m_szURL null, which is what
// marks a slot free.
void EmptySlot(TXTCACHE& slot) {
  std::free(slot.m_szURL);
  if (slot.m_pTexture) slot.m_pTexture->Release();
  slot = TXTCACHE{};
}

// The texture's source name, shown by the scene inspector (at most 127 characters).
void NameTexture(IDirect3DTexture8* texture, const char* url) {
  std::snprintf(texture->m_srcName, sizeof(texture->m_srcName), "%s", url);
}

}  // namespace

IDirect3DTexture8* CreateTexture(int& nWidth, int& nHeight, D3DFORMAT format) {
  IDirect3DDevice8* dev = CorvaneGetD3DDev();
  if (!dev || nWidth <= 0 || nHeight <= 0) return nullptr;
  IDirect3DTexture8* texture = nullptr;
  const HRESULT hr = D3DXCreateTexture(dev, static_cast<UINT>(nWidth), static_cast<UINT>(nHeight), 1, 0, format,
                                       D3DPOOL_MANAGED, &texture);
  if (FAILED(hr) || !texture) return nullptr;
  CorvaneGetTextureSize(texture, nWidth, nHeight);
  return texture;
}

// One pass serves three jobs: a hit returns at once, the first free slot ends the search for
// candidates, and until then the oldest non-loading slot is tracked. For example, with no free
// slot and usages 5, 3 and 7, the slot at 3 is evicted.
TXTCACHE* FindTexture(const char* szURL, bool bAsync, int width, int height, bool binXIP) {
  if (!szURL) return nullptr;
  const XTIME now = CorvaneGetNow();
  TXTCACHE* free = nullptr;
  TXTCACHE* oldest = nullptr;
  for (TXTCACHE& slot : TextureCache) {
    if (slot.m_szURL && EqualNoCase(slot.m_szURL, szURL)) {
      slot.m_usage = now;
      return &slot;
    }
    // Slots that are loading are never reused.
    if (free || slot.m_bLoading) continue;
    if (!slot.m_szURL)
      free = &slot;
    else if (!oldest || slot.m_usage < oldest->m_usage)
      oldest = &slot;
  }
  TXTCACHE* slot = free;
  if (!slot && oldest && oldest != pTxtLock) {
    EmptySlot(*oldest);
    slot = oldest;
  }
  CORVANE_ASSERT(slot != nullptr);
  CORVANE_ASSERT(pTxtLock == nullptr);
  // Null when no slot could be taken, or on a nested call made while another slot is being filled.
  if (!slot || pTxtLock) return nullptr;
  pTxtLock = slot;
  slot->m_szURL = CopyString(szURL);
  slot->m_usage = now;
  if (bAsync && !binXIP) {
    slot->m_bLoading = true;
    CBackgroundTexture* loader = new CBackgroundTexture(slot, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Fetch returning true may mean the read already completed and the loader deleted itself, so
    // the loader is not touched afterwards.
    if (!loader->Fetch(szURL)) delete loader;  // its destructor clears the loading mark
  } else {
    slot->m_pTexture = LoadTexture(szURL, width, height);
    slot->m_timeLoaded = CorvaneGetNow();
    if (slot->m_pTexture) NameTexture(slot->m_pTexture, szURL);
  }
  pTxtLock = nullptr;
  return slot;
}

IDirect3DTexture8* GetTexture(const char* szURL, XTIME* pTimeLoaded, int width, int height, bool binXIP) {
  // Null as well while the background read is still pending or after it failed.
  TXTCACHE* slot = FindTexture(szURL, true, width, height, binXIP);
  if (!slot || !slot->m_pTexture) return nullptr;
  if (pTimeLoaded) *pTimeLoaded = slot->m_timeLoaded;
  return slot->m_pTexture;
}

bool CleanupTextureCache() {
  DebugTrace("Looking for a texture to free...\n");
  TXTCACHE* oldest = nullptr;
  for (TXTCACHE& slot : TextureCache) {
    if (!slot.m_szURL || &slot == pTxtLock || slot.m_bLoading) continue;
    if (!oldest || slot.m_usage < oldest->m_usage) oldest = &slot;
  }
  if (!oldest) {
    DebugTrace("    none left!\n");
    return false;
  }
  DebugTrace("    freeing %s\n", oldest->m_szURL);
  EmptySlot(*oldest);
  return true;
}

void FlushTextureCache() {
  for (TXTCACHE& slot : TextureCache)
    if (slot.m_szURL && !slot.m_bLoading && &slot != pTxtLock) EmptySlot(slot);
  if (g_pfnFlushImageTextures) g_pfnFlushImageTextures();
  diag::WriteDebugger("[FlushTextureCache] All cached textures released\n");
}

// next is read first because deleting a loader unlinks it. Any Internal value other than pending
// means the read has finished, with or without success.
void BackgroundLoader_Frame() {
  for (CBackgroundLoader* loader = CBackgroundLoader::c_pFirstLoader; loader;) {
    CBackgroundLoader* next = loader->m_pNextLoader;
    CORVANE_ASSERT(loader->m_hFile != INVALID_HANDLE_VALUE);
    if (loader->m_overlapped.Internal != STATUS_PENDING_CODE) {
      loader->OnComplete();
      delete loader;
    }
    loader = next;
  }
}

void ResetTextureCache() {
  while (CBackgroundLoader::c_pFirstLoader) delete CBackgroundLoader::c_pFirstLoader;
  for (TXTCACHE& slot : TextureCache) EmptySlot(slot);
  pTxtLock = nullptr;
}

// ---- Background loaders -------------------------------------------------------------------

CBackgroundLoader::CBackgroundLoader() {
  // Loaders are appended at the tail, so each frame completes them in the order they were created.
  CBackgroundLoader** link = &c_pFirstLoader;
  while (*link) link = &(*link)->m_pNextLoader;
  *link = this;
}

CBackgroundLoader::~CBackgroundLoader() {
  for (CBackgroundLoader** link = &c_pFirstLoader; *link; link = &(*link)->m_pNextLoader) {
    if (*link == this) {
      *link = m_pNextLoader;
      break;
    }
  }
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  std::free(m_szURL);
  std::free(m_pbContent);
}

// If the URL cannot be resolved, the path is empty and ERROR_PATH_NOT_FOUND is set so the trace
// below reports a cause.
bool CBackgroundLoader::Fetch(const char* szURL) {
  CORVANE_ASSERT(m_szURL == nullptr);
  if (m_szURL || !szURL) return false;
  std::string absolute;
  if (!MakeAbsoluteURL(&absolute, szURL)) absolute.clear();
  m_szURL = CopyString(absolute.c_str());
  // The virtual drive drops the overlapped flag, so the read completes at once.
  if (!absolute.empty())
    m_hFile = CorvaneCreateFile(absolute.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  else
    SetLastError(ERROR_PATH_NOT_FOUND);
  if (m_hFile == INVALID_HANDLE_VALUE) {
    Trace("\x01" "[Texture] CBackgroundLoader::Fetch(%s) failed %d\n", szURL, static_cast<int>(GetLastError()));
    return false;
  }
  DWORD high = 0;
  const DWORD size = GetFileSize(m_hFile, &high);
  // Files needing more than 32 bits or over 0x7FFFFFFE bytes are refused so the size fits
  // m_cbContent. An empty file still gets a 1-byte buffer, so a null return only means out of
  // memory.
  if (high != 0 || size > 0x7FFFFFFEu || !(m_pbContent = static_cast<BYTE*>(std::malloc(size ? size : 1)))) {
    Trace("\x01" "[Texture] CBackgroundLoader::Fetch ReadFile (%s) failed %d\n", m_szURL, static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
    return false;
  }
  m_overlapped = OVERLAPPED{};
  DWORD got = 0;
  if (ReadFile(m_hFile, m_pbContent, size, &got, &m_overlapped)) {
    m_cbContent = static_cast<int>(got);
    OnComplete();
    delete this;
    return true;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING_CODE) {
    Trace("\x01" "[Texture] CBackgroundLoader::Fetch ReadFile (%s) failed %d\n", m_szURL, static_cast<int>(error));
    return false;
  }
  // A pending read is taken to deliver the whole file.
  m_cbContent = static_cast<int>(size);
  return true;
}

CBackgroundTexture::~CBackgroundTexture() {
  // Clearing the mark here lets the slot be evicted again even when OnComplete never ran.
  if (m_pTxt) m_pTxt->m_bLoading = false;
}

// When parsing fails, a 64- or 128-wide request falls back to a logo of that size. Any texture
// already in the slot is released before being replaced, and the name comes from the slot's URL
// when it has one.
void CBackgroundTexture::OnComplete() {
  IDirect3DTexture8* texture =
      ParseTexture(m_szURL, m_pbContent, m_cbContent, static_cast<int>(m_width), static_cast<int>(m_height));
  if (!texture && m_width == 64) texture = LoadTexture("xboxlogo64.xbx", 64, 64);
  if (!texture && m_width == 128) texture = LoadTexture("xboxlogo128.xbx", 128, 128);
  if (m_pTxt->m_pTexture) m_pTxt->m_pTexture->Release();
  m_pTxt->m_pTexture = texture;
  m_pTxt->m_bLoading = false;
  m_pTxt->m_timeLoaded = CorvaneGetNow();
  if (texture) NameTexture(texture, m_pTxt->m_szURL ? m_pTxt->m_szURL : m_szURL);
}
