// Device vertex and index buffers. Each keeps its content in ordinary memory (the CPU copy)
// and owns at most one GL buffer, uploaded lazily (GL_STATIC_DRAW) at the first draw after a
// Lock; every live buffer is chained in its kind's list for the GL context rebuild.
#pragma once

#include "base/d3d8_types.h"

#include <cstddef>

class IDirect3DVertexBuffer8 {
 public:
  // Zeroed copy of `length` bytes (1 byte when length is 0). Check m_data: it is null when
  // the copy could not be allocated (the device's create call then fails).
  explicit IDirect3DVertexBuffer8(UINT length);
  IDirect3DVertexBuffer8(const IDirect3DVertexBuffer8&) = delete;
  IDirect3DVertexBuffer8& operator=(const IDirect3DVertexBuffer8&) = delete;

  ULONG AddRef() { return static_cast<ULONG>(++m_ref); }
  ULONG Release();
  // *out = the copy + offset; marks the buffer dirty. The caller stays within m_size.
  HRESULT Lock(UINT offset, UINT size, BYTE** out, DWORD flags);
  HRESULT Unlock() { return S_OK; }
  void EnsureUploaded();

  int m_ref = 1;
  UINT m_size = 0;
  void* m_data = nullptr;
  GLuint m_glBuffer = 0;
  bool m_glDirty = true;
  // The causes of refused draws already reported for this buffer (a bit each), so a mesh drawn
  // every frame says it once.
  DWORD m_refusalsSaid = 0;
  IDirect3DVertexBuffer8* m_nextVB = nullptr;
  IDirect3DVertexBuffer8** m_ppLinkVB = nullptr;  // the link that points at this buffer

  static IDirect3DVertexBuffer8* s_firstVB;

 private:
  ~IDirect3DVertexBuffer8();
};

class IDirect3DIndexBuffer8 {
 public:
  // An uninitialised copy of `length` bytes of 16-bit indices; m_data is null when it could
  // not be allocated.
  explicit IDirect3DIndexBuffer8(UINT length);
  IDirect3DIndexBuffer8(const IDirect3DIndexBuffer8&) = delete;
  IDirect3DIndexBuffer8& operator=(const IDirect3DIndexBuffer8&) = delete;

  ULONG AddRef() { return static_cast<ULONG>(++m_ref); }
  ULONG Release();
  HRESULT Lock(UINT offset, UINT size, BYTE** out, DWORD flags);
  HRESULT Unlock() { return S_OK; }
  void EnsureUploaded();

  UINT IndexCount() const { return m_size / 2; }
  // Smallest and largest of `count` indices from `first` (which the caller has checked lie
  // inside the buffer). Remembered until the next Lock, since buffers are drawn with the same
  // ranges frame after frame.
  void IndexRange(UINT first, UINT count, WORD* lowest, WORD* highest);

  int m_ref = 1;
  UINT m_size = 0;
  void* m_data = nullptr;
  GLuint m_glBuffer = 0;
  bool m_glDirty = true;
  DWORD m_refusalsSaid = 0;  // as the vertex buffer's
  IDirect3DIndexBuffer8* m_nextIB = nullptr;
  IDirect3DIndexBuffer8** m_ppLinkIB = nullptr;  // the link that points at this buffer

  static IDirect3DIndexBuffer8* s_firstIB;

 private:
  ~IDirect3DIndexBuffer8();

  struct RangeCache {
    bool valid;
    UINT first, count;
    WORD lowest, highest;
  };
  RangeCache m_range = {};
};
