// The program's entry and frame loop: prepares the process, opens the SDL window with an
// OpenGL 3.2 context (falling back to no multisampling, then to a 3.0 compatibility context),
// loads the GL entry points and the device's shaders, reads the desktop settings and the
// command line, sets up Dear ImGui for the tools, lets the start-up chooser pick the mode,
// starts the application core and runs one Advance + Draw per frame until the window closes.
// The loop also owns what the hotkeys do, the tool windows' start-up, per-frame calls and
// shut-down (each through the table of app/tool_windows.h), the restart by re-execution (which
// a tool window with unsaved work may hold back), the multisampling change and the per-frame
// tool overlay (PreSwapOverlays).
#pragma once

#include "host/host_frame.h"
#include "tools/input_pacer.h"

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

class IDirect3DDevice8;

// main's body: 0 after a normal end, 1 when start-up fails.
int QorDesktopMain(int argc, char** argv);

// Every layer's registration in layer order, then the program's own: the window's hooks for the
// controller and the title launcher (app/window_hooks.h), and a title's end asking the XAP
// editor before a new run replaces this one. main calls it before QorDesktopMain.
void App_Register();
// The program's own state back to its start: a restart re-executes the program again (a test
// may have swapped that). The top of the layer resets; see platform/platform_reset.h.
void App_Reset();

// The device's pre-swap callback: one ImGui frame with every tool window and the mute notice
// (host::DrawToolFrame).
void PreSwapOverlays();

namespace host {

// One way of asking for the window's GL context.
struct GLRequest {
  int major;
  int minor;
  int profile;  // SDL_GL_CONTEXT_PROFILE_CORE or _COMPATIBILITY
  int multisampleBuffers;
  int multisampleSamples;
  const char* glslVersion;  // what the ImGui renderer is started with on this context
};

// In the order start-up tries them: 3.2 core with 4x multisampling, without, 3.0 compatibility.
extern const GLRequest kGLRequests[3];

// What makes the window and its context; tests replace it to make steps fail.
struct GLFactory {
  std::function<SDL_Window*(const GLRequest&)> createWindow;
  std::function<SDL_GLContext(SDL_Window*)> createContext;
  std::function<void(SDL_Window*)> destroyWindow;
};
// The program's window, "QOR Desktop - Preview", of the given size (1280 x 720 for the program),
// centred unless a place is given.
GLFactory DefaultGLFactory(int width = 1280, int height = 720, int x = SDL_WINDOWPOS_CENTERED,
                           int y = SDL_WINDOWPOS_CENTERED);

// Creates the window and its context, request by request. A request fails when either its
// window or its context cannot be made (on Linux a 3.2 core context the driver cannot give
// fails only at context creation). Prints the retry lines and, after the last request, the
// failure line, followed by "The OpenGL driver lacks OpenGL 3.0" when that request failed at
// its context. On success fills the outputs and returns the request index; -1 on failure.
int CreateWindowAndContext(const GLFactory& factory, SDL_Window** window, SDL_GLContext* context);

// True when SDL's video driver is the offscreen one (nothing is shown) although SDL_VIDEODRIVER
// (requested: its value, or null) did not name it; the driver names are SDL's, compared as SDL
// compares them: case-insensitively, each entry of a comma-separated list on its own.
bool OffscreenDriverUnasked(const char* current, const char* requested);

// A window a restart handed over (QOR_RESTART_WINDOW), kept on the screen and no larger than
// it, as a tool window restored from the layout file is kept inside the program's window
// (ui::FitInside): inside the display it overlaps most, or the first one when it overlaps none;
// it keeps its size and place wherever they fit and moves no further than it must. `displays`
// are the displays' usable areas; with none the window is left as handed.
WindowPlacement KeepWindowOnScreen(const WindowPlacement& handed, const std::vector<SDL_Rect>& displays);
// The usable area of every display SDL knows.
std::vector<SDL_Rect> DisplayAreas();

// Replaces the process with a new run; the default re-executes /proc/self/exe. Tests swap it.
using ExecFn = std::function<bool(const std::vector<std::string>& args, std::string* error)>;
void SetExecForTest(ExecFn exec);

// Step 3 of the frame: a pending restart replaces the process; when that fails the failure is
// printed and the frame goes on.
void RestartIfRequested();

// The hotkeys of a key press, or of a key repeat (`repeat`: only the hotkeys that repeat, Ctrl+M;
// every other command and the tool windows' keys act once a press). True when one of them did
// something: Escape deselects only while debug mode has a node selected, every other hotkey
// always acts.
bool HandleHotkey(SDL_Keycode key, Uint16 mod, bool repeat = false);
// What a new window size changes: the GL viewport, the back-buffer and view sizes, and the
// projection (rebuilt at the next Draw).
void ApplyWindowSize(int width, int height);
// Everything the loop does with one event after ImGui has seen it; false for a close or quit. A
// key pressed as a shortcut, acted on by a hotkey or pressed while a tool has the keyboard is
// set aside from the controller until it is let go.
bool HandleEvent(const SDL_Event& event);

// What one frame of the tools draws into the ImGui frame, in this order: the menu bar (while
// shown), the Settings, About and Keyboard Shortcuts windows, the mute notice, the inspector's
// selection highlight (in debug mode with a selected node and this frame's draw records), then
// every tool window of the table (app/tool_windows.h).
void DrawToolFrame();

// Opacity of the mute notice: 0 when it is not shown.
float MuteNoticeAlpha(float timer, bool muted);

// Re-creates the GL context with g_msaaSamples; falls back to no multisampling, and when even
// that fails keeps the old context. False only when no context can be made current any more
// (the program must then end). Tests may pass their own context maker.
bool ApplyMsaaChange(const std::function<SDL_GLContext(SDL_Window*)>& createContext = nullptr);

// The tool windows' font: ImGui's own, which holds only Latin-1, with the few further
// characters the tools' texts use (the em dash) taken from the TrueType file at mergeFontPath
// when it can be read (else those characters show as ImGui's "?").
constexpr const char* kToolFontMergePath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
void AddToolWindowFonts(const char* mergeFontPath = kToolFontMergePath);

// The pieces of main: Startup returns -1 when the loop is to run, else the exit status;
// RunFrame runs one iteration and returns false once the loop is to end; Shutdown takes
// everything down in order.
int Startup(int argc, char** argv);
bool RunFrame();
void Shutdown();

}  // namespace host
