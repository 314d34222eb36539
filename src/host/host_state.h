// The host's globals: the window and GL context, the kept command line, and the flags the
// main loop, the desktop settings and the developer tools share. All main-thread only.
#pragma once

#include "base/engine_globals.h"

#include <SDL.h>

// Settings and GL objects of the CRT post-process. The settings are loaded and saved with the
// desktop settings; the GL objects are made by InitCRTShader on every GL context.
struct CRTState {
  bool enabled = false;
  bool settingsOpen = false;  // not used: the Settings window has its own open flag
  float scanlineIntensity = 0.5f;
  float curvature = 0.4f;
  float phosphorMask = 0.3f;
  float vignette = 0.3f;
  float bloom = 0.15f;
  float flickerAmount = 0.2f;
  float colorBleed = 1.0f;
  float brightness = 1.05f;
  // GL names and uniform locations (GLuint / GLint).
  unsigned int fbo = 0;
  unsigned int colorTex = 0;
  unsigned int program = 0;
  unsigned int quadVAO = 0;
  unsigned int quadVBO = 0;  // not used
  int u_SceneTex = 0, u_Resolution = 0, u_Time = 0, u_ScanlineIntensity = 0, u_Curvature = 0,
      u_PhosphorMask = 0, u_Vignette = 0, u_Bloom = 0, u_Flicker = 0, u_ColorBleed = 0,
      u_Brightness = 0;
  int texW = 0, texH = 0;
};

extern SDL_Window* g_pSDLWindow;
extern SDL_GLContext g_pGLContext;
// The command line as main got it, kept for the restart and for launching titles.
extern int g_argc;
extern char** g_argv;

extern int g_startupMode;  // 0 ask at start-up, 1 dashboard, 2 development
extern bool g_extractedMode;  // the run is in development mode
extern bool g_debugMode;      // debug tools (F1): picking and the selection highlight
extern bool g_wireframe;      // the tools' wireframe view of the scene
extern int g_msaaSamples;     // samples per pixel of the GL context; 0 = off
extern bool g_msaaChangeRequested;
extern bool g_scrollToSelected;
extern bool g_showMenuBar;
extern bool g_audioMuted;
extern float g_muteOverlayTimer;  // seconds left of the mute notice's emphasis
// g_desktopRestartRequested, the pending restart, is engine-wide state (base/engine_globals.h).
extern bool g_desktopRestartMuted;
extern CRTState g_crt;

// The hard-disk browser window (tools layer): open while set (F5 and the Tools menu flip it,
// its close box clears it). The tools install its drawing at start-up; the tools' ImGui frame
// calls it every frame when installed.
extern bool g_hddBrowserOpen;
extern void (*g_pfnRenderHDDBrowser)();
