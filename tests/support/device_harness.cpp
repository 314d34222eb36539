/*
 * Builds a test device in the program's order: GL context, then the shaders, then a Direct3D 8
 * device with the back-buffer size. The first step that fails writes its message to m_error; Close
 * releases in reverse order. The free functions build two-triangle rectangles and filled textures
 * for drawing on that device.
 */
#include "support/device_harness.h"

namespace qortest {

bool DeviceHarness::Open(int width, int height) {
  // Closing first makes a second Open release the previous device and context.
  Close();
  if (!m_gl.Open(width, height)) {
    m_error = m_gl.error();
    return false;
  }
  // The record is zeroed before InitGLShaders, so the program is built from empty state.
  g_gl = {};
  if (!InitGLShaders()) {
    m_error = "InitGLShaders failed";
    return false;
  }
  m_d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = static_cast<UINT>(width);
  pp.BackBufferHeight = static_cast<UINT>(height);
  // Only the back-buffer size is filled in; every other presentation parameter stays zero.
  if (!m_d3d || m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_dev) != S_OK) {
    m_error = "CreateDevice failed";
    return false;
  }
  return true;
}

void DeviceHarness::Close() {
  if (m_dev) m_dev->Release();
  m_dev = nullptr;
  if (m_d3d) m_d3d->Release();
  m_d3d = nullptr;
  g_gl = {};
  m_gl.Close();
}

bool DeviceHarness::RebuildContext() {
  if (!m_gl.Recreate()) {
    m_error = m_gl.error();
    return false;
  }
  g_gl = {};
  if (!InitGLShaders()) {
    m_error = "InitGLShaders failed";
    return false;
  }
  // Resources are given to GL again only after the shaders are rebuilt on the new context.
  ReuploadAllGLResources();
  return true;
}

void ScreenRect(ScreenVertex out[6], float x0, float y0, float x1, float y1, D3DCOLOR c) {
  const ScreenVertex tl{x0, y0, 0, 1, c}, tr{x1, y0, 0, 1, c}, br{x1, y1, 0, 1, c}, bl{x0, y1, 0, 1, c};
  // Triangles tl-tr-br and tl-br-bl share the diagonal tl-br.
  out[0] = tl; out[1] = tr; out[2] = br;
  out[3] = tl; out[4] = br; out[5] = bl;
}

void ScreenTexRect(ScreenTexVertex out[6], float x0, float y0, float x1, float y1, D3DCOLOR c) {
  // The top-left corner gets (0, 0) and the bottom-right (1, 1), so the whole texture covers the
  // rectangle once.
  const ScreenTexVertex tl{x0, y0, 0, 1, c, 0, 0}, tr{x1, y0, 0, 1, c, 1, 0}, br{x1, y1, 0, 1, c, 1, 1},
      bl{x0, y1, 0, 1, c, 0, 1};
  out[0] = tl; out[1] = tr; out[2] = br;
  out[3] = tl; out[4] = br; out[5] = bl;
}

IDirect3DTexture8* MakeTexture(IDirect3DDevice8* dev, UINT width, UINT height,
                               const std::function<D3DCOLOR(UINT, UINT)>& fill) {
  IDirect3DTexture8* tex = nullptr;
  if (dev->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex) != S_OK) return nullptr;
  D3DLOCKED_RECT locked = {};
  if (tex->LockRect(0, &locked, nullptr, 0) != S_OK) {
    tex->Release();
    return nullptr;
  }
  for (UINT y = 0; y < height; ++y) {
    // Rows advance by the locked pitch, which may be more than 4 * width bytes.
    BYTE* row = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
    for (UINT x = 0; x < width; ++x) {
      const D3DCOLOR c = fill(x, y);
      // 0xAARRGGBB is stored as R, G, B, A: 0x80FF0000 becomes FF 00 00 80.
      row[4 * x + 0] = static_cast<BYTE>(c >> 16);
      row[4 * x + 1] = static_cast<BYTE>(c >> 8);
      row[4 * x + 2] = static_cast<BYTE>(c);
      row[4 * x + 3] = static_cast<BYTE>(c >> 24);
    }
  }
  tex->UnlockRect(0);
  return tex;
}

}  // namespace qortest
