#include "host/desktop_stubs.h"

#include "host/dashapp.h"
#include "host/host_state.h"
#include "platform/file.h"
#include "script/debug.h"

#include <string>

#define QOR_STAND_IN __attribute__((weak))

// ---- Audio engine ----
QOR_STAND_IN int DashAudio_Init() {
  Trace("[Audio] Audio engine not available - running without sound\n");
  return -1;
}
QOR_STAND_IN void DashAudio_Shutdown() {}
QOR_STAND_IN void DashAudio_MuteAll() {}
QOR_STAND_IN void DashAudio_UnmuteAll() {}

// ---- Start-up chooser ----
QOR_STAND_IN bool RunPreloader(SDL_Window*) { return g_startupMode == 2; }

// ---- Tool windows ----
QOR_STAND_IN bool g_xapEditorOpen = false;
QOR_STAND_IN bool g_titleMakerOpen = false;
QOR_STAND_IN bool g_hddBrowserOpen = false;
QOR_STAND_IN bool g_inspectorOpen = false;
namespace {
std::string& StandInEditorPath() {
  static std::string s_path;
  return s_path;
}
}  // namespace
QOR_STAND_IN void XapEditor_LoadFile(const char* path) {
  platform::FileInfo info;
  if (path && platform::Stat(path, &info) && !info.isDirectory) StandInEditorPath() = path;
}
QOR_STAND_IN bool XapEditor_HasBuffer() { return !StandInEditorPath().empty(); }
QOR_STAND_IN bool XapEditor_ConsumeReloadRequest() { return false; }
QOR_STAND_IN void ReloadSceneFromEditor() {}
QOR_STAND_IN void XapEditor_Cleanup() { StandInEditorPath().clear(); }
QOR_STAND_IN void RenderXAPEditor() {}
QOR_STAND_IN void RenderMainMenuBar() {}
QOR_STAND_IN void RenderSettingsWindow() {}
QOR_STAND_IN void RenderAboutWindow() {}
QOR_STAND_IN void RenderShortcutsWindow() {}
QOR_STAND_IN void ToggleSettingsWindow() {}
QOR_STAND_IN void RenderTitleMaker() {}
QOR_STAND_IN void RenderHDDBrowser() {}
QOR_STAND_IN void DrawSelectionHighlight(IDirect3DDevice8*) {}
QOR_STAND_IN void RenderInspectorPanel(IDirect3DDevice8*) {}

// ---- CRT post-process ----
QOR_STAND_IN bool InitCRTShader(int, int) { return false; }
QOR_STAND_IN void CRT_ResizeFBO(int, int) {}
QOR_STAND_IN void CRT_BeginCapture() {}
QOR_STAND_IN void CRT_EndAndBlit(float) {}

// ---- Materials, fonts, language ----
QOR_STAND_IN void Material_Init(bool) {}
QOR_STAND_IN void Text_Exit() {}
QOR_STAND_IN int g_nCurRegion = 0;
QOR_STAND_IN void Locale_Exit() {}

// ---- Console substitutes ----
QOR_STAND_IN void TitleArray_Init() {}
QOR_STAND_IN void DiscDrive_Init() {}
QOR_STAND_IN void InitDiscordConfig() {}
QOR_STAND_IN bool IsDiscordRelayEnabled() { return false; }
namespace net {
QOR_STAND_IN bool init() { return true; }
QOR_STAND_IN DWORD getAddress() { return 0; }
}  // namespace net

// ---- Screen node ----
QOR_STAND_IN bool g_bWireframe = false;

// ---- Global camera and lerpers ----
QOR_STAND_IN void CCamera::Advance(float) {}
QOR_STAND_IN CCamera theCamera;
QOR_STAND_IN void CLerper::AdvanceAll() {}

// ---- Bound scene nodes ----
QOR_STAND_IN float Viewpoint_GetFieldOfView(const CViewpoint*) { return 1.5707964f; }
QOR_STAND_IN float NavigationInfo_GetAvatarWidth(const CNavigationInfo*) { return 0.2f; }
QOR_STAND_IN float NavigationInfo_GetVisibilityLimit(const CNavigationInfo*) { return 0.0f; }
QOR_STAND_IN bool NavigationInfo_GetHeadlight(const CNavigationInfo*) { return true; }
QOR_STAND_IN void Background_GetSkyColor(const CBackground*, float rgb[3]) {
  rgb[0] = 0.0f;
  rgb[1] = 0.0f;
  rgb[2] = 76.0f / 255.0f;
}
QOR_STAND_IN bool Background_HasBackdrop(const CBackground*) { return false; }
QOR_STAND_IN void Background_RenderBackdrop(CBackground*) {}

// ---- Engine clock and main thread (script runtime) ----
QOR_STAND_IN XTIME g_now = 0;
QOR_STAND_IN DWORD g_dwMainThreadId = 0;

// ---- Archives and textures ----
QOR_STAND_IN CXipFile* LoadXIP(const char*, bool, bool) { return nullptr; }
QOR_STAND_IN void PreloadSkinTextures() {}
QOR_STAND_IN void FlushTextureCache() {}
QOR_STAND_IN void BackgroundLoader_Frame() {}

// ---- Engine graphics facade ----
QOR_STAND_IN float g_nEffectAlpha = 1.0f;
QOR_STAND_IN LPDIRECT3DDEVICE8 CorvaneGetD3DDev() { return g_pD3DDev; }
QOR_STAND_IN void CorvaneSetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->SetRenderState(state, value));
}
QOR_STAND_IN void CorvaneSetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->SetTextureStageState(stage, type, value));
}
QOR_STAND_IN void CorvaneSetTexture(DWORD stage, IDirect3DTexture8* texture) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->SetTexture(stage, texture));
}
QOR_STAND_IN void CorvaneSetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->SetTransform(type, matrix));
}
QOR_STAND_IN void CorvaneGetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->GetTransform(type, matrix));
}
QOR_STAND_IN void CorvaneSetMaterial(D3DMATERIAL8* material) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->SetMaterial(material));
}
QOR_STAND_IN void CorvaneSetLight(DWORD index, D3DLIGHT8* light) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->SetLight(index, light));
}
QOR_STAND_IN void CorvaneLightEnable(DWORD index, bool enable) {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->LightEnable(index, enable));
}
QOR_STAND_IN void CorvaneBeginScene() {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->BeginScene());
}
QOR_STAND_IN void CorvaneEndScene() {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->EndScene());
}
QOR_STAND_IN void CorvanePresent() {
  if (g_pD3DDev) CORVANE_ASSERT_HR(g_pD3DDev->Present(nullptr, nullptr, nullptr, nullptr));
}
QOR_STAND_IN void CorvaneClear(D3DCOLOR color) {
  if (g_pD3DDev)
    CORVANE_ASSERT_HR(g_pD3DDev->Clear(0, nullptr, g_bZBuffer ? 3 : 1, color, 1.0f, 0));
}
QOR_STAND_IN void CorvanePushWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->Push();
}
QOR_STAND_IN void CorvanePopWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->Pop();
  CorvaneUpdateWorld();
}
QOR_STAND_IN void CorvaneIdentityWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (g_worldStack) g_worldStack->LoadIdentity();
}
QOR_STAND_IN void CorvaneUpdateWorld() {
  CORVANE_ASSERT(g_worldStack != NULL);
  if (!g_worldStack) return;
  CorvaneSetTransform(D3DTS_WORLD, g_worldStack->GetTop());
  CorvaneSetTexture(0, nullptr);
  CorvaneSetRenderState(D3DRS_LIGHTING, 0);
}
