/*
 * Toggles a tool window through its own callback, else its open flag.
 */
#include "tools/tool_window.h"

void ToggleToolWindow(const ToolWindow& tool) {
  if (tool.toggle) {
    tool.toggle();
  } else {
    *tool.open = !*tool.open;
  }
}
