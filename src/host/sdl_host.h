// The program's entry and frame loop: prepares the process, opens the SDL window with an
// OpenGL 3.2 context (falling back to no multisampling, then to a 3.0 compatibility context),
// loads the GL entry points and the device's shaders, reads the desktop settings and the
// command line, sets up Dear ImGui for the tools, lets the start-up chooser pick the mode,
// starts the application core and runs one Advance + Draw per frame until the window closes.
// The loop also owns the host hotkeys, click picking for the inspector, the restart by
// re-execution, the multisampling change and the per-frame tool overlay (PreSwapOverlays).
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

class IDirect3DDevice8;

// main's body: 0 after a normal end, 1 when start-up fails.
int QorDesktopMain(int argc, char** argv);

// The device's pre-swap callback: one ImGui frame with every tool window and the mute notice.
void PreSwapOverlays();
// Whether a tool has the keyboard: an ImGui text field is being typed into or an ImGui popup (a
// menu, a list, a dialog) is open (false before the first ImGui frame). The controller then
// ignores the keyboard, and a key pressed meanwhile stays the tool's until it is let go.
bool ImGui_WantsKeyboard();
// The XAP editor is an ImGui window, not a window of its own: nothing to do.
void CreateXapEditorWindow();
void DestroyXapEditorWindow();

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
// The extracted start-up class "xboxfs/Q/Xips/default/default.xap": what development mode
// and the XAP editor's first opening load.
std::string ExtractedStartupClassPath();

// In the order start-up tries them: 3.2 core with 4x multisampling, without, 3.0 compatibility.
extern const GLRequest kGLRequests[3];

// What makes the window and its context; tests replace it to make steps fail.
struct GLFactory {
  std::function<SDL_Window*(const GLRequest&)> createWindow;
  std::function<SDL_GLContext(SDL_Window*)> createContext;
  std::function<void(SDL_Window*)> destroyWindow;
};
// The program's window, "QOR Desktop - Preview", of the given size (1280 x 720 for the program).
GLFactory DefaultGLFactory(int width = 1280, int height = 720);

// Creates the window and its context, request by request. A request fails when either its
// window or its context cannot be made (on Linux a 3.2 core context the driver cannot give
// fails only at context creation). Prints the retry lines and, after the last request, the
// failure line. On success fills the outputs and returns the request index; -1 on failure.
int CreateWindowAndContext(const GLFactory& factory, SDL_Window** window, SDL_GLContext* context);

// True when SDL's video driver is the offscreen one (nothing is shown) although SDL_VIDEODRIVER
// (requested: its value, or null) did not name it; the driver names are SDL's, compared as SDL
// compares them: case-insensitively, each entry of a comma-separated list on its own.
bool OffscreenDriverUnasked(const char* current, const char* requested);

// The arguments a restart runs with: the current ones, plus "--preview" unless one of them
// (the first included) already is "--preview".
std::vector<std::string> BuildRestartArguments(int argc, char** argv);

// Replaces the process with a new run; the default re-executes /proc/self/exe. Tests swap it.
using ExecFn = std::function<bool(const std::vector<std::string>& args, std::string* error)>;
void SetExecForTest(ExecFn exec);

// After a launched title has ended: starts a new run of the program as a separate process
// with the restart arguments. True when it started (the caller then ends with status 0). When
// it cannot be started the failure is printed ("[launch] Restart failed: %s") and the result
// is false: the caller keeps the dashboard running instead of ending without a dashboard.
bool StartNewRunAfterTitle();
using SpawnFn = std::function<bool(const std::vector<std::string>& args, std::string* error)>;
void SetSpawnForTest(SpawnFn spawn);

// Step 3 of the frame: a pending restart replaces the process; when that fails the failure is
// printed and the frame goes on.
void RestartIfRequested();

// What the host's hotkeys do.
enum class HostCommand {
  kInspector,
  kXapEditor,
  kTitleMaker,
  kSettings,
  kHddBrowser,
  kMenuBar,
  kMute,
  kRestart,
  kOpenMedia,
  kQuit,
  kDeselect,
};
// One hotkey: the key (with Ctrl or a Windows key held when `ctrl` is set; without it any
// modifiers may be held), how the menus and the Keyboard Shortcuts window write it, and what the
// window says it does. `section` groups the window's lines.
struct Hotkey {
  HostCommand command;
  SDL_Keycode key;
  bool ctrl;
  const char* keys;
  const char* action;
  int section;
};
// Every hotkey, in the order the Keyboard Shortcuts window lists them. The main loop acts on
// this table and the window and the menus show it, so what they show is what works.
extern const Hotkey kHotkeys[];
extern const int kHotkeyCount;
// How the menus write the command's key ("F1", "Ctrl+M").
const char* HotkeyKeys(HostCommand command);

// The hotkeys of a key press (key repeats included). True when one of them did something:
// Escape deselects only while debug mode has a node selected, every other hotkey always acts.
bool HandleHotkey(SDL_Keycode key, Uint16 mod);
// Debug tools on or off (F1, the Tools menu's "Inspector"): the inspector follows, and turning
// them off also ends the tools' wireframe view and the device's selection.
void ToggleDebugMode();
// The XAP editor shown or hidden (F2, the Tools menu's "XAP Editor"); shown without a file, it
// loads the root scene's file.
void ToggleXapEditor();
// All sound muted or not (Ctrl+M, the View menu); the notice is emphasised for that long.
void ToggleMute(float noticeSeconds);
// What a new window size changes: the GL viewport, the back-buffer and view sizes, and the
// projection (rebuilt at the next Draw).
void ApplyWindowSize(int width, int height);
// Everything the loop does with one event after ImGui has seen it; false for a close or quit. A
// key pressed as a shortcut, acted on by a hotkey or pressed while a tool has the keyboard is
// set aside from the controller until it is let go.
bool HandleEvent(const SDL_Event& event);
// The click selection of the inspector: the last draw record (of at least 4 x 4 pixels) that
// contains the point becomes the selected node. False when none does.
bool PickDrawRecord(IDirect3DDevice8* dev, int x, int y);

// Dear ImGui 1.86 samples keys and mouse buttons once a frame: a key pressed and released
// between two frames (a quick tap during a slow frame, or keys sent by a tool) would never be
// seen as pressed, two taps of one key or two clicks in one frame would look like one, and
// within a frame the code view takes the keys before the typed characters and both before the
// mouse, all with the modifiers as they are at the end of the frame. The pacer keeps input in
// its order across frames: each key and each mouse button changes at most once a frame, no key
// change follows typed characters, no modifier changes after a key was pressed, and keyboard and
// mouse button events do not follow each other within a frame. An event that would break this, and
// every key, text and button event after it, is held back; the loop hands them over in the next
// frame, in their order. Key repeats change nothing and pass unless events are being held back;
// keys that only type a character (no Ctrl, Alt or Windows key) act through their text and pass
// as well, so typing is not slowed to a character a frame.
// ImGui 1.86 also reads the mouse position as it is when the frame starts, not where a button
// went down or up: after the back end's new frame, `ApplyMousePosition` puts it where this
// frame's last admitted button event happened, so a click followed by a quick move still lands
// where it was made.
class ImGuiInputPacer {
 public:
  void BeginFrame();
  // False for an event to hold back until the next frame.
  bool Admit(const SDL_Event& event);
  // Polls every pending event: BeginFrame, then each event the pacer admits goes to `handle`,
  // and the held-back ones go back to the front of SDL's queue for the next frame.
  void PollEvents(const std::function<void(const SDL_Event&)>& handle);
  void ApplyMousePosition() const;

 private:
  bool Hold();

  bool m_keyChanged[SDL_NUM_SCANCODES] = {};
  bool m_buttonChanged[8] = {};
  bool m_textSeen = false;
  bool m_pressSeen = false;  // a key other than a modifier went down
  bool m_keyboardSeen = false;
  bool m_mouseSeen = false;
  bool m_holding = false;
  int m_buttonX = 0, m_buttonY = 0;  // where the last admitted button event happened
};
// ImGui's modifier flags as a key event had them: SDL's current modifier state is already that
// of the last event taken from the system, which a held-back release or a quick chord is not.
void ApplyKeyEventModifiers(const SDL_Event& event);

// Opacity of the mute notice: 0 when it is not shown.
float MuteNoticeAlpha(float timer, bool muted);

// Re-creates the GL context with g_msaaSamples; falls back to no multisampling, and when even
// that fails keeps the old context. False only when no context can be made current any more
// (the program must then end). Tests may pass their own context maker.
bool ApplyMsaaChange(const std::function<SDL_GLContext(SDL_Window*)>& createContext = nullptr);

// Paces the loop to about 60 frames a second when vertical sync does not (Xvfb, or a driver
// that ignores the swap interval).
class FramePacer {
 public:
  static constexpr double kFrameSeconds = 1.0 / 60.0;
  // How many frames are measured before deciding that a reported vertical sync does not wait.
  static constexpr int kProbeFrames = 30;

  // vsync: whether the swap interval of 1 was accepted.
  explicit FramePacer(bool vsync) : m_pacing(!vsync) {}
  // Called after each swap with the current time in seconds; returns how long to sleep.
  double AfterSwap(double now);
  // AfterSwap with the steady clock's time, then the sleep it asks for.
  void SleepAfterSwap();
  bool pacing() const { return m_pacing; }

 private:
  bool m_pacing;
  bool m_decided = false;  // the probe has run
  bool m_started = false;
  double m_deadline = 0.0;
  double m_probeStart = 0.0;
  int m_probeFrames = 0;
};

// QOR_EXIT_AFTER_FRAMES from the environment: scripted runs end normally after that many frames
// (0: run until closed).
long ExitAfterFramesFromEnvironment();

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
