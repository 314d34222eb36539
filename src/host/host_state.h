// The host's globals: the window and GL context, the kept command line, and the flags the
// main loop, the desktop settings and the developer tools share. All main-thread only.
#pragma once

#include "base/engine_globals.h"
#include "render/crt.h"

#include <SDL.h>

class IDirect3DDevice8;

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
// The last multisampling count asked for that the display could not give (0: none); the
// Settings window says so.
extern int g_msaaRefusedSamples;
extern bool g_scrollToSelected;
extern bool g_showMenuBar;
extern bool g_audioMuted;
extern float g_muteOverlayTimer;  // seconds left of the mute notice's emphasis
// g_desktopRestartRequested, the pending restart, is engine-wide state (base/engine_globals.h).
extern bool g_desktopRestartMuted;
// g_crt, the CRT post-process settings and GL objects, is declared with the effect (render/crt.h).

// What the tool windows say before work they have not saved (the XAP editor's text) would be lost
// (host/launch.cpp asks while a launched title runs and after it ended). The program installs it
// (app/tool_windows.h: every tool window of its table is asked); a pointer left null lets the
// program go on as if nothing were unsaved.
struct UnsavedTextHooks {
  // Before a new run replaces the program, and before the program quits: false holds it back
  // (the editor then asks what to do with the text, and asks for the restart or the quit again
  // itself).
  bool (*mayRestart)() = nullptr;
  bool (*mayQuit)() = nullptr;
  // Where nobody can be asked (a quit signal): the text goes to its recovery file; false when it
  // could be kept nowhere.
  bool (*saveForRecovery)() = nullptr;
};
extern UnsavedTextHooks g_unsavedTextHooks;
