// The "Xbox HDD Browser" tool window: pick or create a console hard-disk image, see its
// partitions, walk their directories and copy files between the image and the desktop
// (export a file, import a file or a whole folder, make a directory, rename, delete).
//
// `HddBrowser` holds the window's state and does every operation as a plain member function,
// so all of it runs without a window; RenderHDDBrowser only draws that state and forwards the
// user's clicks. Everything runs synchronously in the frame.
//
// The image is opened for writing only while this program holds it alone: an image that
// another program (an emulator through qemu's image locking) or another reader here holds for
// writing opens read-only, with a status message saying so. After every change the saved-game
// catalogue is told to read the image again.
#pragma once

#include "disk/xbox_hdd.h"
#include "host/host_state.h"
#include "platform/file.h"
#include "tools/file_picker.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The window is open while set (F5 and the Tools menu flip it, its close box clears it).
extern bool g_hddBrowserOpen;
// Draws the window while g_hddBrowserOpen is set; the program's frame calls it every frame in
// the tools' ImGui frame (its row of app/tool_windows.cpp), and it returns at once while the
// window is closed.
void RenderHDDBrowser();

// A byte count as "%.1f GB", "%.1f MB", "%.1f KB" (from 2^30, 2^20, 1024 bytes) or "%llu B".
// The text lives in one of four rotating buffers: four results may be used at once.
const char* FormatSize(uint64_t bytes);

// One row of the partition list.
struct PartitionDisplay {
  int index = 0;  // position in the disk's partition list
  uint64_t offset = 0;
  uint64_t size = 0;
  char label[16] = {};  // "X:" etc., "??" when the offset matches no row of the partition table
  bool hasUDATA = false;
  bool hasTDATA = false;
  bool hasXboxDash = false;  // the root holds the dashboard's executable "xboxdash.xbe"
};

// One directory walked into; the current one is the last on the stack.
struct DirLevel {
  int partitionIndex = 0;
  uint32_t cluster = 0;  // the directory's first cluster
  char name[64] = {};    // the partition label for the root, else the directory name
};

// Directories before files, then names ignoring letter case (names equal but for case in byte
// order).
void SortDirEntries(std::vector<FATXDirEntry>* entries);
// Why a name read from an image cannot be written as a file in the export folder (a path
// separator, "." or "..", a control character), or empty when it can.
std::string ExportNameProblem(const std::string& name);
// The last part of a desktop path: after the last '/', or without one after the last '\'.
std::string HostBaseName(const std::string& path);
// The path offered for a new image: "$HOME/xbox_hdd.qcow2", or empty without HOME.
std::string DefaultNewImagePath();
// The name an export that keeps an existing file writes under: "stem (N).ext" with the first N
// from 2 up for which `taken` is false ("save (2).dat", "notes (3)", ".profile (2)").
std::string KeepBothName(const std::string& name, const std::function<bool(const std::string&)>& taken);

// What a folder import did.
struct FolderImport {
  int copied = 0;   // files and directories created
  int failed = 0;   // entries not copied: names FATX cannot hold, files that cannot be read or
                    // written, directories that cannot be made (with everything inside them)
  int leftOut = 0;  // entries below the depth limit, not copied
  std::string firstFailure;  // "<name>: <reason>" of the first failure
};

// Copies the desktop folder `folder` into the directory `targetCluster` of `partition`,
// recursively (depth starts at 0; nothing is copied above depth 10). Returns the number of
// files and directories created; `report` (when given) adds what failed and what was left out.
// Names beginning with '.' are skipped; names FATX cannot hold are skipped with a
// "[Import] Skipping" line and counted as failures.
int ImportFolderRecursive(FATXReader* partition, uint32_t targetCluster, const std::string& folder, int depth,
                          FolderImport* report = nullptr);
// A failure message of the disk code without what the status line already says: the path in
// quotes that leads it, the operation's name ("CreateFile: ") and a trailing ", skipping".
std::string FailureReason(const std::string& error, const std::string& path = std::string());

// Deepest recursion level of a folder import that still copies contents.
constexpr int kImportMaxDepth = 10;
// Length of the status message's display, and how much of it one frame uses up.
constexpr float kStatusSeconds = 4.0f;
// The colour of a status that says what failed.
constexpr float kStatusErrorRgb[3] = {1.0f, 0.45f, 0.4f};
constexpr float kStatusFrameStep = 1.0f / 60.0f;

class HddBrowser {
 public:
  HddBrowser();
  HddBrowser(const HddBrowser&) = delete;
  HddBrowser& operator=(const HddBrowser&) = delete;

  // ---- State the window shows ----
  XboxHDD hdd;
  char qcow2Path[512] = {};
  bool pathShown = false;  // the field has been drawn (it starts as the stored image path)
  bool imageOpen = false;
  // The whole message, however long: a line wider than the window shows whole in a tooltip.
  char statusMsg[1024] = {};
  float statusTime = 0.0f;
  bool statusIsError = false;  // the message says what failed: shown in the error colour
  std::vector<PartitionDisplay> partitions;
  int selectedPartition = -1;
  std::vector<DirLevel> navStack;
  std::vector<FATXDirEntry> currentEntries;
  int selectedEntry = -1;
  char exportPath[512] = {};
  char newDirName[43] = {};
  char createPath[512] = {};  // the "Save as:" field of a new image
  char renameName[43] = {};   // the rename field
  bool replaceAsked = false;  // an existing path was given: the confirm popup opens next frame
  // An export found a file of its name in the export folder: the question (replace it, keep
  // both, cancel) opens next frame, about exportTarget.
  bool exportAsked = false;
  std::string exportTarget;
  // Pickers: image, file import, export folder, folder import.
  FilePicker fileBrowser;
  FilePicker importBrowser;
  FilePicker exportBrowser;
  FilePicker importFolderBrowser;

  // ---- Status line ----
  void SetStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A status that says what failed and why, in the error colour; also traced. It stays until
  // the next message or a click in the window.
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One frame of the status countdown (a failure does not count down).
  void TickStatus();
  // A click in the window: a failure shown has been seen.
  void DismissError();
  // The line under the image path: a failure in the error colour; else the status message in
  // green while its time lasts (fading in its last second), else the open image's partitions,
  // size and access in grey, else "No image loaded".
  struct StatusLine {
    std::string text;
    float rgba[4];
  };
  StatusLine CurrentStatusLine() const;

  // ---- Image ----
  // Opens qcow2Path for reading and writing (read-only when another holder writes it), makes
  // it the program's image (QcowPath, saved at once), lists the partitions and shows the data
  // partition's root when there is one.
  bool OpenImage();
  void CloseImage();
  bool IsWritable() const { return imageOpen && hdd.IsWritable(); }

  enum class CreateResult { Created, NeedsConfirm, Failed };
  // "Create 8 GB Image": a new formatted image at `path`, then opened. An existing file is
  // replaced only with `replace` (after the user confirmed it), and never while another
  // program holds it for writing.
  CreateResult CreateImage(const std::string& path, bool replace);

  // ---- Walking ----
  void ShowPartitionRoot(int row);
  // Enters the listed directory at `entryIndex`.
  bool EnterDirectory(int entryIndex);
  // ".. (parent)": needs two levels at least.
  bool GoUp();
  // A breadcrumb button: drops every level above `level` and lists that one again.
  void GoToLevel(int level);
  void RefreshListing();
  void SelectEntry(int index);
  const FATXDirEntry* SelectedEntry() const;
  bool HasDirectory() const { return imageOpen && !navStack.empty(); }
  // The partition and directory cluster shown, or null / 0.
  FATXReader* CurrentPartition() const;
  uint32_t CurrentCluster() const { return navStack.empty() ? 0 : navStack.back().cluster; }

  // ---- Changes and copies ----
  enum class ExportResult { Done, Failed, NeedsFolder, NeedsAnswer };
  // What to do with a file of the exported file's name already in the export folder.
  enum class Existing { Ask, Replace, KeepBoth };
  // Exports the selected file into exportPath; NeedsFolder when none is chosen yet. A file (or
  // anything else) of its name already there is never replaced unasked: with Existing::Ask the
  // export stops with NeedsAnswer and exportAsked set; KeepBoth writes beside it under
  // KeepBothName.
  ExportResult ExportSelected(Existing existing = Existing::Ask);
  // The question about exportTarget answered "Cancel" (or Escape): nothing is written, and the
  // status line says so in place of what it said before.
  void CancelExport();
  // A folder chosen for exports; exports the selected file at once when one is selected.
  void SetExportFolder(const std::string& folder);
  bool ImportFile(const std::string& hostPath);
  bool ImportFolder(const std::string& hostFolder);
  // "New Dir" -> "Create" with newDirName.
  bool MakeDirectory();
  // "Rename" with renameName; the entry stays selected under its new name.
  bool RenameSelected();
  bool DeleteSelected();
  // "Import File", "Import Folder" and "New Dir" need a writable image showing a directory;
  // "Rename" and "Delete" a selected entry as well.
  bool CanChangeDirectory() const { return IsWritable() && HasDirectory(); }
  bool CanChangeEntry() const { return CanChangeDirectory() && SelectedEntry() != nullptr; }

 private:
  void ListCurrent();

  // Which file the open image is (device and inode), whatever path names it later.
  platform::FileInfo openedFile;
  // After every change: the saved-game catalogue reads the image again, and the partition
  // shown has its root looked at again.
  void ImageChanged();
  // Whether the partition's root holds UDATA, TDATA or the dashboard.
  void ReadRootFlags(PartitionDisplay* row);
};

// The window's one browser (tests drive it through RenderHDDBrowser and inspect it here).
HddBrowser& TheHddBrowser();
// Replaces it with a fresh one (closes the image, empties every field): part of Tools_Reset.
void ResetHddBrowser();
