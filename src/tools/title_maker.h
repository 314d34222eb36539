// The "QOR Title Maker" tool window: builds the game library the dashboard shows (games.ini,
// through the virtual-game table), keeps the icon list Icons.ini and the icon images, adds a
// console disc image as a title launched through the xemu emulator, imports the installed
// Steam games with their artwork, and tests a launch.
//
// `TitleMaker` holds the window's state and does every operation as a plain member function,
// so all of it runs without a window; RenderTitleMaker only draws that state and forwards the
// user's clicks. Everything runs synchronously in the frame (a Steam import with its artwork
// downloads included).
#pragma once

#include "disk/xiso.h"
#include "tools/file_picker.h"
#include "tools/steam_library.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The window is open while set (F3 and the Tools menu flip it, its close box clears it).
extern bool g_titleMakerOpen;
// Draws the window while g_titleMakerOpen is set; the program's frame calls it every frame in
// the tools' ImGui frame (its row of app/tool_windows.cpp), and it returns at once while the
// window is closed.
void RenderTitleMaker();

// ---- Names ----

// UTF-8 to plain ASCII: the 58 accented Latin letters of the table become their plain letter,
// other two-byte characters and every longer one "?"; stray continuation bytes are skipped and
// a character cut off by the end of the text ends the conversion. Writes at most size - 1
// characters and a terminating zero.
void TransliterateUTF8(char* destination, const char* source, size_t size);
// Replaces each of : / \ ? * " < > | by "-", then removes trailing blanks and dashes.
std::string TM_SanitizeName(const std::string& name);
// Why a title name cannot be used as the name of a game's folder (empty, "." or "..", a path
// separator or a control character), or empty when it can.
std::string TM_NameProblem(const std::string& name);
// Whether `needle` occurs in `haystack` ignoring ASCII letter case; an empty needle always does.
bool CaseStrStr(const char* haystack, const char* needle);

// ---- Files ----

// Makes the folder (and the folders above it) when it does not exist.
bool TM_EnsureDir(const std::string& path);
// Copies the bytes of `source` to `destination` in blocks of 4096, through a temporary file
// renamed into place: the destination is whole or untouched. False with the reason.
bool TM_CopyFile(const std::string& source, const std::string& destination, std::string* error);

struct IconListEntry {
  std::string key;    // the title's name
  std::string value;  // its title ID
};
constexpr int kIconListMax = 512;
constexpr size_t kIconListFieldMax = 127;
std::string IconsIniPath();
// Reads Icons.ini (or icons.ini): "key=value" lines, split at the first "="; "[" lines, empty
// lines and lines without "=" are skipped; at most 512 entries of at most 127 characters each.
void TM_ReadIconsIni(std::vector<IconListEntry>* entries);
// Replaces the whole file: "[default]" and one "key=value" line per entry.
bool TM_WriteIconsIni(const std::vector<IconListEntry>& entries);
// The readers above on text, for tests.
void TM_ParseIconsIni(const char* text, size_t size, std::vector<IconListEntry>* entries);
std::string TM_FormatIconsIni(const std::vector<IconListEntry>& entries);

// A program path as the first word of a launch command: in double quotes when `alwaysQuote` or
// when it holds a blank (there the quotes only group). False with the reason when it holds a
// double quote or a line break, which that word cannot carry.
bool TM_ProgramWord(const std::string& path, bool alwaysQuote, std::string* word, std::string* error);
// The launch command of a disc image: the emulator (the program inside "Contents/MacOS" of a
// path ending in ".app") in double quotes, or "xemu" without a path, then
// " -machine xbox,short-animation=on -dvd_path " and the disc path as one quoted argument.
// False with the reason when the emulator path cannot stand in a command line.
bool TM_IsoLaunchCommand(const std::string& xemuPath, const std::string& discPath, std::string* command,
                         std::string* error);

// ---- The window's state and operations ----

struct TmEntry {
  int vgIndex;          // index into g_vgames
  char name[128];
  char launch[512];
  char titleID[16];
  char drive[4];
  char category[32];
};

constexpr int kTmMaxEntries = 512;
constexpr int kTmCategoryCount = 5;
extern const char* const kTmCategories[kTmCategoryCount];
constexpr float kTmStatusSeconds = 3.0f;
constexpr float kTmImportStatusSeconds = 5.0f;

class TitleMaker {
 public:
  TitleMaker();
  ~TitleMaker();
  TitleMaker(const TitleMaker&) = delete;
  TitleMaker& operator=(const TitleMaker&) = delete;

  std::vector<TmEntry> entries;  // sorted by name ignoring case
  bool needsScan = true;
  int selectedIdx = -1;
  // The title ID of the row to select once the list is read again (a title just created).
  std::string selectAfterScan;
  char editName[128] = {};
  char editLaunch[512] = {};
  char editTitleID[16] = {};
  int editCategoryIdx = 0;
  char newTitleName[128] = {};
  char statusMsg[1024] = {};  // the whole message (the status line wraps)
  float statusTime = 0.0f;
  unsigned int iconTex = 0;  // GL texture of the selected row's icon
  int iconTexIdx = -1;       // the row it shows; -1 forces a reload
  char searchFilter[128] = {};
  int filterCategoryIdx = -1;  // -1: all
  FilePicker iconBrowser;
  FilePicker appBrowser;
  FilePicker isoBrowser;
  FilePicker steamBrowser;
  bool pickersConfigured = false;
  char isoPath[512] = {};
  char isoStatus[256] = {};
  bool isoParsed = false;
  XisoTitleInfo isoInfo = {};
  unsigned int isoPreviewTex = 0;
  bool isoPreviewStale = false;  // a new disc was read: its preview is made at the next draw
  bool showIsoResult = false;
  // The clock that Create takes its title ID from (seconds), replaceable by tests.
  time_t (*clock)(time_t*) = &std::time;
  // Where the Linux searches look; empty: the environment's HOME and PATH.
  std::string homeOverride;
  std::string pathOverride;

  // A message beginning with "ERROR" is a failure, shown in red.
  void SetStatus(float seconds, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A failure whose text does not begin with "ERROR".
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A failure stays shown until the next message or a click in the window.
  bool statusError = false;
  // One frame of the status countdown (a failure does not count down).
  void TickStatus(float frameSeconds);
  void DismissError();

  // Rebuilds the list from games.ini (and tells the saved-game grid to read the icons again),
  // with nothing selected but the row of selectAfterScan.
  void DoScan();
  // Whether a row passes the search text and the category filter.
  bool RowVisible(const TmEntry& row) const;
  int VisibleCount() const;
  void SelectRow(int index);
  const TmEntry* SelectedRow() const;

  // The buttons.
  bool SaveSelected();
  // Starts the launch field's command; an empty field starts nothing and the status says so.
  bool TestLaunch();
  bool DeleteSelected();
  bool CreateTitle();
  // A disc image chosen in the picker: read it and show the result window.
  void ChooseIso(const std::string& path);
  bool AddIsoToLibrary();
  void CancelIso();
  bool ImportSteam();
  // A program chosen with "Browse..": it becomes the launch command (as one word).
  bool SetLaunchProgram(const std::string& path);
  // An icon image chosen for the selected row.
  bool SetIconFromFile(const std::string& path);
  void FindXemu();
  void FindSteam();
  bool SaveSettings();

  // The title ID Create gives: the clock's seconds as "%08x", or the next free one after it.
  std::string NewTitleID() const;
  std::string Home() const;

 private:
  bool UpdateIconList(const std::string& name, const std::string& titleID);
};

TitleMaker& TheTitleMaker();
// Deletes the window's preview textures (with a current GL context; without one there are none).
void TM_ReleasePreviews(TitleMaker* t);
// Forgets the window's state (part of Tools_Reset; a GL context must be current when previews
// exist).
void ResetTitleMaker();
