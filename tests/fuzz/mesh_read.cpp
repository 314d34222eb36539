// Feeds arbitrary bytes to the mesh-file reader. It may refuse them, but it must never read or
// write out of bounds, leak or end the program; what it accepts must be exactly as long as its
// header says, with every index naming a vertex, and must load into device buffers of those
// sizes.
#include "base/engine_globals.h"
#include "platform/diag_sink.h"
#include "render/buffers.h"
#include "render/corvane.h"
#include "render/device.h"
#include "scene/mesh.h"
#include "scene/meshfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  // A device that only records state: buffers live in ordinary memory, nothing reaches GL.
  static IDirect3DDevice8* s_device = new IDirect3DDevice8();
  static diag::Capture* s_quiet = new diag::Capture();
  g_pD3DDev = s_device;
  s_quiet->Clear();

  MeshFileView view;
  std::string error;
  const bool accepted = ParseMeshFile(data, size, &view, &error);
  if (!accepted && error.empty()) std::abort();
  CMesh mesh;
  if (mesh.CreateFromBytes(data, size, "fuzz.xm") != accepted) std::abort();
  if (!accepted) {
    if (mesh.m_pVertexBuffer || mesh.m_pIndexBuffer || mesh.m_fvf != 0) std::abort();
    return 0;
  }
  const MESHFILEHEADER& h = view.header;
  const uint64_t vertexBytes = uint64_t{h.dwVertexCount} * h.dwVertexStride;
  if (24 + vertexBytes + uint64_t{h.dwIndexCount} * 2 != size) std::abort();
  // Empty buffers hold a byte of their own; every other one is exactly the file's part.
  if (vertexBytes && mesh.m_pVertexBuffer->m_size != vertexBytes) std::abort();
  if (h.dwIndexCount && mesh.m_pIndexBuffer->m_size != h.dwIndexCount * 2u) std::abort();
  const uint8_t* indices = data + 24 + vertexBytes;
  for (uint32_t i = 0; i < h.dwIndexCount; ++i)
    if ((indices[2 * i] | indices[2 * i + 1] << 8) >= static_cast<int>(h.dwVertexCount)) std::abort();
  return 0;
}
