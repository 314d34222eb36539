// A device on a fresh GL context, built the way the program builds it (program first, then
// the device with the back-buffer size), plus small vertex and texture builders for tests.
#pragma once

#include "render/d3d8_sdl.h"
#include "support/gl_context.h"

#include <functional>

namespace qortest {

class DeviceHarness {
 public:
  ~DeviceHarness() { Close(); }
  // Opens a width x height target, builds the program and creates the device. False with a
  // message in error() when any step fails.
  bool Open(int width, int height);
  void Close();
  // What the main loop does after a multisampling change: a new context, the program rebuilt
  // from a zeroed record, every resource given to GL again.
  bool RebuildContext();

  IDirect3DDevice8* dev() const { return m_dev; }
  GLContext& gl() { return m_gl; }
  const std::string& error() const { return m_error; }

 private:
  GLContext m_gl;
  IDirect3D8* m_d3d = nullptr;
  IDirect3DDevice8* m_dev = nullptr;
  std::string m_error;
};

// Pre-transformed vertex with a colour (format 0x044) and with one texture set (0x144).
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
struct ScreenTexVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kScreenTexVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Two triangles covering the pixel rectangle [x0, x1) x [y0, y1), clockwise on screen, as a
// triangle list of six vertices.
void ScreenRect(ScreenVertex out[6], float x0, float y0, float x1, float y1, D3DCOLOR color);
void ScreenTexRect(ScreenTexVertex out[6], float x0, float y0, float x1, float y1, D3DCOLOR color);

// A device texture of the given size whose pixel (x, y) is fill(x, y) as 0xAARRGGBB, locked,
// written as R, G, B, A bytes and unlocked.
IDirect3DTexture8* MakeTexture(IDirect3DDevice8* dev, UINT width, UINT height,
                               const std::function<D3DCOLOR(UINT, UINT)>& fill);

}  // namespace qortest
