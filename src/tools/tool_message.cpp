/*
 * Reports a click over the current window from ImGui's hover state and this frame's button
 * presses.
 */
#include "tools/tool_message.h"

#include <imgui.h>

namespace ui {

bool ClickedInWindow(bool withChildren) {
  const ImGuiHoveredFlags flags = ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                  (withChildren ? ImGuiHoveredFlags_RootAndChildWindows : ImGuiHoveredFlags_None);
  if (!ImGui::IsWindowHovered(flags)) return false;
  // Buttons 0 to 2 are ImGui's left, right and middle buttons.
  for (int button = 0; button < 3; ++button)
    if (ImGui::IsMouseClicked(button)) return true;
  return false;
}

}  // namespace ui
