/*
 * Holds the single table of tool windows and walks it for hotkeys, drawing, shut-down and the
 * unsaved-work questions. Each function loops over ToolWindows() in the table's order and calls a
 * row's optional callbacks only when they are set. Of the four rows, only the XAP editor's row has
 * a shut-down callback and unsaved-work callbacks, so the question functions ask only that row.
 */
#include "app/tool_windows.h"

#include "render/corvane.h"
#include "tools/hdd_browser.h"
#include "tools/inspector.h"
#include "tools/title_maker.h"
#include "tools/xap_editor.h"

#include <iterator>

namespace {

// The XAP editor's unsaved-work callbacks, pointed to by its row; the other rows have none, so the
// question loops skip them.
const UnsavedWorkQuestion kXapEditorText = {XapEditor_MayRestart, XapEditor_MayQuit, XapEditor_SaveForRecovery,
                                            XapEditor_SaveForRecoveryFromWatchdog};

// Adapts the inspector's panel call, which needs the global device, to the row's draw slot, which
// takes no arguments.
void DrawInspector() { RenderInspectorPanel(g_pD3DDev); }

// The Tools menu lists the development tools last, after a separator.
// clang-format off
const ToolWindow kToolWindows[] = {
    // name, hotkey, development tool, open flag, toggle (null: the flag flips), draw, shut-down, unsaved work
    {"Title Maker", SDLK_F3, "F3", false, &g_titleMakerOpen, nullptr,         RenderTitleMaker, nullptr,           nullptr},
    {"HDD Browser", SDLK_F5, "F5", false, &g_hddBrowserOpen, nullptr,         RenderHDDBrowser, nullptr,           nullptr},
    {"Inspector",   SDLK_F1, "F1", true,  &g_inspectorOpen,  ToggleInspector, DrawInspector,    nullptr,           nullptr},
    {"XAP Editor",  SDLK_F2, "F2", true,  &g_xapEditorOpen,  ToggleXapEditor, RenderXAPEditor,  XapEditor_Cleanup, &kXapEditorText},
};
// clang-format on

}  // namespace

// The count comes from std::size, so adding or removing a row keeps the table view's length
// correct.
ToolWindowTable ToolWindows() { return {kToolWindows, static_cast<int>(std::size(kToolWindows))}; }

// Every row with this key is toggled, not only the first, so two rows sharing a hotkey would both
// flip.
bool ToolWindows_HandleHotkey(SDL_Keycode key) {
  bool acted = false;
  for (const ToolWindow& tool : ToolWindows()) {
    if (tool.key != key) continue;
    ToggleToolWindow(tool);
    acted = true;
  }
  return acted;
}

void ToolWindows_Draw() {
  for (const ToolWindow& tool : ToolWindows()) tool.draw();
}

void ToolWindows_ShutDown() {
  for (const ToolWindow& tool : ToolWindows())
    if (tool.shutDown) tool.shutDown();
}

// Stops at the first window that refuses, so later windows are not asked until that one allows it.
bool ToolWindows_MayRestart() {
  for (const ToolWindow& tool : ToolWindows())
    if (tool.unsaved && tool.unsaved->mayRestart && !tool.unsaved->mayRestart()) return false;
  return true;
}

bool ToolWindows_MayQuit() {
  for (const ToolWindow& tool : ToolWindows())
    if (tool.unsaved && tool.unsaved->mayQuit && !tool.unsaved->mayQuit()) return false;
  return true;
}

// Unlike the questions, every window is asked even after one fails, so each gets its chance to
// keep its work.
bool ToolWindows_SaveForRecovery() {
  bool kept = true;
  for (const ToolWindow& tool : ToolWindows())
    if (tool.unsaved && tool.unsaved->saveForRecovery && !tool.unsaved->saveForRecovery()) kept = false;
  return kept;
}

// The line is emptied first and then gets each window's text appended in table order; a row
// without the watchdog callback adds nothing.
bool ToolWindows_SaveForRecoveryFromWatchdog(std::string* line) {
  bool kept = true;
  line->clear();
  for (const ToolWindow& tool : ToolWindows()) {
    if (!tool.unsaved || !tool.unsaved->saveForRecoveryFromWatchdog) continue;
    std::string said;
    if (!tool.unsaved->saveForRecoveryFromWatchdog(&said)) kept = false;
    *line += said;
  }
  return kept;
}
