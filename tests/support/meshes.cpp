/*
 * Builds vertex and index byte buffers for test meshes: a UV sphere with either float or packed
 * normals, and a row of star-shaped triangle fans. Vertices are appended as raw host-order bytes,
 * indices are 16-bit, and the counts and stride are filled in to match.
 */
#include "support/meshes.h"

#include <cmath>
#include <cstring>

namespace qortest {

namespace {

void Put(std::vector<BYTE>& out, const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  out.insert(out.end(), p, p + size);
}

// Truncation toward zero through a signed integer, then the field's bits as unsigned.
DWORD Field(float v, float scale, DWORD mask) {
  // Truncates toward zero: 0.9999 * 1023 gives 1022, and -1 gives -1023, whose low 11 bits are
  // 0x401.
  const int32_t i = static_cast<int32_t>(v * scale);
  return static_cast<DWORD>(i) & mask;
}

}  // namespace

DWORD PackNormal(float x, float y, float z) {
  // x and y take 11 bits each, scaled by 1023; z takes the top 10 bits, scaled by 511.
  return Field(x, 1023.0f, 0x7FF) | (Field(y, 1023.0f, 0x7FF) << 11) | (Field(z, 511.0f, 0x3FF) << 22);
}

IndexedMesh BuildSphere(float radius, UINT slices, UINT stacks, bool packedNormals) {
  IndexedMesh m;
  m.fvf = packedNormals ? 0x20000002u : 0x012u;
  // Twelve bytes of position, followed by either a 4-byte packed normal or three floats.
  m.stride = packedNormals ? 16 : 24;
  // Each ring repeats its first vertex at the seam, and each pole is repeated once per slice.
  m.vertexCount = (slices + 1) * (stacks + 1);
  m.faceCount = 2 * slices * stacks;
  const float pi = 3.14159265f;
  for (UINT j = 0; j <= stacks; ++j) {
    const float phi = pi * static_cast<float>(j) / static_cast<float>(stacks);
    for (UINT i = 0; i <= slices; ++i) {
      const float theta = 2.0f * pi * static_cast<float>(i) / static_cast<float>(slices);
      const float n[3] = {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      const float p[3] = {radius * n[0], radius * n[1], radius * n[2]};
      Put(m.vertices, p, sizeof(p));
      if (packedNormals) {
        const DWORD packed = PackNormal(n[0], n[1], n[2]);
        Put(m.vertices, &packed, sizeof(packed));
      } else {
        Put(m.vertices, n, sizeof(n));
      }
    }
  }
  for (UINT j = 0; j < stacks; ++j) {
    for (UINT i = 0; i < slices; ++i) {
      const WORD a = static_cast<WORD>(i + (slices + 1) * j);
      const WORD b = static_cast<WORD>(i + (slices + 1) * (j + 1));
      // Indices are WORDs, so the vertex count must stay within 65536. With slices 2 and stacks 1,
      // rows are 3 vertices long and the first quad is 0, 3, 1 and 1, 3, 4.
      const WORD tri[6] = {a, b, static_cast<WORD>(a + 1), static_cast<WORD>(a + 1), b, static_cast<WORD>(b + 1)};
      m.indices.insert(m.indices.end(), tri, tri + 6);
    }
  }
  return m;
}

IndexedMesh BuildGlyphRow(UINT glyphs, UINT sides, float x0, float y0, float size) {
  IndexedMesh m;
  m.fvf = 0x002;
  m.stride = 12;
  const float pi = 3.14159265f;
  for (UINT g = 0; g < glyphs; ++g) {
    const WORD centre = static_cast<WORD>(m.vertexCount);
    const float cx = x0 + size * (static_cast<float>(g) + 0.5f), cy = y0;
    const float c[3] = {cx, cy, 0};
    Put(m.vertices, c, sizeof(c));
    for (UINT s = 0; s < sides; ++s) {
      // An irregular outline, like a glyph's, so no two glyphs look alike.
      const float angle = 2.0f * pi * static_cast<float>(s) / static_cast<float>(sides);
      // The radius stays between 0.15 and 0.45 of size, so glyphs whose centres are one size apart
      // do not overlap.
      const float r = size * (0.3f + 0.15f * std::sin(static_cast<float>(3 * s + g)));
      const float p[3] = {cx + r * std::cos(angle), cy + r * std::sin(angle), 0};
      Put(m.vertices, p, sizeof(p));
    }
    for (UINT s = 0; s < sides; ++s) {
      // A fan around the centre, closed by the modulo: with sides 3, the last triangle is centre,
      // centre+1, centre+3.
      const WORD tri[3] = {centre, static_cast<WORD>(centre + 1 + (s + 1) % sides), static_cast<WORD>(centre + 1 + s)};
      m.indices.insert(m.indices.end(), tri, tri + 3);
    }
    m.vertexCount += sides + 1;
    m.faceCount += sides;
  }
  return m;
}

}  // namespace qortest
