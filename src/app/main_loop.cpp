// The program's frame: window and GL context, Dear ImGui, start-up and shut-down, the loop, what
// the hotkeys do, the tool windows' per-frame calls and the restart by re-execution.
#include "app/main_loop.h"

#include "app/tool_windows.h"
#include "app/window_hooks.h"
#include "archive/archive_register.h"
#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/audio_sdl.h"
#include "host/dashapp.h"
#include "host/desktop_settings.h"
#include "host/host_register.h"
#include "host/host_state.h"
#include "host/imgui_ini.h"
#include "host/joystick.h"
#include "host/launch.h"
#include "host/scene_rebuild.h"
#include "host/settings_nodes.h"
#include "host/sdl_platform.h"
#include "platform/crash_report.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "platform/gl.h"
#include "platform/process.h"
#include "platform/quit_signal.h"
#include "platform/win32sys.h"
#include "render/crt.h"
#include "render/d3d8_sdl.h"
#include "render/gl_state.h"
#include "render/render_register.h"
#include "render/view_box.h"
#include "scene/scene_register.h"
#include "script/class.h"
#include "script/lexer.h"
#include "script/runner.h"
#include "script/script_register.h"
#include "script/title_launch.h"
#include "tools/inspector.h"
#include "tools/menu_bar.h"
#include "tools/preloader.h"
#include "tools/window_place.h"
#include "tools/window_wait.h"
#include "tools/xap_editor.h"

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
#include <memory>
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

// The loop's own state.
struct LoopState {
  bool running = true;
  const char* glslVersion = "#version 150";
  FramePacer* pacer = nullptr;
  IdleDrawRate idle;  // the low rate of a waiting screen nobody sees
  long exitAfterFrames = 0;  // 0: run until closed
  int exitStatus = 0;        // what the program ends with after the loop
  long frames = 0;
  // The test aid QOR_TEST_FRAME_DELAY_MS: how much longer the frame after a key press takes
  // between its input and the tools' frame (0: none), and whether this frame's input held one.
  int testFrameDelayMs = 0;
  bool keyPressedLastFrame = false;
  bool imguiStarted = false;
  bool imguiRendererUp = false;  // the OpenGL 3 back end is bound to the current context
  int activeSamples = 0;  // the multisampling of the context in use
  ImGuiInputPacer input;  // keys, text and clicks handed to ImGui one change a frame
  // Escape was pressed in a tool window: it lets go of the keyboard in the next ImGui frame.
  bool releaseToolFocus = false;
  // The tool windows opened at start-up (development mode's editor) leave the keys to the scene.
  bool releaseFocusAtFirstFrame = false;
};
LoopState s_loop;
float s_crtTime = 0.0f;

bool IsModifierKey(SDL_Scancode code) { return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI; }

// Development mode's scene: the editor opens the root scene file and builds the scene from it.
// When it holds no file or its text does not compile, the start-up class is loaded as in
// dashboard mode, so there is a scene to look at. When nothing builds the program still comes
// up, with an empty scene: the editor shows the first error, in its file at its line, and
// Ctrl+R builds the scene once it is mended.
// Development mode: a syntax error of the scene's first frames (an Inline sub-scene compiles
// when it is first drawn) that no rebuild caught, for the editor to show when the start-up build
// itself went well. Watched for this many frames.
std::unique_ptr<SyntaxErrorCapture> s_firstFramesErrors;
constexpr long kFirstFramesWatched = 60;

SceneRebuildResult ResultOf(const SyntaxErrorCapture& capture) {
  SceneRebuildResult r;
  r.errorFile = capture.File();
  r.errorLine = capture.Line();
  r.errorMessage = capture.Message();
  r.errorUrl = capture.Url();
  return r;
}

// Shows the first syntax error of the first frames in the editor, once.
void WatchFirstFrames() {
  if (!s_firstFramesErrors) return;
  if (s_firstFramesErrors->Any()) {
    const SceneRebuildResult r = ResultOf(*s_firstFramesErrors);
    s_firstFramesErrors.reset();
    XapEditor_ShowStartupError(&r);
  } else if (s_loop.frames >= kFirstFramesWatched) {
    s_firstFramesErrors.reset();
  }
}

// `dashboardFailure`: why dashboard mode could not start, when development mode was chosen
// instead; the editor shows it (its file at its line) unless the scene's own build failed.
void BuildSceneInEditor(const SceneRebuildResult* dashboardFailure = nullptr) {
  // Outermost: a rebuild's own capture takes the errors of its compile.
  s_firstFramesErrors = std::make_unique<SyntaxErrorCapture>();
  g_xapEditorOpen = true;
  XapEditor_LoadFile(RootSceneFile().c_str());
  if (XapEditor_HasBuffer()) ReloadSceneFromEditor();
  SceneRebuildResult fallback;
  fallback.ok = g_pObject != nullptr;
  if (!g_pObject) {
    SyntaxErrorCapture capture;
    fallback.ok = BuildStartupScene();
    if (capture.Any()) {
      const bool ok = fallback.ok;
      fallback = ResultOf(capture);
      fallback.ok = ok;
    } else if (!fallback.ok) {
      fallback.errorFile = kStartupClassPath;
      fallback.errorMessage = std::string(kStartupClassPath) + " cannot be opened";
    }
  }
  // An error of the build itself, or one of what the new scene loaded as it was made.
  if (s_firstFramesErrors->Any() && fallback.ok && fallback.errorMessage.empty()) {
    fallback = ResultOf(*s_firstFramesErrors);
    fallback.ok = false;
  }
  if (XapEditor_ShowStartupError(&fallback)) {
    s_firstFramesErrors.reset();
    if (!g_pObject)
      ErrorLine("%s", "[Desktop] The scene did not build; the XAP editor shows why. Mend the file and press Ctrl+R.\n");
  } else if (dashboardFailure && XapEditor_ShowDashboardFailure(*dashboardFailure)) {
    s_firstFramesErrors.reset();
  }
}

// Where the start-up class went wrong: "<file>, line <n>: <message>", the file named as the
// syntax error's report names it ("File: text/text.xap", an import as the importing file wrote
// it), so the two lines name it one way.
std::string StartupFailureText(const SceneRebuildResult& failure) {
  const std::string& file = failure.errorFile.empty() ? failure.errorUrl : failure.errorFile;
  return file + ", line " + std::to_string(failure.errorLine) + ": " + failure.errorMessage;
}

void ReportStartupFailure(const std::string& failure, bool hint) {
  std::string line = "[InitApp] The start-up class did not compile: " + failure + "\n";
  if (hint) line += "[InitApp] Start with --development to open the XAP editor on it.\n";
  ErrorLine("%s", line.c_str());
}

// Dashboard mode cannot go on without its scene; it says where the start-up class went wrong
// and how to get at it.
void ExplainStartupFailure(const SyntaxErrorCapture& capture) {
  if (capture.Any()) ReportStartupFailure(StartupFailureText(ResultOf(capture)), true);
}

// Dashboard mode chosen in the chooser or by the settings on a start-up class that does not
// compile: the window stays, and the chooser says where it went wrong and offers development
// mode (the editor opens on that line) or, once the file is mended, dashboard mode again.
// False when the window was closed meanwhile.
bool StartAfterStartupFailure(SceneRebuildResult failed) {
  FinishInitApp();
  for (;;) {
    const std::string failure = StartupFailureText(failed);
    ReportStartupFailure(failure, false);
    const bool development = RunPreloaderAfterFailure(g_pSDLWindow, failure);
    if (g_bQuitRequested) return false;
    // What compiled of the last try goes; each try starts afresh.
    if (g_pClass) {
      g_pClass->Release();
      g_pClass = nullptr;
    }
    if (development) {
      g_extractedMode = true;
      SDL_SetWindowTitle(g_pSDLWindow, "QOR Desktop - Development Mode");
      BuildSceneInEditor(&failed);
      return true;
    }
    SyntaxErrorCapture capture;
    if (BuildStartupScene()) return true;
    // A start-up class that has gone meanwhile is as fatal as it is at start-up.
    if (!capture.Any()) return false;
    failed = ResultOf(capture);
  }
}

bool DefaultExec(const std::vector<std::string>& args, std::string* error) {
  // The working directory has moved since start-up, so the program is found through
  // /proc/self/exe, never through the first argument. The new run starts in the folder this one
  // was started in, which its pickers open in.
  return platform::ReplaceProcess("/proc/self/exe", args, error, platform::StartingDirectory());
}

ExecFn& Exec() {
  static ExecFn s_exec = DefaultExec;
  return s_exec;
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
  // Opaque: bright parts of the scene would show through behind the tools' text.
  colors[ImGuiCol_WindowBg] = ImVec4(0.05f, 0.08f, 0.05f, 1.0f);
  colors[ImGuiCol_PopupBg].w = 1.0f;
  colors[ImGuiCol_TitleBgCollapsed].w = 1.0f;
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
  if (ImGui::GetCurrentContext()->SettingsLoaded) SaveImGuiIni(g_imguiIniPath, true, ui::WithWantedPlaces);
  if (s_loop.imguiRendererUp) ImGui_ImplOpenGL3_Shutdown();
  s_loop.imguiRendererUp = false;
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  s_loop.imguiStarted = false;
}

// What every start-up failure after the window exists does before returning 1 (and a close
// during the start-up chooser before returning 0).
int FailAfterWindow(int status = 1) {
  Render_SetGLContext(false);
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

// Whether the mouse is over a tool window (ImGui wants it).
bool MouseOverTool() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse; }

// Keys and the mouse used in the tool windows count as the user's input for the shell's screen
// saver and idle timers, as the controller's do.
void NoteToolInput() { ResetScreenSaver(); }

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

}  // namespace

// ---- Window and context ----

GLFactory DefaultGLFactory(int width, int height, int x, int y) {
  GLFactory f;
  f.createWindow = [width, height, x, y](const GLRequest& r) {
    SetGLAttributes(r);
    return SDL_CreateWindow("QOR Desktop - Preview", x, y, width, height,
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
        Trace("[GL] SDL_CreateWindow failed (%s), %s\n", error.c_str(), kRetry[i]);
      }
      continue;
    }
    SDL_GLContext c = factory.createContext(w);
    if (!c) {
      std::string error = SDL_GetError();
      factory.destroyWindow(w);
      if (last) {
        ErrorLine("SDL_GL_CreateContext failed: %s\n", error.c_str());
        // A window but no context of any version asked for: the driver offers less than 3.0
        // (the GLX error alone does not say so).
        ErrorLine("The OpenGL driver lacks %s\n", "OpenGL 3.0");
      } else {
        Trace("[GL] SDL_GL_CreateContext failed (%s), %s\n", error.c_str(), kRetry[i]);
      }
      continue;
    }
    *window = w;
    *context = c;
    return i;
  }
  return -1;
}

// ---- Restart ----

void SetExecForTest(ExecFn exec) { Exec() = exec ? std::move(exec) : ExecFn(DefaultExec); }

void RestartIfRequested() {
  if (!g_desktopRestartRequested) return;
  // A tool window holds back a restart that would lose work it has not saved (the XAP editor's
  // text); it asks first and asks for the restart again itself.
  if (!ToolWindows_MayRestart()) {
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
  const std::vector<std::string> args = BuildRestartArguments(g_argc, g_argv, g_extractedMode);
  if (g_pSDLWindow) SDL_ShowWindow(g_pSDLWindow);
  PassWindowToNewRun();
  std::string error;
  if (!Exec()(args, &error)) {
    ErrorLine("[Desktop] execv failed: %s\n", error.c_str());
    ForgetWindowForNewRun();
  }
}

// ---- Events ----

namespace {

// Does what the command asks; false when there was nothing to do.
bool RunHostCommand(HostCommand command) {
  switch (command) {
    case HostCommand::kSettings:
      ToggleSettingsWindow();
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
      if (g_xapEditorOpen && XapEditor_HasBuffer()) {
        Trace("[Desktop] Ctrl+R reloads the XAP editor's scene; restart skipped while a file is open\n");
      } else {
        RequestDesktopRestart();
      }
      return true;
    case HostCommand::kOpenMedia:
      // The File menu shows this key beside its item; it acts as the item does.
      OpenMediaBrowser();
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

bool HandleHotkey(SDL_Keycode key, Uint16 mod, bool repeat) {
  bool acted = !repeat && ToolWindows_HandleHotkey(key);
  for (int i = 0; i < kHotkeyCount; ++i) {
    const Hotkey& h = kHotkeys[i];
    if ((!repeat || h.repeats) && HotkeyMatches(h, key, mod)) acted = RunHostCommand(h.command) || acted;
  }
  return acted;
}

void ApplyWindowSize(int width, int height) {
  SetViewWindowSize(width, height);
  if (g_pGLContext) ApplyViewViewport();
  g_pp.BackBufferWidth = static_cast<UINT>(width);
  g_pp.BackBufferHeight = static_cast<UINT>(height);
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
      const bool toolHasKeys = ImGui_WantsKeyboard();
      const bool acted = HandleHotkey(event.key.keysym.sym, event.key.keysym.mod, event.key.repeat != 0);
      if (acted || toolHasKeys || IsShortcutChord(event.key.keysym.mod)) {
        SetJoyKeyAside(event.key.keysym.scancode);
        // Keys the scene does not see are still the user at work.
        NoteToolInput();
      }
      // Escape in a tool window that is not being typed into gives the keys back to the scene.
      if (event.key.keysym.sym == SDLK_ESCAPE && ToolWindowHasFocus() && !ImGui::GetIO().WantTextInput &&
          !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        s_loop.releaseToolFocus = true;
      break;
    }
    case SDL_KEYUP:
      JoyKeyReleased(event.key.keysym.scancode);
      break;
    case SDL_MOUSEMOTION:
      if (g_pD3DDev) {  // where in the view, which a square or portrait window bands
        g_pD3DDev->m_mouseX = event.motion.x - static_cast<int>(ViewLeftInWindow());
        g_pD3DDev->m_mouseY = event.motion.y - static_cast<int>(ViewTopInWindow());
      }
      if (MouseOverTool()) NoteToolInput();
      break;
    case SDL_MOUSEWHEEL:
      NoteToolInput();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (MouseOverTool()) {
        NoteToolInput();
        break;
      }
      // A click into the scene is the user's input too; one that ends the screen saver does
      // nothing else (it would pick the saver's curtain).
      if (ResetScreenSaver()) break;
      if (event.button.button == SDL_BUTTON_LEFT && event.button.windowID == mainWindow && g_debugMode && g_pD3DDev)
        PickDrawRecord(g_pD3DDev, event.button.x - static_cast<int>(ViewLeftInWindow()),
                       event.button.y - static_cast<int>(ViewTopInWindow()));
      break;
    default:
      break;
  }
  return true;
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
  // A count the display cannot give falls back to the one in use (which it gave: small text
  // keeps its strokes), and only then to none.
  const int asked = g_msaaSamples;
  SetMultisampleAttributes(asked);
  SDL_GLContext created = create(g_pSDLWindow);
  g_msaaRefusedSamples = 0;
  if (!created) {
    Trace("[MSAA] Failed to create new GL context! Falling back...\n");
    g_msaaRefusedSamples = asked;
    g_msaaSamples = s_loop.activeSamples;
    if (g_msaaSamples != asked && g_msaaSamples > 0) {
      SetMultisampleAttributes(g_msaaSamples);
      created = create(g_pSDLWindow);
    }
    if (!created) {
      SetMultisampleAttributes(0);
      created = create(g_pSDLWindow);
      g_msaaSamples = 0;
    }
    if (created && g_msaaSamples > 0) {
      Trace("[MSAA] %dx is not available on this display: %dx kept\n", asked, g_msaaSamples);
    } else if (created) {
      Trace("[MSAA] %dx is not available on this display: multisampling is off\n", asked);
    }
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
  SetViewWindowSize(w, h);
  ApplyViewViewport();
  return true;
}

// ---- Start-up, frame, shut-down ----

WindowPlacement KeepWindowOnScreen(const WindowPlacement& handed, const std::vector<SDL_Rect>& displays) {
  if (displays.empty()) return handed;
  const SDL_Rect window = {handed.x, handed.y, handed.width, handed.height};
  const SDL_Rect* screen = &displays.front();
  long long most = 0;
  for (const SDL_Rect& display : displays) {
    SDL_Rect overlap;
    if (!SDL_IntersectRect(&window, &display, &overlap)) continue;
    const long long area = static_cast<long long>(overlap.w) * overlap.h;
    if (area > most) {
      most = area;
      screen = &display;
    }
  }
  const ui::WindowRect fitted = ui::FitInside(
      ui::WindowRect{static_cast<float>(handed.x), static_cast<float>(handed.y), static_cast<float>(handed.width),
                     static_cast<float>(handed.height)},
      ui::WindowRect{static_cast<float>(screen->x), static_cast<float>(screen->y), static_cast<float>(screen->w),
                     static_cast<float>(screen->h)});
  return WindowPlacement{static_cast<int>(fitted.x), static_cast<int>(fitted.y), static_cast<int>(fitted.w),
                         static_cast<int>(fitted.h)};
}

std::vector<SDL_Rect> DisplayAreas() {
  std::vector<SDL_Rect> areas;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(i, &area) == 0 || SDL_GetDisplayBounds(i, &area) == 0) areas.push_back(area);
  }
  return areas;
}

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
  // A restart runs /proc/self/exe: the new run keeps the program's own name in ps and top.
  platform::NameProcessAfterExecutable();

  // Every relative path of the program ("xboxfs/...") is relative to the executable's folder.
  if (!platform::ChangeToExecutableFolder())
    Trace("[Desktop] Cannot change to the program's folder: %s\n", std::strerror(errno));

  platform::InstallCrashReporters();
  // SIGTERM, SIGHUP and SIGINT are ours, not SDL's: a script that spins during start-up or in a frame
  // must see them too, and SDL would only turn them into an event for the next poll. Installed
  // before SDL_Init, which leaves handlers that are already there alone.
  g_bQuitRequested = 0;
  platform::InstallQuitSignals(&g_bQuitRequested);
  // Should the main thread be stuck when one comes, the editor's unsaved text is still kept.
  platform::SetQuitWatchdogAction(ToolWindows_SaveForRecoveryFromWatchdog);

  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    ErrorLine("SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  // Without a display SDL slips onto its offscreen driver and the program would run unseen. On
  // its way there SDL looked for a Wayland display too, and without a runtime folder Wayland's
  // library has already said so in words of its own, which this line explains.
  if (OffscreenDriverUnasked(SDL_GetCurrentVideoDriver(), SDL_GetHint(SDL_HINT_VIDEODRIVER))) {
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    std::string line = "[Desktop] No usable display: SDL's offscreen video driver is in use, so nothing will be shown";
    if (!runtimeFolder || runtimeFolder[0] != '/')
      line += " (the line \"XDG_RUNTIME_DIR is invalid or not set\" before this one is Wayland's, from SDL "
              "looking for a display)";
    // The command given is one that idles: nobody looks at a virtual display, and without
    // QOR_HEADLESS a waiting screen would draw sixty frames a second there.
    line += ". To run under a virtual display: QOR_HEADLESS=1 xvfb-run -a -s \"-screen 0 1280x720x24\" ";
    line += argc > 0 && argv[0] ? argv[0] : "qor-desktop";
    line += " (scripts/run.sh starts one by itself)\n";
    ErrorLine("%s", line.c_str());
  }
  // Without a sound device the program runs silent: audio is started on its own, so its
  // failure does not stop start-up.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    Trace("[Audio] SDL audio unavailable (%s) - running without sound\n", SDL_GetError());

  // A restart comes back where the window was, at its size, as far as the screen now holds it;
  // a new start centred at 1280 x 720.
  WindowPlacement place = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowWidth, kWindowHeight};
  if (TakeWindowFromRestart(&place)) place = KeepWindowOnScreen(place, DisplayAreas());
  const GLFactory factory = DefaultGLFactory(place.width, place.height, place.x, place.y);
  const int request = CreateWindowAndContext(factory, &g_pSDLWindow, &g_pGLContext);
  if (request < 0) {
    SDL_Quit();
    return 1;
  }
  g_pfnPollQuitRequest = PollQuitRequest;
  s_loop.glslVersion = kGLRequests[request].glslVersion;
  // The multisampling choice starts as what the window got, not as an earlier start left it.
  g_msaaSamples = kGLRequests[request].multisampleSamples;
  s_loop.activeSamples = kGLRequests[request].multisampleSamples;
  SDL_GL_MakeCurrent(g_pSDLWindow, g_pGLContext);
  if (!Render_LoadGL(&SDL_GL_GetProcAddress)) {
    ErrorLine("The OpenGL driver lacks %s\n", "OpenGL 3.0");
    return FailAfterWindow();
  }
  Render_SetGLContext(true);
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

  if (const char* missingGL = Render_GLDriverLacks()) {
    ErrorLine("The OpenGL driver lacks %s\n", missingGL);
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

  g_extractedMode = RunPreloader(g_pSDLWindow);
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
  const bool editorBuildsScene = g_extractedMode;
  SetStartupSceneDeferred(editorBuildsScene);
  bool started;
  // The builds from here to the scene may compile one broken file up to three times (dashboard
  // mode, its retry, development mode's build and its fallback): its report is written once.
  auto reportsOnce = std::make_unique<SyntaxReportsOnce>();
  // Why a start-up class the chooser can offer another way past did not compile.
  bool offerAnotherWay = false;
  SceneRebuildResult failed;
  {
    SyntaxErrorCapture capture;
    started = InitApp();
    // "--dashboard" asked for the dashboard and nothing else; a run that chose it otherwise
    // (the chooser, the settings, a restart) was started by someone at the window.
    if (!started && capture.Any() && !g_extractedMode && !options.dashboardAsked) {
      offerAnotherWay = true;
      failed = ResultOf(capture);
    } else if (!started) {
      ExplainStartupFailure(capture);
    }
  }
  if (offerAnotherWay) {
    started = StartAfterStartupFailure(failed);
    if (!started && g_bQuitRequested) {
      // Closed while the chooser said why: the program ends as after a normal run.
      platform::QuitRequestSeen();
      CleanupApp();
      ShutdownImGui();
      return FailAfterWindow(0);
    }
  }
  if (started && editorBuildsScene) BuildSceneInEditor();
  reportsOnce.reset();
  if (!started) {
    ErrorLine("%s", "InitApp() failed!\n");
    CleanupApp();
    ShutdownImGui();
    return FailAfterWindow();
  }
  // The scene takes the window's size as it is now: the view is 1280 x 720 since InitD3D, and
  // the window may differ: a restart brought it back at its own size, or it changed while the
  // start-up chooser (whose loop takes the window's events) asked.
  int width = kWindowWidth, height = kWindowHeight;
  SDL_GetWindowSize(g_pSDLWindow, &width, &height);
  ApplyWindowSize(width, height);
  std::printf("InitApp() succeeded - entering main loop\n");
  std::fflush(stdout);

  IDirect3DDevice8::s_preSwapCB = PreSwapOverlays;

  if (g_audioMuted) {
    DashAudio_MuteAll();
    g_muteOverlayTimer = 5.0f;
  }

  if (g_extractedMode) g_xapEditorOpen = true;
  // The editor opened with the program is there to look at: the keys stay the shell's until
  // the user clicks into it (unless it opened on a start-up error, which the user is to mend).
  s_loop.releaseFocusAtFirstFrame = g_xapEditorOpen;

  // For scripted runs (benchmarks, smoke tests): end normally after this many frames.
  s_loop.exitAfterFrames = ExitAfterFramesFromEnvironment();
  s_loop.testFrameDelayMs = TestFrameDelayFromEnvironment();
  s_loop.keyPressedLastFrame = false;
  s_loop.frames = 0;
  s_loop.exitStatus = 0;
  s_loop.idle = IdleDrawRate();
  s_loop.running = true;
  return -1;
}

bool RunFrame() {
  static bool s_userQuit;
  s_userQuit = false;
  bool input = false;
  bool keyPressed = false;
  s_loop.input.PollEvents([&input, &keyPressed](const SDL_Event& event) {
    input = true;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0 && !IsModifierKey(event.key.keysym.scancode))
      keyPressed = true;
    if (s_loop.imguiStarted) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      ApplyKeyEventModifiers(event);
    }
    if (!HandleEvent(event)) s_userQuit = true;
  });
  // The controller reads the keyboard as this frame's input found it, at the frame's clock.
  TakeJoyKeyboardSnapshot();
  // A close or quit from the window (the close box, Ctrl+Q, File > Quit): this frame still
  // completes, but a script in it stops at its next backward jump or call. While the XAP editor
  // holds text that is not saved it asks first, and quits itself once answered.
  const bool bySignal = platform::QuitSignalReceived() != 0;
  if (s_userQuit && !bySignal) g_bQuitRequested = ToolWindows_MayQuit() ? 1 : 0;
  if (g_bQuitRequested) {
    platform::QuitRequestSeen();
    // Nobody can be asked about a signal's quit: the editor's unsaved text is kept aside, and
    // text that could be kept nowhere never ends with status 0.
    if (bySignal && !ToolWindows_SaveForRecovery()) s_loop.exitStatus = 1;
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
  }
  // The scene draws into its view; a window narrower than the view's shape is black around it.
  // (The tools drew over the whole window last frame, and the CRT pass blits over all of it.)
  ClearOutsideView();
  ApplyViewViewport();
  Draw();
  if (g_wireframe) SetPolygonFill(true);
  if (crt) {
    s_crtTime += 0.016f;
    CRT_EndAndBlit(s_crtTime);
  }
  // The test aid: the frame after a key press spends longer on its work, after its clock and
  // input were taken and before the tools see the keys, as the frame that carries out what the
  // key asked for (a rebuilt scene's first frame, an edit) does on a busy machine.
  if (s_loop.testFrameDelayMs > 0 && s_loop.keyPressedLastFrame)
    std::this_thread::sleep_for(std::chrono::milliseconds(s_loop.testFrameDelayMs));
  s_loop.keyPressedLastFrame = keyPressed;
  if (IDirect3DDevice8::s_preSwapCB) IDirect3DDevice8::s_preSwapCB();
  SDL_GL_SwapWindow(g_pSDLWindow);

  if (g_audioMuted) DashAudio_MuteAll();  // sounds started during the frame stay silent
  if (g_muteOverlayTimer > 0.0f) g_muteOverlayTimer -= 0.016f;
  if (XapEditor_ConsumeReloadRequest()) ReloadSceneFromEditor();
  if (g_msaaChangeRequested && !ApplyMsaaChange()) {
    // No GL context is current any more: nothing that touches GL may run, shut-down included.
    diag::FlushError();
    std::fflush(stdout);
    std::_Exit(1);
  }

  ++s_loop.frames;
  WatchFirstFrames();
  if (s_loop.exitAfterFrames > 0 && s_loop.frames >= s_loop.exitAfterFrames) s_loop.running = false;
  // A scripted run (QOR_EXIT_AFTER_FRAMES) asked for frames: it never drops to the idle rate.
  if (s_loop.running && s_loop.pacer)
    SleepAfterFrame(*s_loop.pacer, s_loop.idle, g_pSDLWindow, input || s_loop.exitAfterFrames > 0);
  return s_loop.running;
}

void Shutdown() {
  s_firstFramesErrors.reset();
  CJoystick::CloseDevice();
  ToolWindows_ShutDown();
  ShutdownImGui();
  CleanupApp();
  IDirect3DDevice8::s_preSwapCB = nullptr;
  Render_SetGLContext(false);
  if (g_pGLContext) SDL_GL_DeleteContext(g_pGLContext);
  g_pGLContext = nullptr;
  if (g_pSDLWindow) SDL_DestroyWindow(g_pSDLWindow);
  g_pSDLWindow = nullptr;
  g_pfnPollQuitRequest = nullptr;
  SDL_Quit();
}

}  // namespace host

namespace host {

void DrawToolFrame() {
  const bool highlight = g_debugMode && g_pD3DDev && g_pD3DDev->m_inspectorSelectedNode &&
                         g_pD3DDev->m_drawRecordCount > 0;
  const ToolWindowTable tools = ToolWindows();
  if (g_showMenuBar) RenderMainMenuBar(tools);
  RenderSettingsWindow();
  RenderAboutWindow();
  RenderShortcutsWindow(tools);
  DrawMuteNotice();
  // Like the notice, on ImGui's foreground list over every window, whatever window draws later.
  if (highlight) DrawSelectionHighlight(g_pD3DDev);
  ToolWindows_Draw();
}

}  // namespace host

void PreSwapOverlays() {
  if (!host::s_loop.imguiStarted || !host::s_loop.imguiRendererUp) return;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  host::s_loop.input.ApplyToFrame();
  ImGui::NewFrame();
  if (host::s_loop.releaseToolFocus) host::ReleaseToolFocus();
  host::s_loop.releaseToolFocus = false;
  host::DrawToolFrame();
  if (host::s_loop.releaseFocusAtFirstFrame && !XapEditor_ShowedStartupError()) host::ReleaseToolFocus();
  host::s_loop.releaseFocusAtFirstFrame = false;
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  host::SaveImGuiIni(host::g_imguiIniPath, false, ui::WithWantedPlaces);
}

void App_Register() {
  Script_Register();
  Render_Register();
  Archive_Register();
  Scene_Register();
  Host_Register();
  App_InstallWindowHooks();
  // A title's end, and a quit while it runs, ask the tool windows before their unsaved work (the
  // XAP editor's text) is lost (host/launch.cpp).
  g_unsavedTextHooks = {ToolWindows_MayRestart, ToolWindows_MayQuit, ToolWindows_SaveForRecovery};
}

void App_Reset() { host::SetExecForTest(nullptr); }

int QorDesktopMain(int argc, char** argv) {
  const int status = host::Startup(argc, argv);
  if (status >= 0) return status;
  while (host::RunFrame()) {
  }
  host::Shutdown();
  return host::s_loop.exitStatus;
}
