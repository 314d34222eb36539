// A file and folder picker for the tool windows, drawn with Dear ImGui: a modal dialog that
// lists one desktop folder (".." to go up, then folders, then files, each group sorted
// ignoring letter case), filters the files by extension and hands back the chosen path.
//
// Use: keep one picker per purpose for the run; set its title and filters once; Open() it in
// the folder it showed last, or OpenAt() the current value (it shows as a modal the next time
// Display runs); call Display() every frame; when HasSelected(), take GetSelected() and
// ClearSelected(). Closing it (Cancel, its close box, or Escape with kFilePickerCloseOnEscape,
// outside the filter's drop-down) leaves no selection. By keys: the location field has them as
// the dialog comes up, Down goes from it into the list, and Return opens the row the keys
// reached. A picker made without a start folder opens the first time where the pickers of the
// run showed a folder last (and in the folder the program was started in before any did).
//
// The listing, filtering and navigation are plain member functions that work without a
// window; Display only draws them and forwards clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace picker {

struct Entry {
  std::string name;
  bool isDirectory = false;
  uint64_t size = 0;  // bytes, for files
};

// Folders before files, then names compared ignoring ASCII letter case (names equal but for
// case in byte order, so the order is the same on every run).
bool EntryLess(const Entry& a, const Entry& b);
void SortEntries(std::vector<Entry>* entries);

// Whether a file name ends in the extension `filter` (".qcow2"), ignoring letter case. The
// filters "", "*" and ".*" match every name.
bool MatchesFilter(const std::string& name, const std::string& filter);
bool MatchesAnyFilter(const std::string& name, const std::vector<std::string>& filters);

// An absolute folder path: `path` taken relative to `base` when it does not begin with "/",
// with "." and ".." resolved by name, repeated and trailing "/" removed ("/" for the root).
std::string NormalizePath(const std::string& path, const std::string& base);
// The folder above `folder` ("/" above "/").
std::string ParentFolder(const std::string& folder);
std::string JoinPath(const std::string& folder, const std::string& name);

// A byte count as the tools show it: "%.1f GB", "%.1f MB", "%.1f KB" from 2^30, 2^20 and
// 1024 bytes, else "%llu B".
std::string SizeText(uint64_t bytes);

// `text` as it fits `width` (as `measure` gives a text's width): whole when it fits, else its
// longest start that fits with "..." after it (never cut inside a UTF-8 character).
std::string FitText(const std::string& text, float width, const std::function<float(const std::string&)>& measure);

struct ListOptions {
  std::vector<std::string> filters;  // files must match one; none: every file
  bool foldersOnly = false;          // list no files at all (choosing a folder)
  bool showHidden = false;           // names beginning with "." are listed too
};
// Lists `folder` (sorted as above; entries that cannot be examined, such as dangling links,
// are left out). False with the reason when the folder cannot be read.
bool ListFolder(const std::string& folder, const ListOptions& options, std::vector<Entry>* entries,
                std::string* error);

}  // namespace picker

enum FilePickerFlags : unsigned {
  kFilePickerSelectDirectory = 1u << 0,  // the picker chooses a folder, not a file
  kFilePickerCloseOnEscape = 1u << 1,    // Escape closes it without a choice
};

class FilePicker {
 public:
  // Starts in `startFolder`, or with an empty one where the last picker shown was (see above).
  explicit FilePicker(unsigned flags = 0, const std::string& startFolder = std::string());
  // Forgets where the pickers were last (part of Tools_Reset).
  static void ForgetLastFolder();

  void SetTitle(const std::string& title) { m_title = title; }
  const std::string& GetTitle() const { return m_title; }
  // Extensions such as ".qcow2"; with more than one, the dialog also offers all of them at
  // once (its first choice). Filters that differ only in letter case are offered once.
  void SetTypeFilters(const std::vector<std::string>& filters);
  // Makes `folder` the shown folder; false (and nothing changes) when it cannot be listed.
  bool SetPwd(const std::string& folder);
  const std::string& GetPwd() const { return m_pwd; }

  void Open();
  // Opens showing the folder of `current`, the path the choice is to replace: that folder when
  // it names one, else the folder it lies in (a relative path is taken from the working
  // folder). When it is empty or that folder cannot be listed, the folder shown last.
  void OpenAt(const std::string& current);
  void Close();
  bool IsOpened() const { return m_open; }
  // Draws the dialog while it is open (call every frame, outside other windows).
  void Display();

  bool HasSelected() const { return !m_selected.empty(); }
  const std::string& GetSelected() const { return m_selected; }
  void ClearSelected() { m_selected.clear(); }

  // ---- What the dialog does, without a window ----
  const std::vector<picker::Entry>& Entries() const { return m_entries; }
  bool IsAtRoot() const { return m_pwd == "/"; }
  // Lists the shown folder again; when it has gone, the nearest folder above it that exists.
  void Refresh();
  bool GoUp();
  // The entry row the user clicked once (-1 none).
  void SelectEntry(int index);
  int SelectedEntry() const { return m_selectedEntry; }
  // A double click: a folder is entered; a file (when choosing files) is chosen.
  bool Activate(int index);
  // The dialog's OK button: the selected file is chosen (a selected folder is entered);
  // when choosing a folder, the selected one is chosen, or the shown one without a selection.
  bool Confirm();
  // A path typed into the location field (relative to the shown folder): a folder is shown,
  // an existing file is chosen when choosing files. False with the reason otherwise.
  bool GoTo(const std::string& typed);
  // The filter choices the dialog offers (empty without filters) and the one in use.
  const std::vector<std::string>& FilterChoices() const { return m_filterChoices; }
  int FilterIndex() const { return m_filterIndex; }
  void SetFilterIndex(int index);
  bool ShowHidden() const { return m_showHidden; }
  void SetShowHidden(bool show);
  // Why the last navigation failed; empty after a successful one.
  const std::string& Error() const { return m_error; }
  bool ChoosesFolders() const { return (m_flags & kFilePickerSelectDirectory) != 0; }

 private:
  picker::ListOptions Options() const;
  bool Navigate(const std::string& folder);
  void Show();
  void Choose(const std::string& path);
  void DrawBody();
  // The list's first row: the first entry, else ".." (kNoRow in an empty root).
  int FirstRow() const;

  unsigned m_flags;
  std::string m_title;
  std::vector<std::string> m_filters;        // as given
  std::vector<std::string> m_filterChoices;  // "all of them" first when there are several
  int m_filterIndex = 0;
  bool m_showHidden = false;
  std::string m_pwd;
  std::vector<picker::Entry> m_entries;
  int m_selectedEntry = -1;
  std::string m_error;
  std::string m_selected;
  bool m_open = false;
  bool m_startsWhereLastShown = false;  // made without a start folder and not opened yet
  bool m_openPending = false;   // the modal opens at the next Display
  bool m_closePending = false;  // Close() called while the modal is up
  char m_location[1024] = {};   // the location field
  int m_openings = 0;           // each opening draws a location field of its own
  // The dialog (not a drop-down over it) had the keys at the end of the last frame: Escape
  // closes the dialog only then, not when it closed the drop-down.
  bool m_hadKeys = false;
  // The keys go to the list, at this row (-1 "..", else an entry), in the next frame the list is
  // drawn; kNoRow when they stay where they are.
  static constexpr int kNoRow = -2;
  int m_keysToRow = kNoRow;
};
