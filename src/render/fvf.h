// Vertex formats: the bit mask every vertex producer in the system follows, the layout of
// one vertex that the device derives from it, and the expansion of indexed strips and fans
// into triangle lists.
#pragma once

#include "base/d3d8_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Components appear in a vertex in the order of this table; each is counted by
// ComputeFVFStride when its bit is set.
#define QOR_FVF_COMPONENTS(X)                                                         \
  X(D3DFVF_XYZ, 0x002u, 12, "position x, y, z")                                       \
  X(D3DFVF_XYZRHW, 0x004u, 16, "pre-transformed x, y (pixels), z, rhw")               \
  X(D3DFVF_NORMAL, 0x010u, 12, "float normal")                                        \
  X(D3DFVF_NORMPACKED, 0x20000000u, 4, "packed 11:11:10 normal")                      \
  X(D3DFVF_DIFFUSE, 0x040u, 4, "diffuse D3DCOLOR")                                    \
  X(D3DFVF_SPECULAR, 0x080u, 4, "specular D3DCOLOR")

#define QOR_FVF_DECLARE(name, bit, size, what) constexpr DWORD name = bit;
QOR_FVF_COMPONENTS(QOR_FVF_DECLARE)
#undef QOR_FVF_DECLARE

constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr UINT kFVFTexCoordSetSize = 8;  // two floats per set
constexpr DWORD D3DFVF_TEX0 = 0x000;
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;
// A vertex-shader handle with this bit set selects the falloff vertex effect.
constexpr DWORD kFalloffShaderBit = 0x80000000u;

// Where each component sits inside one vertex.
struct FVFLayout {
  UINT posSize = 0;  // 16 pre-transformed, else 12 (also with no position bit)
  bool hasRHW = false;
  bool hasNormal = false;
  bool hasPackedNormal = false;
  bool hasDiffuse = false;
  bool hasSpecular = false;
  int texCount = 0;
  UINT normalOff = 0;
  UINT colorOff = 0;
  UINT specOff = 0;
  UINT texOff = 0;
};

// The layout counts one position and one normal (a float normal wins over a packed one).
FVFLayout GetFVFLayoutOf(DWORD fvf);
// Sums every component whose bit is set, both position kinds and both normal kinds included.
UINT ComputeFVFStride(DWORD fvf);

// Number of vertices a non-indexed draw of primitiveCount primitives reads, or 0 for the
// types that are not drawn (points, lines, unknown).
UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT primitiveCount);
// Number of indices an indexed draw of primitiveCount primitives reads from its source, or 0.
UINT IndicesForPrimitives(D3DPRIMITIVETYPE type, UINT primitiveCount);

// Triangle-list indices, each the source index minus minIndex as an unsigned 32-bit value;
// strips keep one winding by swapping the first two indices of odd triangles. A new array the
// caller frees with delete[], or null (outCount 0) for other types or when allocation fails.
UINT* ExpandIndices(D3DPRIMITIVETYPE type, UINT primitiveCount, const WORD* indices, UINT minIndex,
                    UINT& outCount);
// The same into a caller-owned array (reused across draws); false for the other types.
bool ExpandIndicesInto(D3DPRIMITIVETYPE type, UINT primitiveCount, const WORD* indices, UINT minIndex,
                       std::vector<UINT>& out);
