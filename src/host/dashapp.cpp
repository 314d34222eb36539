// The application core: InitApp, Advance, Draw and CleanupApp, and the engine-wide state they write.
#include "host/dashapp.h"

#include "archive/xip_table.h"
#include "base/debug.h"
#include "base/engine_links.h"
#include "base/memutil.h"
#include "content/file_util.h"
#include "host/audio_sdl.h"
#include "host/console_services.h"
#include "host/dashinit.h"
#include "host/host_state.h"
#include "host/joystick.h"
#include "host/locale.h"
#include "host/sdl_platform.h"
#include "render/corvane.h"
#include "render/image.h"
#include "render/screen.h"
#include "render/texture_cache.h"
#include "render/view_quad.h"
#include "scene/background.h"
#include "scene/camera.h"
#include "scene/level.h"
#include "scene/maxmat.h"
#include "scene/navinfo.h"
#include "scene/text.h"
#include "scene/viewpoint.h"
#include "script/class.h"
#include "script/instance.h"
#include "script/lerper.h"
#include "script/lexer.h"
#include "script/runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

IDirect3D8* g_pD3D = nullptr;
D3DPRESENT_PARAMETERS g_pp = {};
DWORD g_dwStartTick = 0;
DWORD g_dwFrameTick = 0;
CClass* g_pClass = nullptr;
CInstance* g_pObject = nullptr;
bool g_bHasLaunchData = false;
DWORD g_dwLaunchContext = 0, g_dwLaunchParameter1 = 0, g_dwLaunchParameter2 = 0;

namespace {

constexpr UINT kSdkVersion = 120;
constexpr DWORD kDefaultClearColor = 0xFF00004C;
constexpr D3DCOLOR kOpaqueBlack = 0xFF000000;

DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// Render-state defaults of the console, applied in this order.
struct RenderStateDefault {
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// A colour channel as the console packs it: trunc(255 x c), unclamped (an out-of-range component
// wraps the way the console's conversion did) and defined for every float.
DWORD Channel(float c) { return ScaledColorBits(c); }

DWORD Clamp01Channel(float c) { return Channel(c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c); }

// Draw's state from one frame to the next.
struct DrawState {
  int previousLightCount = -1;
  int blurFrames = 0;
  IDirect3DVertexBuffer8* fadeQuad = nullptr;
  bool materialReady = false;
  D3DMATERIAL8 material = {};
};
DrawState s_draw;

// The start-up class text a test tool gives in place of the file.
struct StartupClassText {
  bool given = false;
  std::string text;
};
StartupClassText s_startupClassText;
bool s_bStartupSceneDeferred = false;

char* HeapCopy(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void ReplaceHeapString(char** slot, const char* text) {
  std::free(*slot);
  *slot = HeapCopy(text);
}

// The translucent black quad that lets earlier frames show through while a level fades in
// over a plain black sky. Its vertices are written once, when the buffer is made, with that
// frame's view size and blur.
void DrawFadeQuad(float blur) {
  IDirect3DDevice8* dev = CorvaneGetD3DDev();
  if (!dev) return;
  const float w = g_nViewWidth, h = g_nViewHeight;
  if (!s_draw.fadeQuad && !WriteViewQuad(&s_draw.fadeQuad, w, h, Channel(blur) << 24)) return;

  CorvaneScreenPass pass;
  CORVANE_ASSERT_HR(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
  CORVANE_ASSERT_HR(dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE));
  CORVANE_ASSERT_HR(dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1));
  CORVANE_ASSERT_HR(dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE));
  CORVANE_ASSERT_HR(dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0));
  CORVANE_ASSERT_HR(dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0));
  CORVANE_ASSERT_HR(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1));
  CORVANE_ASSERT_HR(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
  CORVANE_ASSERT_HR(dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE));
  CORVANE_ASSERT_HR(dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE));
  CORVANE_ASSERT_HR(dev->SetStreamSource(0, s_draw.fadeQuad, sizeof(ColorVertex)));
  CORVANE_ASSERT_HR(dev->SetVertexShader(kColorVertexFVF));
  CORVANE_ASSERT_HR(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
}

}  // namespace

// ---- Decisions ----

FrameClock StepFrameClock(DWORD tick, XTIME previousNow) {
  FrameClock clock;
  clock.now = static_cast<XTIME>(static_cast<float>(tick) / 1000.0f);
  clock.delta = static_cast<float>(clock.now - previousNow);
  if (clock.delta == 0.0f) clock.delta = 0.001f;
  return clock;
}

ProjectionParams ComputeProjection(bool hasViewpoint, float fieldOfView, bool hasNavigationInfo, float avatarWidth,
                                   float visibilityLimit) {
  ProjectionParams p = {1.5707964f, 0.1f, 1000.0f};
  if (hasNavigationInfo) {
    p.nearPlane = avatarWidth / 2.0f;
    if (visibilityLimit != 0.0f) p.farPlane = visibilityLimit;
  }
  if (hasViewpoint) p.fov = fieldOfView;
  return p;
}

D3DCOLOR PackSkyColor(const float rgb[3]) {
  return 0xFF000000u | (Channel(rgb[0]) << 16) | (Channel(rgb[1]) << 8) | Channel(rgb[2]);
}

bool ShouldClearFrame(float blur, int* blurFrames, D3DCOLOR clearColor, bool hasBackdrop) {
  if (blur >= 1.0f) return true;
  const int before = (*blurFrames)++;
  return before < 2 || clearColor != kOpaqueBlack || hasBackdrop;
}

void ResetDrawState() {
  if (s_draw.fadeQuad) s_draw.fadeQuad->Release();
  s_draw = DrawState();
}

// ---- Start-up and shut-down ----

void GetStartupClassFile(char* path) {
  std::strcpy(path, kStartupClassPath);
  std::snprintf(g_szCurDir, CURDIR_CAPACITY, "%s", kStartupClassURL);
  ReplaceHeapString(&g_szAppDir, "Q:\\");
  ReplaceHeapString(&g_sFontDir, "Q:\\Fonts\\");
  ReplaceHeapString(&g_sXipDir, "Q:\\Xips\\");
}

HRESULT InitAudio() { return DashAudio_Init() >= 0 ? S_OK : E_FAIL; }

void XboxInitRenderState() {
  static const RenderStateDefault kDefaults[] = {
      {D3DRS_ZENABLE, 0},  // g_bZBuffer, below
      {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, 2},  // Gouraud
      {D3DRS_ZWRITEENABLE, 1},
      {D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAREF, 0},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_DITHERENABLE, 1},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_FOGENABLE, 0},
      {D3DRS_SPECULARENABLE, 0},
      {D3DRS_FOGCOLOR, 0},
      {D3DRS_FOGTABLEMODE, 0},
      {D3DRS_FOGDENSITY, FloatBits(1.0f)},
      {D3DRS_EDGEANTIALIAS, 0},
      {D3DRS_ZBIAS, 0},
      {D3DRS_RANGEFOGENABLE, 0},
      {D3DRS_STENCILENABLE, 0},
      {D3DRS_STENCILFAIL, 1},  // keep
      {D3DRS_STENCILZFAIL, 1},
      {D3DRS_STENCILPASS, 1},
      {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
      {D3DRS_STENCILREF, 0},
      {D3DRS_STENCILMASK, 0xFFFFFFFF},
      {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
      {D3DRS_WRAP0, 0},
      {D3DRS_WRAP1, 0},
      {D3DRS_WRAP2, 0},
      {D3DRS_WRAP3, 0},
      {D3DRS_LIGHTING, 1},
      {D3DRS_AMBIENT, 0},
      {D3DRS_COLORVERTEX, 1},
      {D3DRS_LOCALVIEWER, 1},
      {D3DRS_NORMALIZENORMALS, 0},
      {D3DRS_DIFFUSEMATERIALSOURCE, 1},   // vertex colour 1
      {D3DRS_SPECULARMATERIALSOURCE, 2},  // vertex colour 2
      {D3DRS_AMBIENTMATERIALSOURCE, 2},
      {D3DRS_EMISSIVEMATERIALSOURCE, 0},  // material
      {D3DRS_VERTEXBLEND, 0},
      {D3DRS_POINTSIZE, FloatBits(1.0f)},
      {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
      {D3DRS_POINTSPRITEENABLE, 0},
      {D3DRS_POINTSCALEENABLE, 0},
      {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
      {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
      {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
      {D3DRS_MULTISAMPLEANTIALIAS, 1},
      {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
      {D3DRS_COLORWRITEENABLE, 0xF},
  };
  for (const RenderStateDefault& d : kDefaults)
    CorvaneSetRenderState(d.state, d.state == D3DRS_ZENABLE ? (g_bZBuffer ? 1 : 0) : d.value);
  g_transitionMotionBlur = 1.0f;
}

bool InitD3D() {
  g_pD3D = Direct3DCreate8(kSdkVersion);
  if (!g_pD3D) {
    Alert("Cannot initialize Direct3D! (D3D_SDK_VERSION=%d)", static_cast<int>(kSdkVersion));
    return false;
  }
  std::memset(&g_pp, 0, sizeof(g_pp));
  g_pp.BackBufferWidth = 1280;
  g_pp.BackBufferHeight = 720;
  g_pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  g_pp.BackBufferCount = 1;
  g_pp.MultiSampleType = 0;
  g_pp.SwapEffect = 1;  // discard
  g_pp.hDeviceWindow = nullptr;
  g_pp.Windowed = FALSE;
  g_pp.EnableAutoDepthStencil = g_bZBuffer ? TRUE : FALSE;
  if (g_bZBuffer) g_pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  g_pp.Flags = 0x50;
  g_pp.FullScreen_RefreshRateInHz = 0;
  g_pp.FullScreen_PresentationInterval = 0x80000000u;  // immediate
  g_nViewWidth = 1280.0f;
  g_nViewHeight = 720.0f;

  HRESULT hr = g_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, 0x40, &g_pp, &g_pD3DDev);
  if (FAILED(hr)) {
    LogComError(hr, "InitD3D");
    return false;
  }
  XboxInitRenderState();
  CorvaneSetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  CorvaneSetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  CorvaneSetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC);
  CorvaneSetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC);
  CorvaneSetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
  CorvaneSetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC);
  CorvaneSetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC);
  return true;
}

void ReleaseD3D() {
  if (g_worldStack) {
    g_worldStack->Release();
    g_worldStack = nullptr;
  }
  if (g_pD3D) {
    g_pD3D->Release();
    g_pD3D = nullptr;
  }
}

namespace {

void CreateWorldStack() {
  if (g_worldStack) return;
  HRESULT hr = D3DXCreateMatrixStack(0, &g_worldStack);
  CORVANE_ASSERT_HR(hr);
  CORVANE_ASSERT(g_worldStack != NULL);
}

}  // namespace

bool BuildStartupScene() {
  if (!g_pClass) g_pClass = new CClass;
  char szFileToLoad[260];
  GetStartupClassFile(szFileToLoad);

  const bool loaded = s_startupClassText.given ? g_pClass->ParseFile(szFileToLoad, s_startupClassText.text.c_str())
                                               : g_pClass->Load(szFileToLoad);
  if (!loaded) {
    if (!g_bParseError) Alert("%s\n\nCannot open file.", szFileToLoad);
    return false;
  }

  g_pObject = static_cast<CInstance*>(g_pClass->CreateNode());
  CORVANE_ASSERT(g_pObject != NULL);

  CreateWorldStack();

  if (g_pObject) CallFunction(g_pObject, "initialize");
  return true;
}

void SetStartupSceneDeferred(bool deferred) { s_bStartupSceneDeferred = deferred; }

bool InitApp() {
  Memory_Init();
  DashInit();
  Debug_Init();
  DiscDrive_Init();

  if (!InitD3D()) return false;

  InitAudio();  // without sound the program runs on silent
  LoadXIP("Q:\\Xips\\default.xip", true, false);

  // Levels give controller input to their control nodes through the host.
  g_pfnBindJoystick = &BindJoystick;

  Class_Init();
  TitleArray_Init();
  Material_Init(false);

  char szFileToLoad[260];
  GetStartupClassFile(szFileToLoad);
  CORVANE_ASSERT(szFileToLoad[0] != 0);

  const bool deferred = s_bStartupSceneDeferred;
  s_bStartupSceneDeferred = false;  // for this start only
  // Otherwise the caller builds the scene once InitApp is done (development mode: from the
  // editor's file), so the start-up class is neither loaded nor started here.
  if (!deferred && !BuildStartupScene()) return false;
  FinishInitApp();
  return true;
}

void FinishInitApp() {
  CreateWorldStack();
  PreloadSkinTextures();
  std::fputs("[InitApp] Done!\n", stdout);
  std::fflush(stdout);
}

void CleanupApp() {
  ReleaseD3D();
  // Released, not deleted: anything that still holds them keeps a valid object.
  if (g_pObject) {
    g_pObject->Release();
    g_pObject = nullptr;
  }
  if (g_pClass) {
    g_pClass->Release();
    g_pClass = nullptr;
  }
  Class_Exit();
  Locale_Exit();
  Text_Exit();
  DashAudio_Shutdown();
  std::free(g_szAppDir);
  g_szAppDir = nullptr;
  Debug_Exit();
}

// ---- The frame ----

namespace {

// The tick count the engine clock counts from.
DWORD s_clockOrigin = 0;

void AdvanceFrame(const FrameClock& clock) {
  g_now = clock.now;

  // Every node that scales the effect alpha must have put it back.
  CORVANE_ASSERT(g_nEffectAlpha == 1.0f);

  if (g_pNavigator) g_pNavigator->Advance(clock.delta);
  theCamera.Advance(clock.delta);
  CLerper::AdvanceAll();
  if (g_pObject) g_pObject->Advance(clock.delta);
  BackgroundLoader_Frame();
  Debug_Frame();
}

}  // namespace

void SetStartupClassText(const char* text) {
  s_startupClassText.given = text != nullptr;
  s_startupClassText.text = text ? text : "";
}

void Advance() {
  const DWORD tick = GetTickCount();
  // The scene's clock starts with its first frame, however long the start-up chooser waited and
  // the start-up took: everything made during start-up saw the clock at 0, and the first frame
  // reads one millisecond (the smallest step a frame makes), so time without input, timed moves,
  // time sensors and a level transition begun by "initialize" all count from the first frame
  // the dashboard shows. g_now is 0 only until then; setting it to 0 starts the clock anew.
  if (g_now == 0) s_clockOrigin = tick - 1;
  const FrameClock clock = StepFrameClock(tick - s_clockOrigin, g_now);
  g_dwFrameTick = tick;
  AdvanceFrame(clock);
}

void AdvanceAt(XTIME now) {
  FrameClock clock;
  clock.now = now;
  clock.delta = static_cast<float>(now - g_now);
  if (clock.delta == 0.0f) clock.delta = 0.001f;
  AdvanceFrame(clock);
}

void Draw() {
  if (g_bProjectionDirty) {
    g_bProjectionDirty = false;
    const ProjectionParams p = ComputeProjection(
        g_pViewpoint != nullptr, g_pViewpoint ? g_pViewpoint->m_fieldOfView : 0.0f, g_pNavigationInfo != nullptr,
        g_pNavigationInfo ? g_pNavigationInfo->m_avatarSize.x : 0.0f,
        g_pNavigationInfo ? g_pNavigationInfo->m_visibilityLimit : 0.0f);
    D3DXMatrixPerspectiveFovLH(&g_matProjection, p.fov, g_nViewWidth / g_nViewHeight, p.nearPlane, p.farPlane);
    CorvaneSetTransform(D3DTS_PROJECTION, &g_matProjection);
  }

  CorvaneBeginScene();
  CorvaneSetRenderState(D3DRS_FILLMODE, (g_bWireframe || g_wireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

  D3DCOLOR clearColor = kDefaultClearColor;
  bool hasBackdrop = false;
  if (g_pBackground) {
    const float sky[3] = {g_pBackground->m_skyColor.x, g_pBackground->m_skyColor.y, g_pBackground->m_skyColor.z};
    clearColor = PackSkyColor(sky);
    hasBackdrop = g_pBackground->m_backdrop != nullptr;
  }
  const float blur = g_transitionMotionBlur;
  if (ShouldClearFrame(blur, &s_draw.blurFrames, clearColor, hasBackdrop)) {
    CorvaneClear(clearColor);
    if (hasBackdrop) g_pBackground->RenderBackdrop();
  } else {
    DrawFadeQuad(blur);
  }

  int lightCount = 0;
  D3DCOLORVALUE ambient = {0.0f, 0.0f, 0.0f, 0.0f};
  if (!g_pNavigationInfo || g_pNavigationInfo->m_headlight) {
    D3DXMATRIX identity = g_matIdentity;
    CorvaneSetTransform(D3DTS_WORLD, &identity);
    D3DLIGHT8 headlight = {};
    headlight.Type = 3;  // directional
    headlight.Diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
    headlight.Specular = {0.75f, 0.75f, 0.75f, 0.0f};
    headlight.Ambient = {0.2f, 0.2f, 0.2f, 0.0f};
    D3DXVECTOR3 direction(0.0f, 0.0f, -1.0f);
    D3DXVec3TransformNormal(&direction, &direction, &g_matPosition);
    headlight.Direction = direction;
    ambient.r += headlight.Ambient.r;
    ambient.g += headlight.Ambient.g;
    ambient.b += headlight.Ambient.b;
    CorvaneSetLight(0, &headlight);
    CorvaneLightEnable(0, true);
    lightCount = 1;
  }
  // The scene adds its lights from the next index on, and its ambient.
  if (g_pObject) g_pObject->SetLight(lightCount, ambient);

  CorvaneSetRenderState(D3DRS_AMBIENT,
                        0xFF000000u | (Clamp01Channel(ambient.r) << 16) | (Clamp01Channel(ambient.g) << 8) |
                            Clamp01Channel(ambient.b));
  for (int i = lightCount; i < s_draw.previousLightCount; ++i) CorvaneLightEnable(static_cast<DWORD>(i), false);
  CorvaneSetRenderState(D3DRS_LIGHTING, lightCount > 0 ? 1 : 0);
  s_draw.previousLightCount = lightCount;

  if (g_pNavigator) g_pNavigator->Render();

  if (!s_draw.materialReady) {
    const D3DCOLORVALUE grey = {0.5f, 0.5f, 0.5f, 1.0f};
    s_draw.material.Diffuse = s_draw.material.Ambient = s_draw.material.Specular = s_draw.material.Emissive = grey;
    s_draw.material.Power = 0.0f;
    s_draw.materialReady = true;
  }
  CorvaneSetMaterial(&s_draw.material);

  CorvanePushWorld();
  CorvaneIdentityWorld();
  CorvaneUpdateWorld();
  if (g_pObject) g_pObject->Render();
  CorvanePopWorld();

  CorvaneEndScene();
  CorvaneSetRenderState(D3DRS_SWATHWIDTH, 0);
  CorvanePresent();
  CorvaneSetRenderState(D3DRS_SWATHWIDTH, 1);
  g_dwFrameTick = GetTickCount();
}
