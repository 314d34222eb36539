// Meshes read from mesh files (CMesh), the generated sphere mesh, and the script node "Mesh"
// (CMeshNode) that finds a mesh by URL and draws it, by itself or as a shape's geometry.
//
// A mesh is looked for in this order: the open archives (newest first), the skin folder, the
// URL's own path, the skin folder again with the "Q:\" form, and finally the dashboard's root
// folder "Q:\".
#pragma once

#include "base/d3d8_types.h"
#include "render/meshcore.h"
#include "script/node_base.h"

class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

// A mesh read from a mesh file or generated; owns its two buffers.
class CMesh : public CMeshCore {
 public:
  CMesh() = default;
  ~CMesh() override;
  CMesh(const CMesh&) = delete;
  CMesh& operator=(const CMesh&) = delete;

  void Render(bool bSetFVF) override;
  // The format; 0 (reported as an assertion) for a mesh that failed to load.
  DWORD GetFVF() override;

  // Opens the mesh file (the skin folder first, then the path itself) and reads it; false
  // when no file opens. A file that opens but fails the checks is refused with a trace line
  // and leaves the mesh empty (format 0).
  bool Load(const char* szPath);
  // Reads a whole open file into new buffers; false (traced, mesh left empty) for a bad file.
  bool Create(HANDLE hFile, const char* szPath);
  // Checks the bytes of a mesh file and fills the buffers from them.
  bool CreateFromBytes(const BYTE* data, size_t size, const char* szPath);

  int m_nFaceCount = 0;
  int m_nVertexCount = 0;
  int m_nIndexCount = 0;
  D3DPRIMITIVETYPE m_primitiveType = static_cast<D3DPRIMITIVETYPE>(0);
  uint32_t m_fvf = 0;
  int m_nVertexStride = 0;
  IDirect3DVertexBuffer8* m_pVertexBuffer = nullptr;
  IDirect3DIndexBuffer8* m_pIndexBuffer = nullptr;
};

// A new mesh on which Load has run, whatever its outcome.
CMesh* LoadMesh(const char* szPath);
// A sphere of format 0x20000042 (position, packed normal, white diffuse), stride 20; null when
// the sphere cannot be made.
CMesh* MakeSphere(float radius, int slices, int stacks);

class CMeshNode : public CCorvaneNode {
 public:
  ~CMeshNode() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCMeshNode; }
  void Render() override;
  // Ends initialisation: a Mesh stops being dirty; a Sphere makes its sphere.
  virtual void Init();

  // Script method "load": looks the mesh up by the URL, as the first draw does for "url".
  void load(const char* szURL);
  // Runs while the node is dirty (its first draw, by itself or through a shape): loads "url",
  // then Init. True when a mesh exists.
  bool Initialize();
  DWORD GetFVF();

  static CObject* CreateNode();
  static CNodeClass classCMeshNode;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  char* m_url = nullptr;
  float m_falloff = 0;
  bool m_bDirty = true;
  CMeshCore* m_pMesh = nullptr;
  bool m_bOwnMesh = false;  // archive meshes stay with their archive
};
