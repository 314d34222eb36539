// The "Screen" node: the display as a scene describes it (size, title, brightness) and the
// methods that take a screenshot and switch the wireframe view and the camera sway. The window
// belongs to the host, so size, title and brightness are only stored (a brightness change
// fades over two seconds); the switches are global flags that the application core and the
// camera read. The first Screen node made becomes g_pScreen (render/corvane.h) until it goes.
#pragma once

#include "script/native.h"
#include "script/node_base.h"

#include <string>

class IDirect3DSurface8;

// While set, the application core draws every frame as wireframe (false at start). The tools
// have a switch of their own, g_wireframe (host/host_state.h); either one shows wireframe.
extern bool g_bWireframe;
// (The camera sway switch, g_bMovingScreen, is declared with the graphics facade.)

// Hands a surface and a file name to the console's surface writer (XGWriteSurfaceToFile, which
// writes nothing on this system). The console substitutes install it at start; null skips it.
extern HRESULT (*g_pfnWriteSurfaceToFile)(IDirect3DSurface8* pSurface, const char* szPath);

// "Q:\Screenshots\ScreenShot<h><m><s>.bmp" with hours, minutes and seconds as plain decimal
// numbers (9:05:07 gives ScreenShot957.bmp).
std::string FormatScreenShotName(int hours, int minutes, int seconds);

class CScreen : public CCorvaneNode {
 public:
  CScreen();
  ~CScreen() override;

  const PRD* GetPropMap() override { return m_rgprd; }
  const FND* GetFunctionMap() override { return c_rgfnd; }
  CNodeClass* GetNodeClass() override { return &classCScreen; }
  // Size and title are only marked; a brightness other than exactly 1 fades there over two
  // seconds instead of being stored at once (1 stops a running fade and is stored).
  bool OnSetProperty(const PRD* pprd, const void* pvValue) override;
  // Its behaviour; clears the marks; passes a changed brightness on.
  void Advance(float nSeconds) override;

  // Takes the back-buffer surface, names the file after the local time, makes the folder
  // "Q:\Screenshots" on the virtual drive and hands both to the surface writer; then releases
  // the surface.
  void TakeScreenShot();
  void WireFrameStart() { g_bWireframe = true; }
  void WireFrameStop() { g_bWireframe = false; }
  void MotionStart();
  void MotionStop();
  // What would apply a brightness to the display; this system's display is the host's window,
  // so it does nothing.
  void SetBrightness(float brightness);

  static CObject* CreateNode();
  static CNodeClass classCScreen;
  static const PRD m_rgprd[];
  static const FND c_rgfnd[];

  int32_t m_width = 640;
  int32_t m_height = 480;
  bool m_fullScreen = false;
  char* m_title = nullptr;
  char* m_icon = nullptr;
  char* m_border = nullptr;
  bool m_showFramerate = false;
  bool m_letterbox = false;
  bool m_wideScreen = false;
  float m_brightness = 1.0f;
  bool m_bSizeDirty = false;
  bool m_bTitleDirty = false;
  float m_lastBrightness = 1.0f;
};
