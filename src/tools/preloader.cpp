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

// The background glow: centred at half the display's width and this fraction of its height,
// with a pulse of base + depth x sin(rate x t).
constexpr float kGlowCentreY = 0.45f;
constexpr float kGlowPulseBase = 0.5f;
constexpr float kGlowPulseDepth = 0.15f;
constexpr float kGlowPulseRate = 0.8f;
constexpr float kGlowOpacity = 0.08f;
constexpr float kGlowRadius = static_cast<float>(kGlowRings * kGlowStep);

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

// A soft green glow behind the window that pulses slowly: one layer of rings (BackgroundGlowRings)
// with its colours blended between them, so each pixel is filled once.
void DrawBackgroundGlow(float t) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const ImVec2 centre(size.x * 0.5f, size.y * kGlowCentreY);
  GlowRing rings[kGlowRings];
  BackgroundGlowRings(kGlowPulseBase + kGlowPulseDepth * std::sin(kGlowPulseRate * t), rings);
  // The corners of a ring, at the angles ImGui gives a circle of as many segments.
  ImVec2 unit[kGlowSegments];
  for (int i = 0; i < kGlowSegments; ++i) {
    const float angle = 2.0f * IM_PI * static_cast<float>(i) / static_cast<float>(kGlowSegments);
    unit[i] = ImVec2(std::cos(angle), std::sin(angle));
  }
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const ImVec2 uv = list->_Data->TexUvWhitePixel;
  const int vertices = 1 + kGlowRings * kGlowSegments;
  const int indices = kGlowSegments * 3 + (kGlowRings - 1) * kGlowSegments * 6;
  list->PrimReserve(indices, vertices);
  const unsigned first = list->_VtxCurrentIdx;
  list->PrimWriteVtx(centre, uv, rings[0].color);
  for (const GlowRing& ring : rings)
    for (const ImVec2& u : unit) list->PrimWriteVtx(ImVec2(centre.x + u.x * ring.radius, centre.y + u.y * ring.radius), uv, ring.color);
  auto corner = [first](int ring, int i) {
    return static_cast<ImDrawIdx>(first + 1 + static_cast<unsigned>(ring * kGlowSegments + i % kGlowSegments));
  };
  for (int i = 0; i < kGlowSegments; ++i) {
    list->PrimWriteIdx(static_cast<ImDrawIdx>(first));
    list->PrimWriteIdx(corner(0, i));
    list->PrimWriteIdx(corner(0, i + 1));
  }
  for (int ring = 0; ring + 1 < kGlowRings; ++ring) {
    for (int i = 0; i < kGlowSegments; ++i) {
      list->PrimWriteIdx(corner(ring, i));
      list->PrimWriteIdx(corner(ring + 1, i));
      list->PrimWriteIdx(corner(ring + 1, i + 1));
      list->PrimWriteIdx(corner(ring, i));
      list->PrimWriteIdx(corner(ring + 1, i + 1));
      list->PrimWriteIdx(corner(ring, i + 1));
    }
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

}  // namespace

void BackgroundGlowRings(float pulse, GlowRing (&rings)[kGlowRings]) {
  // The look is that of filled circles of radius 4 to 300 (4 apart) drawn largest first, each a
  // little more opaque the smaller it is: a pixel between two radii lies under every circle from
  // the outer one up. Those circles blended one over another are one layer of this colour and
  // opacity; the circles' colours are taken as drawn (8 bits a channel).
  float premultiplied[3] = {0.0f, 0.0f, 0.0f};
  float alpha = 0.0f;
  for (int k = kGlowRings; k >= 1; --k) {
    const float radius = static_cast<float>(k * kGlowStep);
    const float a = kGlowOpacity * (1.0f - radius / kGlowRadius) * pulse;
    const ImVec4 drawn = ImGui::ColorConvertU32ToFloat4(ImGui::ColorConvertFloat4ToU32(
        ImVec4(std::min(20.0f * a, 1.0f), std::min(80.0f * a, 1.0f), std::min(20.0f * a, 1.0f), std::min(a, 1.0f))));
    const float channel[3] = {drawn.x, drawn.y, drawn.z};
    for (int c = 0; c < 3; ++c) premultiplied[c] = channel[c] * drawn.w + premultiplied[c] * (1.0f - drawn.w);
    alpha = drawn.w + alpha * (1.0f - drawn.w);
    // The middle of the band this circle adds to: the colours between two bands are blended.
    GlowRing& ring = rings[k - 1];
    ring.radius = radius - 0.5f * static_cast<float>(kGlowStep);
    ring.color = alpha > 0.0f ? ImGui::ColorConvertFloat4ToU32(ImVec4(std::min(premultiplied[0] / alpha, 1.0f),
                                                                      std::min(premultiplied[1] / alpha, 1.0f),
                                                                      std::min(premultiplied[2] / alpha, 1.0f), alpha))
                              : IM_COL32(0, 0, 0, 0);
  }
}

std::vector<std::string> WrapAtSpaces(const std::string& text, float width,
                                      const std::function<float(const std::string&)>& measure) {
  std::vector<std::string> lines;
  size_t start = 0;
  do {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string rest = text.substr(start, end - start);
    for (;;) {
      if (measure(rest) <= width) {
        lines.push_back(rest);
        break;
      }
      // The longest start of the rest that ends before a space and fits.
      size_t cut = std::string::npos;
      for (size_t space = rest.find(' '); space != std::string::npos; space = rest.find(' ', space + 1)) {
        if (space == 0 || rest[space - 1] == ' ') continue;
        if (measure(rest.substr(0, space)) > width) break;
        cut = space;
      }
      size_t next = cut;
      if (cut == std::string::npos) {
        // One word wider than the line: after a path separator that fits, else as much as fits.
        size_t fits = 1;
        while (fits < rest.size() && measure(rest.substr(0, fits + 1)) <= width) ++fits;
        // Never inside a UTF-8 character (a name on the host's disk).
        while (fits > 1 && fits < rest.size() && (static_cast<unsigned char>(rest[fits]) & 0xC0) == 0x80) --fits;
        const size_t separator = rest.find_last_of("\\/", fits - 1);
        cut = separator != std::string::npos ? separator + 1 : fits;
        next = cut;
      } else {
        while (next < rest.size() && rest[next] == ' ') ++next;
      }
      lines.push_back(rest.substr(0, cut));
      rest = rest.substr(next);
      if (rest.empty()) break;
    }
    start = end + 1;
  } while (start <= text.size());
  return lines;
}

namespace {

// A text in `color` wrapped at its spaces to `width`, as one item (for the probe).
void WrappedText(const std::string& text, const ImVec4& color, float width) {
  ImGui::BeginGroup();
  for (const std::string& line :
       WrapAtSpaces(text, width, [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }))
    ImGui::TextColored(color, "%s", line.c_str());
  ImGui::EndGroup();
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
    // ImGui presses a focused button by keys only while its focus frame shows, which giving the
    // focus by code hides after a click: it shows, however the screen was reached.
    ImGui::SetItemDefaultFocus();
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    GImGui->NavDisableHighlight = false;
  }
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

bool PreloaderChooser::ScreenComesUp(Screen drawn) {
  // Asked of the screen being drawn: a click earlier in its frame ("<< Back") may have chosen the
  // next screen already, whose first button is to have the focus, not this one's.
  if (m_focusedScreen == drawn || m_screen != drawn) return false;
  m_focusedScreen = drawn;
  return true;
}

void PreloaderChooser::DrawMain(float width) {
  if (PreloaderButton("Dashboard Mode", "Load the dashboard from XIP archives", width, kDashboardColor,
                      ScreenComesUp(kMain)))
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
                      ScreenComesUp(kDevelopment))) {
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
  WrappedText(m_status, kStatusColor, width);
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
  WrappedText(m_status, kStatusColor, width);
  ui::ProbeItem("##status");
  ImGui::Spacing();
  if (PreloaderButton("Load from Extracted Folder", "Open XAP editor with live scene reload", width, kDevelopmentColor,
                      ScreenComesUp(kExtractionDone)))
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
  WrappedText("The start-up class did not compile: " + m_status, kStatusColor, width);
  ui::ProbeItem("##failure");
  ImGui::Spacing();
  if (PreloaderButton("Development Mode", "Open the XAP editor on that line", width, kDevelopmentColor,
                      ScreenComesUp(kStartFailed)))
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

bool PreloaderEventQuits(const SDL_Event& event, Uint32 windowId) {
  if (event.type == SDL_QUIT) return true;
  if (event.type == SDL_WINDOWEVENT)
    return event.window.windowID == windowId && event.window.event == SDL_WINDOWEVENT_CLOSE;
  // Ctrl+Q quits here as it does once the program runs (which asks nothing at this point).
  return event.type == SDL_KEYDOWN && event.key.repeat == 0 &&
         host::IsHotkeyOf(host::HostCommand::kQuit, event.key.keysym.sym, event.key.keysym.mod);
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
      if (PreloaderEventQuits(event, windowId)) g_bQuitRequested = 1;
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
