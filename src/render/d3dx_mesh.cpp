/*
 * Implements the mesh object and creation helpers in plain CPU memory. Init sizes a zeroed vertex
 * array from the format's layout and an index array of 6 bytes per face (three 16-bit indices),
 * and the lock calls hand out those arrays directly. GetMeshVertexLayout is the one place that
 * turns a format into offsets. CloneMeshFVF applies it to both formats and copies component by
 * component, converting normals between float and packed forms. DrawSubset passes both arrays to
 * the device's from-memory indexed draw. D3DXCreateSphere builds on D3DXCreateMeshFVF and fills
 * the arrays directly.
 */
#include "render/d3dx_mesh.h"

#include "render/buffers.h"
#include "render/device.h"
#include "render/falloff.h"
#include "render/fvf.h"
#include "render/image.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Handed out by the lock calls of a mesh that has no array of that kind.
BYTE s_vbScratch[64];
// Shared by every mesh and only 64 bytes long; it exists so that locking an empty mesh still
// yields a non-null pointer.
BYTE s_ibScratch[64];

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr DWORD kSphereFVF = D3DFVF_XYZ | D3DFVF_NORMAL;

// Zero bytes and sizes beyond size_t give null. Zeroing means components a format never writes
// (specular colour, rhw, extra texture sets) start at 0.
BYTE* AllocZeroed(uint64_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
  return static_cast<BYTE*>(std::calloc(static_cast<size_t>(bytes), 1));
}

// memcpy reads a float at any byte offset inside a vertex, whatever its alignment.
float ReadFloat(const BYTE* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

void WriteFloat(BYTE* p, float f) { std::memcpy(p, &f, 4); }

// The inverse of CompressNormal, as the device's vertex shader unpacks it.
void UnpackNormal(DWORD packed, float out[3]) {
  // Sign-extends a width-bit field: for width 11, 2047 is at least 1024, so it becomes -1. x sits
  // in bits 0–10, y in bits 11–21 and z in bits 22–31.
  auto field = [](DWORD bits, int width) {
    const int v = static_cast<int>(bits);
    return v >= (1 << (width - 1)) ? v - (1 << width) : v;
  };
  out[0] = static_cast<float>(field(packed & 0x7FF, 11)) / 1023.0f;
  out[1] = static_cast<float>(field((packed >> 11) & 0x7FF, 11)) / 1023.0f;
  out[2] = static_cast<float>(field(packed >> 22, 10)) / 511.0f;
}

// One vertex's normal from the source slot into the target slot.
void CopyNormal(const BYTE* src, int srcSize, BYTE* dst, int dstSize) {
  // Equal sizes mean the same form, so the bytes are copied unchanged.
  if (srcSize == dstSize) {
    std::memcpy(dst, src, static_cast<size_t>(srcSize));
  } else if (srcSize == 12) {  // float -> packed
    const float n[3] = {ReadFloat(src), ReadFloat(src + 4), ReadFloat(src + 8)};
    const DWORD packed = CompressNormal(n);
    std::memcpy(dst, &packed, 4);
  } else {  // packed -> float
    DWORD packed;
    std::memcpy(&packed, src, 4);
    float n[3];
    UnpackNormal(packed, n);
    for (int k = 0; k < 3; ++k) WriteFloat(dst + 4 * k, n[k]);
  }
}

}  // namespace

// XYZRHW is tested before XYZ and NORMAL before NORMPACKED, so each takes precedence. Example: XYZ
// | NORMAL | DIFFUSE with one texture set gives position 0, normal 12, diffuse 24, textures 28 and
// stride 36.
MeshVertexLayout GetMeshVertexLayout(DWORD fvf) {
  MeshVertexLayout l;
  int off = 0;
  if (fvf & D3DFVF_XYZRHW) l.posSize = 16;
  else if (fvf & D3DFVF_XYZ) l.posSize = 12;
  if (l.posSize) {
    l.posOff = 0;
    off = l.posSize;
  }
  if (fvf & D3DFVF_NORMAL) l.normalSize = 12;
  else if (fvf & D3DFVF_NORMPACKED) l.normalSize = 4;
  if (l.normalSize) {
    l.normalOff = off;
    off += l.normalSize;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuseOff = off;
    off += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specularOff = off;
    off += 4;
  }
  l.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  if (l.texCount) {
    l.texOff = off;
    off += l.texCount * static_cast<int>(kFVFTexCoordSetSize);
  }
  l.stride = static_cast<DWORD>(off);
  return l;
}

DWORD ComputeMeshVertexStride(DWORD fvf) { return GetMeshVertexLayout(fvf).stride; }

// ---- ID3DXMesh ----

ID3DXMesh* ID3DXMesh::Init(DWORD numFaces, DWORD numVerts, DWORD fvf, IDirect3DDevice8* dev) {
  m_numFaces = numFaces;
  m_numVerts = numVerts;
  m_fvf = fvf;
  m_vertStride = ComputeMeshVertexStride(fvf);
  m_dev = dev;
  // The 64-bit products cannot wrap: 2^31 faces times 6 would overflow 32 bits.
  const uint64_t vbBytes = static_cast<uint64_t>(numVerts) * m_vertStride;
  const uint64_t ibBytes = static_cast<uint64_t>(numFaces) * 6;
  m_vbData = AllocZeroed(vbBytes);
  m_ibData = AllocZeroed(ibBytes);
  // Fails only when a non-zero size got no memory. The caller's Release then frees any array that
  // was allocated.
  if ((vbBytes && !m_vbData) || (ibBytes && !m_ibData)) return nullptr;
  return this;
}

ID3DXMesh::~ID3DXMesh() {
  std::free(m_vbData);
  std::free(m_ibData);
}

ULONG ID3DXMesh::Release() {
  // The mesh is deleted when the count reaches zero; after that the caller's pointer is dangling.
  if (--refCount == 0) {
    delete this;
    return 0;
  }
  return refCount;
}

HRESULT ID3DXMesh::LockVertexBuffer(DWORD, BYTE** out) {
  *out = m_vbData ? m_vbData : s_vbScratch;
  return S_OK;
}

HRESULT ID3DXMesh::LockIndexBuffer(DWORD, BYTE** out) {
  *out = m_ibData ? m_ibData : s_ibScratch;
  return S_OK;
}

HRESULT ID3DXMesh::GetVertexBuffer(IDirect3DVertexBuffer8** out) {
  *out = nullptr;
  if (!m_vbData || m_numVerts == 0) return E_FAIL;
  const uint64_t bytes = static_cast<uint64_t>(m_numVerts) * m_vertStride;
  // The buffer constructor takes a UINT, so a larger size is refused rather than truncated.
  if (bytes > UINT32_MAX) return E_FAIL;
  IDirect3DVertexBuffer8* vb = new (std::nothrow) IDirect3DVertexBuffer8(static_cast<UINT>(bytes));
  // A buffer whose data could not be allocated is released here instead of being handed out.
  if (!vb || !vb->m_data) {
    if (vb) vb->Release();
    return E_OUTOFMEMORY;
  }
  std::memcpy(vb->m_data, m_vbData, static_cast<size_t>(bytes));
  vb->m_glDirty = true;
  *out = vb;
  return S_OK;
}

HRESULT ID3DXMesh::GetIndexBuffer(IDirect3DIndexBuffer8** out) {
  *out = nullptr;
  if (!m_ibData || m_numFaces == 0) return E_FAIL;
  const uint64_t bytes = static_cast<uint64_t>(m_numFaces) * 6;
  if (bytes > UINT32_MAX) return E_FAIL;
  IDirect3DIndexBuffer8* ib = new (std::nothrow) IDirect3DIndexBuffer8(static_cast<UINT>(bytes));
  if (!ib || !ib->m_data) {
    if (ib) ib->Release();
    return E_OUTOFMEMORY;
  }
  std::memcpy(ib->m_data, m_ibData, static_cast<size_t>(bytes));
  ib->m_glDirty = true;
  *out = ib;
  return S_OK;
}

HRESULT ID3DXMesh::CloneMeshFVF(DWORD, DWORD fvf, IDirect3DDevice8* dev, ID3DXMesh** out) {
  *out = nullptr;
  ID3DXMesh* clone = new (std::nothrow) ID3DXMesh();
  if (!clone) return E_OUTOFMEMORY;
  if (!clone->Init(m_numFaces, m_numVerts, fvf, dev)) {
    clone->Release();
    return E_OUTOFMEMORY;
  }
  if (m_vbData && clone->m_vbData) {
    const MeshVertexLayout s = GetMeshVertexLayout(m_fvf), t = GetMeshVertexLayout(fvf);
    // Copies the smaller position: from 16 bytes to 12 keeps x, y and z. From 12 to 16 leaves rhw
    // at its zeroed 0.
    const int posBytes = s.posSize < t.posSize ? s.posSize : t.posSize;
    const int texSets = s.texCount < t.texCount ? s.texCount : t.texCount;
    for (DWORD v = 0; v < m_numVerts; ++v) {
      const BYTE* src = m_vbData + static_cast<size_t>(v) * m_vertStride;
      BYTE* dst = clone->m_vbData + static_cast<size_t>(v) * clone->m_vertStride;
      if (posBytes) std::memcpy(dst + t.posOff, src + s.posOff, static_cast<size_t>(posBytes));
      if (s.normalSize && t.normalSize) CopyNormal(src + s.normalOff, s.normalSize, dst + t.normalOff, t.normalSize);
      if (t.diffuseOff >= 0) {
        const DWORD white = 0xFFFFFFFFu;
        // A source without diffuse colour writes 0xFFFFFFFF, which is opaque white.
        std::memcpy(dst + t.diffuseOff, s.diffuseOff >= 0 ? src + s.diffuseOff : reinterpret_cast<const BYTE*>(&white), 4);
      }
      // Specular colour is copied only when both formats have it; otherwise the target keeps its
      // zeroed 0.
      if (t.specularOff >= 0 && s.specularOff >= 0) std::memcpy(dst + t.specularOff, src + s.specularOff, 4);
      if (texSets) std::memcpy(dst + t.texOff, src + s.texOff, static_cast<size_t>(texSets) * kFVFTexCoordSetSize);
    }
  }
  // Both meshes have the same face count, so their index arrays are the same size.
  if (m_ibData && clone->m_ibData) std::memcpy(clone->m_ibData, m_ibData, static_cast<size_t>(m_numFaces) * 6);
  *out = clone;
  return S_OK;
}

HRESULT ID3DXMesh::DrawSubset(DWORD) {
  // An empty or incomplete mesh draws nothing but still reports success.
  if (!m_dev || !m_vbData || !m_ibData || m_numFaces == 0 || m_numVerts == 0) return S_OK;
  m_dev->SetVertexShader(m_fvf);
  m_dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_numVerts, m_numFaces, m_ibData, D3DFMT_INDEX16, m_vbData,
                                m_vertStride);
  return S_OK;
}

// ---- Free functions ----

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVerts, DWORD, DWORD fvf, IDirect3DDevice8* dev, ID3DXMesh** out) {
  *out = nullptr;
  ID3DXMesh* mesh = new (std::nothrow) ID3DXMesh();
  if (!mesh) return E_OUTOFMEMORY;
  if (!mesh->Init(numFaces, numVerts, fvf, dev)) {
    mesh->Release();
    return E_OUTOFMEMORY;
  }
  *out = mesh;
  return S_OK;
}

HRESULT D3DXCreateSphere(IDirect3DDevice8* dev, float radius, UINT slices, UINT stacks, ID3DXMesh** out, void*) {
  *out = nullptr;
  // Every vertex must be reachable by a 16-bit index, and a sphere needs at least one slice
  // and one stack (the angle steps divide by them).
  if (slices == 0 || stacks == 0) return E_INVALIDARG;
  // Example: 8 slices and 4 stacks give 9 x 5 = 45 vertices and 64 faces. At most 65536 vertices
  // keeps every index within 0..65535.
  const uint64_t verts = (static_cast<uint64_t>(slices) + 1) * (static_cast<uint64_t>(stacks) + 1);
  if (verts > 65536) return E_INVALIDARG;
  const DWORD faces = 2 * slices * stacks;
  ID3DXMesh* mesh = nullptr;
  const HRESULT hr = D3DXCreateMeshFVF(faces, static_cast<DWORD>(verts), 0, kSphereFVF, dev, &mesh);
  if (FAILED(hr)) return hr;

  BYTE* v = mesh->m_vbData;
  // Each vertex is 24 bytes: position then normal, as kSphereFVF lays them out. phi = 0 gives cos
  // 1, so row 0 is the +y pole.
  for (UINT j = 0; j <= stacks; ++j) {
    const float phi = kPi * static_cast<float>(j) / static_cast<float>(stacks);
    for (UINT i = 0; i <= slices; ++i, v += 24) {
      const float theta = kTwoPi * static_cast<float>(i) / static_cast<float>(slices);
      const float n[3] = {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      for (int k = 0; k < 3; ++k) {
        WriteFloat(v + 4 * k, radius * n[k]);
        WriteFloat(v + 12 + 4 * k, n[k]);
      }
    }
  }
  WORD* index = reinterpret_cast<WORD*>(mesh->m_ibData);
  for (UINT j = 0; j < stacks; ++j) {
    for (UINT i = 0; i < slices; ++i) {
      // a is column i in row j and b the same column one row down. With 8 slices, i = 0 and j = 0
      // give a = 0 and b = 9, so the quad's triangles are (0, 9, 1) and (1, 9, 10).
      const WORD a = static_cast<WORD>(i + (slices + 1) * j);
      const WORD b = static_cast<WORD>(i + (slices + 1) * (j + 1));
      const WORD tri[6] = {a, b, static_cast<WORD>(a + 1), static_cast<WORD>(a + 1), b, static_cast<WORD>(b + 1)};
      std::memcpy(index, tri, sizeof(tri));
      index += 6;
    }
  }
  *out = mesh;
  return S_OK;
}

HRESULT D3DXComputeNormals(ID3DXMesh*, const DWORD*) { return S_OK; }

HRESULT D3DXComputeBoundingBox(const void* firstPosition, DWORD count, DWORD fvf, D3DXVECTOR3* min, D3DXVECTOR3* max) {
  D3DXVECTOR3 lo, hi;
  if (firstPosition && count > 0) {
    UINT step = ComputeFVFStride(fvf);
    // A stride of 0 falls back to 12, treating the positions as tightly packed x, y, z floats.
    if (step == 0) step = 12;
    const BYTE* p = static_cast<const BYTE*>(firstPosition);
    lo = hi = D3DXVECTOR3(ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8));
    for (DWORD i = 1; i < count; ++i) {
      p += step;
      const float c[3] = {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)};
      float* l[3] = {&lo.x, &lo.y, &lo.z};
      float* h[3] = {&hi.x, &hi.y, &hi.z};
      for (int k = 0; k < 3; ++k) {
        if (c[k] < *l[k]) *l[k] = c[k];
        if (c[k] > *h[k]) *h[k] = c[k];
      }
    }
  }
  if (min) *min = lo;
  if (max) *max = hi;
  return S_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* dev, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** out) {
  // A null device clears *out before failing, so the caller never sees a stale pointer.
  if (!dev) {
    *out = nullptr;
    return E_FAIL;
  }
  return dev->CreateTexture(width, height, levels, usage, format, pool, out);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8*, const char* path, IDirect3DTexture8** out) {
  *out = TextureFromFileA(path);
  return *out ? S_OK : E_FAIL;
}
