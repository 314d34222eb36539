/*
 * Reads and writes the mesh file format. ParseMeshFile decodes the 24-byte little-endian header
 * and refuses the file unless the primitive type, vertex format, stride, index count, total size
 * and every index agree; on success it returns views into the caller's bytes, not copies.
 * BuildMeshFile writes the same layout from a header and arrays.
 */
#include "scene/meshfile.h"

#include "render/fvf.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds the value byte by byte, so it works whatever the host's byte order and whatever the
// alignment of p.
DWORD ReadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void PutLE32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Returns false so checks can end with "return Fail(...)". The message is cut at 159 characters,
// and every format here reads its arguments as unsigned long long.
bool Fail(std::string* error, const char* format, unsigned long long a = 0, unsigned long long b = 0) {
  if (error) {
    char line[160];
    std::snprintf(line, sizeof(line), format, a, b);
    *error = line;
  }
  return false;
}

}  // namespace

bool ParseMeshFile(const BYTE* data, size_t size, MeshFileView* out, std::string* error) {
  if (!data || size < kMeshFileHeaderSize)
    return Fail(error, "file of %llu bytes is shorter than the 24-byte header", size);
  MESHFILEHEADER h;
  h.dwPrimitiveType = ReadLE32(data);
  h.dwFaceCount = ReadLE32(data + 4);
  h.dwFVF = ReadLE32(data + 8);
  h.dwVertexStride = ReadLE32(data + 12);
  h.dwVertexCount = ReadLE32(data + 16);
  h.dwIndexCount = ReadLE32(data + 20);

  // Only 4, 5 and 6 pass, the triangle list, strip and fan.
  if (h.dwPrimitiveType < D3DPT_TRIANGLELIST || h.dwPrimitiveType > D3DPT_TRIANGLEFAN)
    return Fail(error, "primitive type %llu is not a triangle list, strip or fan", h.dwPrimitiveType);
  if (h.dwFVF == 0) return Fail(error, "vertex format is 0");
  if (!(h.dwFVF & (D3DFVF_XYZ | D3DFVF_XYZRHW)))
    return Fail(error, "vertex format 0x%llx has no position", h.dwFVF);
  const UINT formatStride = ComputeFVFStride(h.dwFVF);
  if (h.dwVertexStride < formatStride)
    return Fail(error, "stride %llu is shorter than the format's %llu-byte vertex", h.dwVertexStride, formatStride);
  const UINT needed = IndicesForPrimitives(static_cast<D3DPRIMITIVETYPE>(h.dwPrimitiveType), h.dwFaceCount);
  // IndicesForPrimitives works in 32 bits; compute again in 64 to see through a wrap.
  const unsigned long long needed64 =
      h.dwFaceCount == 0 ? 0
      : h.dwPrimitiveType == D3DPT_TRIANGLELIST ? 3ull * h.dwFaceCount
                                                : static_cast<unsigned long long>(h.dwFaceCount) + 2;
  // The needed count is 3 indices per face for a list and faces + 2 for a strip or fan; for
  // example 10 faces need 30 or 12 indices. A count of 0x55555556 list faces needs 0x100000002
  // indices in 64 bits, which exceeds any 32-bit index count, so the file is refused.
  if (needed64 > h.dwIndexCount || (h.dwFaceCount && needed == 0))
    return Fail(error, "%llu faces need more indices than the %llu given", h.dwFaceCount, h.dwIndexCount);

  const unsigned long long vertexBytes = static_cast<unsigned long long>(h.dwVertexCount) * h.dwVertexStride;
  const unsigned long long indexBytes = static_cast<unsigned long long>(h.dwIndexCount) * 2;
  const unsigned long long expected = kMeshFileHeaderSize + vertexBytes + indexBytes;
  // The size must match exactly; for example 4 vertices of stride 28 and 6 indices give 24 + 112 +
  // 12 = 148 bytes. Trailing or missing bytes are refused.
  if (expected != size)
    return Fail(error, "header describes %llu bytes but the file has %llu", expected, size);

  const BYTE* indices = data + kMeshFileHeaderSize + vertexBytes;
  for (DWORD i = 0; i < h.dwIndexCount; ++i) {
    const DWORD index = static_cast<DWORD>(indices[2 * i]) | static_cast<DWORD>(indices[2 * i + 1]) << 8;
    // A vertex count of 0 fails here for the first index, so only a file with no indices may have
    // no vertices.
    if (index >= h.dwVertexCount)
      return Fail(error, "index %llu names vertex %llu", i, index);
  }

  // The views point into data and are valid only as long as those bytes are; both out and error
  // may be null.
  if (out) {
    out->header = h;
    out->vertices = data + kMeshFileHeaderSize;
    out->indices = indices;
  }
  return true;
}

std::vector<BYTE> BuildMeshFile(const MESHFILEHEADER& header, const void* vertices, const uint16_t* indices) {
  std::vector<BYTE> out;
  PutLE32(out, header.dwPrimitiveType);
  PutLE32(out, header.dwFaceCount);
  PutLE32(out, header.dwFVF);
  PutLE32(out, header.dwVertexStride);
  PutLE32(out, header.dwVertexCount);
  PutLE32(out, header.dwIndexCount);
  const size_t vertexBytes = static_cast<size_t>(header.dwVertexCount) * header.dwVertexStride;
  const BYTE* v = static_cast<const BYTE*>(vertices);
  // Null vertices or null indices are written as zero bytes, so the layout is always complete. The
  // header is written as given, so ParseMeshFile accepts the result only when the header's counts
  // agree with each other.
  if (v) out.insert(out.end(), v, v + vertexBytes);
  else out.resize(out.size() + vertexBytes, 0);
  for (DWORD i = 0; i < header.dwIndexCount; ++i) {
    const uint16_t index = indices ? indices[i] : 0;
    out.push_back(static_cast<BYTE>(index));
    out.push_back(static_cast<BYTE>(index >> 8));
  }
  return out;
}
