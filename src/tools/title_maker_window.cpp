// The drawing of the "QOR Title Maker" window: every decision is TitleMaker's; this file lays
// the state out, makes the preview textures and turns clicks into its calls.
#include "content/virtual_games.h"
#include "host/desktop_settings.h"
#include "host/host_state.h"
#include "host/launch.h"
#include "platform/file.h"
#include "platform/gl.h"
#include "tools/question_keys.h"
#include "tools/title_maker.h"
#include "tools/tool_message.h"
#include "tools/ui_probe.h"
#include "tools/window_place.h"

#include <SDL.h>
#include <imgui.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Colours are RGBA with each component from 0 to 1, as ImGui takes them; DrawStatus copies
// kStatusGreen or kStatusRed and replaces the alpha, while other uses draw them as given.
const ImVec4 kGreen(0.4f, 1.0f, 0.4f, 1.0f);
const ImVec4 kGrey(0.5f, 0.5f, 0.5f, 1.0f);
const ImVec4 kHintGrey(0.6f, 0.6f, 0.6f, 1.0f);
const ImVec4 kRowGrey(0.7f, 0.7f, 0.7f, 1.0f);
const ImVec4 kOrange(1.0f, 0.5f, 0.2f, 1.0f);
const ImVec4 kYellow(1.0f, 0.8f, 0.2f, 1.0f);
const ImVec4 kStatusGreen(0.3f, 1.0f, 0.3f, 1.0f);
const ImVec4 kStatusRed(1.0f, 0.3f, 0.3f, 1.0f);
const ImVec4 kDeleteRed(0.5f, 0.1f, 0.1f, 1.0f);
const ImVec4 kIsoBlue(0.1f, 0.3f, 0.5f, 1.0f);

// These names are passed to ImGui::OpenPopup at the window's level and to BeginPopup in
// DrawPopups, so the same strings must reach both calls within the same window's ID scope.
const char kConfirmDelete[] = "ConfirmDelete";
const char kAddIsoPopup[] = "AddISOPopup";
// The x offset from the editor's left edge where each field starts after its label, so all the
// fields line up in one column.
constexpr float kLabelX = 80.0f;
// The least height of the list and the editor, in frame heights: the editor's icon, fields and
// buttons.
constexpr float kMinListRows = 10.0f;
// Icon files larger than this, or pictures wider or taller than this, are not shown (nor
// decoded): a small file can claim a picture of gigabytes.
constexpr size_t kMaxIconFileBytes = 16u << 20;
// 4096 pixels per side at 4 bytes each caps a decoded icon at 64 MiB (4096 × 4096 × 4 = 67,108,864
// bytes).
constexpr int kMaxIconSide = 4096;

// Whether GL objects can be made: only with a current context (headless tests have none).
bool CanMakeTextures() { return SDL_GL_GetCurrentContext() != nullptr; }

// Uploads tightly packed 8-bit RGBA pixels as a linearly filtered texture and returns its GL name,
// or 0 on empty input or without a context. An unpack alignment of 4 suits any width, because
// every RGBA row is a multiple of 4 bytes. The 2D binding is left at 0 afterwards.
unsigned int MakeTexture(const uint8_t* rgba, int width, int height) {
  if (!rgba || width <= 0 || height <= 0 || !CanMakeTextures()) return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

// The handle is set to 0 in every case, so callers can pass a 0 handle and a second call does
// nothing.
void DeleteTexture(unsigned int* tex) {
  if (*tex && CanMakeTextures()) {
    GLuint name = *tex;
    glDeleteTextures(1, &name);
  }
  *tex = 0;
}

// Whether the selected row's icon file decoded (shown as a texture when one can be made).
bool s_iconDecoded = false;

// iconTexIdx is set before any early return, so a row without an icon, or with a file too large or
// one that does not decode, is not retried every frame. DrawEditor calls this only when iconTexIdx
// differs from selectedIdx.
void ReloadIconPreview(TitleMaker& t) {
  DeleteTexture(&t.iconTex);
  s_iconDecoded = false;
  t.iconTexIdx = t.selectedIdx;
  const TmEntry* row = t.SelectedRow();
  if (!row) return;
  const char* path = VGames_GetIconPath(row->vgIndex);
  if (!path) return;
  platform::FileInfo info;
  std::vector<uint8_t> bytes;
  // The file's size is checked from its metadata before reading, and the same 16 MiB bound is
  // passed to ReadWholeFile. That bound also keeps the int casts below exact.
  if (!platform::Stat(path, &info) || !info.isRegular || info.size > kMaxIconFileBytes ||
      !platform::ReadWholeFile(path, &bytes, kMaxIconFileBytes) || bytes.empty())
    return;
  int w = 0, h = 0, channels = 0;
  // stbi_info_from_memory reads only the image header, so the dimensions are rejected before any
  // pixels are decoded.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) || w > kMaxIconSide ||
      h > kMaxIconSide)
    return;
  // Asking stb_image for 4 channels makes the pixels RGBA whatever the file holds, which is what
  // MakeTexture uploads; `channels` receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return;
  // This is set even when MakeTexture returns 0, so without a GL context the editor shows a 64×64
  // placeholder instead of "[No icon]".
  s_iconDecoded = true;
  t.iconTex = MakeTexture(pixels, w, h);
  stbi_image_free(pixels);
}

// These wrappers report each button to ui::ProbeItem under its label, right after ImGui submits
// the item, so the probe sees the button just drawn.
bool Button(const char* label, const ImVec2& size = ImVec2(0, 0)) {
  const bool pressed = ImGui::Button(label, size);
  ui::ProbeItem(label);
  return pressed;
}

bool SmallButton(const char* label) {
  const bool pressed = ImGui::SmallButton(label);
  ui::ProbeItem(label);
  return pressed;
}

// The pushed colour covers only this button, and it is popped whether or not the button was
// pressed.
bool ColoredButton(const char* label, const ImVec4& color, const ImVec2& size = ImVec2(0, 0)) {
  ImGui::PushStyleColor(ImGuiCol_Button, color);
  const bool pressed = Button(label, size);
  ImGui::PopStyleColor();
  return pressed;
}

// True as InputText is with `flags`.
bool InputField(const char* id, char* buffer, size_t size, float width, ImGuiInputTextFlags flags = 0) {
  // A negative width, like the editor's -1, stretches the field to the right edge of the region.
  ImGui::SetNextItemWidth(width);
  const bool result = ImGui::InputText(id, buffer, size, flags);
  ui::ProbeItem(id);
  return result;
}

void DrawPaths(TitleMaker& t) {
  ImGui::TextUnformatted("xemu:");
  ImGui::SameLine();
  // Typing edits s_xemuPath directly, and SaveSettings is called only from the Save button. The
  // 100 pixels subtracted from the width leave room for the two small buttons.
  InputField("##xemupath", s_xemuPath, sizeof(s_xemuPath), ImGui::GetContentRegionAvail().x - 100);
  ImGui::SameLine();
  if (SmallButton("Save##xemu")) t.SaveSettings();
  ImGui::SameLine();
  if (SmallButton("Find##xemu")) t.FindXemu();
  if (s_xemuPath[0] == '\0') ImGui::TextColored(kOrange, "Set xemu path to enable ISO launching");

  ImGui::TextUnformatted("Steam:");
  ImGui::SameLine();
  // The 150 pixels subtracted here leave room for three buttons; Browse opens the picker at the
  // field's current text.
  InputField("##steampath", s_steamPath, sizeof(s_steamPath), ImGui::GetContentRegionAvail().x - 150);
  ImGui::SameLine();
  if (SmallButton("Save##steam")) t.SaveSettings();
  ImGui::SameLine();
  if (SmallButton("Find##steam")) t.FindSteam();
  ImGui::SameLine();
  if (SmallButton("Browse##steam")) t.steamBrowser.OpenAt(s_steamPath);
  if (s_steamPath[0] == '\0')
    ImGui::TextColored(kHintGrey, "Optional -- leave blank to auto-detect Steam at import time");
}

void DrawFilters(TitleMaker& t) {
  ImGui::TextUnformatted("Search:");
  ImGui::SameLine();
  InputField("##search", t.searchFilter, sizeof(t.searchFilter), 180);
  ImGui::SameLine();
  ImGui::TextUnformatted("Category:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(130);
  // A filterCategoryIdx of -1 means "All"; any other value indexes kTmCategories directly, so it
  // must stay below kTmCategoryCount.
  const char* current = t.filterCategoryIdx < 0 ? "All" : kTmCategories[t.filterCategoryIdx];
  if (ImGui::BeginCombo("##catfilter", current)) {
    if (ImGui::Selectable("All", t.filterCategoryIdx < 0)) t.filterCategoryIdx = -1;
    ui::ProbeItem("catfilter:All");
    for (int c = 0; c < kTmCategoryCount; ++c) {
      if (ImGui::Selectable(kTmCategories[c], t.filterCategoryIdx == c)) t.filterCategoryIdx = c;
      ui::ProbeItem(std::string("catfilter:") + kTmCategories[c]);
    }
    ImGui::EndCombo();
  }
  ui::ProbeItem("##catfilter");
  ImGui::SameLine();
  // This counts every title in the list, not only the rows the search and category filters leave
  // visible.
  const int count = static_cast<int>(t.entries.size());
  ImGui::Text(count == 1 ? "%d title" : "%d titles", count);
  ui::ProbeItem("titles:" + std::to_string(count));
}

void DrawList(TitleMaker& t, float height) {
  // The list is 260 pixels wide, and the editor child drawn after SameLine takes the rest of the
  // line.
  ImGui::BeginChild("TitleList", ImVec2(260, height), true);
  // The click is applied only after EndChild, so the selection stays the same for every row drawn
  // in this frame.
  int clicked = -1;
  for (size_t i = 0; i < t.entries.size(); ++i) {
    const TmEntry& e = t.entries[i];
    if (!t.RowVisible(e)) continue;
    char label[200];
    // The label is at most 127 + 31 + 4 = 162 characters, so it always fits in the 200 bytes.
    std::snprintf(label, sizeof(label), "%s  [%s]", e.name, e.category);
    // The row index is pushed as the ID scope, so two titles with the same name and category still
    // get distinct selectables.
    ImGui::PushID(static_cast<int>(i));
    // Rows that have a launch command are drawn green; rows without one are drawn grey.
    ImGui::PushStyleColor(ImGuiCol_Text, e.launch[0] ? kGreen : kRowGrey);
    if (ImGui::Selectable(label, t.selectedIdx == static_cast<int>(i))) clicked = static_cast<int>(i);
    ImGui::PopStyleColor();
    ui::ProbeItem(std::string("row:") + e.name);
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(e.name);
      if (e.launch[0]) ImGui::TextColored(kGreen, "Launch: %s", e.launch);
      ImGui::Text("TitleID: %s  Drive: %s", e.titleID, e.drive);
      ImGui::EndTooltip();
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (clicked >= 0) t.SelectRow(clicked);
}

// The program a launch command starts (its first argument), for the picker to open beside it;
// empty for a URL.
std::string LaunchProgram(const char* launch) {
  // A URL names no program on disk, so the picker gets an empty path.
  if (IsUrl(launch)) return std::string();
  const std::vector<std::string> args = SplitCommandLine(launch);
  return args.empty() ? std::string() : args[0];
}

// Delete does not delete anything here: it stores the popup's name through `popup`, and
// RenderTitleMaker opens it after this child ends, at the window's level where DrawPopups begins
// it.
void DrawEditor(TitleMaker& t, float height, const char** popup) {
  ImGui::BeginChild("TitleEditor", ImVec2(0, height), true);
  const TmEntry* row = t.SelectedRow();
  if (!row) {
    ImGui::TextColored(kGrey, "Select a title from the list,");
    ImGui::TextColored(kGrey, "or create a new one below.");
    ImGui::EndChild();
    return;
  }
  ImGui::TextColored(kGreen, "%s", row->name);
  ImGui::Separator();

  // The icon is reloaded the first frame a different row is selected, or after iconTexIdx is set
  // to -1.
  if (t.iconTexIdx != t.selectedIdx) ReloadIconPreview(t);
  if (t.iconTex) {
    // The GL texture name is carried in ImTextureID through uintptr_t, which is the form ImGui's
    // OpenGL backends read it in.
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.iconTex)), ImVec2(64, 64));
    ui::ProbeItem("icon:preview");
  } else if (s_iconDecoded) {
    ImGui::Dummy(ImVec2(64, 64));  // decoded, but there is no GL context to show it with
    ui::ProbeItem("icon:preview");
  } else {
    ImGui::TextColored(kGrey, "[No icon]");
    ui::ProbeItem("icon:none");
  }
  ImGui::SameLine();
  if (SmallButton("Browse Icon..")) t.iconBrowser.Open();

  ImGui::TextUnformatted("Name:");
  ImGui::SameLine(kLabelX);
  InputField("##editname", t.editName, sizeof(t.editName), -1);
  ImGui::TextUnformatted("Launch:");
  ImGui::SameLine(kLabelX);
  InputField("##editlaunch", t.editLaunch, sizeof(t.editLaunch), ImGui::GetContentRegionAvail().x - 70);
  ImGui::SameLine();
  if (SmallButton("Browse..")) t.appBrowser.OpenAt(LaunchProgram(t.editLaunch));
  ImGui::TextUnformatted("Category:");
  ImGui::SameLine(kLabelX);
  ImGui::SetNextItemWidth(-1);
  // editCategoryIdx indexes kTmCategories without a check, so it must be within
  // 0..kTmCategoryCount-1 whenever a row is selected.
  if (ImGui::BeginCombo("##editcat", kTmCategories[t.editCategoryIdx])) {
    for (int c = 0; c < kTmCategoryCount; ++c) {
      if (ImGui::Selectable(kTmCategories[c], t.editCategoryIdx == c)) t.editCategoryIdx = c;
      ui::ProbeItem(std::string("editcat:") + kTmCategories[c]);
    }
    ImGui::EndCombo();
  }
  ui::ProbeItem("##editcat");
  ImGui::TextUnformatted("Title ID:");
  ImGui::SameLine(kLabelX);
  // The title ID is shown only and cannot be edited in this window.
  ImGui::TextColored(kGrey, "%s", t.editTitleID);

  ImGui::Spacing();
  if (Button("Save", ImVec2(100, 0))) t.SaveSelected();
  ImGui::SameLine();
  if (Button("Test Launch", ImVec2(110, 0))) t.TestLaunch();
  ImGui::SameLine();
  if (ColoredButton("Delete", kDeleteRed, ImVec2(80, 0))) *popup = kConfirmDelete;
  ImGui::EndChild();
}

// The status line wraps at the window's edge, so a long error (a launch that failed, with its
// path) is read whole.
float StatusHeight(const TitleMaker& t) {
  // When there is no status (statusTime at or below 0), the line takes no space. Otherwise its
  // height is the message wrapped at the available width, the same width DrawStatus wraps at.
  if (t.statusTime <= 0.0f) return 0.0f;
  return ImGui::CalcTextSize(t.statusMsg, nullptr, false, ImGui::GetContentRegionAvail().x).y;
}

void DrawStatus(TitleMaker& t) {
  if (t.statusTime <= 0.0f) return;
  // The countdown advances only here, once per drawn frame, so it stops while the window is
  // closed; TickStatus leaves a failure uncounted.
  t.TickStatus(ImGui::GetIO().DeltaTime);
  ImVec4 color = t.statusError ? kStatusRed : kStatusGreen;
  // A normal message fades over its last second, because alpha is the remaining time clamped to
  // 0..1: with 0.4 s left it is drawn at 40% opacity. A failure stays fully opaque.
  color.w = t.statusError ? 1.0f : std::max(0.0f, std::min(1.0f, t.statusTime));
  // A wrap position of 0 wraps the text at the right edge of the content region.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextColored(color, "%s", t.statusMsg);
  ImGui::PopTextWrapPos();
  ui::ProbeItem("status");
}

void DrawPopups(TitleMaker& t) {
  ui::KeepPopupInside(kConfirmDelete);
  if (ImGui::BeginPopup(kConfirmDelete)) {
    const TmEntry* row = t.SelectedRow();
    // If the selection is gone by the time the popup is drawn, the popup closes without asking.
    if (!row) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::Text("Delete '%s' from library?", row->name);
      const ui::QuestionKeys keys = ui::ReadQuestionKeys();
      // The confirm and cancel keys act as the two buttons. Cancel is drawn only in a frame where
      // no delete happened.
      if (Button("Yes, Delete") || keys.confirm) {
        t.DeleteSelected();
        ImGui::CloseCurrentPopup();
      } else {
        ImGui::SameLine();
        if (Button("Cancel") || keys.cancel) ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  // This popup lives for a single frame: it opens the disc picker and closes at once, so its
  // notice shows for just that frame.
  if (ImGui::BeginPopup(kAddIsoPopup)) {
    ImGui::TextColored(kYellow, "ISOs are launched via xemu, not natively in this app.");
    t.isoBrowser.Open();
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void DrawIsoResult(TitleMaker& t) {
  if (!t.showIsoResult) return;
  // The preview texture is built here, during drawing, so ChooseIso needs no GL context;
  // isoPreviewStale carries the request from ChooseIso to the next draw.
  if (t.isoPreviewStale) {
    DeleteTexture(&t.isoPreviewTex);
    if (t.isoInfo.valid && t.isoInfo.titleImageRGBA)
      t.isoPreviewTex = MakeTexture(t.isoInfo.titleImageRGBA, t.isoInfo.titleImageWidth, t.isoInfo.titleImageHeight);
    t.isoPreviewStale = false;
  }
  ui::WindowPlace place;
  place.size = ImVec2(480, 220);
  // The window always has the fixed 480 by 220 size and cannot be resized.
  place.sizeCond = ImGuiCond_Always;
  ui::PlaceNextWindow("Add Xbox ISO", place);
  // The close box clears showIsoResult directly, which hides the window without calling CancelIso.
  if (ImGui::Begin("Add Xbox ISO", &t.showIsoResult, ImGuiWindowFlags_NoResize)) {
    if (t.isoInfo.valid) {
      if (t.isoPreviewTex) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.isoPreviewTex)), ImVec2(128, 128));
        ui::ProbeItem("iso:preview");
        ImGui::SameLine();
      }
      ImGui::BeginGroup();
      ImGui::Text("Title: %s", t.isoInfo.titleName);
      // The title ID is shown as eight upper-case hex digits: 0x12AB0034 prints as 12AB0034.
      ImGui::Text("Title ID: %08X", t.isoInfo.titleId);
      if (t.isoInfo.titleImageRGBA)
        ImGui::TextColored(kStatusGreen, "Title image extracted");
      else
        ImGui::TextColored(kOrange, "No title image in XBE");
      if (Button("Add to Library", ImVec2(140, 0))) t.AddIsoToLibrary();
      ImGui::SameLine();
      if (Button("Cancel", ImVec2(100, 0))) t.CancelIso();
      ImGui::EndGroup();
    } else {
      ImGui::TextColored(kStatusRed, "%s", t.isoStatus);
      if (Button("OK")) t.CancelIso();
    }
  }
  ImGui::End();
}

void ConfigurePickers(TitleMaker& t) {
  // Titles and type filters are set once, on the first frame this TitleMaker is drawn.
  if (t.pickersConfigured) return;
  t.iconBrowser.SetTitle("Select Icon Image");
  t.iconBrowser.SetTypeFilters({".jpg", ".jpeg", ".png", ".bmp", ".JPG", ".PNG"});
  t.appBrowser.SetTitle("Select Application");
  t.isoBrowser.SetTitle("Select Xbox ISO");
  t.isoBrowser.SetTypeFilters({".iso", ".ISO"});
  t.steamBrowser.SetTitle("Select Steam install folder (contains steamapps/)");
  t.pickersConfigured = true;
}

// Each picker is drawn first, then any finished choice is taken. The path is copied and cleared
// before the call, so each choice is handled exactly once, even if the call fails.
void DisplayPickers(TitleMaker& t) {
  t.iconBrowser.Display();
  t.appBrowser.Display();
  t.isoBrowser.Display();
  t.steamBrowser.Display();
  if (t.iconBrowser.HasSelected()) {
    const std::string path = t.iconBrowser.GetSelected();
    t.iconBrowser.ClearSelected();
    t.SetIconFromFile(path);
  }
  if (t.appBrowser.HasSelected()) {
    const std::string path = t.appBrowser.GetSelected();
    t.appBrowser.ClearSelected();
    t.SetLaunchProgram(path);
  }
  if (t.isoBrowser.HasSelected()) {
    const std::string path = t.isoBrowser.GetSelected();
    t.isoBrowser.ClearSelected();
    t.ChooseIso(path);
  }
  if (t.steamBrowser.HasSelected()) {
    // A chosen Steam folder only fills the field, cut to the field's size by snprintf; it is not
    // saved here.
    std::snprintf(s_steamPath, sizeof(s_steamPath), "%s", t.steamBrowser.GetSelected().c_str());
    t.steamBrowser.ClearSelected();
  }
}

// This runs on a frame after the close box was used, so no picker stays open once the window is
// gone.
void ClosePickers(TitleMaker& t) {
  t.iconBrowser.Close();
  t.appBrowser.Close();
  t.isoBrowser.Close();
  t.steamBrowser.Close();
}

}  // namespace

// s_iconDecoded is cleared along with the textures, so the editor's placeholder does not outlive
// the icon it stood for.
void TM_ReleasePreviews(TitleMaker* t) {
  DeleteTexture(&t->iconTex);
  DeleteTexture(&t->isoPreviewTex);
  s_iconDecoded = false;
}

bool g_titleMakerOpen = false;

void RenderTitleMaker() {
  if (!g_titleMakerOpen) return;
  TitleMaker& t = TheTitleMaker();
  ConfigurePickers(t);

  ui::WindowPlace place;
  // The window's starting place and size are 720 by 740 pixels at (20, 20); ui::PlaceNextWindow
  // decides when they apply.
  place.pos = ImVec2(20, 20);
  place.size = ImVec2(720, 740);
  ui::PlaceNextWindow("QOR Title Maker", place);
  if (ImGui::Begin("QOR Title Maker", &g_titleMakerOpen)) {
    // A click anywhere in the window dismisses a shown failure; this is checked before the frame's
    // widgets act.
    if (ui::ClickedInWindow()) t.DismissError();
    if (t.needsScan) {
      // The icon texture is dropped before a rescan, because a scan rebuilds the rows and their
      // indices.
      DeleteTexture(&t.iconTex);
      s_iconDecoded = false;
      t.DoScan();
    }
    ImGui::TextColored(kGreen, "QOR Title Maker");
    // The hint is placed 100 pixels left of the window's right edge.
    ImGui::SameLine(ImGui::GetWindowWidth() - 100);
    ImGui::TextColored(kGrey, "F3 to close");
    DrawPaths(t);
    DrawFilters(t);

    const char* popup = nullptr;
    // The list and the editor take all but three frame heights (the "New:" line and the status
    // line), more when a long status wraps; never so little that the editor's fields and
    // buttons do not show: a smaller window scrolls instead.
    const float row = ImGui::GetFrameHeightWithSpacing();
    // With a frame height of 27, a one-line status of 17 and a spacing of 4, below = max(81, 27 +
    // 17 + 4 = 48) = 81. A status wrapped to 80 pixels gives 27 + 80 + 4 = 111 instead.
    const float below = std::max(3 * row, row + StatusHeight(t) + ImGui::GetStyle().ItemSpacing.y);
    // With a frame height of 27, the list and the editor are never shorter than 10 × 27 = 270
    // pixels.
    const float height = std::max(ImGui::GetContentRegionAvail().y - below, kMinListRows * row);
    DrawList(t, height);
    ImGui::SameLine();
    DrawEditor(t, height, &popup);

    ImGui::TextUnformatted("New:");
    ImGui::SameLine();
    // Return in the field creates the title, as the button does.
    const bool entered = InputField("##newtitle", t.newTitleName, sizeof(t.newTitleName), 180,
                                    ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // The button and Return share one call, so both in the same frame create the title only once.
    if (Button("Create") || entered) t.CreateTitle();
    ImGui::SameLine();
    if (ColoredButton("Add ISO", kIsoBlue)) popup = kAddIsoPopup;
    ImGui::SameLine();
    if (Button("Import Steam")) t.ImportSteam();
    DrawStatus(t);

    // The popup chosen during the frame is opened only after the children and buttons are drawn,
    // in the window's own ID scope, where DrawPopups looks for it.
    if (popup) ImGui::OpenPopup(popup);
    DrawPopups(t);
  }
  ImGui::End();

  // The ISO result window and the pickers are separate windows, drawn after End. Once the close
  // box clears g_titleMakerOpen, the pickers are closed instead of drawn.
  if (g_titleMakerOpen) {
    DrawIsoResult(t);
    DisplayPickers(t);
  } else {
    ClosePickers(t);
  }
}
