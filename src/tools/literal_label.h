// Widgets that show a name from outside (a file or directory name) exactly as it stands. ImGui
// reads "##" in a label as the start of a hidden ID, so a name holding "##" would show cut
// short; these take their ID from the ID stack ("##literal"), so callers push one per row.
#pragma once

#include <imgui.h>

namespace ui {

// ImGui::Selectable (full width, as with an empty size) showing `text` whole.
bool SelectableLiteral(const char* text, bool selected, ImGuiSelectableFlags flags = 0);
// ImGui::Button sized to `text` and showing it whole.
bool ButtonLiteral(const char* text);

}  // namespace ui
