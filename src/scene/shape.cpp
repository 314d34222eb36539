/*
 * Implements the nodes for solid objects. Each class registers its script-visible properties
 * through a PRD table and a CNodeClass that names the class, its parent and its factory.
 * CShape::Render drives a draw. It checks the geometry, publishes a mesh geometry in
 * g_pRenderMeshNode and picks a shader for the mesh's vertex format. It then renders the
 * appearance (baseline states, texture, material) before the geometry and finally records the
 * world translation. CBox builds its cube with CreateCube and uploads it to managed buffers.
 * CSphere swaps in a generated mesh in Init. The line-set and coordinate nodes only hold
 * properties.
 */
#include "scene/shape.h"

#include "render/buffers.h"
#include "render/corvane.h"
#include "render/falloff.h"
#include "base/debug.h"

#include <cmath>
#include <cstring>

// CShape::Render sets this just before the appearance and geometry draw and clears it right after,
// so it is non-null only during one mesh shape's draw.
CMeshNode* g_pRenderMeshNode = nullptr;

namespace {

// 24 vertices of 32 bytes each give 768, the size of the box's vertex buffer and of the copy made
// into it.
constexpr UINT kBoxVertexBytes = kCubeVertexCount * sizeof(D3DVERTEX);  // 768
// 36 indices of 2 bytes each give 72.
constexpr UINT kBoxIndexBytes = kCubeIndexCount * sizeof(uint16_t);    // 72
constexpr DWORD kBoxBufferUsage = 0x200;  // as every mesh buffer; the device does not read it

// The byte sizes above and the stream stride in CBox::Render depend on this size.
static_assert(sizeof(D3DVERTEX) == 32, "the box vertex is 32 bytes");

// The six faces: the normal, then for each of the four vertices the corner signs of x, y, z and
// its texture coordinates.
struct CubeCorner {
  // Each sign is -1 or +1 and multiplies the half size on its axis; with size.x 2, a sign of -1
  // gives x = -1.
  signed char sx, sy, sz;
  float tu, tv;
};
struct CubeFace {
  float nx, ny, nz;
  CubeCorner corner[4];
};
// Every corner's tu and tv is one of these two values.
constexpr float kLo = 0.01f, kHi = 0.99f;
// The faces are ordered -z, +z, +y, -y, +x, -x. Each face's corners are listed in the order that
// the index pattern 0-1-2, 2-3-0 turns into its two triangles.
constexpr CubeFace kCubeFaces[6] = {
    {0, 0, -1, {{-1, -1, -1, kLo, kLo}, {+1, -1, -1, kHi, kLo}, {+1, +1, -1, kHi, kHi}, {-1, +1, -1, kLo, kHi}}},
    {0, 0, 1, {{+1, +1, +1, kLo, kHi}, {+1, -1, +1, kLo, kLo}, {-1, -1, +1, kHi, kLo}, {-1, +1, +1, kHi, kHi}}},
    {0, 1, 0, {{-1, +1, -1, kLo, kLo}, {+1, +1, -1, kHi, kLo}, {+1, +1, +1, kHi, kHi}, {-1, +1, +1, kLo, kHi}}},
    {0, -1, 0, {{+1, -1, +1, kHi, kHi}, {+1, -1, -1, kHi, kLo}, {-1, -1, -1, kLo, kLo}, {-1, -1, +1, kLo, kHi}}},
    {1, 0, 0, {{+1, -1, -1, kLo, kLo}, {+1, -1, +1, kHi, kLo}, {+1, +1, +1, kHi, kHi}, {+1, +1, -1, kLo, kHi}}},
    {-1, 0, 0, {{-1, +1, +1, kLo, kHi}, {-1, -1, +1, kLo, kLo}, {-1, -1, -1, kHi, kLo}, {-1, +1, -1, kHi, kHi}}},
};

// Returns null both for an empty field and for an object that IsNode rejects, so callers treat a
// non-node value like a missing one.
CCorvaneNode* AsNode(CObject* pObject) { return IsNode(pObject) ? static_cast<CCorvaneNode*>(pObject) : nullptr; }

// Takes the field by reference so it is cleared after the release; a second call on the same field
// does nothing.
void ReleaseNode(CObject*& pObject) {
  if (pObject) pObject->Release();
  pObject = nullptr;
}

}  // namespace

// Writes exactly 24 vertices and 36 indices, so the caller's arrays must hold kCubeVertexCount and
// kCubeIndexCount entries. Face f owns vertices 4f to 4f+3 and indices 6f to 6f+5.
void CreateCube(D3DVERTEX* pVertices, uint16_t* pIndices, const D3DXVECTOR3& size) {
  // Half extents: a size of (2, 4, 6) puts the corners at x = ±1, y = ±2, z = ±3.
  const float hx = size.x / 2, hy = size.y / 2, hz = size.z / 2;
  for (int f = 0; f < 6; ++f) {
    const CubeFace& face = kCubeFaces[f];
    const D3DXVECTOR3 normal(face.nx, face.ny, face.nz);
    for (int v = 0; v < 4; ++v) {
      const CubeCorner& c = face.corner[v];
      pVertices[4 * f + v] = D3DVERTEX(D3DXVECTOR3(c.sx * hx, c.sy * hy, c.sz * hz), normal, c.tu, c.tv);
    }
    // For face 2 the base is 8, so its triangles are (8, 9, 10) and (10, 11, 8); the largest
    // index, 23, fits in 16 bits.
    const uint16_t base = static_cast<uint16_t>(4 * f);
    const uint16_t triangles[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                   static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), base};
    // Copies the face's 6 indices, 12 bytes, into its slot.
    std::memcpy(pIndices + 6 * f, triangles, sizeof(triangles));
  }
}

// ---- Shape ------------------------------------------------------------------------------------

const PRD CShape::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Shape"),
    PRD_ENTRY(CShape, m_appearance, pt_node, "appearance"),
    PRD_ENTRY(CShape, m_geometry, pt_node, "geometry"),
    PRD_END,
};

// Registers "Shape" with its size, factory and parent class so scripts can create it and set
// appearance and geometry through m_rgprd.
CNodeClass CShape::classCShape("Shape", sizeof(CShape), &CShape::CreateNode, &CCorvaneNode::classCCorvaneNode,
                               CShape::m_rgprd);

CObject* CShape::CreateNode() { return new CShape; }

// Drops the shape's hold on its appearance and geometry and clears both fields.
CShape::~CShape() {
  ReleaseNode(m_appearance);
  ReleaseNode(m_geometry);
}

void CShape::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  AdvanceHeld(m_geometry, nSeconds);
  AdvanceHeld(m_appearance, nSeconds);
}

// Draws nothing when the geometry is missing or not a node. A mesh geometry is initialized first
// when dirty, and the draw is abandoned if that fails or the mesh reports vertex format 0. Other
// geometry kinds skip these checks and keep the current vertex shader.
void CShape::Render() {
  CCorvaneNode* pGeometry = AsNode(m_geometry);
  if (!pGeometry) return;
  if (pGeometry->IsKindOf(&CMeshNode::classCMeshNode)) {
    CMeshNode* pMeshNode = static_cast<CMeshNode*>(pGeometry);
    if (pMeshNode->m_bDirty && !pMeshNode->Initialize()) return;
    const DWORD fvf = pMeshNode->GetFVF();
    if (fvf == 0) return;
    // Set before the appearance renders, so anything run inside the appearance can see which mesh
    // is about to be drawn.
    g_pRenderMeshNode = pMeshNode;
    CorvaneSetVertexShader(GetFixedFunctionShader(fvf));
  }
  // The appearance goes first because its render states are the ones the geometry's draw uses.
  if (CCorvaneNode* pAppearance = AsNode(m_appearance)) pAppearance->Render();
  pGeometry->Render();
  // Cleared so a later shape without mesh geometry never sees this mesh.
  g_pRenderMeshNode = nullptr;

  // _41, _42 and _43 are the translation row of the world matrix. The early returns above leave
  // the previous position in place.
  D3DXMATRIX world;
  CorvaneGetTransform(D3DTS_WORLD, &world);
  m_position = D3DXVECTOR3(world._41, world._42, world._43);
}

// Delegates to the geometry; a shape without node geometry gets the base class's box.
BBox* CShape::GetBBox(BBox* pBBox) {
  if (CCorvaneNode* pGeometry = AsNode(m_geometry)) return pGeometry->GetBBox(pBBox);
  return CCorvaneNode::GetBBox(pBBox);
}

// A shape without node geometry reports radius 0.
float CShape::GetRadius() {
  CCorvaneNode* pGeometry = AsNode(m_geometry);
  return pGeometry ? pGeometry->GetRadius() : 0.0f;
}

// ---- Appearance -------------------------------------------------------------------------------

const PRD CAppearance::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Appearance"),
    PRD_ENTRY(CAppearance, m_material, pt_node, "material"),
    PRD_ENTRY(CAppearance, m_texture, pt_node, "texture"),
    PRD_END,
};

CNodeClass CAppearance::classCAppearance("Appearance", sizeof(CAppearance), &CAppearance::CreateNode,
                                         &CCorvaneNode::classCCorvaneNode, CAppearance::m_rgprd);

CObject* CAppearance::CreateNode() { return new CAppearance; }

CAppearance::~CAppearance() {
  ReleaseNode(m_material);
  ReleaseNode(m_texture);
}

void CAppearance::Advance(float nSeconds) {
  CCorvaneNode::Advance(nSeconds);
  AdvanceHeld(m_material, nSeconds);
  AdvanceHeld(m_texture, nSeconds);
}

// Resets every state that a previous shape's texture or material could have left: both texture
// stages disabled and unbound, alpha blending on, and the texture factor reset.
void CAppearance::Render() {
  // Shapes never write depth: the order of the scene tree decides what is in front.
  CorvaneSetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  CorvaneSetRenderState(D3DRS_ZWRITEENABLE, 0);
  // With source-alpha blending, a pixel's alpha (1 - transparency from the material, or the
  // texture's alpha) decides how much of what is already drawn shows through.
  CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  CorvaneSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  CorvaneSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  CorvaneSetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  CorvaneSetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  CorvaneSetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  CorvaneSetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // With both stages unbound, a shape without a texture node draws with material lighting only.
  CorvaneSetTexture(0, nullptr);
  CorvaneSetTexture(1, nullptr);
  CorvaneSetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);

  // The texture node renders before its surface is asked for, so it can create or refresh the
  // surface first.
  if (CCorvaneNode* pTexture = AsNode(m_texture)) {
    pTexture->Render();
    if (IDirect3DTexture8* pSurface = pTexture->GetTextureSurface()) {
      CorvaneSetTexture(0, pSurface);
      CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      CorvaneSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
      // Not loaded yet: fully transparent until the texture exists.
      CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      CorvaneSetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
      CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      CorvaneSetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
      // Stage 0 takes both colour and alpha from this factor, so the shape is drawn with alpha 0,
      // and blending leaves the frame buffer unchanged.
      CorvaneSetRenderState(D3DRS_TEXTUREFACTOR, 0);
    }
  }
  // The material renders last, after all texture-stage settings above.
  if (CCorvaneNode* pMaterial = AsNode(m_material)) pMaterial->Render();
}

// ---- Material ---------------------------------------------------------------------------------

const PRD CMaterial::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Material"),
    PRD_ENTRY(CMaterial, m_ambientIntensity, pt_number, "ambientIntensity"),
    PRD_ENTRY(CMaterial, m_diffuseColor, pt_color, "diffuseColor"),
    PRD_ENTRY(CMaterial, m_emissiveColor, pt_color, "emissiveColor"),
    PRD_ENTRY(CMaterial, m_shininess, pt_number, "shininess"),
    PRD_ENTRY(CMaterial, m_specularColor, pt_color, "specularColor"),
    PRD_ENTRY(CMaterial, m_transparency, pt_number, "transparency"),
    PRD_END,
};

CNodeClass CMaterial::classCMaterial("Material", sizeof(CMaterial), &CMaterial::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CMaterial::m_rgprd);

CObject* CMaterial::CreateNode() { return new CMaterial; }

// The opacity a = 1 - transparency goes into the alpha of every colour: transparency 0.25 gives a
// = 0.75. Ambient is grey, so the default intensity 0.2 gives (0.2, 0.2, 0.2, a).
void CMaterial::Render() {
  const float a = 1.0f - m_transparency;
  auto colour = [a](const D3DXVECTOR3& c) { return D3DCOLORVALUE{c.x, c.y, c.z, a}; };
  m_material.Diffuse = colour(m_diffuseColor);
  m_material.Ambient = D3DCOLORVALUE{m_ambientIntensity, m_ambientIntensity, m_ambientIntensity, a};
  m_material.Specular = colour(m_specularColor);
  m_material.Emissive = colour(m_emissiveColor);
  // The shininess is passed unscaled as the specular exponent.
  m_material.Power = m_shininess;
  // m_material is refilled from the properties on every draw, so a changed property shows at the
  // next draw.
  CorvaneSetMaterial(&m_material);
}

// ---- Box --------------------------------------------------------------------------------------

const PRD CBox::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Box"),
    PRD_ENTRY(CBox, m_size, pt_vec3, "size"),
    PRD_END,
};

CNodeClass CBox::classCBox("Box", sizeof(CBox), &CBox::CreateNode, &CCorvaneNode::classCCorvaneNode, CBox::m_rgprd);

CObject* CBox::CreateNode() { return new CBox; }

CBox::~CBox() {
  if (m_pVB) m_pVB->Release();
  if (m_pIB) m_pIB->Release();
}

// Each buffer is created and filled only while its pointer is null. A failed creation leaves it
// null, skips the draw and is tried again on the next draw.
void CBox::Render() {
  if (m_bDirty) {
    DebugTrace("Creating a cube...\n");
    CreateCube(m_pCubeVertices, m_pCubeIndices, m_size);
    m_bDirty = false;
  }
  BYTE* p = nullptr;
  if (!m_pVB) {
    CorvaneCreateVertexBuffer(kBoxVertexBytes, kBoxBufferUsage, kBoxVertexFormat, D3DPOOL_MANAGED, &m_pVB);
    if (m_pVB) {
      // Offsets 0 and 0 lock the whole buffer. A null pointer from a failed lock skips the copy
      // but still unlocks.
      CORVANE_ASSERT_HR(m_pVB->Lock(0, 0, &p, 0));
      if (p) std::memcpy(p, m_pCubeVertices, kBoxVertexBytes);
      CORVANE_ASSERT_HR(m_pVB->Unlock());
    }
  }
  if (!m_pIB) {
    CorvaneCreateIndexBuffer(kBoxIndexBytes, kBoxBufferUsage, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_pIB);
    if (m_pIB) {
      p = nullptr;
      CORVANE_ASSERT_HR(m_pIB->Lock(0, 0, &p, 0));
      if (p) std::memcpy(p, m_pCubeIndices, kBoxIndexBytes);
      CORVANE_ASSERT_HR(m_pIB->Unlock());
    }
  }
  if (!m_pVB || !m_pIB) return;
  // The stride is the 32-byte D3DVERTEX.
  CorvaneSetStreamSource(0, m_pVB, sizeof(D3DVERTEX));
  CorvaneSetIndices(m_pIB, 0);
  CorvaneSetVertexShader(kBoxVertexFormat);
  // 36 indices / 3 give 12 triangles over 24 vertices.
  CorvaneDrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kCubeVertexCount, 0, kCubeIndexCount / 3);
}

// Centred on the origin; the size is the full extent along each axis.
BBox* CBox::GetBBox(BBox* pBBox) {
  pBBox->center = D3DXVECTOR3(0, 0, 0);
  pBBox->size = m_size;
  return pBBox;
}

// Half the diagonal, the distance from the centre to a corner: size (1, 1, 1) gives √3 / 2 ≈
// 0.866.
float CBox::GetRadius() { return D3DXVec3Length(&m_size) / 2; }

// ---- Sphere -----------------------------------------------------------------------------------

const PRD CSphere::m_rgprd[] = {
    PRD_HEADER(CMeshNode::m_rgprd, "Sphere"),
    PRD_ENTRY(CSphere, m_radius, pt_number, "radius"),
    PRD_ENTRY(CSphere, m_slices, pt_integer, "slices"),
    PRD_ENTRY(CSphere, m_stacks, pt_integer, "stacks"),
    PRD_END,
};

CNodeClass CSphere::classCSphere("Sphere", sizeof(CSphere), &CSphere::CreateNode, &CMeshNode::classCMeshNode,
                                 CSphere::m_rgprd);

CObject* CSphere::CreateNode() { return new CSphere; }

// On success the old mesh is deleted only if this node owned it; then the new mesh is adopted and
// the node is marked clean.
void CSphere::Init() {
  CMesh* pSphere = MakeSphere(m_radius, m_slices, m_stacks);
  if (!pSphere) return;  // stays dirty: the next draw tries again
  if (m_bOwnMesh) delete m_pMesh;
  m_pMesh = pSphere;
  m_bOwnMesh = true;
  m_bDirty = false;
}

// ---- IndexedLineSet and Coordinate ------------------------------------------------------------

const PRD CIndexedLineSet::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "IndexedLineSet"),
    PRD_ENTRY(CIndexedLineSet, m_coord, pt_node, "coord"),
    PRD_ENTRY(CIndexedLineSet, m_coordIndex, pt_intarray, "coordIndex"),
    PRD_END,
};

CNodeClass CIndexedLineSet::classCIndexedLineSet("IndexedLineSet", sizeof(CIndexedLineSet),
                                                 &CIndexedLineSet::CreateNode, &CCorvaneNode::classCCorvaneNode,
                                                 CIndexedLineSet::m_rgprd);

CObject* CIndexedLineSet::CreateNode() { return new CIndexedLineSet; }

// Only the coord node is released; m_coordIndex is a member.
CIndexedLineSet::~CIndexedLineSet() { ReleaseNode(m_coord); }

const PRD CCoordinate::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Coordinate"),
    PRD_ENTRY(CCoordinate, m_point, pt_numarray, "point"),
    PRD_END,
};

CNodeClass CCoordinate::classCCoordinate("Coordinate", sizeof(CCoordinate), &CCoordinate::CreateNode,
                                         &CCorvaneNode::classCCorvaneNode, CCoordinate::m_rgprd);

CObject* CCoordinate::CreateNode() { return new CCoordinate; }
