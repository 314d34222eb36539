// What the program's frame shares with the tools and the host services: the hotkey table and
// the toggles the menus call as well, the frame pacing (the start-up chooser runs a loop of its
// own with it), the click selection of the inspector, the extracted start-up class, and the new
// run started after a launched title. The ordering of input handed to Dear ImGui is the tools'
// (tools/input_pacer.h); the frame itself, the window and the hotkeys' actions are the
// program's (app/main_loop.h).
#pragma once

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

class IDirect3DDevice8;

// Whether a tool has the keyboard: an ImGui text field is being typed into, an ImGui popup (a
// menu, a list, a dialog) is open or a tool window has the keyboard focus (false before the
// first ImGui frame). The controller then ignores the keyboard, and a key pressed meanwhile
// stays the tool's until it is let go.
bool ImGui_WantsKeyboard();

namespace host {

// Dear ImGui's name for the window of the menu bar along the top.
constexpr const char kMainMenuBarWindow[] = "##MainMenuBar";
// Whether a tool window has the keyboard focus: it was clicked into or has just opened (the
// menu bar along the top does not count). Keys then move through that window, not the scene.
bool ToolWindowHasFocus();
// No tool window has the keyboard focus any more: the keys are the scene's again (as after a
// click into the scene). An open popup (a menu, a question) keeps it until it closes.
void ReleaseToolFocus();

// Start-up failures and the loop's own reports: the line through Trace, then the error stream
// flushed.
void ErrorLine(const char* format, const char* detail);
// The GL polygon mode: filled, or lines for the tools' wireframe view.
void SetPolygonFill(bool fill);

// The extracted start-up class "xboxfs/Q/Xips/default/default.xap": what development mode
// and the XAP editor's first opening load.
std::string ExtractedStartupClassPath();

// The arguments a restart runs with: the current ones, plus "--preview" unless one of them
// (the first included) already is "--preview", so the new run does not ask for a mode. A run
// in `development` mode whose arguments do not say "--development" (the chooser or the
// settings chose it) gets it before "--preview": the new run comes back in the same mode.
std::vector<std::string> BuildRestartArguments(int argc, char** argv, bool development);

// The window's place and size, which a restart hands to the new run in the environment
// variable kRestartWindowVariable as "X,Y,W,H" (the new run reads and removes it), so the window
// comes back where it was, at its size.
struct WindowPlacement {
  int x, y, width, height;
};
constexpr const char kRestartWindowVariable[] = "QOR_RESTART_WINDOW";
std::string FormatWindowPlacement(const WindowPlacement& place);
// False for anything but four decimal integers separated by commas, a size from 1 to 16384 and a
// place within +-65536.
bool ParseWindowPlacement(const char* text, WindowPlacement* place);
// Before a restart: the program window's place and size (read through the launcher's window
// hooks, host/launch.h) into the environment, nothing for a window in full screen, which the new
// run's arguments make again; Forget takes it out again.
void PassWindowToNewRun();
void ForgetWindowForNewRun();
// At start-up: the place and size a restart handed over, taken out of the environment; false
// (and `place` unchanged) when there is none or it cannot be read.
bool TakeWindowFromRestart(WindowPlacement* place);

// After a launched title has ended: starts a new run of the program as a separate process
// with the restart arguments. True when it started (the caller then ends with status 0). When
// it cannot be started the failure is printed ("[launch] Restart failed: %s") and the result
// is false: the caller keeps the dashboard running instead of ending without a dashboard.
bool StartNewRunAfterTitle();
using SpawnFn = std::function<bool(const std::vector<std::string>& args, std::string* error)>;
void SetSpawnForTest(SpawnFn spawn);

// What the host's hotkeys do. (The tool windows' keys are in their rows of the program's table,
// app/tool_windows.cpp.)
enum class HostCommand {
  kSettings,
  kMenuBar,
  kMute,
  kRestart,
  kOpenMedia,
  kQuit,
  kDeselect,
};
// One hotkey: the key (with Ctrl or a Windows key held when `ctrl` is set; without it any
// modifiers may be held), how the menus and the Keyboard Shortcuts window write it, and what the
// window says it does. `section` groups the window's lines. A command acts once a press; only one
// with `repeats` acts again on the key repeats of a held key.
struct Hotkey {
  HostCommand command;
  SDL_Keycode key;
  bool ctrl;
  const char* keys;
  const char* action;
  int section;
  bool repeats;
};
// Every hotkey but the tool windows' own, in the order the Keyboard Shortcuts window lists them
// (with the tool windows' keys among the first section's, in the order of the keys). The main
// loop acts on this table and the window and the menus show it, so what they show is what works.
extern const Hotkey kHotkeys[];
extern const int kHotkeyCount;
// How the menus write the command's key ("F1", "Ctrl+M").
const char* HotkeyKeys(HostCommand command);
// Whether a key pressed with these modifiers is the hotkey (Ctrl means either Ctrl or either
// Windows key).
bool HotkeyMatches(const Hotkey& hotkey, SDL_Keycode key, Uint16 mod);
// Whether it is the command's hotkey: the start-up chooser, which has its own loop, quits on
// Ctrl+Q as the program does everywhere else.
bool IsHotkeyOf(HostCommand command, SDL_Keycode key, Uint16 mod);

// Debug tools on or off (F1, the Tools menu's "Inspector", whose window follows: ToggleInspector
// in tools/inspector.h): turning them off also ends the tools' wireframe view and the device's
// selection.
void ToggleDebugMode();

// All sound muted or not (Ctrl+M, the View menu); the notice is emphasised for that long.
void ToggleMute(float noticeSeconds);

// The click selection of the inspector: the last draw record (of at least 4 x 4 pixels) that
// contains the point becomes the selected node. False when none does.
bool PickDrawRecord(IDirect3DDevice8* dev, int x, int y);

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

// Whether nobody can see the window: it is hidden or minimised, SDL draws it on its offscreen
// or dummy driver (`driver`, compared as SDL compares driver names), or `headless` (the value of
// QOR_HEADLESS; set, not empty and not "0") says its display is a virtual one nobody looks at,
// as scripts/run.sh says of the X server it starts where there is no display.
bool WindowUnseen(const char* driver, Uint32 windowFlags, const char* headless);

// A screen that waits on a window nobody sees draws one frame a second: once nothing has happened
// for kQuietSeconds (no input, nothing the screen is busy with), the loop waits up to
// kIdleFrameSeconds for input between frames instead of drawing sixty of them a second, and the
// first input brings the full rate back at once. A waiting chooser under a software GL driver
// otherwise keeps two cores busy drawing frames nobody sees.
class IdleDrawRate {
 public:
  static constexpr double kQuietSeconds = 1.0;
  static constexpr double kIdleFrameSeconds = 1.0;

  // After a frame at `now` (seconds): whether the window is unseen, and whether anything
  // happened this frame (input came, or the screen has work to show). Returns how long to wait
  // for input before the next frame; 0 for the full rate.
  double AfterFrame(double now, bool unseen, bool busy);

 private:
  bool m_started = false;
  double m_lastBusy = 0.0;
};

// QOR_EXIT_AFTER_FRAMES from the environment: scripted runs end normally after that many frames
// (0: run until closed).
long ExitAfterFramesFromEnvironment();
// QOR_TEST_FRAME_DELAY_MS from the environment, a test aid: how many milliseconds longer the
// frame after a key press takes (0 when unset or not a number from 1 to 10000).
int TestFrameDelayFromEnvironment();

}  // namespace host
