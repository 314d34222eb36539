// The mesh file: a 24-byte little-endian header (MESHFILEHEADER), the vertices laid out as the
// vertex format says, then 16-bit indices; the file holds nothing else.
//
// Mesh files are outside input. Before anything is read into a buffer or drawn, the reader
// checks the counts, the stride and every index against the file's size and the vertex count;
// a file that fails any check is refused as a whole.
#pragma once

#include "platform/win32types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MESHFILEHEADER {
  DWORD dwPrimitiveType;  // 4 triangle list, 5 strip, 6 fan
  DWORD dwFaceCount;      // primitives drawn
  DWORD dwFVF;            // vertex format
  DWORD dwVertexStride;   // bytes per vertex
  DWORD dwVertexCount;
  DWORD dwIndexCount;     // 16-bit indices
};
constexpr size_t kMeshFileHeaderSize = 24;

// A checked mesh file: views into the bytes it was read from.
struct MeshFileView {
  MESHFILEHEADER header{};
  const BYTE* vertices = nullptr;  // dwVertexCount x dwVertexStride bytes
  const BYTE* indices = nullptr;   // dwIndexCount x 2 bytes, little-endian
};

// Reads and checks a whole mesh file. False with the reason in *error (one line, no newline)
// when the header is short, the primitive type is not a triangle list, strip or fan, the
// format is 0 or has no position, the stride is shorter than the format's vertex, the faces
// need more indices than there are, the size is not exactly what the header says, or an
// index names a vertex that does not exist.
bool ParseMeshFile(const BYTE* data, size_t size, MeshFileView* out, std::string* error);

// The bytes of a mesh file (for tools and tests that write their own meshes).
std::vector<BYTE> BuildMeshFile(const MESHFILEHEADER& header, const void* vertices, const uint16_t* indices);
