// The XAP editor's state and operations: files under Q/Xips, saving, the scene rebuilt from the
// text, and the questions before text that is not saved would be lost.
#include "tools/xap_editor.h"

#include "base/debug.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "host/dashapp.h"
#include "host/host_state.h"
#include "host/launch.h"
#include "host/scene_rebuild.h"
#include "platform/emergency_save.h"
#include "platform/file.h"
#include "platform/path_below.h"
#include "scene/inline.h"
#include "script/class.h"
#include "script/instance.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

float SdlSeconds() { return static_cast<float>(SDL_GetTicks()) / 1000.0f; }

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && platform::EqualsNoCase(s.substr(s.size() - n), suffix);
}

// Walks down on folders held open, each found in the one before it: a link (which may lead out
// of the folder or round in a circle) is neither a folder nor a file here and is not followed.
void ScanFolder(platform::FolderHandle& folder, const std::string& shown, int depth, std::vector<std::string>* out) {
  if (depth > kMaxScanDepth || static_cast<int>(out->size()) >= kMaxXapFiles) return;
  std::vector<platform::DirEntryInfo> entries;
  if (!folder.List(&entries)) return;
  // A folder's own files come before those of its sub-folders, so the Browse menu lists
  // "shell" before "shell/gallery".
  std::vector<std::string> folders;
  for (const platform::DirEntryInfo& entry : entries) {
    if (static_cast<int>(out->size()) >= kMaxXapFiles) return;
    if (entry.name.empty() || entry.name[0] == '.') continue;
    if (entry.isDirectory) {
      folders.push_back(entry.name);
    } else if (entry.isRegular && IsXapFileName(entry.name)) {
      out->push_back(shown + "/" + entry.name);
    }
  }
  for (const std::string& name : folders) {
    platform::FolderHandle sub;
    if (sub.OpenChild(folder, name)) ScanFolder(sub, shown + "/" + name, depth + 1, out);
  }
}

// A plain file name: no separator, no drive, not "." or "..".
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != ".." &&
         name.find("..") == std::string::npos;
}

bool IsRegularFile(const std::string& path) {
  platform::FileInfo info;
  return platform::Stat(path, &info) && info.isRegular;
}

// The path with links, "." and ".." resolved when it exists.
std::string Resolved(const std::string& path) {
  std::string real;
  return platform::RealPath(path, &real) ? real : path;
}

// The host file a console URL names, resolved; empty for none.
std::string HostFileOf(const std::string& url) {
  std::string host;
  if (url.empty() || IsStringURL(url.c_str()) || !XboxFS_Translate(url.c_str(), &host)) return std::string();
  return Resolved(host);
}

bool ImportsFile(const CClass* pClass, const std::string& resolvedFile) {
  if (!pClass) return false;
  for (const std::string& url : pClass->m_importedURLs)
    if (HostFileOf(url) == resolvedFile) return true;
  return false;
}

// Whether the compiler's name for a file (as the compile met it: an absolute console URL, or an
// import's URL relative to the file importing it) names the host file.
bool NamesFile(const std::string& compiledName, const std::string& hostFile) {
  const std::string resolved = Resolved(hostFile);
  if (IsAbsoluteFetchURL(compiledName.c_str())) return HostFileOf(compiledName) == resolved;
  // Relative: its folders below the climb match the end of the host path.
  std::string rest = compiledName;
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (rest.compare(0, 2, "./") == 0 || rest.compare(0, 3, "../") == 0) rest.erase(0, rest[1] == '/' ? 2 : 3);
  return !rest.empty() && resolved.size() > rest.size() &&
         resolved.compare(resolved.size() - rest.size(), rest.size(), rest) == 0 &&
         resolved[resolved.size() - rest.size() - 1] == '/';
}

std::string CompileNameOf(const std::string& hostFile);

// The host file a build error is in: the file compiled as the start-up class, else the one its
// URL names on the virtual drive; empty when neither is known.
std::string ErrorHostFile(const SceneRebuildResult& r, const std::string& builtFile) {
  std::string file;
  if (!builtFile.empty() && r.errorFile == CompileNameOf(builtFile)) {
    file = builtFile;
  } else if (!r.errorUrl.empty() && !IsStringURL(r.errorUrl.c_str())) {
    XboxFS_Translate(r.errorUrl.c_str(), &file);
  }
  return file;
}

// The reload's report of a failed rebuild, with the line of the first syntax error; the line is
// marked in the code view when the error is in the file shown there. It stays on the status
// line until the text changes or the next reload.
void ReportFailure(XapEditor& e, const char* what, const SceneRebuildResult& r, bool errorInThisFile) {
  TextEditor::ErrorMarkers markers;
  if (r.errorLine > 0 && errorInThisFile) {
    markers[r.errorLine] = r.errorMessage;
    e.SetError("%s Line %d: %s", what, r.errorLine, r.errorMessage.c_str());
  } else if (r.errorLine > 0) {
    e.SetError("%s %s, line %d: %s", what, r.errorFile.c_str(), r.errorLine, r.errorMessage.c_str());
  } else {
    e.SetError("%s %s", what, r.errorMessage.c_str());
  }
  e.statusFromCompiler = r.errorLine > 0;
  e.editor.SetErrorMarkers(markers);
}

// The relative path of a host path below "xboxfs/Q/Xips": by its spelling when it begins with
// the folder's path, else (a real path, a translated console path) by the real paths of the
// folder and of the path's own folder. The real paths only decide which names to look up.
bool RelativeToXips(const std::string& path, std::string* relative) {
  const std::string folder = XipsFolder();
  if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/') {
    *relative = path.substr(folder.size() + 1);
    return true;
  }
  const size_t slash = path.rfind('/');
  std::string realFolder, realParent;
  if (slash == std::string::npos || !IsPlainName(path.substr(slash + 1)) || !platform::RealPath(folder, &realFolder) ||
      !platform::RealPath(path.substr(0, slash), &realParent))
    return false;
  if (realParent == realFolder) {
    *relative = path.substr(slash + 1);
    return true;
  }
  if (realParent.size() > realFolder.size() && realParent.compare(0, realFolder.size(), realFolder) == 0 &&
      realParent[realFolder.size()] == '/') {
    *relative = realParent.substr(realFolder.size() + 1) + path.substr(slash);
    return true;
  }
  return false;
}

// The name a host file's text is compiled under as the start-up class: its console path
// ("Q:\\Xips\\default\\default.xap"), so the compiler's messages name the file that holds the
// error; the start-up class's own name for a file outside "xboxfs/Q/Xips".
std::string CompileNameOf(const std::string& hostFile) {
  std::string relative;
  if (hostFile.empty() || !RelativeToXips(hostFile, &relative)) return kStartupClassPath;
  std::replace(relative.begin(), relative.end(), '/', '\\');
  return std::string("Q:\\Xips\\") + relative;
}

// Looks a host path up below "xboxfs/Q/Xips" as every read and write of the editor does: the
// folder found below the drive's root and the path below it, each step on a folder held open, a
// link followed only where it leads inside. What is found is reached through what is held, so
// a folder swapped for a link after the file was opened leads nowhere else. LeavesRoot for a
// path that is not inside the folder.
platform::PathBelow::Result LookUpInXips(const std::string& path, platform::PathBelow* place, bool parentOnly) {
  std::string relative;
  platform::PathBelow xips;
  if (!RelativeToXips(path, &relative)) {
    errno = EXDEV;
    return platform::PathBelow::Result::LeavesRoot;
  }
  const platform::PathBelow::Result folder = xips.Resolve(XboxFS_GetRoot(), "Q/Xips");
  if (folder == platform::PathBelow::Result::LeavesRoot) return folder;
  if (!xips.IsFolder()) {
    if (folder == platform::PathBelow::Result::Found) errno = ENOTDIR;
    return platform::PathBelow::Result::Missing;
  }
  return place->ResolveIn(xips, relative, false, parentOnly);
}

// A plain file below "xboxfs/Q/Xips", whole (at most kMaxXapFileBytes), read through the
// folder that holds it.
bool ReadInXips(const std::string& path, std::string* text) {
  platform::PathBelow place;
  platform::File file;
  if (LookUpInXips(path, &place, false) != platform::PathBelow::Result::Found ||
      !place.Open(platform::OpenOptions(), &file))
    return false;
  const int64_t size = file.Size();
  if (size < 0 || size > kMaxXapFileBytes) return false;
  text->assign(static_cast<size_t>(size), '\0');
  return size == 0 || file.ReadExact(&(*text)[0], text->size());
}

// The numbers of the recovery files of a file named `base`: "<base>.unsaved" is 1,
// "<base>.unsaved.<n>" is n (2 to kMaxRecoveryFiles); 0 for any other name.
constexpr int kMaxRecoveryFiles = 99;
constexpr char kRecoverySuffix[] = ".unsaved";

std::string RecoveryName(const std::string& base, int number) {
  return base + kRecoverySuffix + (number > 1 ? "." + std::to_string(number) : std::string());
}

int RecoveryNumber(const std::string& entry, const std::string& base) {
  const std::string first = RecoveryName(base, 1);
  if (entry == first) return 1;
  if (entry.size() <= first.size() + 1 || entry.compare(0, first.size(), first) != 0 || entry[first.size()] != '.')
    return 0;
  const std::string digits = entry.substr(first.size() + 1);
  if (digits.size() > 2 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int number = std::atoi(digits.c_str());
  return number >= 2 && number <= kMaxRecoveryFiles ? number : 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// This run's own recovery file of a file: the one it wrote, or the one whose text the user
// restored. A later keeping of the same file's text replaces it. Every other recovery file is
// one the user has not answered yet, and is never replaced. Main thread only.
struct RecoveryState {
  std::string ownFile;
  std::string ownRecovery;
};
RecoveryState& Recovery() {
  static RecoveryState s_state;
  return s_state;
}

void SetOwnRecovery(const std::string& file, const std::string& recovery) {
  RecoveryState& state = Recovery();
  state.ownFile = recovery.empty() ? std::string() : file;
  state.ownRecovery = recovery;
}

std::string OwnRecovery(const std::string& file) {
  const RecoveryState& state = Recovery();
  return state.ownFile == file && !file.empty() ? state.ownRecovery : std::string();
}

// A line shown with an error to mend stands this many lines above the code view's bottom,
// clear of its scroll bar and with the text after it in view.
constexpr int kLinesBelowError = 5;

// The folder of the program's own in each of the user's folders for what cannot be kept beside
// its file.
constexpr char kKeepingFolder[] = "qor-desktop";

// How long a keeping of the text waits for one under way on another thread (the main thread
// and the quit watchdog's) before it writes the text itself.
constexpr double kKeepingWaitSeconds = 5.0;

// What a line says of text kept in a folder moved since it was held: the editor looks for it
// where the folder was.
constexpr char kNotOfferedNote[] = "the editor does not offer it: copy the text back by hand";

// Where the text of `file` may be kept, in order, made ready for a write that may come from a
// signal handler: beside the file (this run's own recovery file of it, else the first recovery
// name nothing stands at), looked up and held below "xboxfs/Q/Xips" only, so nothing is written
// through a link out of it; when the folder cannot take it, in the user's own folders.
std::unique_ptr<platform::EmergencySave> RecoveryFor(const std::string& file, std::string text,
                                                     const std::string& own) {
  auto save = std::make_unique<platform::EmergencySave>();
  save->bytes = std::move(text);
  save->subject = "[XAP Editor] The text of " + file + " was not saved";
  std::vector<std::string> names;
  for (int n = 1; n <= kMaxRecoveryFiles; ++n) names.push_back(RecoveryName(NameOf(file), n));
  auto nameIn = [&](platform::EmergencyPlace* place) {
    place->names = names;
    if (!own.empty() && FolderOf(own) == place->folder) {
      place->names.insert(place->names.begin(), NameOf(own));
      place->replaceFirst = true;
    }
  };
  platform::EmergencyPlace beside;
  beside.folder = FolderOf(file);
  platform::PathBelow place;
  errno = 0;
  if (LookUpInXips(RecoveryPathFor(file), &place, true) == platform::PathBelow::Result::LastMissing) {
    beside.HoldFolder(place.FolderDescriptor());
  } else {
    // EXDEV: a link on the way leads out of xboxfs/Q/Xips.
    beside.SetUnusable(errno == EXDEV ? EACCES : errno ? errno : ENOENT);
  }
  nameIn(&beside);
  beside.keptNote = "the editor offers it when it opens the file again";
  beside.movedNote = kNotOfferedNote;
  save->places.push_back(std::move(beside));
  for (const std::string& folder : platform::UserKeepingFolders(kKeepingFolder)) {
    platform::EmergencyPlace mine;
    mine.folder = folder + "/";
    mine.HoldPath(folder);
    nameIn(&mine);
    mine.keptNote = "not beside the file, so the editor does not offer it: copy the text back by hand";
    mine.movedNote = kNotOfferedNote;
    save->places.push_back(std::move(mine));
  }
  return save;
}

std::unique_ptr<XapEditor>& Instance() {
  static std::unique_ptr<XapEditor> s_editor;
  return s_editor;
}

}  // namespace

// ---- Pieces ----

std::string XipsFolder() { return XboxFS_HostPath("Q/Xips"); }

bool IsXapFileName(const std::string& name) { return name.size() >= 5 && EndsWithNoCase(name, ".xap"); }

std::vector<std::string> ScanXapFiles(const std::string& folder) {
  std::vector<std::string> files;
  platform::FolderHandle top;
  // Found below the drive's root on held folders, as every file of the editor is: a link on the
  // way that leads out of the tree is not followed.
  if (XboxFS_OpenHostFolder(folder, &top)) ScanFolder(top, folder, 0, &files);
  return files;
}

std::string BrowseFolderOf(const std::string& path, const std::string& prefix) {
  std::string rest = path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
  const size_t slash = rest.rfind('/');
  return slash == std::string::npos ? std::string(kXipsTopMenu) : rest.substr(0, slash);
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  std::string realFolder;
  if (!platform::RealPath(folder, &realFolder)) return false;
  std::string real;
  if (!platform::RealPath(path, &real)) {
    // A file that does not exist (yet): its folder decides.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || !platform::RealPath(path.substr(0, slash), &real)) return false;
    real += "/" + path.substr(slash + 1);
    if (!IsPlainName(path.substr(slash + 1))) return false;
  }
  return real.size() > realFolder.size() && real.compare(0, realFolder.size(), realFolder) == 0 &&
         real[realFolder.size()] == '/';
}

std::string InlineSourceFile(CCorvaneNode* inlineNode, const char* url) {
  const std::string folder = XipsFolder();
  const std::string name = url ? url : "";
  const std::string extracted = folder + "/default/" + name;
  if (IsPlainName(name) && IsRegularFile(extracted)) return extracted;
  // The file the node loads its class from, on the virtual drive.
  std::string absolute;
  if (auto* pInline = dynamic_cast<CInline*>(inlineNode)) absolute = pInline->m_szAbsURL;
  if (absolute.empty() && !name.empty() && !IsStringURL(name.c_str())) MakeAbsoluteURL(&absolute, name.c_str());
  std::string host;
  if (!absolute.empty() && !IsStringURL(absolute.c_str()) && XboxFS_Translate(absolute.c_str(), &host) &&
      IsRegularFile(host) && IsInsideFolder(host, folder))
    return host;
  return IsPlainName(name) ? extracted : std::string();
}

XapFileUse FindFileUse(const std::string& file, const std::string& rootFile) {
  XapFileUse use;
  const std::string target = Resolved(file);
  // Until the editor builds it, the root scene is the start-up class as the program loaded it.
  const std::string root = rootFile.empty() ? HostFileOf(kStartupClassPath) : Resolved(rootFile);
  if (target == root || target == Resolved(RootSceneFile())) {
    use.role = XapFileRole::Root;
    return use;
  }
  InlineInfo infos[kMaxInlineNodes];
  const int count = g_pObject ? CollectInlineNodes(g_pObject, g_pObject, infos, kMaxInlineNodes) : 0;
  for (int i = 0; i < count; ++i) {
    const std::string source = InlineSourceFile(infos[i].node, infos[i].url);
    if (source.empty() || Resolved(source) != target) continue;
    if (use.inlines.empty()) use.inlineUrl = infos[i].url ? infos[i].url : "";
    use.inlines.push_back(infos[i].node);
  }
  if (!use.inlines.empty()) {
    use.role = XapFileRole::Inline;
    return use;
  }
  bool imported = ImportsFile(g_pClass, target);
  for (int i = 0; i < count && !imported; ++i)
    if (auto* pInline = dynamic_cast<CInline*>(infos[i].node)) imported = ImportsFile(pInline->m_pClass, target);
  use.role = imported ? XapFileRole::Imported : XapFileRole::Unused;
  return use;
}

std::string RecoveryPathFor(const std::string& file) { return file + ".unsaved"; }

std::string ShownPath(const std::string& path) {
  const std::string prefix = XipsFolder() + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

float StatusAlpha(float elapsed) {
  if (elapsed < 0.0f || elapsed >= kXapStatusSeconds) return 0.0f;
  if (elapsed <= kXapStatusFullSeconds) return 1.0f;
  return (kXapStatusSeconds - elapsed) / (kXapStatusSeconds - kXapStatusFullSeconds);
}

// ---- The editor ----

XapEditor::XapEditor() = default;

XapEditor::~XapEditor() {
  if (m_editingInline) m_editingInline->Release();
  if (m_askInline) m_askInline->Release();
}

void XapEditor::SetStatusV(bool lasts, bool error, const char* format, va_list args) {
  if (std::vsnprintf(status, sizeof(status), format, args) < 0) status[0] = '\0';
  statusTime = Now();
  statusError = error;
  statusFromCompiler = false;
  m_statusLasts = lasts;
  m_statusChangeCount = editor.GetChangeCount();
}

void XapEditor::SetStatus(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetStatusV(false, false, format, args);
  va_end(args);
}

void XapEditor::SetLastingStatus(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetStatusV(true, false, format, args);
  va_end(args);
}

void XapEditor::SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetStatusV(true, true, format, args);
  va_end(args);
}

void XapEditor::Say(bool error, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetStatusV(error, error, format, args);
  va_end(args);
}

void XapEditor::DismissError() {
  if (!m_statusLasts) return;
  m_statusLasts = false;
  statusError = false;
  statusTime = -100.0f;
}

void XapEditor::ForgetStaleError() {
  if (editor.GetChangeCount() == m_statusChangeCount) return;
  // The text the error was found in has changed (an edit, or the edit undone): its line may
  // say something else now, so the mark and the message go until the next reload.
  if (!editor.GetErrorMarkers().empty()) editor.SetErrorMarkers({});
  DismissError();
}

float XapEditor::StatusAlphaNow() const {
  if (m_statusLasts) return editor.GetChangeCount() == m_statusChangeCount ? 1.0f : 0.0f;
  return StatusAlpha(Now() - statusTime);
}

float XapEditor::Now() const { return clock ? clock() : SdlSeconds(); }

void XapEditor::InitView() {
  if (editorInit) return;
  editor.SetLanguageDefinition(LanguageDefinition::XAP());
  editor.SetPalette(TextEditor::GetDarkPalette());
  editor.SetShowWhitespaces(false);
  editor.SetTabSize(4);
  editorInit = true;
}

bool XapEditor::LoadFile(const std::string& filePath) {
  platform::PathBelow place;
  if (filePath.empty() || LookUpInXips(filePath, &place, false) == platform::PathBelow::Result::LeavesRoot) {
    SetError("Not opened: %s is not inside xboxfs/Q/Xips", filePath.c_str());
    return false;
  }
  platform::File file;
  platform::FileInfo info;
  if (place.result() != platform::PathBelow::Result::Found || !place.Open(platform::OpenOptions(), &file) ||
      !platform::Stat(file, &info)) {
    SetError("Failed to open: %s", filePath.c_str());
    return false;
  }
  if (info.size > static_cast<uint64_t>(kMaxXapFileBytes)) {
    SetError("Failed to open: %s (larger than %lld MiB)", filePath.c_str(),
              static_cast<long long>(kMaxXapFileBytes >> 20));
    return false;
  }
  std::string text(static_cast<size_t>(info.size), '\0');
  // Read to its end, however far that is now: the file may have grown since (to the limit).
  if (!text.empty() && !file.ReadExact(&text[0], text.size())) {
    SetError("Failed to open: %s", filePath.c_str());
    return false;
  }
  InitView();
  editor.SetText(text);
  editor.SetErrorMarkers({});
  path = filePath;
  m_savedText = text;
  m_savedChangeCount = editor.GetChangeCount();
  m_unsavedCheckedCount = ~uint64_t{0};
  // A recovery this run held is another file's now; it stays for the next time that one opens.
  SetOwnRecovery(std::string(), std::string());
  ClearEditingInline();
  SetStatus("Loaded %ld bytes", static_cast<long>(text.size()));
  OfferRecovery();
  return true;
}

void XapEditor::OfferRecovery() {
  if (ask != Ask::None) return;
  // The recovery files beside the file, looked up and read below xboxfs/Q/Xips: a link there is
  // never followed, so a link out of the tree is neither read nor offered.
  platform::PathBelow first;
  if (LookUpInXips(RecoveryPathFor(path), &first, true) != platform::PathBelow::Result::LastMissing) return;
  platform::FolderHandle folder;
  std::vector<std::string> names;
  if (!folder.OpenHeld(first.FolderDescriptor()) || !folder.ListNames(&names)) return;
  const std::string base = NameOf(path);
  std::vector<std::pair<int, std::string>> found;
  for (const std::string& name : names)
    if (const int number = RecoveryNumber(name, base)) found.emplace_back(number, name);
  std::sort(found.begin(), found.end());
  std::string unreadable;
  for (const auto& candidate : found) {
    const std::string recovery = FolderOf(path) + candidate.second;
    platform::PathBelow place;
    platform::File file;
    std::vector<uint8_t> bytes;
    const int64_t size = LookUpInXips(recovery, &place, true) == platform::PathBelow::Result::LastMissing &&
                                 place.Open(platform::OpenOptions(), &file)
                             ? file.Size()
                             : -1;
    if (size < 0 || size > kMaxXapFileBytes) {
      if (unreadable.empty()) unreadable = recovery + ": " + std::strerror(size < 0 ? errno : EFBIG);
      continue;
    }
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !file.ReadExact(bytes.data(), bytes.size())) {
      if (unreadable.empty()) unreadable = recovery + ": " + std::strerror(errno);
      continue;
    }
    std::string text(bytes.begin(), bytes.end());
    if (text == m_savedText) {
      // Saved since it was kept: nothing to offer.
      place.Remove();
      continue;
    }
    recoveredText = std::move(text);
    recoveryFile = recovery;
    ask = Ask::Recover;
    askOpened = false;
    g_xapEditorOpen = true;
    SetLastingStatus("Text of this file that was not saved was kept in %s", ShownPath(recovery).c_str());
    Trace("[XAP Editor] %s has text that was not saved when the program last ended, kept in %s: the editor "
          "offers it\n",
          ShownPath(path).c_str(), recovery.c_str());
    return;
  }
  if (!unreadable.empty()) SetError("A recovered text of this file cannot be read: %s", unreadable.c_str());
}

void XapEditor::RemoveRecoveryFile() {
  const std::string own = OwnRecovery(path);
  platform::PathBelow place;
  if (!own.empty() && LookUpInXips(own, &place, true) == platform::PathBelow::Result::LastMissing) place.Remove();
  SetOwnRecovery(path, std::string());
}

bool XapEditor::SaveForRecovery() {
  UpdateRecoverySnapshot();
  if (!HasUnsavedChanges()) return true;
  platform::EmergencyResult kept;
  platform::EmergencySaveNow(kKeepingWaitSeconds, &kept);
  Trace("%s", kept.line);
  platform::EmergencyLineSaid();
  // A file kept where the folder was moved to is not at its recovery name: it is not this run's
  // to replace or remove there.
  if (kept.outcome == platform::EmergencyResult::Outcome::Kept && !kept.moved) SetOwnRecovery(path, kept.path);
  return kept.outcome == platform::EmergencyResult::Outcome::Kept ||
         kept.outcome == platform::EmergencyResult::Outcome::KeptBefore;
}

void XapEditor::UpdateRecoverySnapshot() {
  const uint64_t count = editor.GetChangeCount();
  if (count == m_snapshotCount && m_savedChangeCount == m_snapshotSavedCount && path == m_snapshotPath) return;
  m_snapshotCount = count;
  m_snapshotSavedCount = m_savedChangeCount;
  m_snapshotPath = path;
  if (!HasUnsavedChanges()) {
    platform::PrepareEmergencySave(nullptr);
    return;
  }
  platform::PrepareEmergencySave(RecoveryFor(path, editor.GetText(), OwnRecovery(path)));
}

void XapEditor::FindRole() {
  roleTime = Now();
  if (m_editingInline) {
    role = XapFileRole::Inline;
    roleInlineUrl = editingInlineUrl;
    return;
  }
  const XapFileUse use = path.empty() ? XapFileUse() : FindFileUse(path, rootFile);
  role = use.role;
  roleInlineUrl = use.inlineUrl;
}

bool XapEditor::SaveFile() {
  if (path.empty()) return false;
  const std::string text = editor.GetText();
  // Looked up again below xboxfs/Q/Xips and written through the folder found: a link at the
  // file's name that leads inside has the file it names replaced (the link stays); a folder on
  // the way swapped for a link out of the tree since the file was opened is refused.
  platform::PathBelow place;
  const platform::PathBelow::Result found = LookUpInXips(path, &place, false);
  if ((found != platform::PathBelow::Result::Found && found != platform::PathBelow::Result::LastMissing) ||
      !platform::WriteFileAtomically(place, text.data(), text.size())) {
    SetError("Failed to save!");
    return false;
  }
  m_savedText = text;
  m_savedChangeCount = editor.GetChangeCount();
  m_unsavedCheckedCount = ~uint64_t{0};
  // The text taken back from a recovery file (or kept in one by this run) is in the file now.
  RemoveRecoveryFile();
  UpdateRecoverySnapshot();  // nothing is left to keep at the end
  SetStatus("Saved %zu bytes", text.size());
  return true;
}

bool XapEditor::HasUnsavedChanges() const {
  const uint64_t count = editor.GetChangeCount();
  if (path.empty() || count == m_savedChangeCount) return false;
  if (count != m_unsavedCheckedCount) {
    m_unsavedResult = editor.GetText() != m_savedText;
    m_unsavedCheckedCount = count;
  }
  return m_unsavedResult;
}

void XapEditor::SetEditingInline(CCorvaneNode* node, const std::string& url) {
  if (node) node->AddRef();
  if (m_editingInline) m_editingInline->Release();
  m_editingInline = node;
  editingInlineUrl = node ? url : std::string();
  FindRole();
}

void XapEditor::Open(const std::string& filePath, CCorvaneNode* inlineNode, std::string inlineUrl) {
  // The node is held across the load, which drops the inline being edited.
  if (inlineNode) inlineNode->AddRef();
  const bool loaded = LoadFile(filePath);
  if (loaded && inlineNode) SetEditingInline(inlineNode, inlineUrl);
  if (inlineNode) inlineNode->Release();
  // Chosen from a menu, the file is there to be typed into: the keys go to its text, not to
  // the menu bar they chose it with.
  if (loaded) editor.Focus();
}

void XapEditor::ReloadFromDisk() {
  if (path.empty()) return;
  const std::string filePath = path;
  Open(filePath, m_editingInline, editingInlineUrl);
}

void XapEditor::RequestOpen(const std::string& filePath, CCorvaneNode* inlineNode, const std::string& inlineUrl) {
  if (!HasUnsavedChanges()) {
    Open(filePath, inlineNode, inlineUrl);
    return;
  }
  if (inlineNode) inlineNode->AddRef();
  if (m_askInline) m_askInline->Release();
  m_askInline = inlineNode;
  ask = Ask::Open;
  askOpened = false;
  askPath = filePath;
  askInlineUrl = inlineUrl;
}

void XapEditor::AnswerSave() {
  if (ask == Ask::Recover) {
    AnswerRestore();
    return;
  }
  if (!SaveFile()) return;  // the question stays: nothing is lost
  AnswerDiscard();
}

void XapEditor::AnswerDiscard() {
  const Ask answered = ask;
  ask = Ask::None;
  if (answered == Ask::Recover) {
    recoveredText.clear();
    platform::PathBelow place;
    if (LookUpInXips(recoveryFile, &place, true) == platform::PathBelow::Result::LastMissing) place.Remove();
    recoveryFile.clear();
    SetStatus("Recovered text deleted");
    // The next one kept for the file, if any, is offered in turn.
    OfferRecovery();
    return;
  }
  // Text taken back from a recovery file and now dropped is not offered again.
  if (answered != Ask::None) RemoveRecoveryFile();
  if (answered == Ask::Open) {
    CCorvaneNode* node = m_askInline;
    m_askInline = nullptr;
    Open(askPath, node, askInlineUrl);
    if (node) node->Release();
  } else if (answered == Ask::Restart) {
    restartApproved = true;
    RequestDesktopRestart();
  } else if (answered == Ask::Quit) {
    quitApproved = true;
    RequestDesktopQuit();
  }
}

void XapEditor::AnswerCancel() {
  ask = Ask::None;
  recoveredText.clear();
  recoveryFile.clear();
  if (m_askInline) m_askInline->Release();
  m_askInline = nullptr;
}

void XapEditor::AnswerRestore() {
  if (ask != Ask::Recover) return;
  ask = Ask::None;
  editor.SetText(recoveredText);
  editor.SetErrorMarkers({});
  recoveredText.clear();
  // Kept until the text is saved or dropped: a second end before that keeps the text there
  // again, over it, and loses nothing either.
  SetOwnRecovery(path, recoveryFile);
  recoveryFile.clear();
  SetStatus("Recovered text restored (not saved yet)");
  Trace("[XAP Editor] %s: %s\n", ShownPath(path).c_str(), status);
}

bool XapEditor::ConsumeReloadRequest() {
  const bool requested = reloadRequested;
  reloadRequested = false;
  return requested;
}

void XapEditor::ReloadScene() {
  if (path.empty()) return;
  // The reload uses the view's text whether or not the save succeeds.
  const bool saved = SaveFile();
  const std::string text = editor.GetText();
  // The inline chosen in the Scene menu, else what the file is to the scene now.
  XapFileUse use;
  if (m_editingInline) {
    use.role = XapFileRole::Inline;
    use.inlines.push_back(m_editingInline);
    use.inlineUrl = editingInlineUrl;
  } else {
    use = FindFileUse(path, rootFile);
  }
  // The start-up class as the program loaded it broke in its own text (dashboard mode's failure,
  // shown when development mode was chosen instead): its file, mended, builds the root scene.
  if (!m_editingInline && use.role != XapFileRole::Root && m_hasRootFailure && m_rootFailureFile.empty() &&
      m_rootFailure.errorFile == kStartupClassPath &&
      Resolved(ErrorHostFile(m_rootFailure, m_rootFailureFile)) == Resolved(path))
    use.role = XapFileRole::Root;
  // Without a scene, or with the file that broke the last build of the root scene (which the
  // scene still running may not import), the reload builds the root scene from its own file.
  if (use.role == XapFileRole::Unused &&
      (!g_pObject ||
       (m_hasRootFailure && Resolved(ErrorHostFile(m_rootFailure, m_rootFailureFile)) == Resolved(path))))
    use.role = XapFileRole::Imported;
  if (use.role == XapFileRole::Root) {
    ReloadRoot(text, saved, nullptr);
  } else if (use.role == XapFileRole::Inline) {
    ReloadInlines(use.inlines, use.inlineUrl, text, saved);
  } else if (use.role == XapFileRole::Imported) {
    // The root scene is built again from its own file, which imports the saved file afresh.
    std::string rootText;
    bool read = false;
    if (rootFile.empty()) {
      read = FetchStartupClassText(&rootText);
    } else {
      read = ReadInXips(rootFile, &rootText);
    }
    if (read) {
      ReloadRoot(rootText, saved, rootFile.empty() ? kStartupClassPath : ShownPath(rootFile).c_str());
    } else {
      SetError("Reload FAILED: cannot read the root scene %s",
                       rootFile.empty() ? kStartupClassPath : ShownPath(rootFile).c_str());
    }
  } else {
    Say(!saved, "%s; the running scene does not use %s", saved ? "Saved" : "Not saved!", ShownPath(path).c_str());
  }
  FindRole();
  // A syntax error has been printed by the compiler already, in full: it is not said again.
  if (!statusFromCompiler) Trace("[XAP Editor] %s\n", status);
}

void XapEditor::ReloadInlines(const std::vector<CCorvaneNode*>& nodes, const std::string& url, const std::string& text,
                              bool saved) {
  // Held through the loop: one rebuild runs scripts that may drop another node.
  for (CCorvaneNode* node : nodes) node->AddRef();
  bool ok = true;
  for (CCorvaneNode* node : nodes) {
    const SceneRebuildResult r = RebuildInlineScene(node, text.c_str());
    if (r.ok) continue;
    std::string absolute;
    if (auto* pInline = dynamic_cast<CInline*>(node)) absolute = pInline->ClassURL();
    const std::string what = "Reload FAILED: " + url + ".";
    ReportFailure(*this, what.c_str(), r, r.errorFile == absolute);
    ok = false;
    break;
  }
  for (CCorvaneNode* node : nodes) node->Release();
  if (!ok) return;
  editor.SetErrorMarkers({});
  if (nodes.size() > 1) {
    Say(!saved, "Inline reloaded: %s (%zu nodes)%s", url.c_str(), nodes.size(), saved ? "" : " (not saved!)");
  } else {
    Say(!saved, "Inline reloaded: %s%s", url.c_str(), saved ? "" : " (not saved!)");
  }
}

void XapEditor::ReloadRoot(const std::string& text, bool saved, const char* importedBy) {
  const bool hadScene = g_pObject != nullptr;
  // The inline being edited belongs to the scene that goes: it is let go before the old scene
  // is released, so it goes with it.
  // The compiler's messages name the file the text comes from.
  const std::string name = CompileNameOf(importedBy ? rootFile : path);
  const SceneRebuildResult r = RebuildStartupScene(text.c_str(), [this] { ClearEditingInline(); }, name.c_str());
  const char* unsaved = saved ? "" : " (not saved!)";
  // The file tried as the root stays the root until another one builds.
  if (!importedBy) rootFile = path;
  if (!r.ok) {
    m_hasRootFailure = true;
    m_rootFailure = r;
    m_rootFailureFile = rootFile;
    ReportFailure(*this, "Parse error!", r, importedBy ? NamesFile(r.errorFile, path) : r.errorFile == name);
    return;
  }
  m_hasRootFailure = false;
  editor.SetErrorMarkers({});
  if (importedBy) {
    Say(!saved, "Scene reloaded from %s, which imports this file%s", importedBy, unsaved);
  } else {
    Say(!saved, "%s%s", hadScene ? "Scene reloaded!" : "Scene built!", unsaved);
  }
}

void XapEditor::ShowBuildError(const SceneRebuildResult& r, const std::string& builtFile) {
  const std::string file = ErrorHostFile(r, builtFile);
  const bool openable = !file.empty() && IsRegularFile(file) && IsInsideFolder(file, XipsFolder());
  if (openable && Resolved(file) != Resolved(path) && !HasUnsavedChanges()) LoadFile(file);
  TextEditor::ErrorMarkers markers;
  if (openable && Resolved(file) == Resolved(path)) {
    if (r.errorLine > 0) {
      markers[r.errorLine] = r.errorMessage;
      editor.SetCursorPosition(TextEditor::Coordinates(r.errorLine - 1, 0));
      editor.ShowCursorWithLinesBelow(kLinesBelowError);
      SetError("Parse error! Line %d: %s", r.errorLine, r.errorMessage.c_str());
    } else {
      SetError("Parse error! %s", r.errorMessage.c_str());
    }
  } else if (r.errorLine > 0) {
    SetError("Parse error! %s, line %d: %s", file.empty() ? r.errorFile.c_str() : ShownPath(file).c_str(),
             r.errorLine, r.errorMessage.c_str());
  } else {
    SetError("Parse error! %s", r.errorMessage.c_str());
  }
  editor.SetErrorMarkers(markers);
  Trace("[XAP Editor] %s: %s\n", path.empty() ? "(no file)" : ShownPath(path).c_str(), status);
}

void XapEditor::ShowDashboardFailure(const SceneRebuildResult& r) {
  m_hasRootFailure = true;
  m_rootFailure = r;
  m_rootFailureFile.clear();
  ShowBuildError(r, m_rootFailureFile);
}

void XapEditor::Rescan() {
  files = ScanXapFiles(XipsFolder());
  scanned = true;
}

namespace {
// A start-up error shown in the editor gives it the keyboard: the user is there to mend the file.
bool s_startupErrorShown = false;
bool s_takeFocus = false;
}  // namespace

XapEditor& TheXapEditor() {
  if (!Instance()) Instance() = std::make_unique<XapEditor>();
  return *Instance();
}

void ResetXapEditor() {
  Instance() = std::make_unique<XapEditor>();
  s_startupErrorShown = s_takeFocus = false;
  SetOwnRecovery(std::string(), std::string());
  platform::PrepareEmergencySave(nullptr);
}

// ---- The program's interface ----

void XapEditor_LoadFile(const char* path) { TheXapEditor().LoadFile(path ? path : ""); }
bool XapEditor_SaveFile() { return TheXapEditor().SaveFile(); }
bool XapEditor_HasBuffer() { return TheXapEditor().HasBuffer(); }
bool XapEditor_ConsumeReloadRequest() { return TheXapEditor().ConsumeReloadRequest(); }
void ReloadSceneFromEditor() { TheXapEditor().ReloadScene(); }

void ToggleXapEditor() {
  g_xapEditorOpen = !g_xapEditorOpen;
  if (g_xapEditorOpen && !XapEditor_HasBuffer()) XapEditor_LoadFile(RootSceneFile().c_str());
}

void XapEditor_Cleanup() {
  // The nodes it holds go before the scene does.
  if (Instance()) {
    Instance()->ClearEditingInline();
    Instance()->AnswerCancel();
  }
}

namespace {

// Whether the program may end (quit or restart) now: yes once the user answered, or when no text
// would be lost; otherwise the question opens in the editor window.
bool MayEnd(bool XapEditor::*approved, XapEditor::Ask ask, const char* what) {
  XapEditor& e = TheXapEditor();
  if (e.*approved || !e.HasUnsavedChanges()) {
    e.*approved = false;
    return true;
  }
  e.ask = ask;
  e.askOpened = false;
  g_xapEditorOpen = true;
  Trace("[XAP Editor] %s held back: the editor has changes that are not saved\n", what);
  return false;
}

}  // namespace

bool XapEditor_MayQuit() { return MayEnd(&XapEditor::quitApproved, XapEditor::Ask::Quit, "Quit"); }

bool XapEditor_SaveForRecovery() { return !Instance() || Instance()->SaveForRecovery(); }

bool XapEditor_SaveForRecoveryFromWatchdog(std::string* line) {
  // The text as the last frame made it ready; the main thread may be writing it itself, and
  // should it be stuck there, the watchdog writes it too rather than wait for ever.
  platform::EmergencyResult kept;
  platform::EmergencySaveNow(kKeepingWaitSeconds, &kept);
  *line = kept.line;
  return kept.outcome != platform::EmergencyResult::Outcome::Lost;
}

bool XapEditor_ShowStartupError(const SceneRebuildResult* fallback) {
  XapEditor& e = TheXapEditor();
  if (e.HasRootFailure()) {
    e.ShowBuildError(e.RootFailure(), e.RootFailureFile());
  } else if (fallback && !fallback->ok && (fallback->errorLine > 0 || !fallback->errorMessage.empty())) {
    e.ShowBuildError(*fallback, std::string());
  } else {
    return false;
  }
  g_xapEditorOpen = true;
  s_startupErrorShown = s_takeFocus = true;
  return true;
}

bool XapEditor_ShowDashboardFailure(const SceneRebuildResult& failure) {
  if (failure.ok || (failure.errorLine <= 0 && failure.errorMessage.empty())) return false;
  TheXapEditor().ShowDashboardFailure(failure);
  g_xapEditorOpen = true;
  s_startupErrorShown = s_takeFocus = true;
  return true;
}

bool XapEditor_ShowedStartupError() { return s_startupErrorShown; }

bool XapEditor_TakeFocusRequest() {
  const bool take = s_takeFocus;
  s_takeFocus = false;
  return take;
}

bool XapEditor_MayRestart() { return MayEnd(&XapEditor::restartApproved, XapEditor::Ask::Restart, "Restart"); }
