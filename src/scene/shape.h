// The nodes that make up every visible solid object: a Shape pairs an Appearance (how it looks:
// a material node and a texture node) with a geometry node (a Mesh, a Sphere, a Box, or an
// IndexedLineSet, which holds data and draws nothing). A shape's draw is a fixed protocol of
// device state: the shape announces a mesh geometry to the material recipes
// (g_pRenderMeshNode), the appearance sets a baseline of states and the texture, the material
// sets its colours or runs its recipe, and the geometry draws.
//
// Shapes never write depth: the appearance turns depth writes off, so the order of the scene
// tree decides what is in front.
#pragma once

#include "base/d3d8_types.h"
#include "base/d3dx_math.h"
#include "scene/mesh.h"
#include "script/node_base.h"

class IDirect3DVertexBuffer8;
class IDirect3DIndexBuffer8;

// The mesh node whose shape is being drawn; null between shapes. Material recipes that shade
// through the falloff effect read it.
extern CMeshNode* g_pRenderMeshNode;

// The box's vertex: position, normal, one texture coordinate set (format 274), 32 bytes.
struct D3DVERTEX {
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
  D3DVERTEX() = default;
  D3DVERTEX(const D3DXVECTOR3& v, const D3DXVECTOR3& n, float u, float t)
      : x(v.x), y(v.y), z(v.z), nx(n.x), ny(n.y), nz(n.z), tu(u), tv(t) {}
};
constexpr DWORD kBoxVertexFormat = 274;  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
constexpr int kCubeVertexCount = 24;
constexpr int kCubeIndexCount = 36;

// An axis-aligned box centred on the origin: four vertices per face with the face normal,
// texture coordinates inset to 0.01 and 0.99, two clockwise triangles per face.
void CreateCube(D3DVERTEX* pVertices, uint16_t* pIndices, const D3DXVECTOR3& size);

class CShape : public CCorvaneNode {
 public:
  ~CShape() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCShape; }
  // Own behaviour, then the geometry's, then the appearance's: no group holds them.
  void Advance(float nSeconds) override;
  void Render() override;
  BBox* GetBBox(BBox* pBBox) override;
  float GetRadius() override;

  static CObject* CreateNode();
  static CNodeClass classCShape;
  static const PRD m_rgprd[];

  CObject* m_appearance = nullptr;
  CObject* m_geometry = nullptr;
  // The translation of the world matrix after the last complete draw (the camera follows it).
  D3DXVECTOR3 m_position{0, 0, 0};
};

class CAppearance : public CCorvaneNode {
 public:
  ~CAppearance() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCAppearance; }
  void Advance(float nSeconds) override;
  // The baseline every shape starts from, then the texture, then the material.
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCAppearance;
  static const PRD m_rgprd[];

  CObject* m_material = nullptr;
  CObject* m_texture = nullptr;
};

class CMaterial : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCMaterial; }
  // Hands the colours to the device as a D3DMATERIAL8 (the device draws with the diffuse one).
  void Render() override;

  static CObject* CreateNode();
  static CNodeClass classCMaterial;
  static const PRD m_rgprd[];

  float m_ambientIntensity = 0.2f;
  D3DXVECTOR3 m_diffuseColor{0.8f, 0.8f, 0.8f};
  D3DXVECTOR3 m_emissiveColor{0, 0, 0};
  float m_shininess = 0.2f;
  D3DXVECTOR3 m_specularColor{0, 0, 0};
  float m_transparency = 0;
  D3DMATERIAL8 m_material{};
};

class CBox : public CCorvaneNode {
 public:
  ~CBox() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCBox; }
  // Builds the cube and its buffers on the first draw only: a size changed later moves the
  // bounding box and radius but not the drawn box.
  void Render() override;
  BBox* GetBBox(BBox* pBBox) override;
  float GetRadius() override;

  static CObject* CreateNode();
  static CNodeClass classCBox;
  static const PRD m_rgprd[];

  D3DXVECTOR3 m_size{1, 1, 1};
  IDirect3DVertexBuffer8* m_pVB = nullptr;
  IDirect3DIndexBuffer8* m_pIB = nullptr;
  D3DVERTEX m_pCubeVertices[kCubeVertexCount];
  uint16_t m_pCubeIndices[kCubeIndexCount] = {};
  bool m_bDirty = true;
};

// A generated sphere drawn as a mesh (format 0x20000042: position, packed normal, diffuse).
// Built on its first draw; later changes of radius, slices or stacks have no effect.
class CSphere : public CMeshNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCSphere; }
  void Init() override;

  static CObject* CreateNode();
  static CNodeClass classCSphere;
  static const PRD m_rgprd[];

  float m_radius = 1.0f;
  int32_t m_slices = 32;
  int32_t m_stacks = 32;
};

// Line-set data only: neither class draws anything.
class CIndexedLineSet : public CCorvaneNode {
 public:
  ~CIndexedLineSet() override;
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCIndexedLineSet; }

  static CObject* CreateNode();
  static CNodeClass classCIndexedLineSet;
  static const PRD m_rgprd[];

  CObject* m_coord = nullptr;
  CIntArray m_coordIndex;
};

class CCoordinate : public CCorvaneNode {
 public:
  const PRD* GetPropMap() override { return m_rgprd; }
  CNodeClass* GetNodeClass() override { return &classCCoordinate; }

  static CObject* CreateNode();
  static CNodeClass classCCoordinate;
  static const PRD m_rgprd[];

  CNumArray m_point;
};
