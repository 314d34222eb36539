// Text as geometry: the vertex of a laid-out text mesh, the colours of its runs and the fades
// that soften text cut at the right edge or at the top and bottom of a scrolling box. The
// layout itself is CFont::CreateTextMesh (scene/font.h).
#pragma once

#include "base/d3d8_types.h"

#include <cstdint>

// Position, normal (always (0, 0, 1)) and colour (0xAARRGGBB): vertex format 0x52, 28 bytes.
struct TEXTVERTEX {
  float x, y, z;
  float nx, ny, nz;
  DWORD color;
};
constexpr DWORD kTextVertexFVF = 0x52;  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE

// The colour of a vertex from channel values 0..1: each becomes (int)(255 x value).
constexpr DWORD TextColor(float r, float g, float b, float a = 1.0f) {
  return ColorChannelByte(a) << 24 | ColorChannelByte(r) << 16 | ColorChannelByte(g) << 8 | ColorChannelByte(b);
}
// Ordinary text is white; a title run (text between two asterisks at the start of a line or
// column) is (1, 1, 0.5).
constexpr DWORD kTextColorNormal = TextColor(1.0f, 1.0f, 1.0f);  // 0xFFFFFFFF
constexpr DWORD kTextColorTitle = TextColor(1.0f, 1.0f, 0.5f);   // 0xFFFFFF7F

// Lines between the end of a scrolling text and its repeated start.
constexpr float nScrollSpace = 1.5f;
// The cursor at the end of a text shows only while the pen is left of this.
constexpr float kCursorVisibleLimit = 16.55615234375f;
// Glyph indices from here on are drawn at 0.9 of their size.
constexpr int kSmallGlyphIndex = 191;
// A text mesh holds at most this many vertices; text beyond it is cut.
constexpr uint32_t kMaxTextVertices = 65535;

// 0 below a, 1 from b on, else t^2 (3 - 2t) with t = (x - a) / (b - a). Not a number gives 0.
float smoothstep(float a, float b, float x);
// Scales each vertex's alpha by the fade across [nStart, nEnd] in x: towards 0 at nEnd when bRight,
// towards 0 at nStart otherwise. Colours stay.
void HorizontalFade(TEXTVERTEX* verts, int nVertexCount, float nStart, float nEnd, bool bRight);
void FadeRightEdge(TEXTVERTEX* verts, int nVertexCount, float nStart, float nEnd);
// Replaces each vertex's alpha by how far (y + nScroll) lies inside [nBottom, nTop]: fully inside
// more than one unit from both ends opaque, fading out over the outermost unit at each end,
// transparent outside.
void VerticalFade(TEXTVERTEX* verts, int nVertexCount, float nTop, float nBottom, float nScroll);
