// The drawing of the "Xbox HDD Browser" window: every decision is HddBrowser's; this file lays
// the state out and turns clicks into its calls.
#include "tools/hdd_browser.h"

#include "host/desktop_settings.h"
#include "tools/literal_label.h"
#include "tools/question_keys.h"
#include "tools/tool_message.h"
#include "tools/ui_probe.h"
#include "tools/window_place.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const ImVec4 kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 kLightGrey(0.7f, 0.7f, 0.7f, 1.0f);
const ImVec4 kTypeGrey(0.6f, 0.6f, 0.6f, 1.0f);
const ImVec4 kDirBlue(0.5f, 0.7f, 1.0f, 1.0f);
const ImVec4 kWarningOrange(1.0f, 0.5f, 0.2f, 1.0f);

const char kNewDirPopup[] = "NewDirPopup";
const char kRenamePopup[] = "RenamePopup";
const char kDeletePopup[] = "DeletePopup";
const char kCreatePopup[] = "CreateNewHDD";
const char kReplacePopup[] = "Replace existing image?";
const char kExportPopup[] = "Replace existing file?";

// What the frame's clicks asked for; done after the lists are drawn, since most of it
// changes the lists.
struct Requests {
  const char* popup = nullptr;
  int partitionRow = -1;
  int enterEntry = -1;
  int crumbLevel = -1;
  bool goUp = false;
};

// A button that is disabled unless `enabled`, reported to the probe under its label (or
// `probeName`).
bool Button(const char* label, bool enabled = true, const char* probeName = nullptr) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label);
  ImGui::EndDisabled();
  ui::ProbeItem(probeName ? probeName : label);
  return pressed;
}

void DrawImageLine(HddBrowser& b, Requests* r) {
  ImGui::TextUnformatted("Image:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(ImGui::GetWindowWidth() - 370);
  static int s_openings = 0;
  ui::PushFieldTakingKeys(&s_openings);
  ImGui::InputText("##qcow2path", b.qcow2Path, sizeof(b.qcow2Path));
  ImGui::PopID();
  ui::ProbeItem("##qcow2path");
  ImGui::SameLine();
  if (Button("Browse...")) b.fileBrowser.OpenAt(b.qcow2Path);
  ImGui::SameLine();
  if (Button(b.imageOpen ? "Reload" : "Open")) b.OpenImage();
  if (b.imageOpen) {
    ImGui::SameLine();
    if (Button("Close")) b.CloseImage();
  }
  ImGui::SameLine();
  if (Button("Create New")) {
    if (b.createPath[0] == '\0') std::snprintf(b.createPath, sizeof(b.createPath), "%s", DefaultNewImagePath().c_str());
    r->popup = kCreatePopup;
  }
  if (b.replaceAsked) {
    r->popup = kReplacePopup;
    b.replaceAsked = false;
  }
  if (b.exportAsked) {
    r->popup = kExportPopup;
    b.exportAsked = false;
  }
}

// One line, whatever the message: the lists below never move when a message comes or goes (a
// click that dismisses a failure lands where it was aimed). A message wider than the window
// shows whole in a tooltip when the mouse is over it.
void DrawStatusLine(const HddBrowser& b) {
  const HddBrowser::StatusLine line = b.CurrentStatusLine();
  ImGui::TextColored(ImVec4(line.rgba[0], line.rgba[1], line.rgba[2], line.rgba[3]), "%s", line.text.c_str());
  ui::ProbeItem("status");
  if (ImGui::IsItemHovered() && ImGui::GetItemRectMax().x > ImGui::GetWindowPos().x + ImGui::GetWindowWidth()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
    ImGui::TextUnformatted(line.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

void DrawPartitions(const HddBrowser& b, Requests* r) {
  ImGui::BeginChild("Partitions", ImVec2(200, 0), true);
  ImGui::TextColored(kLightGrey, "Partitions");
  for (size_t i = 0; i < b.partitions.size(); ++i) {
    const PartitionDisplay& p = b.partitions[i];
    const char* kind = (p.hasUDATA || p.hasTDATA) ? " (Saves)" : (p.hasXboxDash ? " (System)" : "");
    char text[96];
    std::snprintf(text, sizeof(text), "%s %s%s", p.label, FormatSize(p.size), kind);
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(text, b.selectedPartition == static_cast<int>(i))) r->partitionRow = static_cast<int>(i);
    ui::ProbeItem(std::string("part:") + p.label);
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void DrawActionButtons(HddBrowser& b, Requests* r) {
  const FATXDirEntry* selected = b.SelectedEntry();
  if (Button("Export", selected && selected->IsFile())) {
    if (b.ExportSelected() == HddBrowser::ExportResult::NeedsFolder) b.exportBrowser.OpenAt(b.exportPath);
  }
  if (b.exportPath[0] != '\0' && ImGui::IsItemHovered())
    ImGui::SetTooltip("Export to: %s\nRight-click to change", b.exportPath);
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) b.exportBrowser.OpenAt(b.exportPath);
  ImGui::SameLine();
  if (Button("Import File", b.CanChangeDirectory())) b.importBrowser.Open();
  ImGui::SameLine();
  if (Button("Import Folder", b.CanChangeDirectory())) b.importFolderBrowser.Open();
  ImGui::SameLine();
  if (Button("New Dir", b.CanChangeDirectory())) r->popup = kNewDirPopup;
  ImGui::SameLine();
  if (Button("Rename", b.CanChangeEntry())) r->popup = kRenamePopup;
  ImGui::SameLine();
  if (Button("Delete", b.CanChangeEntry())) r->popup = kDeletePopup;

  if (!selected) {
    // The line stays reserved, so the list does not move under the mouse when a click
    // selects a row (the second click of a double click would land on another row).
    ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
  } else if (selected->IsFile()) {
    ImGui::TextColored(kGrey, "  %s | Cluster %u", FormatSize(selected->fileSize), selected->firstCluster);
  } else {
    ImGui::TextColored(kGrey, "  Directory | Cluster %u", selected->firstCluster);
  }
}

void DrawFileList(HddBrowser& b, Requests* r) {
  ImGui::BeginChild("FileList", ImVec2(0, 0), true);
  for (size_t i = 0; i < b.navStack.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 2);
    char text[80];
    std::snprintf(text, sizeof(text), "%s >", b.navStack[i].name);
    ImGui::PushID(static_cast<int>(i));
    if (ui::ButtonLiteral(text)) r->crumbLevel = static_cast<int>(i);
    ui::ProbeItem(std::string("crumb:") + b.navStack[i].name);
    ImGui::PopID();
  }
  DrawActionButtons(b, r);
  ImGui::Separator();

  if (b.navStack.size() >= 2) {
    if (ImGui::Selectable(".. (parent)", false, ImGuiSelectableFlags_AllowDoubleClick) &&
        ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
      r->goUp = true;
    ui::ProbeItem("row:..");
  }
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
  if (ImGui::BeginTable("DirEntries", 3, flags)) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthStretch, 0.6f);
    ImGui::TableHeadersRow();
    for (size_t i = 0; i < b.currentEntries.size(); ++i) {
      const FATXDirEntry& e = b.currentEntries[i];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::PushID(static_cast<int>(i));
      char text[64];
      std::snprintf(text, sizeof(text), e.IsDirectory() ? "[D] %s" : "    %s", e.name);
      if (ui::SelectableLiteral(text, b.selectedEntry == static_cast<int>(i),
                                ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
        b.SelectEntry(static_cast<int>(i));
        if (e.IsDirectory() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) r->enterEntry = static_cast<int>(i);
      }
      ui::ProbeItem(std::string("row:") + e.name);
      ImGui::TableNextColumn();
      if (e.IsDirectory()) {
        ImGui::TextColored(kDirBlue, "<DIR>");
      } else {
        ImGui::TextUnformatted(FormatSize(e.fileSize));
      }
      ImGui::TableNextColumn();
      const char* dot = std::strrchr(e.name, '.');
      ImGui::TextColored(kTypeGrey, "%s", dot ? dot + 1 : "");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::EndChild();
}

// The two buttons of a popup, side by side; probed as "popup:" and the label.
bool PopupButton(const char* label, bool sameLine = false) {
  if (sameLine) ImGui::SameLine();
  const std::string probe = std::string("popup:") + label;
  return Button(label, true, probe.c_str());
}

// Escape closes a dialog at once, also while its field is being typed into (where ImGui's
// own Escape would only leave the field).
bool EscapePressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// A popup that asks for one name: its prompt, a 42-character field, the action button and
// "Cancel". Return in the field is the action button, Escape is "Cancel"; the popup closes
// after either. The field starts as `initial`, all of it selected, each time the popup opens
// (a dialog dismissed with a click outside leaves nothing behind for the next one) and is
// cleared when it closes.
template <size_t N, typename Action>
void NamePopup(const char* id, const char* prompt, const char* fieldId, char (&field)[N], const char* initial,
               const char* action, Action onAction) {
  static int s_openings = 0;
  ui::KeepPopupInside(id);
  if (!ImGui::BeginPopup(id)) return;
  ImGui::TextUnformatted(prompt);
  if (ui::PushFieldTakingKeys(&s_openings)) std::snprintf(field, N, "%s", initial ? initial : "");
  const bool entered = ImGui::InputText(fieldId, field, N, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopID();
  ui::ProbeItem(fieldId);
  if (PopupButton(action) || entered) {
    onAction();
    field[0] = '\0';
    ImGui::CloseCurrentPopup();
  } else if (PopupButton("Cancel", true) || EscapePressed()) {
    field[0] = '\0';
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void DrawPopups(HddBrowser& b) {
  NamePopup(kNewDirPopup, "Directory name:", "##newdirname", b.newDirName, "", "Create", [&] {
    if (b.newDirName[0] != '\0') b.MakeDirectory();
  });
  const FATXDirEntry* selected = b.SelectedEntry();
  NamePopup(kRenamePopup, "New name:", "##renamename", b.renameName, selected ? selected->name : "", "Rename",
            [&] { b.RenameSelected(); });

  ui::KeepPopupInside(kDeletePopup);
  if (ImGui::BeginPopup(kDeletePopup)) {
    const FATXDirEntry* entry = b.SelectedEntry();
    if (!entry) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::Text("Delete \"%s\"?", entry->name);
      if (entry->IsDirectory()) {
        ImGui::TextColored(kWarningOrange, "Warning: directory contents will be lost");
        ui::ProbeItem("popup:warning");
      }
      // Return takes "Yes, Delete" as in the other dialogs: the user chose Delete and is asked once.
      const ui::QuestionKeys keys = ui::ReadQuestionKeys();
      if (PopupButton("Yes, Delete") || keys.confirm) {
        b.DeleteSelected();
        ImGui::CloseCurrentPopup();
      } else if (PopupButton("Cancel", true) || keys.cancel) {
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }

  ui::KeepPopupInside(kCreatePopup);
  if (ImGui::BeginPopup(kCreatePopup)) {
    ImGui::TextUnformatted("Create a new Xbox HDD image with formatted FATX partitions.");
    ImGui::TextUnformatted("Save as:");
    ImGui::SetNextItemWidth(420);
    static int s_openings = 0;
    ui::PushFieldTakingKeys(&s_openings);
    const bool entered =
        ImGui::InputText("##createpath", b.createPath, sizeof(b.createPath), ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopID();
    ui::ProbeItem("##createpath");
    if (PopupButton("Create 8 GB Image") || entered) {
      if (b.CreateImage(b.createPath, false) == HddBrowser::CreateResult::NeedsConfirm) b.replaceAsked = true;
      ImGui::CloseCurrentPopup();
    } else if (PopupButton("Cancel", true) || EscapePressed()) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  ui::WindowPlace dialog;
  dialog.anchor = ui::WindowPlace::kCentred;
  ui::PlaceNextWindow(kExportPopup, dialog);
  if (ImGui::BeginPopupModal(kExportPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text("\"%s\" already exists.", b.exportTarget.c_str());
    ImGui::TextUnformatted("Replace it with the file from the image, or keep both (the export gets a new name)?");
    // Return keeps both, which loses nothing.
    const ui::QuestionKeys keys = ui::ReadQuestionKeys();
    if (PopupButton("Keep Both") || keys.confirm) {
      b.ExportSelected(HddBrowser::Existing::KeepBoth);
      ImGui::CloseCurrentPopup();
    } else if (PopupButton("Replace", true)) {
      b.ExportSelected(HddBrowser::Existing::Replace);
      ImGui::CloseCurrentPopup();
    } else if (PopupButton("Cancel", true) || keys.cancel) {
      b.CancelExport();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  ui::PlaceNextWindow(kReplacePopup, dialog);
  if (ImGui::BeginPopupModal(kReplacePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text("\"%s\" already exists.", b.createPath);
    ImGui::TextUnformatted("Replace it with a new, empty 8 GB image? Everything on the old image is lost.");
    // No default here: Return alone never throws an image away.
    const ui::QuestionKeys keys = ui::ReadQuestionKeys();
    if (PopupButton("Replace")) {
      b.CreateImage(b.createPath, true);
      ImGui::CloseCurrentPopup();
    }
    if (PopupButton("Cancel", true) || keys.cancel) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void DisplayPickers(HddBrowser& b) {
  b.fileBrowser.Display();
  b.importBrowser.Display();
  b.exportBrowser.Display();
  b.importFolderBrowser.Display();
  if (b.fileBrowser.HasSelected()) {
    std::snprintf(b.qcow2Path, sizeof(b.qcow2Path), "%s", b.fileBrowser.GetSelected().c_str());
    b.fileBrowser.ClearSelected();
    b.OpenImage();
  }
  if (b.importBrowser.HasSelected()) {
    std::string path = b.importBrowser.GetSelected();
    b.importBrowser.ClearSelected();
    b.ImportFile(path);
  }
  if (b.exportBrowser.HasSelected()) {
    std::string folder = b.exportBrowser.GetSelected();
    b.exportBrowser.ClearSelected();
    b.SetExportFolder(folder);
  }
  if (b.importFolderBrowser.HasSelected()) {
    std::string folder = b.importFolderBrowser.GetSelected();
    b.importFolderBrowser.ClearSelected();
    b.ImportFolder(folder);
  }
}

void ClosePickers(HddBrowser& b) {
  b.fileBrowser.Close();
  b.importBrowser.Close();
  b.exportBrowser.Close();
  b.importFolderBrowser.Close();
}

}  // namespace

bool g_hddBrowserOpen = false;

void RenderHDDBrowser() {
  if (!g_hddBrowserOpen) return;
  HddBrowser& b = TheHddBrowser();
  b.TickStatus();
  // The image the program uses is where the field starts.
  if (!b.pathShown) {
    if (b.qcow2Path[0] == '\0') std::snprintf(b.qcow2Path, sizeof(b.qcow2Path), "%s", g_qcowPath);
    b.pathShown = true;
  }

  ui::WindowPlace place;
  place.pos = ImVec2(40, 40);
  place.size = ImVec2(720, 560);
  ui::PlaceNextWindow("Xbox HDD Browser", place);
  if (ImGui::Begin("Xbox HDD Browser", &g_hddBrowserOpen)) {
    if (ui::ClickedInWindow()) b.DismissError();
    Requests r;
    DrawImageLine(b, &r);
    DrawStatusLine(b);
    if (b.imageOpen) {
      DrawPartitions(b, &r);
      ImGui::SameLine();
      DrawFileList(b, &r);
    }
    if (r.partitionRow >= 0) b.ShowPartitionRoot(r.partitionRow);
    if (r.enterEntry >= 0) b.EnterDirectory(r.enterEntry);
    if (r.goUp) b.GoUp();
    if (r.crumbLevel >= 0) b.GoToLevel(r.crumbLevel);
    if (r.popup) ImGui::OpenPopup(r.popup);
    DrawPopups(b);
  }
  ImGui::End();

  if (g_hddBrowserOpen) {
    DisplayPickers(b);
  } else {
    ClosePickers(b);
  }
}
