// The drawing of the "XAP Editor" window: every decision is XapEditor's; this file lays the
// state out and turns the user's choices into its calls.
#include "host/dashapp.h"
#include "host/host_state.h"
#include "host/scene_rebuild.h"
#include "scene/inline.h"
#include "script/instance.h"
#include "tools/question_keys.h"
#include "tools/tool_message.h"
#include "tools/ui_probe.h"
#include "tools/window_place.h"
#include "tools/xap_editor.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const ImVec4 kPathGreen(0.4f, 1.0f, 0.4f, 1.0f);
const ImVec4 kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 kInlineBlue(0.3f, 0.7f, 0.9f, 0.8f);
const ImVec4 kRootGreen(0.5f, 0.8f, 0.5f, 0.8f);
const ImVec4 kUnsavedOrange(1.0f, 0.7f, 0.3f, 1.0f);
const char kAskPopup[] = "Unsaved changes##xapeditor";

bool MenuItem(const char* label, const char* shortcut, bool selected, bool enabled) {
  const bool chosen = ImGui::MenuItem(label, shortcut, selected, enabled);
  ui::ProbeItem(label);
  return chosen;
}

void DrawFileMenu(XapEditor& e) {
  if (!ui::BeginMenu("File")) return;
  const bool loaded = e.HasBuffer();
  if (MenuItem("Save", "Ctrl+S", false, loaded)) e.SaveFile();
  if (MenuItem("Reload from Disk", nullptr, false, loaded)) e.ReloadFromDisk();
  if (MenuItem("Reload Scene", "Ctrl+R", false, loaded)) e.RequestReload();
  if (MenuItem("Rescan Files", nullptr, false, true)) e.Rescan();
  ImGui::EndMenu();
}

void DrawEditMenu(XapEditor& e) {
  if (!ui::BeginMenu("Edit")) return;
  if (MenuItem("Undo", "Ctrl+Z", false, e.editor.CanUndo())) e.editor.Undo();
  if (MenuItem("Redo", "Ctrl+Y", false, e.editor.CanRedo())) e.editor.Redo();
  if (MenuItem("Select All", "Ctrl+A", false, true)) e.editor.SelectAll();
  ImGui::EndMenu();
}

void DrawSceneMenu(XapEditor& e) {
  if (!ui::BeginMenu("Scene")) return;
  // Collected every frame the menu is open: a script may drop a node between two frames.
  InlineInfo inlines[kMaxInlineNodes];
  const int count = g_pObject ? CollectInlineNodes(g_pObject, g_pObject, inlines, kMaxInlineNodes) : 0;
  const std::string root = RootSceneFile();
  if (MenuItem("Main Dashboard (root)", nullptr, !e.EditingInline() && e.path == root, true))
    e.RequestOpen(root, nullptr, std::string());
  for (int i = 0; i < count; ++i) {
    const char* url = inlines[i].url ? inlines[i].url : "";
    // A node without a DEF name is named by its URL alone.
    char label[600];
    if (inlines[i].defName) {
      std::snprintf(label, sizeof(label), "%s  (%s)##scene_%d", inlines[i].defName, url, i);
    } else {
      std::snprintf(label, sizeof(label), "%s##scene_%d", url, i);
    }
    if (MenuItem(label, nullptr, e.EditingInline() == inlines[i].node, true)) {
      const std::string file = InlineSourceFile(inlines[i].node, url);
      if (file.empty()) {
        e.SetStatus("Not opened: %s is not a file inside xboxfs/Q/Xips", url);
      } else {
        e.RequestOpen(file, inlines[i].node, url);
      }
    }
  }
  if (count == 0) MenuItem("(no Inline nodes found)", nullptr, false, false);
  ImGui::EndMenu();
}

void DrawBrowseMenu(XapEditor& e) {
  if (!ui::BeginMenu("Browse")) return;
  if (e.files.empty()) MenuItem("(no .xap files found)", nullptr, false, false);
  const std::string prefix = XipsFolder() + "/";
  size_t i = 0;
  while (i < e.files.size()) {
    const std::string folder = BrowseFolderOf(e.files[i], prefix);
    size_t j = i;
    while (j < e.files.size() && BrowseFolderOf(e.files[j], prefix) == folder) ++j;
    if (ui::BeginMenu(folder.c_str())) {
      for (size_t k = i; k < j; ++k) {
        const std::string& file = e.files[k];
        const std::string label = file.substr(file.rfind('/') + 1) + "##browse_" + std::to_string(k);
        if (MenuItem(label.c_str(), nullptr, file == e.path, true)) e.RequestOpen(file, nullptr, std::string());
      }
      ImGui::EndMenu();
    }
    i = j;
  }
  ImGui::EndMenu();
}

void DrawStatusLine(XapEditor& e) {
  if (e.HasBuffer()) {
    ImGui::TextColored(kPathGreen, "%s", ShownPath(e.path).c_str());
    // The mark of text that differs from the file.
    if (e.HasUnsavedChanges()) {
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::TextColored(kUnsavedOrange, "%s", " *");
      ui::ProbeItem("unsaved");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Changed since it was last saved");
    }
  } else {
    ImGui::TextColored(kGrey, "%s", "No file loaded");
  }
  if (e.HasBuffer()) {
    // What the file is to the running scene, which changes as the scene runs.
    if (e.Now() - e.roleTime >= 1.0f) e.FindRole();
    ImGui::SameLine();
    switch (e.role) {
      case XapFileRole::Root:
        ImGui::TextColored(kRootGreen, "%s", "[Root Scene]");
        break;
      case XapFileRole::Inline:
        ImGui::TextColored(kInlineBlue, "[Inline: %s]", e.roleInlineUrl.c_str());
        break;
      case XapFileRole::Imported:
        ImGui::TextColored(kRootGreen, "%s", "[Imported by the scene]");
        break;
      case XapFileRole::Unused:
        ImGui::TextColored(kGrey, "%s", "[Not used by the running scene]");
        break;
    }
    ui::ProbeItem("role");
  }
  const TextEditor::Coordinates cursor = e.editor.GetCursorPosition();
  char position[96];
  std::snprintf(position, sizeof(position), "Ln %d, Col %d  |  %d lines", cursor.mLine + 1, cursor.mColumn + 1,
                e.editor.GetTotalLines());
  // 180 pixels from the right edge, or further left when the text is wider; never over the
  // texts before it, and on a line of its own where it does not fit beside them.
  ImGui::SameLine();
  const float right = ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(position).x;
  if (ImGui::GetCursorPosX() > right) ImGui::NewLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), std::min(ImGui::GetWindowWidth() - 180.0f, right)));
  ImGui::TextColored(kGrey, "%s", position);
  ui::ProbeItem("position");

  // The message has a line of its own, wrapped at the window's edge, so a long one is read
  // whole and never runs over the line above; the line stays when it is empty, so the text
  // below does not move as messages come and go.
  const float alpha = e.StatusAlphaNow();
  if (alpha > 0.0f && e.status[0]) {
    const ImVec4 colour = e.statusError ? ImVec4(ui::kErrorRgba[0], ui::kErrorRgba[1], ui::kErrorRgba[2], alpha)
                                        : ImVec4(0.8f, 0.8f, 0.4f, alpha);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(e.status);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ui::ProbeItem("status");
  } else {
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
  }
}

// The question about text that is not saved, outside the window so that a collapsed window
// still shows it.
void DrawQuestion(XapEditor& e) {
  if (e.ask == XapEditor::Ask::None) return;
  // Opened again if anything closed it before it was answered: the question never goes unseen.
  if (!e.askOpened || !ImGui::IsPopupOpen(kAskPopup)) {
    ImGui::OpenPopup(kAskPopup);
    e.askOpened = true;
  }
  // Centred, whatever size its text gives it, and again when the program's window changes size
  // while it waits for an answer (placed once, it would stay where the larger window had its middle).
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kAskPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const char* save = "Save and Open";
  const char* discard = "Open without Saving";
  const char* cancel = "Cancel";
  if (e.ask == XapEditor::Ask::Recover) {
    ImGui::Text("%s has text that was not saved when the program last ended:", ShownPath(e.path).c_str());
    ImGui::Text("it was kept in %s.", ShownPath(e.recoveryFile).c_str());
    save = "Restore It";
    discard = "Delete It";
    cancel = "Not Now";
  } else {
    ImGui::Text("%s has changes that are not saved.", ShownPath(e.path).c_str());
    if (e.ask == XapEditor::Ask::Restart) {
      ImGui::TextUnformatted("The program is about to restart.");
      save = "Save and Restart";
      discard = "Restart without Saving";
    } else if (e.ask == XapEditor::Ask::Quit) {
      ImGui::TextUnformatted("The program is about to quit.");
      save = "Save and Quit";
      discard = "Quit without Saving";
    } else {
      ImGui::Text("About to open %s.", ShownPath(e.askPath).c_str());
    }
  }
  // The first button is the default, the last the cancelling one.
  const ui::QuestionKeys keys = ui::ReadQuestionKeys();
  if (ImGui::Button(save) || keys.confirm) {
    e.AnswerSave();
    if (e.ask == XapEditor::Ask::None) ImGui::CloseCurrentPopup();
  }
  ui::ProbeItem(save);
  ImGui::SameLine();
  if (ImGui::Button(discard)) {
    e.AnswerDiscard();
    ImGui::CloseCurrentPopup();
  }
  ui::ProbeItem(discard);
  ImGui::SameLine();
  if (ImGui::Button(cancel) || keys.cancel) {
    e.AnswerCancel();
    ImGui::CloseCurrentPopup();
  }
  ui::ProbeItem(cancel);
  ImGui::EndPopup();
}

}  // namespace

bool g_xapEditorOpen = false;

void RenderXAPEditor() {
  XapEditor& e = TheXapEditor();
  e.UpdateRecoverySnapshot();
  if (!g_xapEditorOpen) return;
  e.InitView();
  if (!e.scanned) e.Rescan();

  ui::WindowPlace place;
  place.pos = ImVec2(300.0f, 50.0f);
  place.size = ImVec2(800.0f, 600.0f);
  ui::PlaceNextWindow("XAP Editor", place);
  e.ForgetStaleError();
  // The text itself takes the keyboard, not just the window around it, whose keys would move
  // through its menu bar and reach neither the text nor the dashboard: when the window comes up
  // (F2, the Tools menu; the program's first frame gives the keys back to the dashboard unless
  // the editor opened on an error to mend) and when asked, for a start-up error.
  const bool takeFocus = XapEditor_TakeFocusRequest();
  if (takeFocus) ImGui::SetNextWindowFocus();
  if (ImGui::Begin("XAP Editor", &g_xapEditorOpen, ImGuiWindowFlags_MenuBar)) {
    if (takeFocus || ImGui::IsWindowAppearing()) e.editor.Focus();
    // A click in the text places the cursor to mend the error: only one outside it dismisses.
    if (ui::ClickedInWindow(false)) e.DismissError();
    if (ImGui::BeginMenuBar()) {
      DrawFileMenu(e);
      DrawEditMenu(e);
      DrawSceneMenu(e);
      DrawBrowseMenu(e);
      ImGui::EndMenuBar();
    }
    DrawStatusLine(e);
    ImGui::Separator();
    e.editor.Render("##xapcode");
  }
  ImGui::End();
  DrawQuestion(e);

  // Keys ImGui has no names for are read by their SDL scancodes (the SDL back end's key
  // indices), whichever window has the focus. Commands act once a press, never on a held key's
  // repeats: a reload is itself a long frame, after which a key still held would reload again.
  if (g_xapEditorOpen && e.HasBuffer()) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl || io.KeySuper;
    if (ctrl && ImGui::IsKeyPressed(SDL_SCANCODE_S, false)) e.SaveFile();
    if (ctrl && ImGui::IsKeyPressed(SDL_SCANCODE_R, false)) e.RequestReload();
  }
}
