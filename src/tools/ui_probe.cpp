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

}  // namespace ui
