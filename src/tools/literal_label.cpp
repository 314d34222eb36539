/*
 * Paints the caller's text onto the window draw list over an ImGui item whose label is only a
 * hidden ID, so ImGui never reads any part of the text as label syntax.
 */
#include "tools/literal_label.h"

#include <imgui_internal.h>

namespace ui {

namespace {
const char kLiteralId[] = "##literal";
}  // namespace

bool SelectableLiteral(const char* text, bool selected, ImGuiSelectableFlags flags) {
  // Where ImGui::Selectable puts its label: the cursor, on the line's text baseline.
  ImVec2 at = ImGui::GetCursorScreenPos();
  at.y += ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
  // A zero width makes the selectable span the row. The height is the text's unwrapped height, so
  // a text with line breaks gets a taller row.
  const ImVec2 size(0.0f, ImGui::CalcTextSize(text, nullptr, false).y);
  const bool pressed = ImGui::Selectable(kLiteralId, selected, flags, size);
  if (ImGui::IsItemVisible()) ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text);
  return pressed;
}

bool ButtonLiteral(const char* text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 textSize = ImGui::CalcTextSize(text, nullptr, false);
  const bool pressed =
      ImGui::Button(kLiteralId, ImVec2(textSize.x + 2 * style.FramePadding.x, textSize.y + 2 * style.FramePadding.y));
  // The button is exactly the text plus padding on each side, so drawing at its corner plus
  // padding puts the text where a centred label would sit.
  const ImVec2 min = ImGui::GetItemRectMin();
  ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y),
                                      ImGui::GetColorU32(ImGuiCol_Text), text);
  return pressed;
}

}  // namespace ui
