#include "tools/preloader.h"

#include "content/xboxfs.h"
#include "host/desktop_settings.h"
#include "host/host_frame.h"
#include "tools/input_pacer.h"
#include "host/host_state.h"
#include "platform/gl.h"
#include "script/runner.h"
#include "tools/menu_bar.h"
#include "tools/ui_probe.h"
#include "tools/window_place.h"
#include "tools/window_wait.h"

#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kWindowWidth = 460.0f;
constexpr float kMainHeight = 380.0f;
constexpr float kOtherHeight = 420.0f;
constexpr float kFrameTime = 0.016f;

const ImVec4 kDashboardColor(0.2f, 0.6f, 0.2f, 1.0f);
const ImVec4 kDevelopmentColor(0.15f, 0.45f, 0.55f, 1.0f);
const ImVec4 kExtractColor(0.5f, 0.4f, 0.15f, 1.0f);
const ImVec4 kSubtitleColor(0.4f, 0.5f, 0.4f, 0.8f);
const ImVec4 kDescriptionColor(0.5f, 0.6f, 0.5f, 1.0f);
const ImVec4 kNoteColor(0.3f, 0.4f, 0.3f, 0.6f);
const ImVec4 kDetectedColor(0.4f, 0.8f, 0.4f, 0.7f);
const ImVec4 kCompleteColor(0.4f, 1.0f, 0.4f, 1.0f);
const ImVec4 kFailedColor(1.0f, 0.55f, 0.3f, 1.0f);
const ImVec4 kStatusColor(0.6f, 0.7f, 0.6f, 0.9f);

ImVec4 Scaled(const ImVec4& c, float f, float alpha) { return ImVec4(c.x * f, c.y * f, c.z * f, alpha); }

// The text centred in the window's width.
void CenteredText(const char* text, const ImVec4& color) {
  const float width = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) * 0.5f));
  ImGui::TextColored(color, "%s", text);
}

// A soft green glow behind the window that pulses slowly.
void DrawBackgroundGlow(float t) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const ImVec2 centre(size.x * 0.5f, size.y * 0.45f);
  const float pulse = 0.5f + 0.15f * std::sin(0.8f * t);
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  for (int r = 300; r >= 4; r -= 4) {
    const float a = 0.08f * (1.0f - static_cast<float>(r) / 300.0f) * pulse;
    const ImVec4 c(std::min(20.0f * a, 1.0f), std::min(80.0f * a, 1.0f), std::min(20.0f * a, 1.0f), std::min(a, 1.0f));
    list->AddCircleFilled(centre, static_cast<float>(r), ImGui::ColorConvertFloat4ToU32(c), 64);
  }
}

// Two gradients from the centre outward, 2 pixels high.
void DrawDivider(float contentWidth) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float centre = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() * 0.5f;
  const float half = contentWidth * 0.4f;
  const ImU32 solid = IM_COL32(60, 200, 60, 200);
  const ImU32 clear = IM_COL32(60, 200, 60, 0);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilledMultiColor(ImVec2(centre - half, at.y), ImVec2(centre, at.y + 2.0f), clear, solid, solid, clear);
  list->AddRectFilledMultiColor(ImVec2(centre, at.y), ImVec2(centre + half, at.y + 2.0f), solid, clear, clear, solid);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

bool ReturnPressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

}  // namespace

bool PreloaderButton(const char* label, const char* description, float width, const ImVec4& color, bool takeFocus) {
  ImGui::PushStyleColor(ImGuiCol_Button, Scaled(color, 0.6f, 0.9f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, Scaled(color, 0.8f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, color);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(16.0f, 12.0f));
  bool pressed = ImGui::Button(label, ImVec2(width, 0.0f));
  ui::ProbeItem(label);
  if (takeFocus) {
    // Giving the focus by code hides ImGui's focus frame; it stays as the user had it.
    const bool hidden = GImGui->NavDisableHighlight;
    ImGui::SetItemDefaultFocus();
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    GImGui->NavDisableHighlight = hidden;
  }
  // ImGui presses a focused button with Space only; Return (or the keypad's Enter) does it too.
  if (!pressed && ImGui::IsItemFocused() && !GImGui->NavDisableHighlight && ReturnPressed()) pressed = true;
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(3);
  if (description && *description) CenteredText(description, kDescriptionColor);
  return pressed;
}

PreloaderChooser::PreloaderChooser(const std::string& xipFolder) : m_xipFolder(xipFolder) {
  m_hasExtracted = Preloader_HasExtractedXIPs();
}

void PreloaderChooser::Choose(bool development, bool store) {
  m_chosen = true;
  m_development = development;
  if (store && m_remember) {
    SetStartupModeSetting(development ? 2 : 1);
    // A failure is kept for the Settings window, which opens with it once the dashboard runs.
    SaveSettingsAndReport();
  }
}

bool PreloaderChooser::BackButton() {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.15f, 0.15f, 0.15f, 0.8f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.2f, 0.2f, 0.2f, 1.0f));
  const bool pressed = ImGui::SmallButton("<< Back");
  ui::ProbeItem("<< Back");
  ImGui::PopStyleColor(2);
  if (pressed) m_screen = kMain;
  return pressed;
}

void PreloaderChooser::DrawHeader(float contentWidth) {
  const float g = 0.8f + 0.2f * std::sin(1.2f * m_time);
  CenteredText("QOR Desktop", ImVec4(0.3f * g, g, 0.3f * g, 1.0f));
  CenteredText("Select Startup Mode", kSubtitleColor);
  DrawDivider(contentWidth);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

bool PreloaderChooser::ScreenComesUp() {
  if (m_focusedScreen == m_screen) return false;
  // At the opening no one has used the mouse yet: the focus shows, so Return or Space presses
  // the first button at once. Later screens keep ImGui's choice (hidden while the mouse is used).
  if (m_focusedScreen < 0) GImGui->NavDisableHighlight = false;
  m_focusedScreen = m_screen;
  return true;
}

void PreloaderChooser::DrawMain(float width) {
  if (PreloaderButton("Dashboard Mode", "Load the dashboard from XIP archives", width, kDashboardColor,
                      ScreenComesUp()))
    Choose(false, true);
  ImGui::Spacing();
  if (PreloaderButton("Development Mode", "Edit XAP scripts and preview changes live", width, kDevelopmentColor))
    m_screen = kDevelopment;
  ImGui::Spacing();
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - 200.0f) * 0.5f);
  ImGui::Checkbox("Remember my choice", &m_remember);
  ui::ProbeItem("Remember my choice");
  ImGui::SetCursorPosY(ImGui::GetWindowHeight() - 44.0f);
  ImGui::Separator();
  CenteredText("Change later in Settings", kNoteColor);
}

void PreloaderChooser::DrawDevelopment(float width) {
  BackButton();
  ImGui::Spacing();
  if (PreloaderButton("Extract XIPs from Archives", "Unpack all .xip files into editable folders", width, kExtractColor,
                      ScreenComesUp())) {
    m_extractionFailed = false;
    if (m_extraction.Start(m_xipFolder)) {
      m_screen = kExtracting;
      m_status = m_extraction.Status();
      m_extractingShown = false;
    } else {
      m_status = m_extraction.Status();
      m_extractionFailed = true;
      m_screen = kExtractionDone;
    }
  }
  ImGui::Spacing();
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 0.4f);
  ImGui::BeginDisabled(!m_hasExtracted);
  const bool start = PreloaderButton(
      "Start Development Mode",
      m_hasExtracted ? "Load scene from extracted XAP files" : "No extracted XIPs found - extract first", width,
      kDevelopmentColor);
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  if (start && m_hasExtracted) Choose(true, true);
  if (m_hasExtracted) {
    ImGui::Spacing();
    ImGui::TextColored(kDetectedColor, "  Extracted XIPs detected");
  }
}

void PreloaderChooser::DrawExtracting(float width) {
  CenteredText("Extracting XIPs...", kCompleteColor);
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(kStatusColor, "%s", m_status.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const int total = std::max(1, m_extraction.Total());
  ImGui::ProgressBar(static_cast<float>(m_extraction.Handled()) / static_cast<float>(total), ImVec2(width, 0.0f));
}

void PreloaderChooser::DrawDone(float width) {
  BackButton();
  ImGui::Spacing();
  if (m_extractionFailed) {
    CenteredText("Extraction Finished With Errors", kFailedColor);
  } else {
    CenteredText("Extraction Complete!", kCompleteColor);
  }
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(kStatusColor, "%s", m_status.c_str());
  ImGui::PopTextWrapPos();
  ui::ProbeItem("##status");
  ImGui::Spacing();
  if (PreloaderButton("Load from Extracted Folder", "Open XAP editor with live scene reload", width, kDevelopmentColor,
                      ScreenComesUp()))
    Choose(true, false);
  ImGui::Spacing();
  if (PreloaderButton("Load Compiled XIPs Instead", "Use original .xip archives", width, kDashboardColor))
    Choose(false, false);
}

void PreloaderChooser::ShowStartFailure(const std::string& failure) {
  m_screen = kStartFailed;
  m_status = failure;
  m_chosen = false;
}

void PreloaderChooser::DrawStartFailed(float width) {
  BackButton();
  ImGui::Spacing();
  CenteredText("Dashboard Mode Could Not Start", kFailedColor);
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(kStatusColor, "The start-up class did not compile: %s", m_status.c_str());
  ImGui::PopTextWrapPos();
  ui::ProbeItem("##failure");
  ImGui::Spacing();
  if (PreloaderButton("Development Mode", "Open the XAP editor on that line", width, kDevelopmentColor,
                      ScreenComesUp()))
    Choose(true, false);
}

void PreloaderChooser::DrawFrame() {
  // An archive is unpacked only once the frame naming it has been shown, so the screen always
  // says which archive the wait is for.
  if (m_screen == kExtracting && m_extractingShown) {
    m_extraction.Step();
    m_status = m_extraction.Status();
    if (m_extraction.Done()) {
      m_hasExtracted = Preloader_HasExtractedXIPs();
      m_extractionFailed = m_extraction.Failed() > 0;
      m_screen = kExtractionDone;
    }
  }
  if ((m_screen == kDevelopment || m_screen == kExtractionDone || m_screen == kStartFailed) &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    m_screen = kMain;

  if (m_glow) DrawBackgroundGlow(m_time);
  const float height = m_screen == kMain ? kMainHeight : kOtherHeight;
  ui::WindowPlace place;
  place.anchor = ui::WindowPlace::kAlwaysCentred;
  place.size = ImVec2(kWindowWidth, height);
  ui::PlaceNextWindow("##preloader", place);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 16.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(36.0f, 28.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.04f, 0.07f, 0.04f, 0.96f));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.15f, 0.4f, 0.15f, 0.5f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##preloader", nullptr, flags)) {
    // Tab and Shift+Tab go from item to item as Down and Up do (ImGui's own Tab only visits text
    // fields); at either end the focus goes round to the other, with the arrows as well.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab))) {
      const ImGuiDir dir = ImGui::GetIO().KeyShift ? ImGuiDir_Up : ImGuiDir_Down;
      ImGui::NavMoveRequestSubmit(dir, dir, ImGuiNavMoveFlags_None, ImGuiScrollFlags_None);
    }
    const float width = ImGui::GetContentRegionAvail().x;
    DrawHeader(width);
    switch (m_screen) {
      case kMain:
        DrawMain(width);
        break;
      case kDevelopment:
        DrawDevelopment(width);
        break;
      case kExtracting:
        DrawExtracting(width);
        m_extractingShown = true;
        break;
      case kExtractionDone:
        DrawDone(width);
        break;
      case kStartFailed:
        DrawStartFailed(width);
        break;
    }
    ImGui::NavMoveRequestTryWrapping(ImGui::GetCurrentWindow(), ImGuiNavMoveFlags_LoopY);
  }
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  m_time += kFrameTime;
}

namespace {

// The chooser's own loop until a mode is chosen or the window closes.
bool RunChooser(SDL_Window* window, PreloaderChooser& chooser) {
  host::FramePacer pacer(SDL_GL_GetSwapInterval() != 0);
  const long exitAfter = host::ExitAfterFramesFromEnvironment();
  long frames = 0;
  const Uint32 windowId = SDL_GetWindowID(window);
  // Clicks and keys one change a frame, each where it was made, as in the main loop: two quick
  // clicks in one slow frame would otherwise be one, at the second place.
  host::ImGuiInputPacer input;
  host::IdleDrawRate idle;
  // Nobody sees this chooser ask (a virtual display, the offscreen driver): the run would seem
  // to hang without a word.
  if (exitAfter <= 0 && host::WindowUnseen(window))
    host::ErrorLine("%s",
                    "[Desktop] Waiting at the start-up chooser, where nobody can see it: Ctrl+C or SIGTERM "
                    "ends the program (--dashboard or --development starts without asking)\n");
  while (!chooser.Chosen()) {
    bool got = false;
    input.PollEvents([windowId, &got](const SDL_Event& event) {
      got = true;
      ImGui_ImplSDL2_ProcessEvent(&event);
      host::ApplyKeyEventModifiers(event);
      if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
                                     event.window.event == SDL_WINDOWEVENT_CLOSE))
        g_bQuitRequested = 1;
      // Ctrl+Q quits here as it does once the program runs (which asks nothing at this point).
      if (event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
          host::IsHotkeyOf(host::HostCommand::kQuit, event.key.keysym.sym, event.key.keysym.mod))
        g_bQuitRequested = 1;
    });
    if (g_bQuitRequested) return false;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) ImGui::GetIO().AddFocusEvent(true);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    input.ApplyToFrame();
    ImGui::NewFrame();
    chooser.SetBackgroundGlow(!host::WindowUnseen(window));
    chooser.DrawFrame();
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.02f, 0.03f, 0.02f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);

    if (exitAfter > 0 && ++frames >= exitAfter) {
      g_bQuitRequested = 1;
      return false;
    }
    // Nobody waits for an unseen chooser's glow; an extraction shows its progress at full rate.
    const bool busy = got || exitAfter > 0 || chooser.CurrentScreen() == PreloaderChooser::kExtracting;
    host::SleepAfterFrame(pacer, idle, window, busy);
  }
  return chooser.Development();
}

}  // namespace

bool RunPreloader(SDL_Window* window) {
  if (g_startupMode == 1) return false;
  if (g_startupMode == 2) return true;
  if (!window) return false;
  PreloaderChooser chooser(XboxFS_HostPath("Q/Xips"));
  return RunChooser(window, chooser);
}

bool RunPreloaderAfterFailure(SDL_Window* window, const std::string& failure) {
  if (!window) return false;
  PreloaderChooser chooser(XboxFS_HostPath("Q/Xips"));
  chooser.ShowStartFailure(failure);
  return RunChooser(window, chooser);
}
