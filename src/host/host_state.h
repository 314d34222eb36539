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
extern bool g_scrollToSelected;
extern bool g_showMenuBar;
extern bool g_audioMuted;
extern float g_muteOverlayTimer;  // seconds left of the mute notice's emphasis
// g_desktopRestartRequested, the pending restart, is engine-wide state (base/engine_globals.h).
extern bool g_desktopRestartMuted;
// g_crt, the CRT post-process settings and GL objects, is declared with the effect (render/crt.h).

// The hard-disk browser window (tools layer): open while set (F5 and the Tools menu flip it,
// its close box clears it). The tools install its drawing at start-up; the tools' ImGui frame
// calls it every frame when installed.
extern bool g_hddBrowserOpen;
extern void (*g_pfnRenderHDDBrowser)();

// The start-up chooser (tools layer), installed at start-up: run once before the application
// starts, it answers true for development mode and false for dashboard mode. When the window is
// closed (or a quit signal comes) during it, it sets g_bQuitRequested and the program ends with
// status 0. Without it the host answers from g_startupMode (2: development, else dashboard).
extern bool (*g_pfnRunPreloader)(SDL_Window* window);

// The menu bar and the Settings, About and Keyboard Shortcuts windows (tools layer), installed
// at start-up. The tools' ImGui frame draws the menu bar while g_showMenuBar is set and calls
// the three windows every frame (each returns at once while closed); F4 toggles Settings.
extern void (*g_pfnRenderMainMenuBar)();
extern void (*g_pfnRenderSettingsWindow)();
extern void (*g_pfnRenderAboutWindow)();
extern void (*g_pfnRenderShortcutsWindow)();
extern void (*g_pfnToggleSettingsWindow)();
// Ctrl+O opens the media browser that the File menu's "Open Media..." opens (tools layer).
extern void (*g_pfnOpenMediaBrowser)();

// The title maker window (tools layer): open while set (F3 and the Tools menu flip it, its
// close box clears it); drawn through the hook the tools install at start-up.
extern bool g_titleMakerOpen;
extern void (*g_pfnRenderTitleMaker)();

// The scene inspector (tools layer): its window is open while g_inspectorOpen is set (F1 sets
// it with debug mode; the Tools menu flips it; its close box clears it). The tools install the
// window and the selection highlight at start-up; the tools' ImGui frame calls them when
// installed (the highlight only in debug mode with a selected node and this frame's draw
// records).
extern bool g_inspectorOpen;
extern void (*g_pfnRenderInspectorPanel)(IDirect3DDevice8* dev);
extern void (*g_pfnDrawSelectionHighlight)(IDirect3DDevice8* dev);

// The XAP editor (tools layer): its window is open while g_xapEditorOpen is set (F2 and the
// Tools menu flip it, its close box clears it). The host reaches the editor only through the
// hooks it installs at start-up; each hook may be null (then the host does without).
extern bool g_xapEditorOpen;
extern void (*g_pfnRenderXAPEditor)();                  // the window, every frame
extern void (*g_pfnXapEditorLoadFile)(const char* path);  // a host file into the editor
extern bool (*g_pfnXapEditorHasBuffer)();                // a file is loaded
extern bool (*g_pfnXapEditorConsumeReloadRequest)();     // a reload was asked for; clears it
extern void (*g_pfnReloadSceneFromEditor)();             // rebuild the scene from the text
extern void (*g_pfnXapEditorCleanup)();                  // at shut-down
// Asked before a restart replaces the program: false holds the restart back (the editor then
// asks what to do with text that is not saved, and asks for the restart again itself).
extern bool (*g_pfnMayRestart)();
