// What the program's frame shares with the tools and the host services: hotkey table and toggles,
// frame pacing, click picking and the new run after a title.
#include "host/host_frame.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/audio_sdl.h"
#include "host/host_state.h"
#include "host/launch.h"
#include "platform/diag_sink.h"
#include "platform/gl.h"
#include "platform/process.h"
#include "render/corvane.h"
#include "render/d3d8_sdl.h"
#include "script/runner.h"
#include "script/title_launch.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

namespace host {

namespace {

bool DefaultSpawn(const std::vector<std::string>& args, std::string* error) {
  platform::SpawnOptions options;
  options.newGroup = true;  // the new run outlives this one and must not share its terminal signals
  options.workingFolder = platform::StartingDirectory();  // where this run was started
  const int pid = platform::SpawnChild("/proc/self/exe", args, options, error);
  if (pid < 0) return false;
  LaunchLine("[launch] New run started, PID %d\n", pid);
  return true;
}

SpawnFn& Spawn() {
  static SpawnFn s_spawn = DefaultSpawn;
  return s_spawn;
}

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Start-up failures and the loop's own reports go to the error stream through Trace.
void ErrorLine(const char* format, const char* detail) {
  Trace(format, detail);
  diag::FlushError();
}


void SetPolygonFill(bool fill) { glPolygonMode(GL_FRONT_AND_BACK, fill ? GL_FILL : GL_LINE); }

std::string ExtractedStartupClassPath() { return XboxFS_HostPath("Q/Xips/default/default.xap"); }

// ---- Restart after a title ----

std::vector<std::string> BuildRestartArguments(int argc, char** argv, bool development) {
  std::vector<std::string> args;
  bool hasPreview = false, hasDevelopment = false;
  for (int i = 0; i < argc && argv && argv[i]; ++i) {
    args.emplace_back(argv[i]);
    if (args.back() == "--preview") hasPreview = true;
    if (i > 0 && args.back() == "--development") hasDevelopment = true;
  }
  if (development && !hasDevelopment) args.emplace_back("--development");
  if (!hasPreview) args.emplace_back("--preview");
  return args;
}


void SetSpawnForTest(SpawnFn spawn) { Spawn() = spawn ? std::move(spawn) : SpawnFn(DefaultSpawn); }

bool StartNewRunAfterTitle() {
  std::string error;
  PassWindowToNewRun();
  const bool started = Spawn()(BuildRestartArguments(g_argc, g_argv, g_extractedMode), &error);
  // The variable was for the new run only: nothing this run starts later inherits it.
  ForgetWindowForNewRun();
  if (started) return true;
  ErrorLine("[launch] Restart failed: %s\n", error.c_str());
  return false;
}

// ---- The window across a restart ----

std::string FormatWindowPlacement(const WindowPlacement& place) {
  return std::to_string(place.x) + "," + std::to_string(place.y) + "," + std::to_string(place.width) + "," +
         std::to_string(place.height);
}

bool ParseWindowPlacement(const char* text, WindowPlacement* place) {
  if (!text) return false;
  long values[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != ',') return false;
    if (*p != '-' && (*p < '0' || *p > '9')) return false;
    char* end = nullptr;
    errno = 0;
    values[i] = std::strtol(p, &end, 10);
    if (errno != 0 || end == p) return false;
    p = end;
  }
  if (*p != '\0') return false;
  constexpr long kMaxPlace = 65536, kMaxSize = 16384;
  for (int i = 0; i < 2; ++i)
    if (values[i] < -kMaxPlace || values[i] > kMaxPlace) return false;
  for (int i = 2; i < 4; ++i)
    if (values[i] < 1 || values[i] > kMaxSize) return false;
  *place = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
            static_cast<int>(values[3])};
  return true;
}

void PassWindowToNewRun() {
  ForgetWindowForNewRun();
  WindowPlacement place = {0, 0, 0, 0};
  if (!g_launchWindowHooks.placement ||
      !g_launchWindowHooks.placement(&place.x, &place.y, &place.width, &place.height))
    return;
  if (place.width > 0 && place.height > 0) setenv(kRestartWindowVariable, FormatWindowPlacement(place).c_str(), 1);
}

void ForgetWindowForNewRun() { unsetenv(kRestartWindowVariable); }

bool TakeWindowFromRestart(WindowPlacement* place) {
  const char* text = std::getenv(kRestartWindowVariable);
  const bool read = text && ParseWindowPlacement(text, place);
  // Read once: what this run starts (a title, a later restart) does not inherit it.
  unsetenv(kRestartWindowVariable);
  return read;
}

// ---- Hotkeys ----

// Holding Ctrl+M toggles the sound again on every key repeat; the other commands act once.
const Hotkey kHotkeys[] = {
    {HostCommand::kSettings, SDLK_F4, false, "F4", "Settings", 0, false},
    {HostCommand::kMenuBar, SDLK_F10, false, "F10", "Menu Bar", 0, false},
    {HostCommand::kMute, SDLK_m, true, "Ctrl+M", "Toggle Mute", 1, true},
    {HostCommand::kRestart, SDLK_r, true, "Ctrl+R", "Restart Dashboard", 1, false},
    {HostCommand::kOpenMedia, SDLK_o, true, "Ctrl+O", "Open Media", 1, false},
    {HostCommand::kQuit, SDLK_q, true, "Ctrl+Q", "Quit", 1, false},
    {HostCommand::kDeselect, SDLK_ESCAPE, false, "Escape", "Deselect (Inspector)", 1, false},
};
const int kHotkeyCount = static_cast<int>(std::size(kHotkeys));

const char* HotkeyKeys(HostCommand command) {
  for (const Hotkey& h : kHotkeys)
    if (h.command == command) return h.keys;
  return nullptr;  // every command has its row
}

bool HotkeyMatches(const Hotkey& hotkey, SDL_Keycode key, Uint16 mod) {
  return key == hotkey.key && (!hotkey.ctrl || (mod & (KMOD_CTRL | KMOD_GUI)));
}

bool IsHotkeyOf(HostCommand command, SDL_Keycode key, Uint16 mod) {
  for (const Hotkey& h : kHotkeys)
    if (h.command == command && HotkeyMatches(h, key, mod)) return true;
  return false;
}

void ToggleDebugMode() {
  g_debugMode = !g_debugMode;
  if (!g_debugMode && g_wireframe) {
    g_wireframe = false;
    if (g_pGLContext) SetPolygonFill(true);
  }
  if (g_pD3DDev) {
    g_pD3DDev->m_inspectorEnabled = g_debugMode;
    if (!g_debugMode) {
      g_pD3DDev->m_inspectorSelectedNode = nullptr;
      g_pD3DDev->m_inspectorHitID = -1;
    }
  }
}


void ToggleMute(float noticeSeconds) {
  g_audioMuted = !g_audioMuted;
  if (g_audioMuted) {
    DashAudio_MuteAll();
  } else {
    DashAudio_UnmuteAll();
  }
  g_muteOverlayTimer = noticeSeconds;
}

bool PickDrawRecord(IDirect3DDevice8* dev, int x, int y) {
  if (!dev) return false;
  for (int i = dev->m_drawRecordCount - 1; i >= 0; --i) {
    const IDirect3DDevice8::DrawRecord& r = dev->m_drawRecords[i];
    if (!IDirect3DDevice8::RecordContains(r, x, y)) continue;
    dev->m_inspectorSelectedNode = r.sceneNode;
    g_scrollToSelected = true;
    return true;
  }
  return false;
}


// ---- Pacing ----

double FramePacer::AfterSwap(double now) {
  if (!m_pacing) {
    // A swap interval that was accepted but does not wait shows as frames far shorter than a
    // display refresh; only then does the loop pace itself.
    if (m_decided) return 0.0;
    if (m_probeFrames++ == 0) {
      m_probeStart = now;
      return 0.0;
    }
    if (m_probeFrames <= kProbeFrames) return 0.0;
    const double mean = (now - m_probeStart) / kProbeFrames;
    m_decided = true;
    if (mean >= kFrameSeconds / 4) return 0.0;
    m_pacing = true;
  }
  if (!m_started) {
    m_started = true;
    m_deadline = now;
  }
  m_deadline += kFrameSeconds;
  if (m_deadline < now) m_deadline = now;  // fell behind: do not try to catch up
  return m_deadline - now;
}

void FramePacer::SleepAfterSwap() {
  const double wait = AfterSwap(NowSeconds());
  if (wait > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

bool WindowUnseen(const char* driver, Uint32 windowFlags, const char* headless) {
  if (windowFlags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return true;
  if (driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0)) return true;
  return headless && *headless && std::strcmp(headless, "0") != 0;
}

double IdleDrawRate::AfterFrame(double now, bool unseen, bool busy) {
  if (!m_started || busy || !unseen) {
    m_started = true;
    m_lastBusy = now;
    return 0.0;
  }
  return now - m_lastBusy >= kQuietSeconds ? kIdleFrameSeconds : 0.0;
}

bool ToolWindowHasFocus() {
  if (!ImGui::GetCurrentContext()) return false;
  const ImGuiWindow* window = GImGui->NavWindow;
  if (!window || !window->WasActive) return false;
  window = window->RootWindow;
  // The menu bar along the top keeps no focus of its own: a menu chosen there leaves the keys
  // where they were.
  return !(window->Flags & ImGuiWindowFlags_NoNavInputs) && std::strcmp(window->Name, kMainMenuBarWindow) != 0;
}

void ReleaseToolFocus() {
  if (!ImGui::GetCurrentContext() || !GImGui->NavWindow) return;
  // Taking the focus from every window closes every popup too: a question waiting for its
  // answer (the editor's recovered text, asked in the first frame) would vanish unanswered.
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
  ImGui::FocusWindow(nullptr);
}

long ExitAfterFramesFromEnvironment() {
  const char* n = std::getenv("QOR_EXIT_AFTER_FRAMES");
  return n ? std::atol(n) : 0;
}

int TestFrameDelayFromEnvironment() {
  const char* text = std::getenv("QOR_TEST_FRAME_DELAY_MS");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  return (*end == '\0' && ms >= 1 && ms <= 10000) ? static_cast<int>(ms) : 0;
}

}  // namespace host

bool ImGui_WantsKeyboard() {
  // A text field being typed into, an open popup (whose keys move through its items and Escape
  // closes it) or a tool window with the keyboard focus (clicked into, or just opened) takes
  // the keys from the scene. A click into the scene, or Escape in the window, gives them back.
  if (!ImGui::GetCurrentContext() || ImGui::GetFrameCount() == 0) return false;
  return ImGui::GetIO().WantTextInput ||
         ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
         host::ToolWindowHasFocus();
}

