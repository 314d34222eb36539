/*
 * Loads meshes from mesh files or builds a sphere, and draws them for the script node "Mesh".
 * CMesh::Load picks the file (the skin folder first, then the path as given); Create reads the
 * whole file; CreateFromBytes checks it with ParseMeshFile and only then copies it into a vertex
 * and an index buffer. CMeshNode stays dirty until its first draw, which runs Initialize, then
 * load, then Init. load tries an archive mesh reference first, then a mesh file at the absolute
 * URL, then the URL under the application folder. Render either draws the mesh with its own format
 * or, when "falloff" is positive and the node is not a shape's geometry, with a fixed blended
 * falloff look.
 */
#include "scene/mesh.h"

#include "content/file_util.h"
#include "archive/xip.h"
#include "archive/xip_table.h"
#include "render/buffers.h"
#include "render/corvane.h"
#include "render/d3dx_mesh.h"
#include "base/engine_links.h"
#include "render/falloff.h"
#include "render/fvf.h"
#include "scene/meshfile.h"
#include "scene/shape.h"
#include "script/native.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSphereFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;        // 0x52
constexpr DWORD kPackedSphereFVF = D3DFVF_XYZ | D3DFVF_NORMPACKED | D3DFVF_DIFFUSE;  // 0x20000042
constexpr UINT kSphereStride = 28;
constexpr UINT kPackedSphereStride = 20;
// Meshes with more faces than this draw with multisampling instead of edge antialiasing,
// unless a tube material asked to keep it.
constexpr int kLargeMeshFaces = 800;
// The usage flags every mesh buffer is created with (the device does not read them).
constexpr DWORD kMeshBufferUsage = 0x200;

// Folds only ASCII capitals. A text shorter than the prefix fails at its terminating zero, because
// every prefix character compared is non-zero, so the loop never reads past the text.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The path relative to the folder a skin can override: "Q:\Xips\" or "Q:\" taken away.
const char* SkinRelativePart(const char* path) {
  if (StartsWithNoCase(path, "Q:/Xips/") || StartsWithNoCase(path, "Q:\\Xips\\")) return path + 8;
  if (StartsWithNoCase(path, "Q:/") || StartsWithNoCase(path, "Q:\\")) return path + 3;
  return path;
}

// Opens an existing file for sequential reading with no sharing; callers test the result against
// INVALID_HANDLE_VALUE.
HANDLE OpenForRead(const char* path) {
  return CorvaneCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

// ---- CMesh ------------------------------------------------------------------------------------

CMesh::~CMesh() {
  // The buffers are set only together, by CreateFromBytes or MakeSphere; a mesh that failed to
  // load has neither.
  if (m_pVertexBuffer) m_pVertexBuffer->Release();
  if (m_pIndexBuffer) m_pIndexBuffer->Release();
}

DWORD CMesh::GetFVF() {
  CORVANE_ASSERT(m_fvf != 0);
  return m_fvf;
}

bool CMesh::Load(const char* szPath) {
  HANDLE hFile = INVALID_HANDLE_VALUE;
  // The relative part is appended directly to the skin folder text, so that text must already end
  // where a path can continue.
  const char* skin = EngineSkinDir();
  if (skin && *skin) {
    const std::string skinPath = std::string(skin) + SkinRelativePart(szPath);
    hFile = OpenForRead(skinPath.c_str());
  }
  if (hFile == INVALID_HANDLE_VALUE) hFile = OpenForRead(szPath);
  if (hFile == INVALID_HANDLE_VALUE) {
    Trace("\x01" "[Mesh] Cannot load MeshNode: %s\n", szPath);
    return false;
  }
  // The result of Create is not passed on: a file that opens but is refused still returns true,
  // leaving the mesh with format 0 and no buffers.
  Create(hFile, szPath);
  CloseHandle(hFile);
  return true;
}

bool CMesh::Create(HANDLE hFile, const char* szPath) {
  // The whole file is read and checked before any buffer exists: counts, stride and indices
  // come from outside and must agree with the file's size and with each other.
  DWORD high = 0;
  const DWORD size = GetFileSize(hFile, &high);
  // A non-zero high word means the file is 4 GB or more, which the 32-bit counts below cannot
  // describe.
  if (size == INVALID_FILE_SIZE || high != 0) {
    Trace("\x01" "[Mesh] Refusing mesh file %s: its size cannot be read or is over 4 GB\n", szPath);
    return false;
  }
  std::vector<BYTE> bytes(size);
  DWORD read = 0;
  // An empty file skips the read and is refused by the header check in ParseMeshFile.
  if (size && (!ReadFile(hFile, bytes.data(), size, &read, nullptr) || read != size)) {
    Trace("\x01" "[Mesh] Refusing mesh file %s: read %u of %u bytes\n", szPath, static_cast<unsigned>(read),
          static_cast<unsigned>(size));
    return false;
  }
  return CreateFromBytes(bytes.data(), bytes.size(), szPath);
}

bool CMesh::CreateFromBytes(const BYTE* data, size_t size, const char* szPath) {
  MeshFileView view;
  std::string error;
  if (!ParseMeshFile(data, size, &view, &error)) {
    Trace("\x01" "[Mesh] Refusing mesh file %s: %s\n", szPath, error.c_str());
    return false;
  }
  const MESHFILEHEADER& h = view.header;
  // These products fit in 32 bits because ParseMeshFile has required header, vertices and indices
  // to add up exactly to the file's size.
  const UINT vertexBytes = h.dwVertexCount * h.dwVertexStride;
  const UINT indexBytes = h.dwIndexCount * 2;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  CorvaneCreateVertexBuffer(vertexBytes, kMeshBufferUsage, h.dwFVF, D3DPOOL_DEFAULT, &vb);
  CorvaneCreateIndexBuffer(indexBytes, kMeshBufferUsage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib);
  // Both buffers are kept or neither, so Render's null test covers every failure.
  if (!vb || !ib) {
    if (vb) vb->Release();
    if (ib) ib->Release();
    return false;
  }
  BYTE* p = nullptr;
  // Locking offset 0 with size 0 locks the whole buffer.
  CORVANE_ASSERT_HR(vb->Lock(0, 0, &p, 0));
  if (p && vertexBytes) std::memcpy(p, view.vertices, vertexBytes);
  CORVANE_ASSERT_HR(vb->Unlock());
  p = nullptr;
  CORVANE_ASSERT_HR(ib->Lock(0, 0, &p, 0));
  if (p && indexBytes) std::memcpy(p, view.indices, indexBytes);
  CORVANE_ASSERT_HR(ib->Unlock());

  // The fields change only after both buffers are filled, so a failure above leaves the mesh
  // exactly as it was.
  m_primitiveType = static_cast<D3DPRIMITIVETYPE>(h.dwPrimitiveType);
  m_nFaceCount = static_cast<int>(h.dwFaceCount);
  m_fvf = h.dwFVF;
  m_nVertexStride = static_cast<int>(h.dwVertexStride);
  m_nVertexCount = static_cast<int>(h.dwVertexCount);
  m_nIndexCount = static_cast<int>(h.dwIndexCount);
  m_pVertexBuffer = vb;
  m_pIndexBuffer = ib;
  return true;
}

void CMesh::Render(bool bSetFVF) {
  if (!m_pVertexBuffer || !m_pIndexBuffer) return;
  CORVANE_ASSERT(m_primitiveType != 0);
  if (bSetFVF) CorvaneSetVertexShader(GetFixedFunctionShader(m_fvf));
  // With g_bEdgeAntialiasOverride set, a large mesh keeps whatever antialiasing state the material
  // chose.
  if (m_nFaceCount > kLargeMeshFaces && g_bEdgeAntialiasOverride == 0) {
    // Left as they are afterwards: the next material sets its own.
    CorvaneSetRenderState(D3DRS_EDGEANTIALIAS, 0);
    CorvaneSetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
  }
  CorvaneSetStreamSource(0, m_pVertexBuffer, static_cast<UINT>(m_nVertexStride));
  CorvaneSetIndices(m_pIndexBuffer, 0);
  // The face count is passed as the primitive count; for a strip or fan ParseMeshFile has already
  // checked that the indices cover faces plus 2.
  CorvaneDrawIndexedPrimitive(m_primitiveType, 0, static_cast<UINT>(m_nVertexCount), 0,
                              static_cast<UINT>(m_nFaceCount));
}

CMesh* LoadMesh(const char* szPath) {
  CMesh* pMesh = new CMesh;
  // The mesh is returned even when Load fails; callers test GetFVF for 0 to tell.
  pMesh->Load(szPath);
  return pMesh;
}

CMesh* MakeSphere(float radius, int slices, int stacks) {
  CMesh* pMesh = new CMesh;
  pMesh->m_primitiveType = D3DPT_TRIANGLELIST;
  pMesh->m_fvf = kSphereFVF;
  pMesh->m_nVertexStride = kSphereStride;

  ID3DXMesh* pClone = nullptr;
  IDirect3DVertexBuffer8* pUnpacked = nullptr;
  IDirect3DIndexBuffer8* pIndices = nullptr;
  ID3DXMesh* pSphere = nullptr;
  // A negative count would wrap to a huge one; the sphere maker refuses 0.
  if (slices > 0 && stacks > 0) {
    D3DXCreateSphere(CorvaneGetD3DDev(), radius, static_cast<UINT>(slices), static_cast<UINT>(stacks), &pSphere,
                     nullptr);
  }
  CORVANE_ASSERT(pSphere);
  if (pSphere) {
    // The clone gives a vertex layout of position, normal and diffuse with a 28-byte stride, which
    // the packing loop below relies on.
    pSphere->CloneMeshFVF(1, kSphereFVF, CorvaneGetD3DDev(), &pClone);
    pSphere->Release();
    CORVANE_ASSERT(pClone);
    if (pClone) {
      D3DXComputeNormals(pClone, nullptr);
      if (FAILED(pClone->GetVertexBuffer(&pUnpacked))) pUnpacked = nullptr;
      if (FAILED(pClone->GetIndexBuffer(&pIndices))) pIndices = nullptr;
    }
  }
  // Every reference taken so far is released on failure, and the half-built mesh is deleted.
  if (!pClone || !pUnpacked || !pIndices) {
    if (pUnpacked) pUnpacked->Release();
    if (pIndices) pIndices->Release();
    if (pClone) pClone->Release();
    delete pMesh;
    return nullptr;
  }
  pMesh->m_nFaceCount = static_cast<int>(pClone->GetNumFaces());
  // A triangle list uses three indices per face.
  pMesh->m_nIndexCount = pMesh->m_nFaceCount * 3;
  pMesh->m_nVertexCount = static_cast<int>(pClone->GetNumVertices());
  pClone->Release();

  // 28-byte vertices packed into 20: position, the normal in one 32-bit word, diffuse colour.
  IDirect3DVertexBuffer8* pPacked = nullptr;
  CorvaneCreateVertexBuffer(static_cast<UINT>(pMesh->m_nVertexCount) * kPackedSphereStride, kMeshBufferUsage, 0,
                            D3DPOOL_MANAGED, &pPacked);
  if (!pPacked) {
    pUnpacked->Release();
    pIndices->Release();
    delete pMesh;
    return nullptr;
  }
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  CORVANE_ASSERT_HR(pUnpacked->Lock(0, 0, &src, 0));
  CORVANE_ASSERT_HR(pPacked->Lock(0, 0, &dst, 0));
  // Per vertex, bytes 0–11 (position) are copied as they are, the normal at 12–23 becomes one
  // packed word at 12, and the diffuse colour moves from 24 to 16; 28 source bytes make 20.
  for (int i = 0; i < pMesh->m_nVertexCount; ++i, src += kSphereStride, dst += kPackedSphereStride) {
    float normal[3];
    std::memcpy(dst, src, 12);
    std::memcpy(normal, src + 12, 12);
    const DWORD packed = CompressNormal(normal);
    std::memcpy(dst + 12, &packed, 4);
    std::memcpy(dst + 16, src + 24, 4);
  }
  CORVANE_ASSERT_HR(pPacked->Unlock());
  CORVANE_ASSERT_HR(pUnpacked->Unlock());
  // The index buffer from the clone is kept as the mesh's own; only the unpacked vertices are
  // dropped.
  pUnpacked->Release();

  pMesh->m_pVertexBuffer = pPacked;
  pMesh->m_pIndexBuffer = pIndices;
  pMesh->m_fvf = kPackedSphereFVF;
  pMesh->m_nVertexStride = kPackedSphereStride;
  return pMesh;
}

// ---- CMeshNode --------------------------------------------------------------------------------

const PRD CMeshNode::m_rgprd[] = {
    PRD_HEADER(CCorvaneNode::m_rgprd, "Mesh"),
    PRD_ENTRY(CMeshNode, m_url, pt_string, "url"),
    PRD_ENTRY(CMeshNode, m_falloff, pt_number, "falloff"),
    PRD_END,
};

// "load" takes one string, the URL, and calls CMeshNode::load.
const FND CMeshNode::c_rgfnd[] = {
    FND_ENTRY(CMeshNode, load, sig_void_sz, "load"),
    FND_END,
};

CNodeClass CMeshNode::classCMeshNode("Mesh", sizeof(CMeshNode), &CMeshNode::CreateNode,
                                     &CCorvaneNode::classCCorvaneNode, CMeshNode::m_rgprd);

CObject* CMeshNode::CreateNode() { return new CMeshNode; }

CMeshNode::~CMeshNode() {
  delete[] m_url;
  // An archive mesh reference is not deleted; it belongs to its archive.
  if (m_bOwnMesh) delete m_pMesh;
}

void CMeshNode::Init() { m_bDirty = false; }

void CMeshNode::load(const char* szURL) {
  // A second load replaces the mesh; the one it held goes with it when the node owns it.
  CORVANE_ASSERT(m_pMesh == NULL);
  // Any mesh this node owns is deleted first, so a second load does not leak the first.
  if (m_bOwnMesh) delete m_pMesh;
  m_pMesh = nullptr;
  m_bOwnMesh = false;
  // A null URL leaves the node with no mesh, and Render then draws nothing.
  if (!szURL) return;

  std::string absolute;
  // When the URL cannot be made absolute, it is used as given.
  if (!MakeAbsoluteURL(&absolute, szURL)) absolute = szURL;
  // Only mesh entries: any other kind of archive entry is not a mesh and is not drawn as one.
  if (void* pObject = FindObjectInXIP(absolute.c_str(), szURL, XIP_TYPE_MESHREF)) {
    m_pMesh = static_cast<CMeshRef*>(pObject);
    return;
  }
  CMesh* pMesh = LoadMesh(absolute.c_str());
  // A format of 0 means Load found no file or refused the one it found.
  if (pMesh->GetFVF() != 0) {
    m_pMesh = pMesh;
    m_bOwnMesh = true;
    return;
  }
  delete pMesh;
  char path[MAX_PATH];
  // The original URL, not the absolute one, is joined to the application folder, or to "Q:\" when
  // no folder is set. If joining fails, the empty path makes LoadMesh fail, and the node keeps an
  // empty owned mesh that draws nothing.
  if (!MakePath(path, sizeof(path), CorvaneGetAppDir() ? CorvaneGetAppDir() : "Q:\\", szURL)) path[0] = 0;
  m_pMesh = LoadMesh(path);
  m_bOwnMesh = true;
}

bool CMeshNode::Initialize() {
  CORVANE_ASSERT(m_bDirty);
  // An empty or missing "url" skips loading; a mesh given by a script "load" call stays.
  if (m_url && *m_url) load(m_url);
  // Init clears the dirty flag even when no mesh was found, so a failed first draw is not retried;
  // later draws stop at the null mesh.
  Init();
  return m_pMesh != nullptr;
}

DWORD CMeshNode::GetFVF() { return m_pMesh ? m_pMesh->GetFVF() : 0; }

void CMeshNode::Render() {
  if (m_bDirty && !Initialize()) return;
  if (!m_pMesh) return;
  // g_pRenderMeshNode names the mesh node a shape is drawing right now; any other call is a direct
  // draw.
  const bool bShapeGeometry = g_pRenderMeshNode == this;
  if (m_falloff > 0 && !bShapeGeometry) {
    // A mesh drawn directly as a group child: the built-in green falloff look, without
    // touching depth for anything else.
    CorvaneSetVertexShader(GetEffectShader(1, m_pMesh->GetFVF()));
    CorvaneSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    CorvaneSetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    CorvaneSetRenderState(D3DRS_TEXTUREFACTOR, 0x00FFFFFF);
    CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    CorvaneSetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    CorvaneSetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    CorvaneSetRenderState(D3DRS_ZWRITEENABLE, 0);
    SetFalloffShaderValues(D3DXCOLOR(0.25f, 0.8f, 0.15f, 0.35f), D3DXCOLOR(0.05f, 0.2f, 0.03f, 0.0f));
    m_pMesh->Render(false);
    // Depth writing is switched back on, so later draws write depth as usual.
    CorvaneSetRenderState(D3DRS_ZWRITEENABLE, 1);
    return;
  }
  // A shape has already selected the format of its geometry.
  m_pMesh->Render(!bShapeGeometry);
}
