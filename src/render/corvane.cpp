#include "render/corvane.h"

#include "content/file_util.h"
#include "content/xboxfs.h"
#include "render/d3dx_mesh.h"

#include <cmath>
#include <type_traits>

// Device results are 32-bit signed on every host, so 0x8xxxxxxx results are negative and
// fail; a wider or unsigned type would make every failure look like success.
static_assert(std::is_same<HRESULT, int32_t>::value, "HRESULT must be 32-bit signed");
static_assert(E_FAIL < 0 && E_OUTOFMEMORY < 0, "failure codes must be negative");

IDirect3DDevice8* g_pD3DDev = nullptr;
ID3DXMatrixStack* g_worldStack = nullptr;
XTIME g_now = 0;
float g_nViewWidth = 1280.0f;
float g_nViewHeight = 720.0f;
char* g_szAppDir = nullptr;
bool g_bZBuffer = false;
CScreen* g_pScreen = nullptr;
D3DXMATRIX g_matView;
D3DXMATRIX g_matProjection;

namespace {

unsigned s_randState = 1;

// Relative content URLs resolve against the application folder the facade answers.
struct InstallAppDirHook {
  InstallAppDirHook() {
    if (!g_pfnGetAppDir) g_pfnGetAppDir = &CorvaneGetAppDir;
  }
} s_installAppDirHook;

}  // namespace

D3DXMATRIX* CorvaneNoWorldMatrix() {
  static D3DXMATRIX s_identity;
  D3DXMatrixIdentity(&s_identity);
  return &s_identity;
}

const char* CorvaneGetAppDir() { return g_szAppDir; }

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
  const uint64_t bytes = static_cast<uint64_t>(numVerts) * ComputeMeshVertexStride(fvf) + 6ull * numFaces;
  while ((hr = D3DXCreateMeshFVF(numFaces, numVerts, options, fvf, CorvaneGetD3DDev(), out)) == E_OUTOFMEMORY &&
         NewFailed(bytes)) {
  }
  CORVANE_ASSERT_HR(hr);
  return hr;
}

int CorvaneRand() {
  s_randState = s_randState * 214013u + 2531011u;
  return static_cast<int>((s_randState >> 16) & 0x7FFF);
}

void CorvaneSeedRand(unsigned seed) { s_randState = seed; }

float rnd(float n) { return static_cast<float>(CorvaneRand()) * n / 32767.0f; }

float wrap(float n) {
  const float r = n - std::floor(n);
  // A tiny negative n rounds to exactly 1.0 here; the fraction of such an n is 0 to within
  // the precision of a float.
  return r < 1.0f ? r : 0.0f;
}
