#include "tools/ui_probe.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace ui {
namespace {
ItemRecorder s_recorder = nullptr;
}  // namespace

void SetItemRecorder(ItemRecorder recorder) { s_recorder = recorder; }

void ProbeItem(const char* name) {
  if (!s_recorder) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const bool enabled = (ImGui::GetCurrentContext()->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
  s_recorder(ItemReport{name, min.x, min.y, max.x, max.y, enabled, ImGui::IsItemVisible()});
}

bool BeginMenu(const char* label) {
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  const ImVec2 before = ImGui::GetCursorScreenPos();
  const bool open = ImGui::BeginMenu(label);
  // A menu that comes up with no focus frame shown (opened with the mouse) would have its first
  // item made the keys' item, unseen, so the first Down went on to the second: it starts with
  // none, and the first arrow key shows the frame on its first item.
  ImGuiContext& g = *GImGui;
  if (open && ImGui::IsWindowAppearing() && g.NavDisableHighlight && g.NavWindow == ImGui::GetCurrentWindow() &&
      g.NavInitRequest && !g.NavInitRequestFromMove)
    g.NavInitRequest = false;
  if (!s_recorder) return open;
  if (!open) {
    ProbeItem(label);
  } else {
    // The button was the parent's last line: it ends where that line's cursor stopped.
    const ImVec2 end = parent->DC.CursorPosPrevLine;
    s_recorder(ItemReport{label, before.x, before.y, end.x, before.y + parent->DC.PrevLineSize.y, true, true});
  }
  return open;
}

}  // namespace ui
