/*
 * Backs the HDD browser tool: it opens a QCOW2 Xbox disk image, lists its FATX partitions, walks
 * their directories through a stack of levels, and copies files and folders between the image and
 * desktop folders. OpenImage builds one row per partition and shows the saves' partition root.
 * Navigation (ShowPartitionRoot, EnterDirectory, GoUp, GoToLevel) edits navStack and relists
 * through ListCurrent, which also drops the selection. Import, new directory, rename and delete
 * each call ImageChanged and then RefreshListing, so cached flags and the shown entries follow the
 * disk. Results go to one status line: SetStatus messages fade as TickStatus counts them down, and
 * SetError messages stay until DismissError.
 */
#include "tools/hdd_browser.h"

#include "base/debug.h"
#include "host/desktop_settings.h"
#include "host/saved_games.h"
#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A file of this name in a partition's root, matched ignoring case, sets hasXboxDash in
// ReadRootFlags.
constexpr char kXboxDashName[] = "xboxdash.xbe";

// Copies text into a fixed field, cut to fit.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  // The "%s" format keeps the text from being read as a format string. snprintf always ends the
  // field with a NUL, so a 40-byte name in a 32-byte field keeps its first 31 bytes.
  std::snprintf(field, N, "%s", text.c_str());
}

// How the copy of one desktop file into the image went.
enum class HostCopy { Copied, Unreadable, Failed };

// Copies the desktop file `path` into the directory `dirCluster` as `name`, streamed piece by
// piece (the file is never held whole). Only a regular file is read (a pipe or device would
// block the frame or never end); its length is taken once it is open. Unreadable: it is no
// regular file or cannot be opened. Failed: FATX cannot hold it (4 GiB or more), the write
// failed, or the file ended early. `why` says what went wrong.
HostCopy CopyHostFileIn(FATXReader* fs, uint32_t dirCluster, const std::string& name, const std::string& path,
                        uint64_t* size, std::string* why) {
  platform::FileInfo info;
  platform::File file;
  // The type is checked before opening, so a pipe or device is never opened at all.
  if (!platform::Stat(path, &info)) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return HostCopy::Unreadable;
  }
  if (!info.isRegular) {
    *why = info.isDirectory ? "is a folder" : "not a regular file";
    return HostCopy::Unreadable;
  }
  if (!file.Open(path, platform::OpenMode::Read)) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return HostCopy::Unreadable;
  }
  // A negative size is caught before the cast to unsigned, which would otherwise turn it into an
  // enormous length.
  const int64_t length = file.Size();
  if (length < 0) {
    *why = "its size cannot be read";
    return HostCopy::Unreadable;
  }
  *size = static_cast<uint64_t>(length);
  // This case is Failed rather than Unreadable because the file itself could be read.
  if (*size > fatx::kMaxFileSize) {
    *why = "4 GiB or larger, more than FATX holds";
    return HostCopy::Failed;
  }
  // CreateFileFrom pulls each piece through this callback as it asks for it, and ReadExact's
  // result is handed back as that piece's success.
  const bool created = fs->CreateFileFrom(dirCluster, name.c_str(), *size, [&](uint8_t* buffer, size_t bytes) {
    return file.ReadExact(buffer, bytes);
  });
  // With no path given, FailureReason only drops a leading call name and a trailing ", skipping"
  // from the partition's error.
  if (!created) *why = FailureReason(fs->LastError());
  return created ? HostCopy::Copied : HostCopy::Failed;
}

// Whether FATX can hold `name`; traces why not as an import line and says it in `why`.
bool ImportableName(const std::string& name, std::string* why) {
  std::string problem;
  if (!fatx::IsValidName(name, &problem)) {
    // Only the trace tells an over-long name apart from another problem. Both paths return false
    // with the same `why`.
    if (name.size() > fatx::kMaxNameLength) {
      Trace("[Import] Skipping '%s' (name too long for FATX)\n", name.c_str());
    } else {
      Trace("[Import] Skipping '%s' (name not allowed by FATX: %s)\n", name.c_str(), problem.c_str());
    }
    *why = "name not allowed by FATX: " + problem;
    return false;
  }
  return true;
}

// The entries of a desktop folder and everything below it, dot-names aside and links not
// followed (a link that leads back up would never end), for the counts of what was not copied.
int CountEntriesBelow(const std::string& folder, int depth = 0) {
  // Past 64 levels a branch counts as 0, so a very deep tree is undercounted rather than walked
  // without end.
  constexpr int kMaxCountDepth = 64;
  std::vector<std::string> names;
  if (depth > kMaxCountDepth || !platform::ListDirectory(folder, &names)) return 0;
  int count = 0;
  for (const std::string& name : names) {
    // Dot-names are skipped here just as ImportFolderRecursive skips them, so the count matches
    // what an import would have tried.
    if (name.empty() || name[0] == '.') continue;
    ++count;
    const std::string path = folder + "/" + name;
    // A link counts as one entry but is never entered.
    if (platform::GetLinkState(path) == platform::LinkState::Link) continue;
    if (platform::IsDirectory(path)) count += CountEntriesBelow(path, depth + 1);
  }
  return count;
}

// Adds `entries` to the failed count: a directory that could not be made counts itself plus
// everything below it. Only the first reason is kept, so the report names the earliest failure.
void NoteFailure(FolderImport* report, const std::string& name, const std::string& why, int entries = 1) {
  report->failed += entries;
  if (report->firstFailure.empty()) report->firstFailure = name + ": " + why;
}

}  // namespace

// ---- Helpers ----

const char* FormatSize(uint64_t bytes) {
  // The four rotating buffers keep up to four results valid at once, for several sizes in one
  // format call; a fifth call reuses the first buffer. The text is picker::SizeText cut to 31
  // bytes.
  static char s_buffers[4][32];
  static int s_next = 0;
  char* out = s_buffers[s_next];
  s_next = (s_next + 1) % 4;
  std::snprintf(out, 32, "%s", picker::SizeText(bytes).c_str());
  return out;
}

// Same order as picker::EntryLess: directories first, then names ignoring case. A byte compare
// breaks ties, so "ABC" always sorts before "abc" and std::sort gets a strict order.
void SortDirEntries(std::vector<FATXDirEntry>* entries) {
  std::sort(entries->begin(), entries->end(), [](const FATXDirEntry& a, const FATXDirEntry& b) {
    if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory();
    int c = platform::CompareNoCase(a.name, b.name);
    if (c != 0) return c < 0;
    return std::strcmp(a.name, b.name) < 0;
  });
}

// Numbers start at 2 and rise until `taken` says no. For example, "save.dat" with "save (2).dat"
// taken gives "save (3).dat". ".profile", whose only dot is at 0, becomes ".profile (2)". "a.b.c"
// becomes "a.b (2).c".
std::string KeepBothName(const std::string& name, const std::function<bool(const std::string&)>& taken) {
  // The extension is what follows the last dot, unless that dot begins the name.
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  for (int n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
}

// Returns empty when `name` can be joined to the export folder as one plain file name. Otherwise
// it returns the first problem found: empty, "." or "..", then per byte a separator or a control
// byte (below 32, or 127). Bytes of 128 and up pass, so UTF-8 names are kept.
std::string ExportNameProblem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "\"" + name + "\" names a folder, not a file";
  for (char c : name) {
    if (c == '/' || c == '\\') return "the name contains a path separator";
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return "the name contains a control character";
  }
  return std::string();
}

// Takes the text after the last '/', or after the last '\\' only when there is no '/'. A path that
// ends in a separator gives "", which is why ImportFolder trims trailing slashes first.
std::string HostBaseName(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) cut = path.find_last_of('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Empty when HOME is unset or empty. Otherwise the path is xbox_hdd.qcow2 directly inside that
// folder.
std::string DefaultNewImagePath() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::string();
  return std::string(home) + "/xbox_hdd.qcow2";
}

// Copies the entries of desktop `folder` into the directory at `targetCluster`, descending into
// subfolders with depth+1. It returns how many directories and files were made. Copied, failed and
// left-out counts go to `report`, or to a local throwaway when it is null.
int ImportFolderRecursive(FATXReader* partition, uint32_t targetCluster, const std::string& folder, int depth,
                          FolderImport* report) {
  FolderImport local;
  FolderImport* r = report ? report : &local;
  if (!partition) return 0;
  // Checked before listing, so a too-deep folder is never read for copying. CountEntriesBelow
  // still walks it to give the left-out number.
  if (depth > kImportMaxDepth) {
    // The folder itself was made; what it holds is left out, and counted so.
    r->leftOut += CountEntriesBelow(folder);
    return 0;
  }
  Trace("[Import] Scanning: '%s' (depth %d)\n", folder.c_str(), depth);
  std::vector<std::string> names;
  if (!platform::ListDirectory(folder, &names)) {
    Trace("[Import] _findfirst failed: '%s'\n", folder.c_str());
    // The folder counts as one failure under its own base name. What it holds is not counted,
    // since it could not be listed.
    NoteFailure(r, HostBaseName(folder), std::string("cannot be listed: ") + std::strerror(errno));
    return 0;
  }
  int count = 0;
  for (const std::string& name : names) {
    // Hidden names are skipped without counting as failed or left out.
    if (name[0] == '.') continue;
    const std::string path = folder + "/" + name;
    std::string why;
    if (!ImportableName(name, &why)) {
      // A rejected directory name fails together with everything below it, so the counts cover
      // what a full copy would have made.
      NoteFailure(r, name, why, 1 + (platform::IsDirectory(path) ? CountEntriesBelow(path) : 0));
      continue;
    }
    platform::FileInfo info;
    // A Stat failure counts as one failed entry, even for a folder, since its type is then
    // unknown.
    if (!platform::Stat(path, &info)) {
      NoteFailure(r, name, std::string("cannot be read: ") + std::strerror(errno));
      continue;
    }
    if (info.isDirectory) {
      // A directory that cannot be created, one that already exists included, fails together with
      // its whole subtree.
      if (!partition->CreateDirectory(targetCluster, name.c_str())) {
        Trace("[Import] Failed to create dir: %s\n", name.c_str());
        NoteFailure(r, name, FailureReason(partition->LastError()), 1 + CountEntriesBelow(path));
        continue;
      }
      // The new directory is looked up by name to find its first cluster. If that lookup fails, it
      // still counts as copied, but its contents are neither copied nor counted.
      FATXDirEntry created;
      count += 1;
      r->copied += 1;
      if (partition->FindEntry(targetCluster, name.c_str(), &created) && created.IsDirectory())
        count += ImportFolderRecursive(partition, created.firstCluster, path, depth + 1, r);
      continue;
    }
    uint64_t size = 0;
    // Anything that is not a directory goes through CopyHostFileIn, where pipes and devices become
    // Unreadable failures.
    switch (CopyHostFileIn(partition, targetCluster, name, path, &size, &why)) {
      case HostCopy::Copied:
        count += 1;
        r->copied += 1;
        break;
      case HostCopy::Unreadable:
        Trace("[Import] Cannot read: %s (%s)\n", name.c_str(), why.c_str());
        NoteFailure(r, name, why);
        break;
      case HostCopy::Failed:
        Trace("[Import] Failed to write: %s\n", name.c_str());
        NoteFailure(r, name, why);
        break;
    }
  }
  return count;
}

// Cuts a library error down to what a user needs. With `path` given, it drops a leading "'path': "
// or "'path' ", then a leading "is ", then every " 'path'" inside. Next go a capitalised leading
// call name and a trailing ", skipping". Example: path "/a.img" and "'/a.img' is locked, skipping"
// give "locked".
std::string FailureReason(const std::string& error, const std::string& path) {
  std::string reason = error;
  if (!path.empty()) {
    for (const std::string& lead : {"'" + path + "': ", "'" + path + "' "}) {
      if (reason.compare(0, lead.size(), lead) == 0) {
        reason.erase(0, lead.size());
        break;
      }
    }
    if (reason.compare(0, 3, "is ") == 0) reason.erase(0, 3);
    // "cannot open '<path>': ..." -> "cannot open: ..."
    const std::string quoted = " '" + path + "'";
    // Searching again from the same position after each erase also catches repeats that follow
    // each other directly.
    for (size_t at = reason.find(quoted); at != std::string::npos; at = reason.find(quoted, at))
      reason.erase(at, quoted.size());
  }
  // "CreateFile: ..." names the call, which means nothing to the user.
  size_t word = 0;
  while (word < reason.size() && std::isalpha(static_cast<unsigned char>(reason[word]))) ++word;
  // Only a capitalised first word of letters followed at once by ": " counts as a call name. So
  // "Disk full: ..." keeps its words, because a space comes before the colon.
  if (word > 0 && std::isupper(static_cast<unsigned char>(reason[0])) && reason.compare(word, 2, ": ") == 0 &&
      reason.find(' ') > word)
    reason.erase(0, word + 2);
  const std::string skipping = ", skipping";
  if (reason.size() >= skipping.size() && reason.compare(reason.size() - skipping.size(), skipping.size(), skipping) == 0)
    reason.erase(reason.size() - skipping.size());
  return reason.empty() ? "unknown reason" : reason;
}

// ---- The browser ----

HddBrowser::HddBrowser()
    : fileBrowser(kFilePickerCloseOnEscape),
      importBrowser(kFilePickerCloseOnEscape),
      exportBrowser(kFilePickerSelectDirectory | kFilePickerCloseOnEscape),
      importFolderBrowser(kFilePickerSelectDirectory | kFilePickerCloseOnEscape) {
  // Only the image picker filters by extension; with three filters it also offers all three at
  // once as its first choice. The import picker lists every file, and the other two choose
  // folders.
  fileBrowser.SetTitle("Select Xbox HDD Image");
  fileBrowser.SetTypeFilters({".qcow2", ".img", ".bin"});
  exportBrowser.SetTitle("Select Export Folder");
  importBrowser.SetTitle("Select File to Import");
  importFolderBrowser.SetTitle("Select Folder to Import");
}

// Formatting errors leave an empty line rather than a half-written one, and long messages are cut
// to statusMsg. Clearing statusIsError means a new status replaces any failure still shown.
void HddBrowser::SetStatus(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(statusMsg, sizeof(statusMsg), format, args) < 0) statusMsg[0] = '\0';
  va_end(args);
  statusTime = kStatusSeconds;
  statusIsError = false;
}

// Formats like SetStatus, but marks the line as a failure. TickStatus never counts a failure down,
// and CurrentStatusLine shows it at full opacity until DismissError.
void HddBrowser::SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(statusMsg, sizeof(statusMsg), format, args) < 0) statusMsg[0] = '\0';
  va_end(args);
  // The whole line also goes to standard error.
  Trace("[HDD Browser] %s\n", statusMsg);
  statusTime = kStatusSeconds;
  statusIsError = true;
}

void HddBrowser::TickStatus() {
  // Only success messages fade. statusTime may go a step below zero, which CurrentStatusLine
  // treats as expired.
  if (statusTime > 0.0f && !statusIsError) statusTime -= kStatusFrameStep;
}

// Leaves a success message that is still fading alone. After a dismissed failure, the line falls
// back to the image summary.
void HddBrowser::DismissError() {
  if (!statusIsError) return;
  statusIsError = false;
  statusTime = 0.0f;
}

HddBrowser::StatusLine HddBrowser::CurrentStatusLine() const {
  // A failure stays, fully shown, until it is seen.
  if (statusIsError) return {statusMsg, {kStatusErrorRgb[0], kStatusErrorRgb[1], kStatusErrorRgb[2], 1.0f}};
  // The alpha is statusTime capped at 1, so a message fades only over the last 1.0 of its time.
  if (statusTime > 0.0f) return {statusMsg, {0.4f, 0.8f, 0.4f, std::min(1.0f, statusTime)}};
  StatusLine line{"No image loaded", {0.5f, 0.5f, 0.5f, 1.0f}};
  // With no message, the line sums up the open image, e.g. "5 partitions | 8.0 GB virtual disk |
  // Read-Write".
  if (imageOpen) {
    char text[160];
    std::snprintf(text, sizeof(text), "%d partitions | %s virtual disk | %s", hdd.GetPartitionCount(),
                  FormatSize(hdd.GetQcow2DiskSize()), hdd.IsWritable() ? "Read-Write" : "Read-only");
    line.text = text;
  }
  return line;
}

// Recomputes the three flags from the root listing, ignoring case. UDATA and TDATA count only as
// directories and the dashboard only as a file. A missing partition leaves all three false.
void HddBrowser::ReadRootFlags(PartitionDisplay* row) {
  row->hasUDATA = row->hasTDATA = row->hasXboxDash = false;
  FATXReader* fs = hdd.GetPartition(row->index);
  if (!fs) return;
  for (const FATXDirEntry& e : fs->ReadRootDirectory()) {
    if (e.IsDirectory() && platform::EqualsNoCase(e.name, "UDATA")) row->hasUDATA = true;
    if (e.IsDirectory() && platform::EqualsNoCase(e.name, "TDATA")) row->hasTDATA = true;
    if (e.IsFile() && platform::EqualsNoCase(e.name, kXboxDashName)) row->hasXboxDash = true;
  }
}

// Marks the saved-games work as not done for the changed image, then rereads the root flags of the
// partition being browsed.
void HddBrowser::ImageChanged() {
  s_titlesEnumerated = false;
  s_xboxHDDTried = false;
  // A change in a partition's root may make it the saves' or the system's ("(Saves)").
  if (navStack.empty()) return;
  for (PartitionDisplay& row : partitions)
    if (row.index == navStack.back().partitionIndex) ReadRootFlags(&row);
}

bool HddBrowser::OpenImage() {
  // Closing first means a failed open leaves no image shown rather than the old one.
  CloseImage();
  if (qcow2Path[0] == '\0') {
    SetError("No image path specified");
    return false;
  }
  Trace("[HDD Browser] Opening: '%s'\n", qcow2Path);
  // The error is cleaned with the image path so the message does not name the path twice.
  if (!hdd.OpenReadWrite(qcow2Path)) {
    SetError("Failed to open: %s - %s", qcow2Path, FailureReason(hdd.LastError(), qcow2Path).c_str());
    return false;
  }
  imageOpen = true;
  // The file's device and inode are kept so CreateImage can tell whether a path it would replace
  // is the image shown. If the Stat fails, a default FileInfo is stored instead.
  if (!platform::Stat(qcow2Path, &openedFile)) openedFile = platform::FileInfo();
  // The opened path becomes the program's setting and is saved at once.
  std::snprintf(g_qcowPath, sizeof(g_qcowPath), "%s", qcow2Path);
  SaveDesktopSettings();
  // Runs before any rows exist. navStack is empty after CloseImage, so here it only resets the
  // saved-games state.
  ImageChanged();

  for (int i = 0; i < hdd.GetPartitionCount(); ++i) {
    FATXReader* fs = hdd.GetPartition(i);
    PartitionDisplay row;
    row.index = i;
    row.offset = fs->GetPartition().offset;
    row.size = fs->GetPartition().size;
    ReadRootFlags(&row);
    partitions.push_back(row);
  }
  for (PartitionDisplay& row : partitions) {
    const XboxPartitionDef* def = XboxHDD::FindPartitionDef(row.offset);
    if (def) {
      std::snprintf(row.label, sizeof(row.label), "%c:", def->letter);
    } else {
      std::snprintf(row.label, sizeof(row.label), "??");
    }
  }
  // The saves' partition, or on a new disk E:, where the console keeps them.
  selectedPartition = hdd.GetDataPartitionIndex();
  if (selectedPartition < 0) selectedPartition = hdd.FindPartitionByLetter('E');

  // The order matters: a scan problem wins even on a writable image. Then come writable, then
  // read-only with no error, then read-only with an error.
  if (!hdd.ScanProblem().empty()) {
    // A partition the disk has room for did not come up: say why, as a failure.
    SetError("Opened: %d partitions, %s virtual disk - %s", hdd.GetPartitionCount(),
             FormatSize(hdd.GetQcow2DiskSize()), hdd.ScanProblem().c_str());
  } else if (hdd.IsWritable()) {
    SetStatus("Opened: %d partitions, %s virtual disk", hdd.GetPartitionCount(),
              FormatSize(hdd.GetQcow2DiskSize()));
  } else if (hdd.LastError().empty()) {
    // The file itself is read-only: changes are off, as its owner chose.
    SetStatus("Opened: %d partitions, %s virtual disk - the file cannot be written (opened read-only)",
              hdd.GetPartitionCount(), FormatSize(hdd.GetQcow2DiskSize()));
  } else {
    // Changes are refused for a reason the user should see: a damaged image (tables that overlap)
    // or another holder writing it.
    SetError("Opened: %d partitions, %s virtual disk - %s", hdd.GetPartitionCount(),
             FormatSize(hdd.GetQcow2DiskSize()), hdd.LastError().c_str());
  }
  // With neither a data partition nor an E:, navStack stays empty and nothing is listed until a
  // partition is picked.
  if (selectedPartition >= 0) ShowPartitionRoot(selectedPartition);
  return true;
}

// The image and everything listed from it are dropped. qcow2Path and openedFile stay as they were.
void HddBrowser::CloseImage() {
  hdd.Close();
  imageOpen = false;
  partitions.clear();
  navStack.clear();
  currentEntries.clear();
  selectedPartition = -1;
  selectedEntry = -1;
}

// NeedsConfirm when the path exists and `replace` is false, with nothing touched. Failed with the
// reason as the status. Created once the new image has been made and opened. An empty path skips
// the existence check and fails at the Create step.
HddBrowser::CreateResult HddBrowser::CreateImage(const std::string& path, bool replace) {
  platform::FileInfo existing;
  if (!path.empty() && platform::Stat(path, &existing)) {
    if (existing.isDirectory) {
      SetError("Failed to create image - %s is a folder", path.c_str());
      return CreateResult::Failed;
    }
    if (!replace) return CreateResult::NeedsConfirm;
    // The image shown here may be the one replaced. While this browser holds it for writing no
    // other program can (and its own lock bytes would look like another holder's); held
    // read-only it takes no lock bytes.
    const bool shown = imageOpen && existing.device == openedFile.device && existing.inode == openedFile.inode;
    // When the target is the shown image held writable, the lock check is skipped and the image is
    // closed before it is replaced. Any other target that is held for writing is refused.
    if (!(shown && hdd.IsWritable()) && Qcow2Reader::IsHeldForWriting(path)) {
      SetError("Not replaced: %s is in use by another program", path.c_str());
      return CreateResult::Failed;
    }
    // Closed before Create, so this browser no longer holds the old image open while it is
    // replaced.
    if (shown) CloseImage();
  }
  std::string why;
  if (path.empty() || !XboxHDD::Create(path, kXboxHDDCreateSize, replace, &why)) {
    SetError("Failed to create image - %s", path.empty() ? "no path given" : FailureReason(why, path).c_str());
    return CreateResult::Failed;
  }
  CopyField(qcow2Path, path);
  SetStatus("Created new Xbox HDD image");
  // OpenImage always sets its own status or error, so the "Created" message is replaced right
  // away.
  OpenImage();
  return CreateResult::Created;
}

// The partition of the innermost level, or null when nothing is being browsed.
FATXReader* HddBrowser::CurrentPartition() const {
  if (navStack.empty()) return nullptr;
  return hdd.GetPartition(navStack.back().partitionIndex);
}

// Reads the directory at the top level's cluster and sorts it. The selection is dropped because
// indexes into the old list no longer hold.
void HddBrowser::ListCurrent() {
  currentEntries.clear();
  if (FATXReader* fs = CurrentPartition()) currentEntries = fs->ReadDirectory(navStack.back().cluster);
  SortDirEntries(&currentEntries);
  selectedEntry = -1;
}

// Resets navigation to one root level for partition row `row`, named by the row's label, e.g.
// "E:". An out-of-range row leaves nothing browsed and selectedPartition unchanged.
void HddBrowser::ShowPartitionRoot(int row) {
  navStack.clear();
  currentEntries.clear();
  if (row < 0 || row >= static_cast<int>(partitions.size())) return;
  selectedPartition = row;
  DirLevel root;
  root.partitionIndex = partitions[static_cast<size_t>(row)].index;
  root.cluster = fatx::kRootCluster;
  CopyField(root.name, partitions[static_cast<size_t>(row)].label);
  navStack.push_back(root);
  ListCurrent();
}

bool HddBrowser::EnterDirectory(int entryIndex) {
  if (navStack.empty() || entryIndex < 0 || entryIndex >= static_cast<int>(currentEntries.size())) return false;
  // Copied by value because ListCurrent below replaces currentEntries.
  const FATXDirEntry entry = currentEntries[static_cast<size_t>(entryIndex)];
  if (!entry.IsDirectory()) return false;
  DirLevel level;
  level.partitionIndex = navStack.back().partitionIndex;
  level.cluster = entry.firstCluster;
  CopyField(level.name, entry.name);
  navStack.push_back(level);
  ListCurrent();
  return true;
}

// A partition root, the only level, has no parent here, so this returns false.
bool HddBrowser::GoUp() {
  if (navStack.size() < 2) return false;
  navStack.pop_back();
  ListCurrent();
  return true;
}

// Level 0 is the partition root. With four levels, GoToLevel(1) keeps two and lists the second.
void HddBrowser::GoToLevel(int level) {
  if (level < 0 || level >= static_cast<int>(navStack.size())) return;
  navStack.resize(static_cast<size_t>(level) + 1);
  ListCurrent();
}

void HddBrowser::RefreshListing() {
  if (!navStack.empty()) ListCurrent();
}

// An out-of-range index clears the selection instead of keeping a stale one.
void HddBrowser::SelectEntry(int index) {
  selectedEntry = (index >= 0 && index < static_cast<int>(currentEntries.size())) ? index : -1;
}

const FATXDirEntry* HddBrowser::SelectedEntry() const {
  if (selectedEntry < 0 || selectedEntry >= static_cast<int>(currentEntries.size())) return nullptr;
  return &currentEntries[static_cast<size_t>(selectedEntry)];
}

// Failed covers nothing suitable selected, a refused name or a copy error, with the status set.
// NeedsFolder means no export folder yet. NeedsAnswer comes when the name exists and `existing` is
// Ask; exportTarget and exportAsked are then set. Done is a finished copy.
HddBrowser::ExportResult HddBrowser::ExportSelected(Existing existing) {
  const FATXDirEntry* entry = SelectedEntry();
  if (!entry || !entry->IsFile() || navStack.empty()) return ExportResult::Failed;
  if (exportPath[0] == '\0') return ExportResult::NeedsFolder;
  const FATXDirEntry file = *entry;
  // The name comes from the image: it must not lead the write out of the export folder.
  std::string problem = ExportNameProblem(file.name);
  if (!problem.empty()) {
    SetError("Export refused: \"%s\" cannot be a file name here (%s)", file.name, problem.c_str());
    return ExportResult::Failed;
  }
  FATXReader* fs = CurrentPartition();
  const std::string folder = std::string(exportPath) + "/";
  // Any entry at that name counts as taken, including a link that leads nowhere.
  const auto taken = [&folder](const std::string& name) {
    return platform::GetLinkState(folder + name) != platform::LinkState::Missing;
  };
  std::string path = folder + file.name;
  // The file there may hold changes made since the last export.
  if (taken(file.name)) {
    if (existing == Existing::Ask) {
      exportTarget = path;
      exportAsked = true;
      return ExportResult::NeedsAnswer;
    }
    // Any other answer keeps `path`, so the copy takes the old file's place.
    if (existing == Existing::KeepBoth) path = folder + KeepBothName(file.name, taken);
  }
  // Streamed into a file beside the destination and renamed over it only when all of it
  // arrived: an existing link of that name is replaced, not followed, and a chain shorter than
  // the size ("Failed to read file data") leaves no cut-off copy behind.
  switch (fs ? fs->CopyFileOut(file.firstCluster, file.fileSize, path) : FATXReader::CopyOutResult::ShortRead) {
    case FATXReader::CopyOutResult::Copied:
      break;
    case FATXReader::CopyOutResult::ShortRead:
      // When the image reader met a compressed cluster, the short read is blamed on that cluster,
      // with the reader's advice.
      if (hdd.Image().MetCompressedCluster()) {
        SetError("Failed to read file data - %s", qcow2::kCompressedAdvice);
      } else {
        SetError("Failed to read file data - its clusters hold less than its size, or the image cannot be read");
      }
      return ExportResult::Failed;
    case FATXReader::CopyOutResult::WriteFailed:
      SetError("Failed to write: %s - %s", path.c_str(), std::strerror(errno));
      return ExportResult::Failed;
  }
  SetStatus("Exported: %s (%s) -> %s", file.name, FormatSize(file.fileSize), path.c_str());
  return ExportResult::Done;
}

// Only reports. exportTarget was recorded when ExportSelected returned NeedsAnswer.
void HddBrowser::CancelExport() { SetStatus("Export cancelled: %s already exists", exportTarget.c_str()); }

// Choosing a folder exports a selected file at once, with ExportSelected's default for an existing
// name.
void HddBrowser::SetExportFolder(const std::string& folder) {
  CopyField(exportPath, folder);
  SetStatus("Export folder: %s", exportPath);
  const FATXDirEntry* entry = SelectedEntry();
  if (entry && entry->IsFile()) ExportSelected();
}

// The file keeps its desktop base name, and the name is checked before any read. On success the
// status shows the size that was actually streamed.
bool HddBrowser::ImportFile(const std::string& hostPath) {
  FATXReader* fs = CurrentPartition();
  const std::string name = HostBaseName(hostPath);
  if (!CanChangeDirectory() || !fs) {
    SetError("Failed to import: %s - %s", name.c_str(), imageOpen ? "the image is read-only" : "no image is open");
    return false;
  }
  uint64_t size = 0;
  std::string why;
  if (!ImportableName(name, &why) || CopyHostFileIn(fs, CurrentCluster(), name, hostPath, &size, &why) != HostCopy::Copied) {
    SetError("Failed to import: %s - %s", name.c_str(), why.c_str());
    return false;
  }
  ImageChanged();
  SetStatus("Imported: %s (%s)", name.c_str(), FormatSize(size));
  RefreshListing();
  return true;
}

bool HddBrowser::ImportFolder(const std::string& hostFolder) {
  Trace("[Import] Folder browser selected: '%s'\n", hostFolder.c_str());
  FATXReader* fs = CurrentPartition();
  // Trailing slashes are removed so HostBaseName finds the name: "/home/u/saves/" gives "saves".
  // "/" alone is kept and has an empty name, so its contents go into the current directory.
  std::string trimmed = hostFolder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string name = HostBaseName(trimmed);
  if (!CanChangeDirectory() || !fs) {
    SetError("Failed to import: %s - %s", name.c_str(), imageOpen ? "the image is read-only" : "no image is open");
    return false;
  }
  // The folder becomes a directory of its own name when FATX can hold that name; otherwise
  // its contents go straight into the current directory.
  uint32_t target = CurrentCluster();
  std::string why;
  const bool ownDirectory = !name.empty() && fatx::IsValidName(name, &why);
  if (!name.empty() && !ownDirectory)
    Trace("[Import] '%s' cannot name a FATX directory (%s): its contents go into the current directory\n",
          name.c_str(), why.c_str());
  if (ownDirectory) {
    fs->CreateDirectory(target, name.c_str());  // fails when it exists: that one is reused
    FATXDirEntry dir;
    // Looking the name up afterwards handles both a new and a reused directory. A file of that
    // name stops the import.
    if (!fs->FindEntry(target, name.c_str(), &dir) || !dir.IsDirectory()) {
      SetError("Failed to import: %s - %s", name.c_str(), FailureReason(fs->LastError()).c_str());
      return false;
    }
    target = dir.firstCluster;
  }
  FolderImport report;
  // Depth 0 is the chosen folder's own contents.
  const int count = ImportFolderRecursive(fs, target, trimmed, 0, &report);
  ImageChanged();
  RefreshListing();
  // A partial import still returns true. It is reported through SetError, so the counts stay on
  // the line until dismissed.
  if (report.failed == 0 && report.leftOut == 0) {
    SetStatus("Imported %s/ (%d items)", name.c_str(), count);
    return true;
  }
  // The counts first: a long reason is what the status line cuts.
  std::string text = "Imported " + name + "/ (" + std::to_string(count) + " items copied, " +
                     std::to_string(report.failed) + " failed, " + std::to_string(report.leftOut) +
                     " left out below depth " + std::to_string(kImportMaxDepth) + ")";
  // The reason comes from NoteFailure's first record, e.g. "x.bin: cannot be read: ...".
  if (!report.firstFailure.empty()) text += " - first failure: " + report.firstFailure;
  SetError("%s", text.c_str());
  return true;
}

// An empty name does nothing and sets no status. The checks run in order (image writable, name
// valid, creation) and the first failure's reason is shown. The name field is cleared only on
// success, so a failed name can be corrected.
bool HddBrowser::MakeDirectory() {
  FATXReader* fs = CurrentPartition();
  if (newDirName[0] == '\0') return false;
  std::string why;
  if (!CanChangeDirectory() || !fs) {
    why = imageOpen ? "the image is read-only" : "no image is open";
  } else if (!fatx::IsValidName(newDirName, &why)) {
    why = "name not allowed by FATX: " + why;
  } else if (!fs->CreateDirectory(CurrentCluster(), newDirName)) {
    why = FailureReason(fs->LastError());
  }
  if (!why.empty()) {
    SetError("Failed to create directory %s - %s", newDirName, why.c_str());
    return false;
  }
  ImageChanged();
  SetStatus("Created directory: %s", newDirName);
  // Selected, as a renamed entry stays.
  const std::string made = newDirName;
  newDirName[0] = '\0';
  RefreshListing();
  // The entry is found by exact bytes, as typed, because sorting may have moved it anywhere.
  for (size_t i = 0; i < currentEntries.size(); ++i)
    if (made == currentEntries[i].name) SelectEntry(static_cast<int>(i));
  return true;
}

// An empty renameName does nothing and sets no status. The field is cleared whatever happens, so
// each rename needs the name typed again.
bool HddBrowser::RenameSelected() {
  const FATXDirEntry* entry = SelectedEntry();
  FATXReader* fs = CurrentPartition();
  bool ok = false;
  if (renameName[0] != '\0') {
    std::string why;
    if (!CanChangeEntry() || !fs) {
      why = !imageOpen ? "no image is open" : !IsWritable() ? "the image is read-only" : "nothing is selected";
    } else if (!fatx::IsValidName(renameName, &why)) {
      why = "name not allowed by FATX: " + why;
    } else if (!fs->RenameEntry(CurrentCluster(), entry->name, renameName)) {
      why = FailureReason(fs->LastError());
    }
    if (why.empty()) {
      ImageChanged();
      SetStatus("Renamed: %s -> %s", entry->name, renameName);
      RefreshListing();
      // The renamed entry is selected again by its new name, since the new sort may move it.
      for (size_t i = 0; i < currentEntries.size(); ++i)
        if (std::strcmp(currentEntries[i].name, renameName) == 0) SelectEntry(static_cast<int>(i));
      ok = true;
    } else {
      SetError("Failed to rename %s - %s", entry ? entry->name : "", why.c_str());
    }
  }
  renameName[0] = '\0';
  return ok;
}

bool HddBrowser::DeleteSelected() {
  const FATXDirEntry* entry = SelectedEntry();
  FATXReader* fs = CurrentPartition();
  if (!CanChangeEntry() || !fs) {
    SetError("Failed to delete - %s",
             !imageOpen ? "no image is open" : !IsWritable() ? "the image is read-only" : "nothing is selected");
    return false;
  }
  // The name is copied out of currentEntries before the delete and the relisting replace them.
  const std::string name = entry->name;
  // Every directory on the way down stays, whatever a damaged record claims.
  std::vector<uint32_t> walked;
  for (const DirLevel& level : navStack) walked.push_back(level.cluster);
  if (!fs->DeleteEntry(CurrentCluster(), name.c_str(), walked)) {
    SetError("Failed to delete %s - %s", name.c_str(), FailureReason(fs->LastError()).c_str());
    return false;
  }
  ImageChanged();
  SetStatus("Deleted: %s", name.c_str());
  RefreshListing();
  return true;
}

// ---- The window's one browser ----

namespace {
// A function-local static, so the slot exists from its first use.
std::unique_ptr<HddBrowser>& BrowserSlot() {
  static std::unique_ptr<HddBrowser> s_browser;
  return s_browser;
}
}  // namespace

// Made on the first request. The reference stays valid until ResetHddBrowser replaces the object.
HddBrowser& TheHddBrowser() {
  if (!BrowserSlot()) BrowserSlot() = std::make_unique<HddBrowser>();
  return *BrowserSlot();
}

// Replaces the browser with a fresh one, its pickers included. References taken earlier from
// TheHddBrowser must not be kept across it, since the old browser is destroyed.
void ResetHddBrowser() { BrowserSlot() = std::make_unique<HddBrowser>(); }
