// Device textures and the back-buffer surface. A texture always holds 8-bit RGBA pixels,
// whatever format was asked for, keeps them in ordinary memory (the CPU copy) and owns at
// most one GL texture made from it; every live texture is chained in one list so that a new
// GL context can be given all of them again (ReuploadAllGLResources).
#pragma once

#include "base/d3d8_types.h"

#include <cstddef>

class IDirect3DTexture8 {
 public:
  // An empty texture (no size, no pixels, no GL name) at the head of the live list.
  IDirect3DTexture8();
  IDirect3DTexture8(const IDirect3DTexture8&) = delete;
  IDirect3DTexture8& operator=(const IDirect3DTexture8&) = delete;

  ULONG AddRef() { return static_cast<ULONG>(++m_ref); }
  // At 0 deletes the GL texture and the CPU copy, unlinks the texture and removes it from
  // every device slot.
  ULONG Release();

  // Width and height (a size of 0 reads as 1), always D3DFMT_A8R8G8B8.
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* out);
  // Write access to the whole CPU copy, rows top to bottom, 4 bytes R, G, B, A per pixel.
  // A texture of zero size hands out a shared 4-byte scratch area with pitch 4. When the copy
  // cannot be allocated: E_OUTOFMEMORY with pBits null.
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* out, const void* rect, DWORD flags);
  // Sends the CPU copy to GL (creating the GL texture on the first upload).
  HRESULT UnlockRect(UINT level);
  // Fills a freshly constructed texture from RGBA pixels; false when rgba is null, a size is
  // 0 or the copy cannot be allocated.
  bool CreateFromRGBA(UINT width, UINT height, const BYTE* rgba);

  // Creates m_glTexture from the CPU copy with the standard set-up (linear, repeat, one
  // level) on the active texture unit.
  void CreateGLTexture();

  int m_ref = 1;
  GLuint m_glTexture = 0;
  // What m_glTexture was last given for wrap S, wrap T, minification and magnification (the
  // device's draws set them from the stage states only where they differ).
  GLint m_glSampler[4] = {0, 0, 0, 0};
  UINT m_width = 0;
  UINT m_height = 0;
  BYTE* m_pixels = nullptr;
  int m_pitch = 0;
  char m_srcName[128] = {0};
  IDirect3DTexture8* m_nextTex = nullptr;
  IDirect3DTexture8** m_ppLinkTex = nullptr;  // the link that points at this texture

  static IDirect3DTexture8* s_firstTex;

 private:
  ~IDirect3DTexture8();
};

// The back buffer as the engine sees it: 640 x 480 A8R8G8B8, no pixels.
class IDirect3DSurface8 {
 public:
  HRESULT GetDesc(D3DSURFACE_DESC* out);
  ULONG AddRef() { return static_cast<ULONG>(++m_ref); }
  ULONG Release();

  int m_ref = 1;
};

// Size in bytes of a width x height RGBA copy, or 0 when it does not fit the texture's int
// pitch or size_t.
size_t TextureCopyBytes(UINT width, UINT height);
