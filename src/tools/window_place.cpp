#include "tools/window_place.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ui {
namespace {

// The placements of the current ImGui context's windows (tests make a context per test).
ImGuiContext* s_context = nullptr;
std::unordered_map<ImGuiID, WindowFit> s_fits;

std::unordered_map<ImGuiID, WindowFit>& Fits() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (context != s_context) {
    s_fits.clear();
    s_context = context;
  }
  return s_fits;
}

bool Empty(const WindowRect& area) { return area.w < 1.0f || area.h < 1.0f; }

WindowRect Centred(float w, float h, const WindowRect& area) {
  return WindowRect{area.x + (area.w - w) * 0.5f, area.y + (area.h - h) * 0.5f, w, h};
}

}  // namespace

bool SameRect(const WindowRect& a, const WindowRect& b) {
  return std::fabs(a.x - b.x) < 0.5f && std::fabs(a.y - b.y) < 0.5f && std::fabs(a.w - b.w) < 0.5f &&
         std::fabs(a.h - b.h) < 0.5f;
}

WindowRect FitInside(const WindowRect& r, const WindowRect& area) {
  // ImGui keeps window places and sizes in whole pixels: so do we, or the window would seem
  // to have been moved by the user the next frame.
  const float left = std::floor(area.x), top = std::floor(area.y);
  const float right = std::floor(area.x + area.w), bottom = std::floor(area.y + area.h);
  WindowRect out;
  out.w = std::floor(std::min(r.w, right - left));
  out.h = std::floor(std::min(r.h, bottom - top));
  out.x = std::floor(std::max(left, std::min(r.x, right - out.w)));
  out.y = std::floor(std::max(top, std::min(r.y, bottom - out.h)));
  return out;
}

WindowRect WindowFit::Place(const WindowRect& current, const WindowRect& area) {
  if (Empty(area)) return current;
  if (!m_known) {
    // Its first place and size, or those saved from an earlier run: kept as wanted even when
    // they do not fit now, for a larger window later.
    m_wanted = current;
    m_known = true;
  } else if (!SameRect(current, m_given)) {
    // Moved or resized by the user (or by its contents): that, as far as it is visible, is
    // what the user wants from now on. A window only moved keeps the size it should have: a
    // squeezed window dragged about grows back all the same.
    const WindowRect seen = FitInside(current, area);
    const bool resized = std::fabs(current.w - m_given.w) >= 0.5f || std::fabs(current.h - m_given.h) >= 0.5f;
    m_wanted.x = seen.x;
    m_wanted.y = seen.y;
    if (resized) {
      m_wanted.w = seen.w;
      m_wanted.h = seen.h;
    }
  }
  m_given = FitInside(m_wanted, area);
  return m_given;
}

std::string WithWantedPlaces(const std::string& iniText) {
  const std::unordered_map<ImGuiID, WindowFit>& fits = Fits();
  std::string out;
  out.reserve(iniText.size());
  const WindowFit* squeezed = nullptr;  // of the [Window] section being copied
  size_t i = 0;
  while (i < iniText.size()) {
    size_t end = iniText.find('\n', i);
    if (end == std::string::npos) end = iniText.size();
    std::string line = iniText.substr(i, end - i);
    static const char kWindowHeader[] = "[Window][";
    const size_t headerLength = sizeof(kWindowHeader) - 1;
    if (!line.empty() && line[0] == '[') {
      squeezed = nullptr;
      if (line.size() > headerLength && line.compare(0, headerLength, kWindowHeader) == 0 && line.back() == ']') {
        const std::string name = line.substr(headerLength, line.size() - headerLength - 1);
        const auto it = fits.find(ImHashStr(name.c_str()));
        if (it != fits.end() && it->second.Squeezed()) squeezed = &it->second;
      }
    } else if (squeezed && (line.compare(0, 4, "Pos=") == 0 || line.compare(0, 5, "Size=") == 0)) {
      const WindowRect& r = squeezed->Wanted();
      const bool pos = line[0] == 'P';
      line = (pos ? "Pos=" : "Size=") + std::to_string(static_cast<int>(pos ? r.x : r.w)) + "," +
             std::to_string(static_cast<int>(pos ? r.y : r.h));
    }
    out += line;
    if (end < iniText.size()) out += '\n';
    i = end + 1;
  }
  return out;
}

WindowRect ToolArea() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  return WindowRect{viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y};
}

void PlaceNextWindow(const char* name, const WindowPlace& place) {
  const WindowRect area = ToolArea();
  const bool autoSize = place.size.x <= 0.0f || place.size.y <= 0.0f;
  if (Empty(area)) {
    // Nothing fits a minimised window: only the first place and size, as ImGui would use them.
    if (place.anchor == WindowPlace::kAt) ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
    if (!autoSize) ImGui::SetNextWindowSize(place.size, place.sizeCond);
    return;
  }
  // The user's resizing stops at the program's window.
  const ImVec2 maxSize(std::min(place.maxSize.x, std::floor(area.w)), std::min(place.maxSize.y, std::floor(area.h)));
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(std::min(place.minSize.x, maxSize.x), std::min(place.minSize.y, maxSize.y)), maxSize);

  if (place.anchor == WindowPlace::kAlwaysCentred) {
    const WindowRect fitted = FitInside(Centred(place.size.x, place.size.y, area), area);
    ImGui::SetNextWindowPos(ImVec2(fitted.x, fitted.y), ImGuiCond_Always);
    if (!autoSize) ImGui::SetNextWindowSize(ImVec2(fitted.w, fitted.h), ImGuiCond_Always);
    return;
  }

  if (autoSize && place.anchor == WindowPlace::kCentred) {
    // A dialog sized by its text: its middle in the middle, whatever size that gives it, and
    // again when the program's window changes size.
    ImGui::SetNextWindowPos(ImVec2(area.x + area.w * 0.5f, area.y + area.h * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    return;
  }

  const ImGuiID id = ImHashStr(name);
  WindowFit& fit = Fits()[id];
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  WindowRect current;
  bool firstUse = false;  // neither drawn before nor saved
  if (window) {
    current = WindowRect{window->Pos.x, window->Pos.y, window->SizeFull.x, window->SizeFull.y};
  } else if (const ImGuiWindowSettings* saved = ImGui::FindWindowSettings(id)) {
    // Not drawn yet this run: ImGui will give it the place and size saved last time.
    current = WindowRect{static_cast<float>(saved->Pos.x), static_cast<float>(saved->Pos.y),
                         saved->Size.x > 0 ? static_cast<float>(saved->Size.x) : place.size.x,
                         saved->Size.y > 0 ? static_cast<float>(saved->Size.y) : place.size.y};
    fit.Restart();
  } else if (autoSize) {
    return;  // its size is known once ImGui has measured it: placed from the next frame on
  } else {
    current = place.anchor == WindowPlace::kCentred ? Centred(place.size.x, place.size.y, area)
                                                     : WindowRect{place.pos.x, place.pos.y, place.size.x, place.size.y};
    fit.Restart();
    firstUse = true;
  }

  const WindowRect before = current;  // as the window is now, or as ImGui would make it
  bool setSize = !window;
  const bool appearing = !window || !window->WasActive;
  if (!autoSize && (place.sizeCond == ImGuiCond_Always || (place.sizeCond == ImGuiCond_Appearing && appearing))) {
    current.w = place.size.x;
    current.h = place.size.y;
    fit.Restart();
    setSize = true;
  }
  if (place.anchor == WindowPlace::kCentred && appearing && !firstUse) {
    // A dialog opens in the middle of the program's window each time, whatever size that has
    // now and wherever the dialog stood when it closed (or the layout file says it stood).
    current = Centred(current.w, current.h, area);
    fit.Restart();
  }
  const WindowRect target = fit.Place(current, area);
  // The layout file follows what was placed here, as it follows what the user does.
  if (firstUse || !SameRect(target, before)) ImGui::MarkIniSettingsDirty();
  // Set every frame: a popup left to itself is moved by ImGui where it first shows.
  ImGui::SetNextWindowPos(ImVec2(target.x, target.y), ImGuiCond_Always);
  if (!autoSize && (setSize || !SameRect(target, current)))
    ImGui::SetNextWindowSize(ImVec2(target.w, target.h), ImGuiCond_Always);
}

void KeepPopupInside(const char* id) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const WindowRect area{viewport->Pos.x, viewport->Pos.y, viewport->Size.x, viewport->Size.y};
  if (Empty(area)) return;
  const ImGuiID popupId = ImGui::GetID(id);
  for (const ImGuiPopupData& popup : GImGui->OpenPopupStack) {
    // Its window is known from its second frame on; in its first ImGui places it.
    if (popup.PopupId != popupId || !popup.Window || !popup.Window->WasActive) continue;
    const ImGuiWindow* window = popup.Window;
    const WindowRect now{window->Pos.x, window->Pos.y, window->SizeFull.x, window->SizeFull.y};
    const WindowRect fitted = FitInside(now, area);
    if (std::fabs(fitted.x - now.x) >= 0.5f || std::fabs(fitted.y - now.y) >= 0.5f)
      ImGui::SetNextWindowPos(ImVec2(fitted.x, fitted.y), ImGuiCond_Always);
    return;
  }
}

}  // namespace ui
