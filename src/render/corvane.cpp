/*
 * Defines the engine-wide render state declared in corvane.h with its start values. It also holds
 * the facade functions kept out of line: a scope that swaps in an orthographic pass and restores
 * three transforms, file opening through path cleaning and the virtual drive, and mesh creation
 * retried under memory pressure.
 */
#include "render/corvane.h"

#include "content/file_util.h"
#include "content/xboxfs.h"
#include "render/d3dx_mesh.h"
#include "script/group.h"

#include <type_traits>

// Device results are 32-bit signed on every host, so 0x8xxxxxxx results are negative and
// fail; a wider or unsigned type would make every failure look like success.
static_assert(std::is_same<HRESULT, int32_t>::value, "HRESULT must be 32-bit signed");
static_assert(E_FAIL < 0 && E_OUTOFMEMORY < 0, "failure codes must be negative");

IDirect3DDevice8* g_pD3DDev = nullptr;
ID3DXMatrixStack* g_worldStack = nullptr;
float g_nViewWidth = 1280.0f;
float g_nViewHeight = 720.0f;
char* g_szAppDir = nullptr;
bool g_bZBuffer = false;
CScreen* g_pScreen = nullptr;
D3DXMATRIX g_matView;
D3DXMATRIX g_matProjection;
D3DXMATRIX g_matPosition;
const D3DXMATRIX g_matIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
bool g_bProjectionDirty = true;
bool g_bMovingScreen = true;
float g_transitionMotionBlur = 1.0f;

// One static matrix is shared by every caller, and each call rewrites it.
D3DXMATRIX* CorvaneNoWorldMatrix() {
  static D3DXMATRIX s_identity;
  D3DXMatrixIdentity(&s_identity);
  return &s_identity;
}

const char* CorvaneGetAppDir() { return g_szAppDir; }

// All three transforms are saved before any is replaced, so the destructor puts back exactly what
// was set.
CorvaneScreenPass::CorvaneScreenPass() {
  CorvaneGetTransform(D3DTS_PROJECTION, &m_projection);
  CorvaneGetTransform(D3DTS_WORLD, &m_world);
  CorvaneGetTransform(D3DTS_VIEW, &m_view);
  D3DXMATRIX ortho;
  D3DXMatrixOrthoLH(&ortho, g_nViewWidth, g_nViewHeight, -10000.0f, 10000.0f);
  D3DXMATRIX identity = g_matIdentity;
  CorvaneSetTransform(D3DTS_PROJECTION, &ortho);
  CorvaneSetTransform(D3DTS_WORLD, &identity);
  CorvaneSetTransform(D3DTS_VIEW, &identity);
}

CorvaneScreenPass::~CorvaneScreenPass() {
  CorvaneSetTransform(D3DTS_PROJECTION, &m_projection);
  CorvaneSetTransform(D3DTS_WORLD, &m_world);
  CorvaneSetTransform(D3DTS_VIEW, &m_view);
}

HANDLE CorvaneCreateFile(const char* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  char cleaned[MAX_PATH];
  if (!CleanFilePath(cleaned, sizeof(cleaned), name)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  return XboxFS_CreateFileA(cleaned, access, share, security, disposition, flagsAndAttributes, templateFile);
}

HRESULT CorvaneCreateMeshFVF(DWORD numFaces, DWORD numVerts, DWORD options, DWORD fvf, ID3DXMesh** out) {
  HRESULT hr;
  // The size passed to NewFailed is vertex bytes plus 6 bytes per face: 100 vertices of stride 32
  // and 50 faces give 3500.
  const uint64_t bytes = static_cast<uint64_t>(numVerts) * ComputeMeshVertexStride(fvf) + 6ull * numFaces;
  // Loops only while creation reports out of memory and NewFailed returns true; any other result,
  // success included, ends the loop.
  while ((hr = D3DXCreateMeshFVF(numFaces, numVerts, options, fvf, CorvaneGetD3DDev(), out)) == E_OUTOFMEMORY &&
         NewFailed(bytes)) {
  }
  CORVANE_ASSERT_HR(hr);
  return hr;
}
