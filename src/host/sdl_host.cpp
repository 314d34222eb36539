#include "host/sdl_host.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/audio_sdl.h"
#include "host/dashapp.h"
#include "host/desktop_settings.h"
#include "host/host_state.h"
#include "host/imgui_ini.h"
#include "host/joystick.h"
#include "host/launch.h"
#include "host/scene_rebuild.h"
#include "host/sdl_platform.h"
#include "platform/crash_report.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/quit_signal.h"
#include "platform/win32sys.h"
#include "render/crt.h"
#include "render/d3d8_sdl.h"
#include "script/runner.h"
#include "script/title_launch.h"

#include <GL/glew.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

namespace host {

const GLRequest kGLRequests[3] = {
    {3, 2, SDL_GL_CONTEXT_PROFILE_CORE, 1, 4, "#version 150"},
    {3, 2, SDL_GL_CONTEXT_PROFILE_CORE, 0, 0, "#version 150"},
    {3, 0, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY, 0, 0, "#version 130"},
};

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr Uint16 kCtrlMask = KMOD_CTRL | KMOD_GUI;  // either Ctrl or either Windows key

// The loop's own state.
struct LoopState {
  bool running = true;
  const char* glslVersion = "#version 150";
  FramePacer* pacer = nullptr;
  long exitAfterFrames = 0;  // 0: run until closed
  long frames = 0;
  bool imguiStarted = false;
  bool imguiRendererUp = false;  // the OpenGL 3 back end is bound to the current context
  int activeSamples = 0;  // the multisampling of the context in use
  ImGuiInputPacer input;  // keys, text and clicks handed to ImGui one change a frame
};
LoopState s_loop;
float s_crtTime = 0.0f;

bool EditorHasBuffer() { return g_pfnXapEditorHasBuffer && g_pfnXapEditorHasBuffer(); }

void EditorLoadRootScene() {
  if (g_pfnXapEditorLoadFile) g_pfnXapEditorLoadFile(RootSceneFile().c_str());
}

// Development mode's scene: the editor opens the root scene file and builds the scene from it.
// When it holds no file or its text does not compile (the editor shows where), the start-up
// class is loaded as in dashboard mode, so there is a scene to look at; false when that fails
// too.
bool BuildSceneInEditor() {
  g_xapEditorOpen = true;
  EditorLoadRootScene();
  if (EditorHasBuffer()) g_pfnReloadSceneFromEditor();
  return g_pObject || BuildStartupScene();
}

bool DefaultExec(const std::vector<std::string>& args, std::string* error) {
  // The working directory has moved since start-up, so the program is found through
  // /proc/self/exe, never through the first argument.
  return platform::ReplaceProcess("/proc/self/exe", args, error);
}

ExecFn& Exec() {
  static ExecFn s_exec = DefaultExec;
  return s_exec;
}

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

// Start-up failures and the loop's own reports go to the error stream through Trace.
void ErrorLine(const char* format, const char* detail) {
  Trace(format, detail);
  diag::FlushError();
}

void SetGLAttributes(const GLRequest& r) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, r.major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, r.minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, r.profile);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, r.multisampleBuffers);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, r.multisampleSamples);
}

void SetMultisampleAttributes(int samples) {
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples < 1 ? 0 : 1);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples < 1 ? 0 : samples);
}

void ApplyImGuiStyle() {
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  ImVec4* colors = style.Colors;
  colors[ImGuiCol_WindowBg] = ImVec4(0.05f, 0.08f, 0.05f, 0.95f);
  colors[ImGuiCol_TitleBg] = ImVec4(0.10f, 0.20f, 0.10f, 1.0f);
  colors[ImGuiCol_TitleBgActive] = ImVec4(0.15f, 0.30f, 0.15f, 1.0f);
  colors[ImGuiCol_Header] = ImVec4(0.10f, 0.25f, 0.10f, 1.0f);
  colors[ImGuiCol_HeaderHovered] = ImVec4(0.15f, 0.35f, 0.15f, 1.0f);
  colors[ImGuiCol_HeaderActive] = ImVec4(0.20f, 0.40f, 0.20f, 1.0f);
  colors[ImGuiCol_CheckMark] = ImVec4(0.40f, 1.0f, 0.40f, 1.0f);
  colors[ImGuiCol_Separator] = ImVec4(0.20f, 0.40f, 0.20f, 0.5f);
  style.WindowRounding = 0.0f;
  style.FrameRounding = 2.0f;
}

}  // namespace

void AddToolWindowFonts(const char* mergeFontPath) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->AddFontDefault();
  if (!mergeFontPath) return;
  // Read here rather than by ImGui, whose reader treats a file it cannot read as a programming
  // error.
  // The largest font families (a whole CJK collection) stay well below this.
  constexpr uint64_t kMaxMergeFontBytes = uint64_t{64} << 20;
  std::vector<uint8_t> bytes;
  if (platform::IsDirectory(mergeFontPath) || !platform::ReadWholeFile(mergeFontPath, &bytes, kMaxMergeFontBytes) ||
      bytes.empty())
    return;
  void* data = ImGui::MemAlloc(bytes.size());
  std::memcpy(data, bytes.data(), bytes.size());
  // Ranges must outlive the atlas: a static table. The default font is 13 pixels high.
  static const ImWchar kFurtherCharacters[] = {0x2014, 0x2014, 0};
  ImFontConfig merge;
  merge.MergeMode = true;
  merge.PixelSnapH = true;
  io.Fonts->AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), 13.0f, &merge, kFurtherCharacters);
}

namespace {

void ShutdownImGui() {
  if (!s_loop.imguiStarted) return;
  // As ImGui itself would at the end: the layout is kept once it has been read (or the first
  // frame found nothing to read).
  if (ImGui::GetCurrentContext()->SettingsLoaded) SaveImGuiIni(g_imguiIniPath, true);
  if (s_loop.imguiRendererUp) ImGui_ImplOpenGL3_Shutdown();
  s_loop.imguiRendererUp = false;
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  s_loop.imguiStarted = false;
}

// What every start-up failure after the window exists does before returning 1 (and a close
// during the start-up chooser before returning 0).
int FailAfterWindow(int status = 1) {
  if (g_pGLContext) SDL_GL_DeleteContext(g_pGLContext);
  g_pGLContext = nullptr;
  if (g_pSDLWindow) SDL_DestroyWindow(g_pSDLWindow);
  g_pSDLWindow = nullptr;
  g_pfnPollQuitRequest = nullptr;
  SDL_Quit();
  return status;
}

// The running script's look into the event queue (g_pfnPollQuitRequest): at most ten times a
// second it pumps the events and says whether a quit or a close of the main window waits.
// Nothing is taken out of the queue: the main loop sees the same events afterwards.
bool PollQuitRequest() {
  static Uint32 s_lastPoll = 0;
  const Uint32 now = SDL_GetTicks();
  if (s_lastPoll != 0 && now - s_lastPoll < 100) return false;
  s_lastPoll = now;
  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT)) return true;
  SDL_Event events[32];
  const int count = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  const Uint32 mainWindow = g_pSDLWindow ? SDL_GetWindowID(g_pSDLWindow) : 0;
  for (int i = 0; i < count; ++i)
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE && events[i].window.windowID == mainWindow) return true;
  return false;
}

void SetPolygonFill(bool fill) { glPolygonMode(GL_FRONT_AND_BACK, fill ? GL_FILL : GL_LINE); }

void DrawMuteNotice() {
  const float a = MuteNoticeAlpha(g_muteOverlayTimer, g_audioMuted);
  if (a <= 0.0f) return;
  const char* text = g_audioMuted ? "MUTED (Ctrl+M to unmute)" : "UNMUTED";
  const int alpha = static_cast<int>(255.0f * a);
  const ImU32 color = g_audioMuted ? IM_COL32(255, 100, 100, alpha) : IM_COL32(100, 255, 100, alpha);
  const ImVec2 size = ImGui::CalcTextSize(text);
  const float x = 10.0f;
  const float y = ImGui::GetIO().DisplaySize.y - size.y - 14.0f;
  ImDrawList* list = ImGui::GetForegroundDrawList();
  list->AddRectFilled(ImVec2(x - 8.0f, y - 4.0f), ImVec2(x + size.x + 8.0f, y + size.y + 4.0f),
                      IM_COL32(0, 0, 0, static_cast<int>(180.0f * a)), 6.0f);
  list->AddText(ImVec2(x, y), color, text);
}

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- Window and context ----

GLFactory DefaultGLFactory(int width, int height) {
  GLFactory f;
  f.createWindow = [width, height](const GLRequest& r) {
    SetGLAttributes(r);
    return SDL_CreateWindow("QOR Desktop - Preview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  };
  f.createContext = [](SDL_Window* w) { return SDL_GL_CreateContext(w); };
  f.destroyWindow = [](SDL_Window* w) { SDL_DestroyWindow(w); };
  return f;
}

int CreateWindowAndContext(const GLFactory& factory, SDL_Window** window, SDL_GLContext* context) {
  static const char* const kRetry[] = {"retrying without MSAA...", "retrying with compatibility profile..."};
  const int count = static_cast<int>(sizeof(kGLRequests) / sizeof(kGLRequests[0]));
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    SDL_Window* w = factory.createWindow(kGLRequests[i]);
    if (!w) {
      std::string error = SDL_GetError();
      if (last) {
        ErrorLine("SDL_CreateWindow failed: %s\n", error.c_str());
      } else {
        Trace("SDL_CreateWindow failed (%s), %s\n", error.c_str(), kRetry[i]);
      }
      continue;
    }
    SDL_GLContext c = factory.createContext(w);
    if (!c) {
      std::string error = SDL_GetError();
      factory.destroyWindow(w);
      if (last) {
        ErrorLine("SDL_GL_CreateContext failed: %s\n", error.c_str());
      } else {
        Trace("SDL_GL_CreateContext failed (%s), %s\n", error.c_str(), kRetry[i]);
      }
      continue;
    }
    *window = w;
    *context = c;
    return i;
  }
  return -1;
}

std::string ExtractedStartupClassPath() { return XboxFS_HostPath("Q/Xips/default/default.xap"); }

// ---- Restart ----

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

void SetExecForTest(ExecFn exec) { Exec() = exec ? std::move(exec) : ExecFn(DefaultExec); }

void SetSpawnForTest(SpawnFn spawn) { Spawn() = spawn ? std::move(spawn) : SpawnFn(DefaultSpawn); }

bool StartNewRunAfterTitle() {
  std::string error;
  if (Spawn()(BuildRestartArguments(g_argc, g_argv), &error)) return true;
  ErrorLine("[launch] Restart failed: %s\n", error.c_str());
  return false;
}

void RestartIfRequested() {
  if (!g_desktopRestartRequested) return;
  // The editor holds back a restart that would lose text it has not saved; it asks first and
  // asks for the restart again itself.
  if (g_pfnMayRestart && !g_pfnMayRestart()) {
    g_desktopRestartRequested = false;
    g_desktopRestartMuted = false;
    return;
  }
  const bool muted = g_desktopRestartMuted;
  g_desktopRestartRequested = false;
  g_desktopRestartMuted = false;
  std::printf("[Desktop] Restarting preview...%s\n", muted ? " (muted)" : "");
  std::fflush(stdout);
  std::fflush(stderr);
  const std::vector<std::string> args = BuildRestartArguments(g_argc, g_argv);
  if (g_pSDLWindow) SDL_ShowWindow(g_pSDLWindow);
  std::string error;
  if (!Exec()(args, &error)) ErrorLine("[Desktop] execv failed: %s\n", error.c_str());
}

// ---- Events ----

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

namespace {

// Does what the command asks; false when there was nothing to do.
bool RunHostCommand(HostCommand command) {
  switch (command) {
    case HostCommand::kInspector:
      ToggleDebugMode();
      return true;
    case HostCommand::kXapEditor:
      ToggleXapEditor();
      return true;
    case HostCommand::kTitleMaker:
      g_titleMakerOpen = !g_titleMakerOpen;
      return true;
    case HostCommand::kSettings:
      if (g_pfnToggleSettingsWindow) g_pfnToggleSettingsWindow();
      return true;
    case HostCommand::kHddBrowser:
      g_hddBrowserOpen = !g_hddBrowserOpen;
      return true;
    case HostCommand::kMenuBar:
      g_showMenuBar = !g_showMenuBar;
      return true;
    case HostCommand::kMute:
      ToggleMute(3.0f);
      return true;
    case HostCommand::kRestart:
      // The same key press reloads the scene in the XAP editor; restarting would throw away the
      // editor's unsaved text, so with a file loaded there the host does not restart.
      if (g_xapEditorOpen && EditorHasBuffer()) {
        Trace("[Desktop] Ctrl+R reloads the XAP editor's scene; restart skipped while a file is open\n");
      } else {
        RequestDesktopRestart();
      }
      return true;
    case HostCommand::kOpenMedia:
      // The File menu shows this key beside its item; it acts as the item does.
      if (g_pfnOpenMediaBrowser) g_pfnOpenMediaBrowser();
      return true;
    case HostCommand::kQuit: {
      SDL_Event quit = {};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
      return true;
    }
    case HostCommand::kDeselect:
      // With nothing selected Escape is not the inspector's: it goes on to the scene as B.
      if (!g_debugMode || !g_pD3DDev || !g_pD3DDev->m_inspectorSelectedNode) return false;
      g_pD3DDev->m_inspectorSelectedNode = nullptr;
      return true;
  }
  return false;
}

}  // namespace

bool HandleHotkey(SDL_Keycode key, Uint16 mod) {
  bool acted = false;
  for (const Hotkey& h : kHotkeys)
    if (key == h.key && (!h.ctrl || (mod & kCtrlMask))) acted = RunHostCommand(h.command) || acted;
  return acted;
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

void ToggleXapEditor() {
  g_xapEditorOpen = !g_xapEditorOpen;
  if (g_xapEditorOpen) {
    CreateXapEditorWindow();
    if (!EditorHasBuffer()) EditorLoadRootScene();
  } else {
    DestroyXapEditorWindow();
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

void ApplyWindowSize(int width, int height) {
  if (g_pGLContext) glViewport(0, 0, width, height);
  g_pp.BackBufferWidth = static_cast<UINT>(width);
  g_pp.BackBufferHeight = static_cast<UINT>(height);
  g_nViewWidth = static_cast<float>(width);
  g_nViewHeight = static_cast<float>(height);
  g_bProjectionDirty = true;
}

bool HandleEvent(const SDL_Event& event) {
  const Uint32 mainWindow = g_pSDLWindow ? SDL_GetWindowID(g_pSDLWindow) : 0;
  switch (event.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      if (event.window.windowID != mainWindow) break;
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        ApplyWindowSize(event.window.data1, event.window.data2);
      } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        return false;
      }
      break;
    case SDL_KEYDOWN: {
      const bool acted = HandleHotkey(event.key.keysym.sym, event.key.keysym.mod);
      if (acted || ImGui_WantsKeyboard() || IsShortcutChord(event.key.keysym.mod))
        SetJoyKeyAside(event.key.keysym.scancode);
      break;
    }
    case SDL_KEYUP:
      JoyKeyReleased(event.key.keysym.scancode);
      break;
    case SDL_MOUSEMOTION:
      if (g_pD3DDev) {
        g_pD3DDev->m_mouseX = event.motion.x;
        g_pD3DDev->m_mouseY = event.motion.y;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT && event.button.windowID == mainWindow && g_debugMode &&
          g_pD3DDev && !(ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse)) {
        PickDrawRecord(g_pD3DDev, event.button.x, event.button.y);
      }
      break;
    default:
      break;
  }
  return true;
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

// ---- Overlay ----

float MuteNoticeAlpha(float timer, bool muted) {
  if (muted) return (timer > 0.0f && timer < 1.0f) ? 1.0f : 0.5f;
  if (timer > 0.0f) return std::min(timer, 1.0f);
  return 0.0f;
}

// ---- Multisampling change ----

bool ApplyMsaaChange(const std::function<SDL_GLContext(SDL_Window*)>& createContext) {
  const auto create = [&](SDL_Window* w) { return createContext ? createContext(w) : SDL_GL_CreateContext(w); };
  g_msaaChangeRequested = false;
  if (!g_pSDLWindow || !g_pGLContext) return true;
  SDL_GLContext old = g_pGLContext;
  if (s_loop.imguiRendererUp) ImGui_ImplOpenGL3_Shutdown();
  s_loop.imguiRendererUp = false;

  // The new context is made while the old one still exists, so a failure can go back to it.
  SetMultisampleAttributes(g_msaaSamples);
  SDL_GLContext created = create(g_pSDLWindow);
  if (!created) {
    Trace("[MSAA] Failed to create new GL context! Falling back...\n");
    SetMultisampleAttributes(0);
    created = create(g_pSDLWindow);
    g_msaaSamples = 0;
  }
  if (!created) {
    Trace("[MSAA] No GL context could be made (%s); keeping the current one\n", SDL_GetError());
    g_msaaSamples = s_loop.activeSamples;
    if (SDL_GL_MakeCurrent(g_pSDLWindow, old) != 0) {
      Trace("[MSAA] The current GL context cannot be made current again: %s\n", SDL_GetError());
      return false;
    }
    if (s_loop.imguiStarted) s_loop.imguiRendererUp = ImGui_ImplOpenGL3_Init(s_loop.glslVersion);
    return true;
  }
  SDL_GL_DeleteContext(old);
  g_pGLContext = created;
  s_loop.activeSamples = g_msaaSamples;
  SDL_GL_MakeCurrent(g_pSDLWindow, g_pGLContext);
  SDL_GL_SetSwapInterval(1);
  if (g_msaaSamples < 1) {
    glDisable(GL_MULTISAMPLE);
  } else {
    glEnable(GL_MULTISAMPLE);
  }
  g_gl = {};
  InitGLShaders();
  InitCRTShader(kWindowWidth, kWindowHeight);
  ReuploadAllGLResources();
  if (s_loop.imguiStarted) s_loop.imguiRendererUp = ImGui_ImplOpenGL3_Init(s_loop.glslVersion);
  int w = kWindowWidth, h = kWindowHeight;
  SDL_GetWindowSize(g_pSDLWindow, &w, &h);
  glViewport(0, 0, w, h);
  return true;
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

long ExitAfterFramesFromEnvironment() {
  const char* n = std::getenv("QOR_EXIT_AFTER_FRAMES");
  return n ? std::atol(n) : 0;
}

// ---- Start-up, frame, shut-down ----

bool OffscreenDriverUnasked(const char* current, const char* requested) {
  static const char kOffscreen[] = "offscreen";
  const size_t length = sizeof(kOffscreen) - 1;
  if (!current || SDL_strcasecmp(current, kOffscreen) != 0) return false;
  for (const char* entry = requested; entry && *entry;) {
    const char* comma = std::strchr(entry, ',');
    const size_t entryLength = comma ? static_cast<size_t>(comma - entry) : std::strlen(entry);
    if (entryLength == length && SDL_strncasecmp(entry, kOffscreen, length) == 0) return false;
    entry = comma ? comma + 1 : nullptr;
  }
  return true;
}

int Startup(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;

  // Every relative path of the program ("xboxfs/...") is relative to the executable's folder.
  if (!platform::ChangeToExecutableFolder())
    Trace("[Desktop] Cannot change to the program's folder: %s\n", std::strerror(errno));

  platform::InstallCrashReporters();
  // SIGTERM and SIGINT are ours, not SDL's: a script that spins during start-up or in a frame
  // must see them too, and SDL would only turn them into an event for the next poll. Installed
  // before SDL_Init, which leaves handlers that are already there alone.
  g_bQuitRequested = 0;
  platform::InstallQuitSignals(&g_bQuitRequested);

  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    ErrorLine("SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  // Without a display SDL slips onto its offscreen driver and the program would run unseen.
  if (OffscreenDriverUnasked(SDL_GetCurrentVideoDriver(), SDL_GetHint(SDL_HINT_VIDEODRIVER)))
    ErrorLine("[Desktop] No usable display: SDL's offscreen video driver is in use, so nothing will be "
              "shown. To run under a virtual display: xvfb-run -a -s \"-screen 0 1280x720x24\" %s "
              "(scripts/run.sh does this by itself)\n",
              argc > 0 && argv[0] ? argv[0] : "qor-desktop");
  // Without a sound device the program runs silent: audio is started on its own, so its
  // failure does not stop start-up.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    Trace("[Audio] SDL audio unavailable (%s) - running without sound\n", SDL_GetError());

  const int request = CreateWindowAndContext(DefaultGLFactory(kWindowWidth, kWindowHeight), &g_pSDLWindow, &g_pGLContext);
  if (request < 0) {
    SDL_Quit();
    return 1;
  }
  g_pfnPollQuitRequest = PollQuitRequest;
  s_loop.glslVersion = kGLRequests[request].glslVersion;
  if (kGLRequests[request].multisampleSamples == 0) g_msaaSamples = 0;
  s_loop.activeSamples = kGLRequests[request].multisampleSamples;
  SDL_GL_MakeCurrent(g_pSDLWindow, g_pGLContext);
  platform::PinLoadedLibraries("_dri.so");
  platform::PinLoadedLibraries("libEGL_mesa");  // SDL's offscreen (EGL) driver
  const bool vsync = SDL_GL_SetSwapInterval(1) == 0;
  static FramePacer s_pacer(vsync);
  s_pacer = FramePacer(vsync);
  s_loop.pacer = &s_pacer;

  std::printf("QOR Desktop - SDL/OpenGL Preview Tool\n");
  const GLubyte* version = glGetString(GL_VERSION);
  const GLubyte* renderer = glGetString(GL_RENDERER);
  std::printf("OpenGL: %s\n", version ? reinterpret_cast<const char*>(version) : "(unknown)");
  std::printf("Renderer: %s\n", renderer ? reinterpret_cast<const char*>(renderer) : "(unknown)");
  std::printf("F1: Toggle Debug Tools | F2: XAP Editor | F10: Toggle Menu Bar\n");
  std::fflush(stdout);
  std::fflush(stderr);

  glewExperimental = GL_TRUE;
  const GLenum glew = glewInit();
  // 4 (no GLX display) comes from SDL's EGL drivers although every entry point loaded.
  if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
    ErrorLine("glewInit() failed: %s\n", reinterpret_cast<const char*>(glewGetErrorString(glew)));
    return FailAfterWindow();
  }
  glGetError();
  glEnable(GL_MULTISAMPLE);
  glViewport(0, 0, kWindowWidth, kWindowHeight);

  g_gl = {};
  if (!InitGLShaders()) {
    ErrorLine("%s", "InitGLShaders() failed!\n");
    return FailAfterWindow();
  }
  InitCRTShader(kWindowWidth, kWindowHeight);

  LoadDesktopSettings();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  LoadImGuiIni(g_imguiIniPath);
  ApplyImGuiStyle();
  AddToolWindowFonts();
  ImGui_ImplSDL2_InitForOpenGL(g_pSDLWindow, g_pGLContext);
  s_loop.imguiRendererUp = ImGui_ImplOpenGL3_Init(s_loop.glslVersion);
  s_loop.imguiStarted = true;

  const CommandLineOptions options = ParseCommandLine(argc, argv);
  if (options.fullscreen) SDL_SetWindowFullscreen(g_pSDLWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (options.uiScale > 0.0f) {
    io.FontGlobalScale = options.uiScale;
    Trace("[ui] FontGlobalScale = %.2f\n", static_cast<double>(options.uiScale));
  }

  g_extractedMode = g_pfnRunPreloader ? g_pfnRunPreloader(g_pSDLWindow) : g_startupMode == 2;
  if (g_bQuitRequested) {
    platform::QuitRequestSeen();
    // Closed while the chooser asked: the program ends as after a normal run.
    ShutdownImGui();
    return FailAfterWindow(0);
  }
  SDL_SetWindowTitle(g_pSDLWindow, g_extractedMode ? "QOR Desktop - Development Mode" : "QOR Desktop");

  g_dwMainThreadId = GetCurrentThreadId();
  g_dwStartTick = g_dwFrameTick = GetTickCount();
  g_now = 0;

  // The scripts' "launch" starts titles from here on (the start-up class may launch at once).
  InstallDesktopLauncher();
  // Development mode builds its scene once, from the editor's file, right after InitApp.
  const bool editorBuildsScene = g_extractedMode && g_pfnReloadSceneFromEditor;
  SetStartupSceneDeferred(editorBuildsScene);
  if (!InitApp() || (editorBuildsScene && !BuildSceneInEditor())) {
    ErrorLine("%s", "InitApp() failed!\n");
    CleanupApp();
    ShutdownImGui();
    return FailAfterWindow();
  }
  std::printf("InitApp() succeeded - entering main loop\n");
  std::fflush(stdout);

  IDirect3DDevice8::s_preSwapCB = PreSwapOverlays;

  if (g_audioMuted) {
    DashAudio_MuteAll();
    g_muteOverlayTimer = 5.0f;
  }

  if (g_extractedMode) g_xapEditorOpen = true;

  // For scripted runs (benchmarks, smoke tests): end normally after this many frames.
  s_loop.exitAfterFrames = ExitAfterFramesFromEnvironment();
  s_loop.frames = 0;
  s_loop.running = true;
  return -1;
}

bool RunFrame() {
  s_loop.input.PollEvents([](const SDL_Event& event) {
    if (s_loop.imguiStarted) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      ApplyKeyEventModifiers(event);
    }
    // A close or quit: this frame still completes, but a script in it stops at its next
    // backward jump or call.
    if (!HandleEvent(event)) g_bQuitRequested = 1;
  });
  if (g_bQuitRequested) {
    platform::QuitRequestSeen();
    s_loop.running = false;
  }
  if (s_loop.imguiStarted && g_pSDLWindow && (SDL_GetWindowFlags(g_pSDLWindow) & SDL_WINDOW_INPUT_FOCUS))
    ImGui::GetIO().AddFocusEvent(true);

  RestartIfRequested();

  Advance();

  if (g_wireframe) SetPolygonFill(false);
  const bool crt = CRT_IsActive();
  if (crt) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(g_pSDLWindow, &w, &h);
    CRT_ResizeFBO(w, h);
    CRT_BeginCapture();
    glViewport(0, 0, w, h);
  }
  Draw();
  if (g_wireframe) SetPolygonFill(true);
  if (crt) {
    s_crtTime += 0.016f;
    CRT_EndAndBlit(s_crtTime);
  }
  if (IDirect3DDevice8::s_preSwapCB) IDirect3DDevice8::s_preSwapCB();
  SDL_GL_SwapWindow(g_pSDLWindow);

  if (g_audioMuted) DashAudio_MuteAll();  // sounds started during the frame stay silent
  if (g_muteOverlayTimer > 0.0f) g_muteOverlayTimer -= 0.016f;
  if (g_pfnXapEditorConsumeReloadRequest && g_pfnXapEditorConsumeReloadRequest() && g_pfnReloadSceneFromEditor)
    g_pfnReloadSceneFromEditor();
  if (g_msaaChangeRequested && !ApplyMsaaChange()) {
    // No GL context is current any more: nothing that touches GL may run, shut-down included.
    diag::FlushError();
    std::fflush(stdout);
    std::_Exit(1);
  }

  ++s_loop.frames;
  if (s_loop.exitAfterFrames > 0 && s_loop.frames >= s_loop.exitAfterFrames) s_loop.running = false;
  if (s_loop.running && s_loop.pacer) s_loop.pacer->SleepAfterSwap();
  return s_loop.running;
}

void Shutdown() {
  CJoystick::CloseDevice();
  DestroyXapEditorWindow();
  if (g_pfnXapEditorCleanup) g_pfnXapEditorCleanup();
  ShutdownImGui();
  CleanupApp();
  IDirect3DDevice8::s_preSwapCB = nullptr;
  if (g_pGLContext) SDL_GL_DeleteContext(g_pGLContext);
  g_pGLContext = nullptr;
  if (g_pSDLWindow) SDL_DestroyWindow(g_pSDLWindow);
  g_pSDLWindow = nullptr;
  g_pfnPollQuitRequest = nullptr;
  SDL_Quit();
}

}  // namespace host

void PreSwapOverlays() {
  if (!host::s_loop.imguiStarted || !host::s_loop.imguiRendererUp) return;
  const bool highlight = g_debugMode && g_pD3DDev && g_pD3DDev->m_inspectorSelectedNode &&
                         g_pD3DDev->m_drawRecordCount > 0;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  host::s_loop.input.ApplyMousePosition();
  ImGui::NewFrame();
  if (g_showMenuBar && g_pfnRenderMainMenuBar) g_pfnRenderMainMenuBar();
  if (g_pfnRenderSettingsWindow) g_pfnRenderSettingsWindow();
  if (g_pfnRenderAboutWindow) g_pfnRenderAboutWindow();
  if (g_pfnRenderShortcutsWindow) g_pfnRenderShortcutsWindow();
  host::DrawMuteNotice();
  if (g_pfnRenderTitleMaker) g_pfnRenderTitleMaker();
  if (highlight && g_pfnDrawSelectionHighlight) g_pfnDrawSelectionHighlight(g_pD3DDev);
  if (g_pfnRenderHDDBrowser) g_pfnRenderHDDBrowser();
  if (g_pfnRenderInspectorPanel) g_pfnRenderInspectorPanel(g_pD3DDev);
  if (g_pfnRenderXAPEditor) g_pfnRenderXAPEditor();
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  host::SaveImGuiIni(host::g_imguiIniPath, false);
}

bool ImGui_WantsKeyboard() {
  // Only a text field being typed into or an open popup (whose keys move through its items and
  // Escape closes it) takes the keys from the scene. With keyboard navigation on, ImGui wants the
  // keyboard whenever one of its windows has the focus, so a tool window left open would
  // otherwise silence the controller keys until it is clicked away.
  if (!ImGui::GetCurrentContext() || ImGui::GetFrameCount() == 0) return false;
  return ImGui::GetIO().WantTextInput || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void CreateXapEditorWindow() {}
void DestroyXapEditorWindow() {}

int QorDesktopMain(int argc, char** argv) {
  const int status = host::Startup(argc, argv);
  if (status >= 0) return status;
  while (host::RunFrame()) {
  }
  host::Shutdown();
  return 0;
}
