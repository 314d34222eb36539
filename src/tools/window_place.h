// Where the tool windows go: each lies wholly inside the program's window, below the menu bar.
// A window keeps the place and size it is given (its first ones, or the user's) wherever they
// fit; where the program's window is smaller it is moved in and made smaller, and when the
// program's window grows again it gets back what it had before it was squeezed. Every tool
// window, dialog and picker calls PlaceNextWindow right before its ImGui::Begin (or
// BeginPopupModal).
#pragma once

#include <imgui.h>

#include <cfloat>
#include <string>

namespace ui {

struct WindowRect {
  float x = 0, y = 0, w = 0, h = 0;
};
bool SameRect(const WindowRect& a, const WindowRect& b);

// `r` moved, and made smaller where it is larger than `area`, so that it lies wholly inside:
// it keeps its size wherever that fits and moves no further than it must. Whole pixels.
WindowRect FitInside(const WindowRect& r, const WindowRect& area);

// One window's placement from frame to frame. It remembers the rectangle the window should have
// (its first one, or the last one the user gave it, fitted) apart from the one it was given, so
// a window squeezed by a smaller area grows back when the area does.
class WindowFit {
 public:
  // `current`: the window's rectangle now; `area`: where it must lie. Returns the rectangle the
  // window is to have. An empty area (a minimised program window) changes nothing.
  WindowRect Place(const WindowRect& current, const WindowRect& area);
  // The window starts over from its current rectangle.
  void Restart() { m_known = false; }
  // Whether the window is smaller or elsewhere than it should be, for want of room.
  bool Squeezed() const { return m_known && !SameRect(m_wanted, m_given); }
  const WindowRect& Wanted() const { return m_wanted; }

 private:
  bool m_known = false;
  WindowRect m_wanted;  // where the window should be when there is room
  WindowRect m_given;   // what Place handed out last
};

// How a window is placed the first time.
struct WindowPlace {
  enum Anchor {
    kAt,            // at `pos`
    kCentred,       // in the middle of the program's window each time it opens (dialogs)
    kAlwaysCentred  // kept in the middle, not movable
  };
  Anchor anchor = kAt;
  ImVec2 pos = ImVec2(60.0f, 60.0f);  // ImGui's own first place for a new window
  // The first size; 0 leaves the size to the window's contents (ImGuiWindowFlags_AlwaysAutoResize).
  ImVec2 size = ImVec2(0.0f, 0.0f);
  // ImGuiCond_FirstUseEver (a saved size is kept), ImGuiCond_Appearing (the first size each time
  // the window shows) or ImGuiCond_Always (a fixed size).
  ImGuiCond sizeCond = ImGuiCond_FirstUseEver;
  // The limits of the user's resizing; the program's window limits it too.
  ImVec2 minSize = ImVec2(0.0f, 0.0f);
  ImVec2 maxSize = ImVec2(FLT_MAX, FLT_MAX);
};

// Call right before ImGui::Begin(name, ...) or BeginPopupModal(name, ...): sets the next
// window's place, size and size limits so that it lies inside the program's window.
void PlaceNextWindow(const char* name, const WindowPlace& place);

// The area tool windows lie in: the program's window below the menu bar (when it shows).
WindowRect ToolArea();

// The layout file's text (as ImGui writes it) with the place and size each squeezed window
// should have instead of the ones the fit forced on it, so that the next run in a larger
// program window opens it as the user left it.
std::string WithWantedPlaces(const std::string& iniText);

// Call right before ImGui::BeginPopup(id) or BeginPopupContextItem(id), in the same ID scope:
// ImGui puts a popup inside the program's window where it first shows; when the program's
// window shrinks while it is open, this moves it back inside.
void KeepPopupInside(const char* id);

}  // namespace ui
