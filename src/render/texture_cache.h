// The texture cache every URL-named texture the engine draws goes through: 100 slots keyed by
// URL (letter case ignored), least recently used evicted first. It also gives memory back
// when an allocation fails (`CleanupTextureCache`, one slot per call) and is emptied when the
// skin changes (`FlushTextureCache`). Icon images may be read by a background loader that
// issues the read and completes it later, once per frame; with the virtual drive's handles
// every read completes at once.
#pragma once

#include "base/d3d8_types.h"
#include "platform/win32file.h"
#include "platform/win32types.h"

class IDirect3DTexture8;
typedef double XTIME;

struct TXTCACHE {
  char* m_szURL;                 // owned copy; null when free
  IDirect3DTexture8* m_pTexture;  // owned; null while loading or when loading failed
  XTIME m_usage;                  // engine clock of the last lookup
  bool m_bLoading;                // a background read is in flight for this slot
  XTIME m_timeLoaded;             // engine clock when the texture arrived
};

constexpr int TEXTURE_CACHE_SLOTS = 100;
extern TXTCACHE TextureCache[TEXTURE_CACHE_SLOTS];
extern TXTCACHE* pTxtLock;

// A one-level texture of the format in the managed pool; the real size is written back into
// nWidth and nHeight. Null on failure.
IDirect3DTexture8* CreateTexture(int& nWidth, int& nHeight, D3DFORMAT format);

// The cache slot for the URL, loaded on a miss: in the background when bAsync is set and the
// image is not in an archive (binXIP), synchronously through LoadTexture otherwise. A slot
// whose load failed keeps its URL without a texture and is not retried until it is evicted
// or the cache is flushed. Null only when every slot is busy loading.
TXTCACHE* FindTexture(const char* szURL, bool bAsync, int width, int height, bool binXIP);
// FindTexture with bAsync set: the slot's texture (borrowed) or null; *pTimeLoaded receives
// the time it arrived.
IDirect3DTexture8* GetTexture(const char* szURL, XTIME* pTimeLoaded, int width, int height, bool binXIP);
// Frees the least recently used slot that is neither being filled nor loading; false (after
// "    none left!") when there is none.
bool CleanupTextureCache();
// Empties every slot that is not loading and makes every image texture reload at its next
// use.
void FlushTextureCache();
// Completes the background reads that have finished; called once per frame.
void BackgroundLoader_Frame();

// Image texture nodes register here so that a flush releases their surfaces.
extern void (*g_pfnFlushImageTextures)();
// Empties the cache and destroys pending loaders (part of Render_Reset).
void ResetTextureCache();

// A read of a whole file issued with an overlapped record and completed by OnComplete, at
// once or on a later frame. Loaders sit in one list from construction to destruction.
class CBackgroundLoader {
 public:
  CBackgroundLoader();
  virtual ~CBackgroundLoader();
  CBackgroundLoader(const CBackgroundLoader&) = delete;
  CBackgroundLoader& operator=(const CBackgroundLoader&) = delete;

  virtual void OnComplete() {}

  // Starts the read of the URL (resolved against the current file). When it completes at
  // once, OnComplete runs and the loader destroys itself; when it is pending it stays in the
  // list. False when the file cannot be opened or the read fails (the caller destroys it).
  bool Fetch(const char* szURL);

  static CBackgroundLoader* c_pFirstLoader;
  CBackgroundLoader* m_pNextLoader = nullptr;
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  OVERLAPPED m_overlapped{};
  BYTE* m_pbContent = nullptr;
  int m_cbContent = 0;
  char* m_szURL = nullptr;
};

// Fills a texture-cache slot with the image it reads.
class CBackgroundTexture : public CBackgroundLoader {
 public:
  CBackgroundTexture(TXTCACHE* pTxt, unsigned width, unsigned height) : m_pTxt(pTxt), m_width(width), m_height(height) {}
  ~CBackgroundTexture() override;
  void OnComplete() override;

  TXTCACHE* m_pTxt;
  unsigned m_width;
  unsigned m_height;
};
