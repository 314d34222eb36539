// What the program's frame shares with the tools and the host services: hotkey table and toggles,
// input ordering for Dear ImGui, frame pacing, click picking and the new run after a title.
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

#include <algorithm>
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

std::vector<std::string> BuildRestartArguments(int argc, char** argv) {
  std::vector<std::string> args;
  bool hasPreview = false;
  for (int i = 0; i < argc && argv && argv[i]; ++i) {
    args.emplace_back(argv[i]);
    if (args.back() == "--preview") hasPreview = true;
  }
  if (!hasPreview) args.emplace_back("--preview");
  return args;
}


void SetSpawnForTest(SpawnFn spawn) { Spawn() = spawn ? std::move(spawn) : SpawnFn(DefaultSpawn); }

bool StartNewRunAfterTitle() {
  std::string error;
  if (Spawn()(BuildRestartArguments(g_argc, g_argv), &error)) return true;
  ErrorLine("[launch] Restart failed: %s\n", error.c_str());
  return false;
}

// ---- Hotkeys ----

const Hotkey kHotkeys[] = {
    {HostCommand::kInspector, SDLK_F1, false, "F1", "Inspector", 0},
    {HostCommand::kXapEditor, SDLK_F2, false, "F2", "XAP Editor", 0},
    {HostCommand::kTitleMaker, SDLK_F3, false, "F3", "Title Maker", 0},
    {HostCommand::kSettings, SDLK_F4, false, "F4", "Settings", 0},
    {HostCommand::kHddBrowser, SDLK_F5, false, "F5", "HDD Browser", 0},
    {HostCommand::kMenuBar, SDLK_F10, false, "F10", "Menu Bar", 0},
    {HostCommand::kMute, SDLK_m, true, "Ctrl+M", "Toggle Mute", 1},
    {HostCommand::kRestart, SDLK_r, true, "Ctrl+R", "Restart Dashboard", 1},
    {HostCommand::kOpenMedia, SDLK_o, true, "Ctrl+O", "Open Media", 1},
    {HostCommand::kQuit, SDLK_q, true, "Ctrl+Q", "Quit", 1},
    {HostCommand::kDeselect, SDLK_ESCAPE, false, "Escape", "Deselect (Inspector)", 1},
};
const int kHotkeyCount = static_cast<int>(std::size(kHotkeys));

const char* HotkeyKeys(HostCommand command) {
  for (const Hotkey& h : kHotkeys)
    if (h.command == command) return h.keys;
  return nullptr;  // every command has its row
}

void ToggleDebugMode() {
  g_debugMode = !g_debugMode;
  g_inspectorOpen = g_debugMode;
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


// ---- Input for ImGui ----

void ImGuiInputPacer::BeginFrame() {
  std::fill(std::begin(m_keyChanged), std::end(m_keyChanged), false);
  std::fill(std::begin(m_buttonChanged), std::end(m_buttonChanged), false);
  m_textSeen = m_pressSeen = m_keyboardSeen = m_mouseSeen = m_holding = false;
}

bool ImGuiInputPacer::Hold() {
  m_holding = true;
  return false;
}

bool ImGuiInputPacer::Admit(const SDL_Event& event) {
  switch (event.type) {
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
      if (m_holding || m_mouseSeen) return Hold();
      m_textSeen = m_keyboardSeen = true;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (m_holding) return false;
      if (event.type == SDL_KEYDOWN && event.key.repeat != 0) return true;
      // A key that only types a character acts through the text it sends, not as a key: its
      // presses and releases need no frame of their own, so typing goes at full speed.
      const SDL_Keycode sym = event.key.keysym.sym;
      if (sym > ' ' && sym < 127 && !(event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
        if (m_mouseSeen) return Hold();
        m_keyboardSeen = true;
        return true;
      }
      const int code = event.key.keysym.scancode;
      const bool known = code >= 0 && code < SDL_NUM_SCANCODES;
      const bool modifier = code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI;
      if (m_mouseSeen || m_textSeen || (known && m_keyChanged[code]) || (modifier && m_pressSeen)) return Hold();
      if (known) m_keyChanged[code] = true;
      if (!modifier && event.type == SDL_KEYDOWN) m_pressSeen = true;
      m_keyboardSeen = true;
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (m_holding) return false;
      const int button = event.button.button;
      const bool known = button >= 0 && button < 8;
      if (m_keyboardSeen || (known && m_buttonChanged[button])) return Hold();
      if (known) m_buttonChanged[button] = true;
      m_mouseSeen = true;
      m_buttonX = event.button.x;
      m_buttonY = event.button.y;
      return true;
    }
    default:
      return true;
  }
}

void ImGuiInputPacer::PollEvents(const std::function<void(const SDL_Event&)>& handle) {
  BeginFrame();
  std::vector<SDL_Event> heldBack;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (Admit(event)) {
      handle(event);
    } else {
      heldBack.push_back(event);
    }
  }
  // First in the queue next frame: the events the system delivers meanwhile come after them.
  for (SDL_Event& held : heldBack) SDL_PushEvent(&held);
}

void ImGuiInputPacer::ApplyMousePosition() const {
  if (!m_mouseSeen || !ImGui::GetCurrentContext()) return;
  ImGui::GetIO().MousePos = ImVec2(static_cast<float>(m_buttonX), static_cast<float>(m_buttonY));
}

void ApplyKeyEventModifiers(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
  const Uint16 mod = event.key.keysym.mod;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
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
  if (driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0)) return true;
  return headless && *headless && std::strcmp(headless, "0") != 0;
}

bool WindowUnseen(SDL_Window* window) {
  return WindowUnseen(SDL_GetCurrentVideoDriver(), window ? SDL_GetWindowFlags(window) : 0, std::getenv("QOR_HEADLESS"));
}

double IdleDrawRate::AfterFrame(double now, bool unseen, bool busy) {
  if (!m_started || busy || !unseen) {
    m_started = true;
    m_lastBusy = now;
    return 0.0;
  }
  return now - m_lastBusy >= kQuietSeconds ? kIdleFrameSeconds : 0.0;
}

void WaitForInput(double seconds) {
  const double end = NowSeconds() + seconds;
  // In slices: a quit signal does not wake SDL's wait, but must end the program promptly.
  constexpr double kSliceSeconds = 0.1;
  for (;;) {
    if (g_bQuitRequested) return;
    const double left = end - NowSeconds();
    if (left <= 0.0) return;
    const int ms = static_cast<int>(std::min(left, kSliceSeconds) * 1000.0) + 1;
    if (SDL_WaitEventTimeout(nullptr, ms)) return;
  }
}

void SleepAfterFrame(FramePacer& pacer, IdleDrawRate& idle, SDL_Window* window, bool busy) {
  const double wait = idle.AfterFrame(NowSeconds(), WindowUnseen(window), busy);
  if (wait > 0.0) {
    WaitForInput(wait);
  } else {
    pacer.SleepAfterSwap();
  }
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

