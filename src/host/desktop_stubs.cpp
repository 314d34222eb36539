/*
 * Weak default definitions of the XAP editor and inspector entry points, so the host links without
 * them; a strong definition of the same name elsewhere in the link overrides each one.
 */
#include "host/desktop_stubs.h"

#include "host/host_state.h"
#include "platform/file.h"

#include <string>

#define QOR_STAND_IN __attribute__((weak))

// ---- Replaced by the XAP editor ----
QOR_STAND_IN bool g_xapEditorOpen = false;
namespace {
// A function-local static, so the path exists before any call touches it.
std::string& StandInEditorPath() {
  static std::string s_path;
  return s_path;
}
}  // namespace
QOR_STAND_IN void XapEditor_LoadFile(const char* path) {
  platform::FileInfo info;
  // Only an existing non-directory path is kept; null, missing or folder paths leave the earlier
  // path as it was.
  if (path && platform::Stat(path, &info) && !info.isDirectory) StandInEditorPath() = path;
}
QOR_STAND_IN bool XapEditor_HasBuffer() { return !StandInEditorPath().empty(); }
QOR_STAND_IN bool XapEditor_ConsumeReloadRequest() { return false; }
QOR_STAND_IN void ReloadSceneFromEditor() {}
// Clearing the path makes XapEditor_HasBuffer false again.
QOR_STAND_IN void XapEditor_Cleanup() { StandInEditorPath().clear(); }
QOR_STAND_IN void RenderXAPEditor() {}

// ---- Replaced by the scene inspector and the selection highlight ----
QOR_STAND_IN bool g_inspectorOpen = false;
QOR_STAND_IN void DrawSelectionHighlight(IDirect3DDevice8*) {}
QOR_STAND_IN void RenderInspectorPanel(IDirect3DDevice8*) {}
