#include "tools/question_keys.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace ui {
namespace {

bool Pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// Whether the keys highlight an item of the current window: ImGui then presses it with Return or
// Space itself, and Return is not the default button's.
bool HighlightInCurrentWindow() {
  const ImGuiContext& g = *GImGui;
  return g.NavWindow == ImGui::GetCurrentWindow() && g.NavId != 0 && !g.NavDisableHighlight;
}

}  // namespace

QuestionKeys ReadQuestionKeys() {
  QuestionKeys keys;
  if (ImGui::IsWindowAppearing()) return keys;
  keys.confirm = ReturnPressed() && !HighlightInCurrentWindow();
  keys.cancel = !keys.confirm && Pressed(ImGuiKey_Escape);
  return keys;
}

bool ReturnPressed() { return Pressed(ImGuiKey_Enter) || Pressed(ImGuiKey_KeyPadEnter); }

bool PushFieldTakingKeys(int* openings) {
  const bool appearing = ImGui::IsWindowAppearing();
  if (appearing) {
    ++*openings;
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::PushID(*openings);
  return appearing;
}

}  // namespace ui
