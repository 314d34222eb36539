/*
 * Defines the host's globals with their start-up values: no window or context, no command line,
 * the mode asked for, four MSAA samples, menu bar shown, sound on.
 */
#include "host/host_state.h"

SDL_Window* g_pSDLWindow = nullptr;
SDL_GLContext g_pGLContext = nullptr;
int g_argc = 0;
char** g_argv = nullptr;

int g_startupMode = 0;
bool g_extractedMode = false;
bool g_debugMode = false;
bool g_wireframe = false;
int g_msaaSamples = 4;
bool g_msaaChangeRequested = false;
int g_msaaRefusedSamples = 0;
bool g_scrollToSelected = false;
bool g_showMenuBar = true;
bool g_audioMuted = false;
float g_muteOverlayTimer = 0.0f;
bool g_desktopRestartMuted = false;
UnsavedTextHooks g_unsavedTextHooks;
