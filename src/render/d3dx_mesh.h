// The utility library's mesh object and creation helpers: a CPU-side indexed triangle mesh
// with clone-to-another-format and draw, the sphere generator, the bounding-box scan, and
// texture creation from a size or from a file. Meshes live in ordinary memory and hold no GL
// objects, so a new GL context needs nothing from them.
#pragma once

#include "base/d3d8_types.h"
#include "base/d3dx_math.h"
#include "platform/win32types.h"

class IDirect3DDevice8;
class IDirect3DTexture8;
class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

// Where each component sits inside one mesh vertex; -1 for an absent component. Position
// (16 bytes pre-transformed, else 12, else none), then a float normal (12) or, without one, a
// packed normal (4), diffuse (4), specular (4) and 8 bytes per texture coordinate set.
struct MeshVertexLayout {
  int posOff = -1, posSize = 0;
  int normalOff = -1, normalSize = 0;  // 12 float, 4 packed
  int diffuseOff = -1;
  int specularOff = -1;
  int texOff = -1;
  int texCount = 0;
  DWORD stride = 0;
};
MeshVertexLayout GetMeshVertexLayout(DWORD fvf);
DWORD ComputeMeshVertexStride(DWORD fvf);

class ID3DXMesh {
 public:
  ID3DXMesh() = default;
  ID3DXMesh(const ID3DXMesh&) = delete;
  ID3DXMesh& operator=(const ID3DXMesh&) = delete;

  // Fills the counts, format, stride and device and allocates both zeroed arrays (an empty
  // array stays null). Null when the arrays cannot be allocated.
  ID3DXMesh* Init(DWORD numFaces, DWORD numVerts, DWORD fvf, IDirect3DDevice8* dev);
  ULONG AddRef() { return ++refCount; }
  // At 0 frees both arrays and the mesh.
  ULONG Release();

  // *out = the array, or a static 64-byte scratch area (one per kind) when the mesh has none.
  HRESULT LockVertexBuffer(DWORD flags, BYTE** out);
  HRESULT LockIndexBuffer(DWORD flags, BYTE** out);
  HRESULT UnlockVertexBuffer() { return S_OK; }
  HRESULT UnlockIndexBuffer() { return S_OK; }

  // A new device buffer holding a copy of the vertices (indices), owned by the caller. E_FAIL
  // and null for an empty mesh; E_OUTOFMEMORY and null when the copy cannot be allocated.
  HRESULT GetVertexBuffer(IDirect3DVertexBuffer8** out);
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer8** out);
  DWORD GetNumFaces() const { return m_numFaces; }
  DWORD GetNumVertices() const { return m_numVerts; }
  DWORD GetFVF() const { return m_fvf; }

  // A new mesh with the same counts in another format: components both formats have are
  // copied, a missing diffuse colour becomes opaque white, a missing specular colour 0, and
  // the first min(source, target) texture sets are copied. A float normal is packed into a
  // packed one and a packed one unpacked into a float one; a pre-transformed position keeps
  // x, y, z in an untransformed one (and an untransformed one gets rhw 0). Options ignored.
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice8* dev, ID3DXMesh** out);
  // Selects the mesh's format and draws the whole mesh from memory (the attribute is ignored).
  HRESULT DrawSubset(DWORD attribute);

  ULONG refCount = 1;
  BYTE* m_vbData = nullptr;
  BYTE* m_ibData = nullptr;
  DWORD m_numFaces = 0;
  DWORD m_numVerts = 0;
  DWORD m_fvf = 0;
  DWORD m_vertStride = 0;
  IDirect3DDevice8* m_dev = nullptr;

 private:
  ~ID3DXMesh();
};
typedef ID3DXMesh* LPD3DXMESH;

// A new zeroed mesh; options ignored. E_OUTOFMEMORY (and null) when it cannot be allocated.
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVerts, DWORD options, DWORD fvf, IDirect3DDevice8* dev,
                          ID3DXMesh** out);
// A UV sphere of format 0x012 (position, float normal): (slices + 1) x (stacks + 1) vertices
// in rows from the top pole (+y) to the bottom pole, column `slices` repeating column 0, and
// 2 x slices x stacks triangles. E_INVALIDARG (and null) for 0 slices or stacks, or when the
// vertices would not all be reachable by 16-bit indices. Adjacency ignored.
HRESULT D3DXCreateSphere(IDirect3DDevice8* dev, float radius, UINT slices, UINT stacks, ID3DXMesh** out,
                         void* adjacency);
// Nothing to do: the meshes made here already carry their normals.
HRESULT D3DXComputeNormals(ID3DXMesh* mesh, const DWORD* adjacency);
// The box around `count` vertices of format fvf (stepping ComputeFVFStride bytes, or 12 when
// that is 0); (0, 0, 0) for both when there are none. min and max may be null.
HRESULT D3DXComputeBoundingBox(const void* firstPosition, DWORD count, DWORD fvf, D3DXVECTOR3* min, D3DXVECTOR3* max);
// The device's CreateTexture.
HRESULT D3DXCreateTexture(IDirect3DDevice8* dev, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** out);
// Opens the path through the virtual drive (console paths in any letter case, never outside
// "xboxfs/") and decodes the file as an XBX texture or, failing that, as a JPEG, PNG or BMP
// image. E_FAIL (and null) for a missing, empty or undecodable file.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice8* dev, const char* path, IDirect3DTexture8** out);
