// Stand-ins for the components the host calls that other parts of the program build later
// (audio, the tool windows, the start-up chooser, materials, fonts, language, the global camera,
// the CRT post-process, the bound scene nodes, the console substitutes). Each has the
// real component's name and does the least that component's contract allows.
//
// The definitions are weak symbols: a component that lands defines the same name for real and
// its definition wins at link time. Whoever lands one should delete its declaration here (and
// its stand-in in desktop_stubs.cpp) and include the component's own header instead.
#pragma once

#include "platform/win32types.h"
#include "render/d3d8_sdl.h"

#include <SDL.h>

class CViewpoint;
class CNavigationInfo;
class CBackground;

// ---- Audio engine: reports that it is unavailable; the program runs silent ----
int DashAudio_Init();  // -1 after "[Audio] ..." on standard error
void DashAudio_Shutdown();
void DashAudio_MuteAll();
void DashAudio_UnmuteAll();

// ---- Start-up chooser: answers at once from g_startupMode (2 = development; otherwise the
// dashboard, without asking) ----
bool RunPreloader(SDL_Window* window);

// ---- Tool windows: nothing to draw yet ----
extern bool g_xapEditorOpen;
extern bool g_titleMakerOpen;
extern bool g_hddBrowserOpen;
extern bool g_inspectorOpen;
// The stand-in editor only remembers the path of a file that exists (so "has a file loaded"
// means what it will mean for the real editor); it shows nothing.
void XapEditor_LoadFile(const char* path);
bool XapEditor_HasBuffer();
bool XapEditor_ConsumeReloadRequest();
void ReloadSceneFromEditor();
void XapEditor_Cleanup();
void RenderXAPEditor();
void RenderMainMenuBar();
void RenderSettingsWindow();
void RenderAboutWindow();
void RenderShortcutsWindow();
void ToggleSettingsWindow();
void RenderTitleMaker();
void RenderHDDBrowser();
void DrawSelectionHighlight(IDirect3DDevice8* dev);
void RenderInspectorPanel(IDirect3DDevice8* dev);

// ---- CRT post-process: not built yet, so there is never a capture frame buffer ----
bool InitCRTShader(int width, int height);
void CRT_ResizeFBO(int width, int height);
void CRT_BeginCapture();
void CRT_EndAndBlit(float time);

// ---- Materials, fonts, language tables ----
void Material_Init(bool bReloadSkinXBX);
void Text_Exit();
void Locale_Exit();

// ---- Console substitutes ----
void TitleArray_Init();
void DiscDrive_Init();
void InitDiscordConfig();
bool IsDiscordRelayEnabled();
namespace net {
bool init();
DWORD getAddress();
}  // namespace net

// ---- Screen node: its own wireframe switch ----
extern bool g_bWireframe;

// ---- Global camera: nothing moves yet ----
class CCamera {
 public:
  void Advance(float dt);
};
extern CCamera theCamera;

// ---- Bound scene nodes: what Draw reads of them (the pointers stay null until the nodes
// exist; the answers below are the values Draw uses without a bound node) ----
float Viewpoint_GetFieldOfView(const CViewpoint* viewpoint);          // m_fieldOfView
float NavigationInfo_GetAvatarWidth(const CNavigationInfo* navInfo);  // m_avatarSize.x
float NavigationInfo_GetVisibilityLimit(const CNavigationInfo* navInfo);
bool NavigationInfo_GetHeadlight(const CNavigationInfo* navInfo);
void Background_GetSkyColor(const CBackground* background, float rgb[3]);
bool Background_HasBackdrop(const CBackground* background);
void Background_RenderBackdrop(CBackground* background);
