// Geometry builders for render tests and benchmarks: a UV sphere with float or packed
// normals and a flat "text-like" mesh of many small glyph shapes.
#pragma once

#include "platform/win32types.h"

#include <vector>

namespace qortest {

struct IndexedMesh {
  DWORD fvf = 0;
  UINT stride = 0;
  UINT vertexCount = 0;
  UINT faceCount = 0;  // triangles of the list in `indices`
  std::vector<BYTE> vertices;
  std::vector<WORD> indices;
};

// Rows from the top pole (+y) to the bottom pole; column `slices` repeats column 0. Format
// 0x012 (position, float normal) or 0x20000002 (position, packed 11:11:10 normal).
IndexedMesh BuildSphere(float radius, UINT slices, UINT stacks, bool packedNormals = false);

// `glyphs` small polygons side by side starting at (x0, y0) in the z = 0 plane, each a fan
// of `sides` triangles given as a triangle list; format 0x002 (position only).
IndexedMesh BuildGlyphRow(UINT glyphs, UINT sides, float x0, float y0, float size);

// Packs a unit normal the way the device's shader unpacks it: x and y as signed 11-bit
// values scaled by 1023, z as a signed 10-bit value scaled by 511 (two's complement).
DWORD PackNormal(float x, float y, float z);

}  // namespace qortest
