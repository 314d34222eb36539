// Quads over the whole view, for passes drawn in view-centred pixels over the scene (the
// frame's fade, a layer's curtain; CorvaneScreenPass sets up such a pass): a vertex of position
// and colour and the buffer of four such vertices.
#pragma once

#include "base/d3dx_math.h"
#include "render/d3d8_sdl.h"

// Vertex format 0x42: position and diffuse colour.
struct ColorVertex {
  float x, y, z;
  D3DCOLOR color;
};
static_assert(sizeof(ColorVertex) == 16, "format 0x42 has 16-byte vertices");
constexpr DWORD kColorVertexFVF = 0x42;

// Makes *ppVB on first use (64 bytes, write-only, format 0x42, managed pool) and writes the
// four corners of a w x h view centred on the origin in triangle-strip order, each in `color`:
// (w/2, -h/2), (-w/2, -h/2), (w/2, h/2), (-w/2, h/2), z 0. False (reported) when the device
// cannot make or lock the buffer.
bool WriteViewQuad(IDirect3DVertexBuffer8** ppVB, float w, float h, D3DCOLOR color);
