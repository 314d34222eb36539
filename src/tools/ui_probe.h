// Where the tool windows' widgets are. The windows report each widget a user acts on by a
// stable name (its label, or "row:" and the entry name for list rows) right after drawing it;
// a recorder installed by a test learns the widget's screen rectangle and whether it was
// enabled, so the test can move the mouse there through ImGuiIO as a user would. Without a
// recorder a report costs one pointer test.
#pragma once

#include <string>

namespace ui {

struct ItemReport {
  const char* name;
  float minX, minY, maxX, maxY;  // screen rectangle
  bool enabled;                  // false inside a disabled block
  bool visible;                  // not clipped away (scrolled out of its list)
};
using ItemRecorder = void (*)(const ItemReport& item);

void SetItemRecorder(ItemRecorder recorder);
// Reports ImGui's last item under `name`.
void ProbeItem(const char* name);
inline void ProbeItem(const std::string& name) { ProbeItem(name.c_str()); }
// ImGui::BeginMenu, with the menu's own button reported under its label (once the menu is
// open, ImGui's last item is the menu's window instead). Every menu of the tools opens through
// it: one opened with the mouse highlights its first item at the first Down.
bool BeginMenu(const char* label);

}  // namespace ui
