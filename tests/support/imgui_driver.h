// A real Dear ImGui context without a window, driven as a user would: the mouse moves to a
// widget, presses and releases through ImGuiIO, keys and characters go in the same way. The
// widgets are found through the tool windows' probe reports (tools/ui_probe.h): each frame
// records where every reported widget was drawn. Keys reach ImGui's keyboard navigation as in the
// program (Return presses what the keys highlighted, as Space does).
#pragma once

#include <imgui.h>

#include <functional>
#include <map>
#include <string>

namespace support {

class ImGuiDriver {
 public:
  // `draw` is what one frame submits (between NewFrame and Render).
  explicit ImGuiDriver(std::function<void()> draw);
  ~ImGuiDriver();
  ImGuiDriver(const ImGuiDriver&) = delete;
  ImGuiDriver& operator=(const ImGuiDriver&) = delete;

  void Frame(int count = 1);

  struct Item {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool enabled = false;
    bool visible = false;
  };
  // Whether the widget was drawn (and not scrolled out of view) in the last frame.
  bool Has(const std::string& name) const;
  bool Enabled(const std::string& name) const;
  const std::map<std::string, Item>& Items() const { return m_items; }

  // Each of these reports a test failure when the widget was not drawn in the last frame and
  // then returns false without acting. Clicks end with one more frame, so what they opened
  // or changed has been drawn when they return.
  bool Hover(const std::string& name);
  bool Click(const std::string& name, int button = 0);
  bool DoubleClick(const std::string& name);
  // Clicks a text field, removes its text and types `text`.
  bool TypeInto(const std::string& name, const std::string& text);
  void PressKey(ImGuiKey key, bool ctrl = false, bool shift = false);
  // A key by its index into io.KeysDown (keys ImGui has no name for).
  void PressIndex(int index, bool ctrl = false, bool shift = false);
  // Characters as the keyboard sends them, in one frame.
  void Type(const std::string& text);
  // A click at a point of the screen (with Shift held when asked); a drag from one point to
  // another with the button held.
  void ClickAt(float x, float y, bool shift = false);
  // The mouse moved to a point of the screen, no button pressed.
  void HoverAt(float x, float y);
  void DragTo(float fromX, float fromY, float toX, float toY);
  // Key indices as the SDL back end gives them (SDL scancodes) instead of ImGui's own key
  // numbers, so keys ImGui has no name for can be pressed by their scancode.
  void UseSdlKeyIndices();

 private:
  bool MoveTo(const std::string& name);
  void Press(int button, bool down);

  std::function<void()> m_draw;
  ImGuiContext* m_context = nullptr;
  std::map<std::string, Item> m_items;
};

}  // namespace support
