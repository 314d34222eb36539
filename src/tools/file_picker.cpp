#include "tools/file_picker.h"

#include "platform/file.h"
#include "platform/process.h"
#include "tools/literal_label.h"
#include "tools/question_keys.h"
#include "tools/ui_probe.h"
#include "tools/window_place.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace picker {

bool EntryLess(const Entry& a, const Entry& b) {
  if (a.isDirectory != b.isDirectory) return a.isDirectory;
  int c = platform::CompareNoCase(a.name, b.name);
  if (c != 0) return c < 0;
  return a.name < b.name;
}

void SortEntries(std::vector<Entry>* entries) { std::sort(entries->begin(), entries->end(), EntryLess); }

bool MatchesFilter(const std::string& name, const std::string& filter) {
  if (filter.empty() || filter == "*" || filter == ".*") return true;
  if (name.size() < filter.size()) return false;
  return platform::EqualsNoCase(name.substr(name.size() - filter.size()), filter);
}

bool MatchesAnyFilter(const std::string& name, const std::vector<std::string>& filters) {
  if (filters.empty()) return true;
  for (const std::string& f : filters)
    if (MatchesFilter(name, f)) return true;
  return false;
}

std::string NormalizePath(const std::string& path, const std::string& base) {
  std::string whole = (!path.empty() && path[0] == '/') ? path : base + "/" + path;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string ParentFolder(const std::string& folder) { return NormalizePath("..", folder); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool ListFolder(const std::string& folder, const ListOptions& options, std::vector<Entry>* entries,
                std::string* error) {
  std::vector<std::string> names;
  if (!platform::ListDirectory(folder, &names)) {
    if (error) *error = "Cannot open folder: " + folder + " (" + std::strerror(errno) + ")";
    return false;
  }
  entries->clear();
  for (const std::string& name : names) {
    if (!options.showHidden && name[0] == '.') continue;
    platform::FileInfo info;
    if (!platform::Stat(JoinPath(folder, name), &info)) continue;
    if (!info.isDirectory && (options.foldersOnly || !MatchesAnyFilter(name, options.filters))) continue;
    entries->push_back(Entry{name, info.isDirectory, info.isDirectory ? 0 : info.size});
  }
  SortEntries(entries);
  return true;
}

std::string FitText(const std::string& text, float width, const std::function<float(const std::string&)>& measure) {
  if (measure(text) <= width) return text;
  static const char kEllipsis[] = "...";
  // The characters' starts; the widths of their starts grow with their length, so the longest
  // that fits is found by halving (a folder of long names is measured every frame).
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  size_t low = 0, high = starts.size();  // starts[low] characters fit; `high` do not
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    if (measure(text.substr(0, starts[mid]) + kEllipsis) <= width) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return text.substr(0, starts.empty() ? 0 : starts[low]) + kEllipsis;
}

std::string SizeText(uint64_t bytes) {
  char text[32];
  if (bytes >= (1ULL << 30)) {
    std::snprintf(text, sizeof(text), "%.1f GB", static_cast<double>(bytes) / (1ULL << 30));
  } else if (bytes >= (1ULL << 20)) {
    std::snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / (1ULL << 20));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof(text), "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof(text), "%llu B", static_cast<unsigned long long>(bytes));
  }
  return text;
}

}  // namespace picker

namespace {

// The folder a picker of this run showed last, empty before any was opened.
std::string& LastFolderShown() {
  static std::string s_folder;
  return s_folder;
}

}  // namespace

void FilePicker::ForgetLastFolder() { LastFolderShown().clear(); }

FilePicker::FilePicker(unsigned flags, const std::string& startFolder)
    : m_flags(flags), m_startsWhereLastShown(startFolder.empty()) {
  std::string start = startFolder.empty() ? platform::StartingDirectory() : startFolder;
  m_pwd = start.empty() ? "/" : picker::NormalizePath(start, "/");
  std::snprintf(m_location, sizeof(m_location), "%s", m_pwd.c_str());
}

void FilePicker::SetTypeFilters(const std::vector<std::string>& filters) {
  m_filters = filters;
  m_filterChoices.clear();
  std::vector<std::string> distinct;
  for (const std::string& f : filters) {
    bool seen = false;
    for (const std::string& d : distinct) seen = seen || platform::EqualsNoCase(d, f);
    if (!seen) distinct.push_back(f);
  }
  if (distinct.size() > 1) {
    std::string all;
    for (const std::string& d : distinct) all += (all.empty() ? "" : ", ") + d;
    m_filterChoices.push_back(all);
  }
  m_filterChoices.insert(m_filterChoices.end(), distinct.begin(), distinct.end());
  m_filterIndex = 0;
  if (m_open) Refresh();
}

picker::ListOptions FilePicker::Options() const {
  picker::ListOptions options;
  options.foldersOnly = ChoosesFolders();
  options.showHidden = m_showHidden;
  if (!m_filterChoices.empty()) {
    // The first choice is every filter at once when there are several.
    if (m_filterChoices.size() > 1 && m_filterIndex == 0) {
      options.filters = m_filters;
    } else {
      options.filters.push_back(m_filterChoices[static_cast<size_t>(m_filterIndex)]);
    }
  }
  return options;
}

bool FilePicker::Navigate(const std::string& folder) {
  std::vector<picker::Entry> entries;
  std::string error;
  if (!picker::ListFolder(folder, Options(), &entries, &error)) {
    m_error = error;
    return false;
  }
  m_pwd = folder;
  m_entries = std::move(entries);
  m_selectedEntry = -1;
  m_error.clear();
  std::snprintf(m_location, sizeof(m_location), "%s", m_pwd.c_str());
  if (m_open) LastFolderShown() = m_pwd;
  return true;
}

bool FilePicker::SetPwd(const std::string& folder) { return Navigate(picker::NormalizePath(folder, m_pwd)); }

void FilePicker::Refresh() {
  std::string folder = m_pwd;
  for (;;) {
    if (Navigate(folder)) return;
    if (folder == "/") return;
    folder = picker::ParentFolder(folder);
  }
}

void FilePicker::Show() {
  m_open = true;
  m_openPending = true;
  m_closePending = false;
  m_hadKeys = false;
  m_keysToRow = kNoRow;
  m_startsWhereLastShown = false;
  LastFolderShown() = m_pwd;
}

void FilePicker::Open() {
  // A picker's first opening goes where the user was last (an export folder is picked after a
  // file was, say), not to the folder the program happened to be started in.
  if (!m_startsWhereLastShown || LastFolderShown().empty() || !Navigate(LastFolderShown())) Refresh();
  Show();
}

void FilePicker::OpenAt(const std::string& current) {
  if (!current.empty()) {
    const std::string path = picker::NormalizePath(current, platform::CurrentDirectory());
    platform::FileInfo info;
    const bool folder = platform::Stat(path, &info) && info.isDirectory;
    // When it fails, the picker opens as Open() does.
    if (Navigate(folder ? path : picker::ParentFolder(path))) {
      Show();
      return;
    }
  }
  Open();
}

void FilePicker::Close() {
  if (m_open && !m_openPending) m_closePending = true;
  m_open = false;
  m_openPending = false;
}

bool FilePicker::GoUp() {
  if (IsAtRoot()) return false;
  return Navigate(picker::ParentFolder(m_pwd));
}

void FilePicker::SelectEntry(int index) {
  m_selectedEntry = (index >= 0 && index < static_cast<int>(m_entries.size())) ? index : -1;
}

void FilePicker::Choose(const std::string& path) {
  m_selected = path;
  Close();
}

bool FilePicker::Activate(int index) {
  if (index < 0 || index >= static_cast<int>(m_entries.size())) return false;
  const picker::Entry entry = m_entries[static_cast<size_t>(index)];
  const std::string path = picker::JoinPath(m_pwd, entry.name);
  if (entry.isDirectory) return Navigate(path);
  if (ChoosesFolders()) return false;
  Choose(path);
  return true;
}

bool FilePicker::Confirm() {
  if (m_selectedEntry >= 0 && m_selectedEntry < static_cast<int>(m_entries.size())) {
    const picker::Entry& entry = m_entries[static_cast<size_t>(m_selectedEntry)];
    if (ChoosesFolders()) {
      Choose(picker::JoinPath(m_pwd, entry.name));
      return true;
    }
    return Activate(m_selectedEntry);
  }
  if (ChoosesFolders()) {
    Choose(m_pwd);
    return true;
  }
  return false;
}

bool FilePicker::GoTo(const std::string& typed) {
  if (typed.empty()) return false;
  const std::string path = picker::NormalizePath(typed, m_pwd);
  platform::FileInfo info;
  if (platform::Stat(path, &info)) {
    if (info.isDirectory) return Navigate(path);
    if (!ChoosesFolders()) {
      Choose(path);
      return true;
    }
  }
  m_error = (ChoosesFolders() ? "No such folder: " : "No such file or folder: ") + path;
  return false;
}

void FilePicker::SetFilterIndex(int index) {
  if (index < 0 || index >= static_cast<int>(m_filterChoices.size())) return;
  m_filterIndex = index;
  Refresh();
}

void FilePicker::SetShowHidden(bool show) {
  m_showHidden = show;
  Refresh();
}

// ---- Drawing ----

int FilePicker::FirstRow() const { return !m_entries.empty() ? 0 : (IsAtRoot() ? kNoRow : -1); }

void FilePicker::Display() {
  if (!m_open && !m_closePending) return;
  ImGui::PushID(this);
  const std::string label = (m_title.empty() ? std::string("Select") : m_title) + "##FilePicker";
  if (m_openPending) {
    ImGui::OpenPopup(label.c_str());
    m_openPending = false;
  }
  ui::WindowPlace place;
  place.anchor = ui::WindowPlace::kCentred;
  place.size = ImVec2(640, 420);
  place.sizeCond = ImGuiCond_Appearing;
  ui::PlaceNextWindow(label.c_str(), place);
  bool keepOpen = true;
  if (ImGui::BeginPopupModal(label.c_str(), &keepOpen)) {
    // The dialog or its list, not the filter's drop-down: Escape there closes the drop-down
    // (Dear ImGui has done so, and given the dialog the keys, by the time the dialog is drawn),
    // and the dialog stays.
    const ImGuiFocusedFlags dialog = ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy;
    const bool escape = (m_flags & kFilePickerCloseOnEscape) && m_hadKeys && ImGui::IsWindowFocused(dialog) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    if (escape) Close();
    if (m_open) DrawBody();
    m_hadKeys = ImGui::IsWindowFocused(dialog);
    if (!m_open) {
      ImGui::CloseCurrentPopup();
      m_closePending = false;
    }
    ImGui::EndPopup();
  } else {
    // Its close box, or the popup went away some other way.
    m_open = false;
    m_closePending = false;
  }
  ImGui::PopID();
}

namespace {

// The list's row just drawn takes the keys, as if the arrow keys had moved there: outlined, and
// scrolled into view.
void GiveKeysToRow() {
  ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
  GImGui->NavDisableHighlight = false;
  if (!ImGui::IsItemVisible()) ImGui::SetScrollHereY();
}

// A tooltip that names a file whole: wrapped (a name without blanks is cut anywhere) at the width
// the program's window leaves it, so its end can be read in a small window too.
void NameTooltip(const std::string& name) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float room =
      ImGui::GetMainViewport()->WorkSize.x - 2.0f * (style.DisplaySafeAreaPadding.x + style.WindowPadding.x);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(style.WindowPadding.x + std::max(room, ImGui::GetFontSize()));
  ImGui::TextUnformatted(name.c_str());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace

void FilePicker::DrawBody() {
  // Location: the shown folder; a typed path and Enter goes there. It has the keys when the
  // dialog comes up, the folder shown selected so that typing replaces it (a name typed alone
  // is taken in the folder shown). Each opening draws a field of its own: Dear ImGui would take
  // up the last one's cursor and selection again.
  ImGui::SetNextItemWidth(-1);
  ui::PushFieldTakingKeys(&m_openings);
  const bool entered =
      ImGui::InputText("##location", m_location, sizeof(m_location), ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopID();
  ui::ProbeItem("pick:location");
  // Down from the field (being typed into, or left with Return) goes into the list, to the
  // selected row or else the first, instead of outlining the list as a whole.
  const bool fieldHasKeys = ImGui::IsItemActive() || (ImGui::IsItemFocused() && ImGui::IsWindowFocused());
  if (fieldHasKeys && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), false) && FirstRow() != kNoRow) {
    ImGui::NavMoveRequestCancel();
    ImGui::ClearActiveID();
    m_keysToRow = m_selectedEntry >= 0 ? m_selectedEntry : FirstRow();
  }
  if (entered) GoTo(m_location);

  const float footer = ImGui::GetFrameHeightWithSpacing() * (m_error.empty() ? 1.0f : 2.0f);
  const ImGuiTableFlags tableFlags = ImGuiTableFlags_BordersOuter | ImGuiTableFlags_RowBg |
                                     ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingStretchProp;
  int activate = -2;  // -1: "..", 0 and up: an entry
  bool byKeys = false;
  if (ImGui::BeginTable("##pickerentries", 2, tableFlags, ImVec2(0, -footer))) {
    // The row the arrow keys have reached in the list (with the keys in it); with the keys in
    // use the selection follows it, and Return opens it as a double click does.
    int keyRow = kNoRow;
    const auto followKeys = [&](int row) {
      if (m_keysToRow == row) {
        GiveKeysToRow();
        m_keysToRow = kNoRow;
      }
      if (!ImGui::IsWindowFocused() || !ImGui::IsItemFocused()) return;
      keyRow = row;
      if (row >= 0 && !GImGui->NavDisableHighlight) SelectEntry(row);
    };
    ImGui::TableSetupScrollFreeze(0, 0);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 4.0f);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    const ImGuiSelectableFlags rowFlags =
        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick | ImGuiSelectableFlags_DontClosePopups;
    if (!IsAtRoot()) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (ImGui::Selectable("..", false, rowFlags) && ImGui::IsMouseDoubleClicked(0)) activate = -1;
      ui::ProbeItem("pick:..");
      followKeys(-1);
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const picker::Entry& e = m_entries[i];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::PushID(static_cast<int>(i));
      // A name longer than its column ends in "..." short of the size column (the whole name in
      // a tooltip): run on into the size, it would read as one text with it.
      const std::string text = (e.isDirectory ? "[D] " : "    ") + e.name;
      const float room = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x;
      const std::string shown =
          picker::FitText(text, room, [](const std::string& s) { return ImGui::CalcTextSize(s.c_str(), nullptr, false).x; });
      if (ui::SelectableLiteral(shown.c_str(), m_selectedEntry == static_cast<int>(i), rowFlags)) {
        SelectEntry(static_cast<int>(i));
        if (ImGui::IsMouseDoubleClicked(0)) activate = static_cast<int>(i);
      }
      ui::ProbeItem("pick:" + e.name);
      followKeys(static_cast<int>(i));
      if (shown.size() != text.size() && ImGui::IsItemHovered()) NameTooltip(e.name);
      ImGui::PopID();
      ImGui::TableNextColumn();
      if (!e.isDirectory) ImGui::TextDisabled("%s", picker::SizeText(e.size).c_str());
    }
    if (keyRow != kNoRow && activate == -2 && ui::ReturnPressed()) {
      activate = keyRow;
      byKeys = true;
    }
    ImGui::EndTable();
  }
  // Acted on after the table: entering a folder replaces the list being drawn.
  const std::string shownBefore = m_pwd;
  if (activate == -1) GoUp();
  if (activate >= 0) Activate(activate);
  if (!m_open) return;
  // A folder entered by keys keeps them in the list, at its first row.
  if (byKeys && m_pwd != shownBefore) m_keysToRow = FirstRow();

  if (!m_error.empty()) ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", m_error.c_str());

  if (!m_filterChoices.empty()) {
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##filter", m_filterChoices[static_cast<size_t>(m_filterIndex)].c_str())) {
      for (size_t i = 0; i < m_filterChoices.size(); ++i) {
        if (ImGui::Selectable(m_filterChoices[i].c_str(), static_cast<int>(i) == m_filterIndex))
          SetFilterIndex(static_cast<int>(i));
        ui::ProbeItem("pick:filter:" + m_filterChoices[i]);
      }
      ImGui::EndCombo();
    }
    ui::ProbeItem("pick:filter");
    ImGui::SameLine();
  }
  bool hidden = m_showHidden;
  if (ImGui::Checkbox("Show hidden", &hidden)) SetShowHidden(hidden);
  ui::ProbeItem("pick:Show hidden");

  const char* okLabel = ChoosesFolders() ? "Select" : "Open";
  const ImGuiStyle& style = ImGui::GetStyle();
  const float buttons = ImGui::CalcTextSize(okLabel).x + ImGui::CalcTextSize("Cancel").x +
                        4 * style.FramePadding.x + style.ItemSpacing.x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - buttons));
  const bool canConfirm = ChoosesFolders() || m_selectedEntry >= 0;
  ImGui::BeginDisabled(!canConfirm);
  if (ImGui::Button(okLabel)) Confirm();
  ImGui::EndDisabled();
  ui::ProbeItem(std::string("pick:") + okLabel);
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) Close();
  ui::ProbeItem("pick:Cancel");
}
