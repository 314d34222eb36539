// The virtual drive: console paths mapped onto host folders under "xboxfs/", found whatever their
// letter case, and the files served in place of missing ones.
#include "content/xboxfs.h"

#include "base/debug.h"
#include "content/virtual_games.h"
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr char kDefaultRoot[] = "xboxfs";
// Colon-less content paths are taken relative to the dashboard drive.
constexpr char kRelativeDrive[] = "Q";
// Remembered spellings (and what folders answered); a table starts over when it grows past this.
constexpr size_t kCaseCacheLimit = 8192;

std::string& Root() {
  static std::string* s_root = new std::string(kDefaultRoot);
  return *s_root;
}

char s_buf[XBOXFS_PATH_BUFFER];

// Spellings found by listing folders, keyed by the path as it was asked for. An entry is used
// only while the spelling it names still exists. `translated` remembers whole translations
// keyed by the console path as given, so a path asked for again costs one lookup and the
// stat() that confirms it, without being split and joined again.
//
// `folders` remembers, per folder (its device and inode), what a listing of the folder answered
// for each name looked for in it (the entry's spelling, or none in any letter case), with the
// folder's stamp from before that listing: while the folder stands still (the same settled
// stamp) the answers hold, and asking again costs a stat of the folder instead of reading every
// entry (a script that looks for a missing file each frame in a folder of 100,000 entries). Any
// entry made, removed or renamed there changes the stamp, so a file made since is found at once.
struct FolderAnswers {
  platform::FolderStamp stamp;
  std::unordered_map<std::string, std::string> names;  // ASCII letters folded: spelling, or ""
};

struct CaseCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> map;
  std::unordered_map<std::string, std::string> translated;
  std::map<std::pair<uint64_t, uint64_t>, FolderAnswers> folders;
  size_t answers = 0;
};

// Folders read whole by the letter-case lookup, for XboxFS_CaseListings.
std::atomic<uint64_t> s_caseListings{0};

CaseCache& Cache() {
  static CaseCache* s_cache = new CaseCache;
  return *s_cache;
}

// The live search records, so a foreign handle is never taken for one.
struct FindRegistry {
  std::mutex mutex;
  std::unordered_set<XboxFSFindHandle*> live;
};

FindRegistry& Finds() {
  static FindRegistry* s_finds = new FindRegistry;
  return *s_finds;
}

bool IsFindRecord(HANDLE h) {
  FindRegistry& r = Finds();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.live.count(static_cast<XboxFSFindHandle*>(h)) != 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

// Splits at "/" and "\"; empty components vanish.
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Resolves "." and ".."; false when ".." would climb above the first component.
bool NormalizeComponents(const std::vector<std::string>& in, std::vector<std::string>* out) {
  out->clear();
  for (const std::string& c : in) {
    if (c == ".") continue;
    if (c == "..") {
      if (out->empty()) return false;
      out->pop_back();
      continue;
    }
    out->push_back(c);
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && platform::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string FoldedAscii(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// The entry of the open folder whose name equals `component` ignoring letter case (the smallest
// spelling by bytes). What a read of the folder answered is remembered with the folder's stamp
// from before that read, and answers again while the folder stands still.
bool FindSpellingIn(const platform::FolderHandle& listing, const std::string& component, std::string* name) {
  platform::FolderStamp stamp;
  const bool settled = listing.Stamp(&stamp) && stamp.settled;
  const std::pair<uint64_t, uint64_t> folder(stamp.device, stamp.inode);
  const std::string folded = FoldedAscii(component);
  CaseCache& cache = Cache();
  if (settled) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.folders.find(folder);
    if (it != cache.folders.end()) {
      if (it->second.stamp.SameAs(stamp)) {
        auto answer = it->second.names.find(folded);
        if (answer != it->second.names.end()) {
          *name = answer->second;
          return !name->empty();
        }
      } else {
        cache.answers -= it->second.names.size();
        cache.folders.erase(it);
      }
    }
  }
  s_caseListings.fetch_add(1, std::memory_order_relaxed);
  bool listed = false;
  const bool found = listing.FindNameNoCase(component, name, &listed);
  // A folder that changed within its file system's tick of the stamp could change again
  // without the stamp showing it: what it answered is not kept.
  if (!listed || !settled) return found;
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.answers >= kCaseCacheLimit) {
    cache.folders.clear();
    cache.answers = 0;
  }
  FolderAnswers& answers = cache.folders[folder];
  if (!answers.stamp.SameAs(stamp)) {
    cache.answers -= answers.names.size();
    answers.names.clear();
    answers.stamp = stamp;
  }
  if (answers.names.emplace(folded, found ? *name : std::string()).second) ++cache.answers;
  return found;
}

// What a spelling lookup found: every component, the existing part (the rest as given), or a
// link on the way that leads out of the folder the lookup started in.
enum class Spelling { Complete, Partial, LeavesBase };

// Whether `relative` exists below the folder `base` holds, on held folders; LeavesRoot when a
// link on the way leads out of it.
platform::PathBelow::Result LookUpIn(const platform::PathBelow& base, const std::string& relative) {
  platform::PathBelow probe;
  return probe.ResolveIn(base, relative);
}

// Finds the on-disk spelling of `components` below the folder `base` (empty for the working
// directory), each step on folders held open from `base` down, so a folder swapped for a link
// meanwhile is never listed: a link is followed only where it leads inside `base`. Stops at the
// first component that cannot be found and appends the rest as given; `spelled` is `base` and
// the components joined.
Spelling SpellBelow(const std::string& base, const std::vector<std::string>& components, std::string* spelled) {
  std::string asGiven;
  for (const std::string& c : components) asGiven = Join(asGiven, c);
  *spelled = Join(base, asGiven);
  platform::PathBelow held;
  if (held.Resolve(base.empty() ? "." : base, "") != platform::PathBelow::Result::Found) return Spelling::Partial;
  const std::string key = *spelled;
  CaseCache& cache = Cache();
  std::string remembered;
  bool bRemembered = false;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.map.find(key);
    if (it != cache.map.end()) {
      remembered = it->second;
      bRemembered = true;
    }
  }
  // A remembered spelling counts only while it still exists; the spelling as given comes next.
  for (const std::string* relative : {bRemembered ? &remembered : nullptr, &asGiven}) {
    if (!relative) continue;
    const platform::PathBelow::Result found = LookUpIn(held, *relative);
    if (found == platform::PathBelow::Result::LeavesRoot) return Spelling::LeavesBase;
    if (found == platform::PathBelow::Result::Found) {
      *spelled = Join(base, *relative);
      return Spelling::Complete;
    }
  }
  if (bRemembered) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.map.erase(key);
  }
  std::string relative;
  size_t i = 0;
  for (; i < components.size(); ++i) {
    std::string candidate = Join(relative, components[i]);
    platform::PathBelow::Result found = LookUpIn(held, candidate);
    if (found == platform::PathBelow::Result::LeavesRoot) return Spelling::LeavesBase;
    if (found != platform::PathBelow::Result::Found) {
      // Another spelling, from a listing of the folder found so far (held, never by its path).
      platform::PathBelow folder;
      platform::FolderHandle listing;
      std::string name;
      if (folder.ResolveIn(held, relative) != platform::PathBelow::Result::Found || !folder.OpenFolder(&listing) ||
          !FindSpellingIn(listing, components[i], &name) || name == components[i])
        break;
      candidate = Join(relative, name);
      found = LookUpIn(held, candidate);
      if (found == platform::PathBelow::Result::LeavesRoot) return Spelling::LeavesBase;
      if (found != platform::PathBelow::Result::Found) break;
    }
    relative = std::move(candidate);
  }
  const bool complete = i == components.size();
  for (; i < components.size(); ++i) relative = Join(relative, components[i]);
  if (complete) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.map.size() >= kCaseCacheLimit) cache.map.clear();
    cache.map[key] = relative;
  }
  *spelled = Join(base, relative);
  return complete ? Spelling::Complete : Spelling::Partial;
}

enum class Refusal { None, NotConsolePath, LeavesDrive };

// The heart of the translation: console path (or colon-less path) to drive and components.
Refusal SplitConsolePath(const std::string& path, std::string* drive, std::vector<std::string>* components) {
  std::string rest;
  size_t colon = path.find(':');
  if (colon != std::string::npos) {
    *drive = path.substr(0, colon);
    if (!XboxFS_IsValidDriveName(*drive) || colon + 1 >= path.size() || !IsSeparator(path[colon + 1]))
      return Refusal::NotConsolePath;
    rest = path.substr(colon + 2);
  } else {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    const std::string rootPrefix = Root() + "/";
    if (StartsWithNoCase(p, rootPrefix)) {
      // Already a translated path: its first component below the root is the drive.
      std::vector<std::string> parts = SplitComponents(p.substr(rootPrefix.size()));
      if (parts.empty() || !XboxFS_IsValidDriveName(parts[0])) return Refusal::NotConsolePath;
      *drive = parts[0];
      parts.erase(parts.begin());
      return NormalizeComponents(parts, components) ? Refusal::None : Refusal::LeavesDrive;
    }
    *drive = kRelativeDrive;
    rest = p;
  }
  return NormalizeComponents(SplitComponents(rest), components) ? Refusal::None : Refusal::LeavesDrive;
}

bool EndsWithComponentNoCase(const std::vector<std::string>& components, const char* name) {
  return !components.empty() && platform::EqualsNoCase(components.back(), name);
}

// The last "/" of a host path, splitting it into folder and file name.
bool SplitLast(const std::string& path, std::string* folder, std::string* file) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  *folder = path.substr(0, slash);
  *file = path.substr(slash + 1);
  return true;
}

bool HasWriteAccess(DWORD access) {
  return (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

// A temporary file holding the bytes, positioned at its start; it goes away when its handle
// closes.
HANDLE OpenBytesAsTemporaryFile(const uint8_t* bytes, size_t size, const char* prefix) {
  HANDLE h = CreateTemporaryFileA(prefix);
  if (h == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  DWORD written = 0;
  if (size > 0xFFFFFFFFu ||
      (size && (!WriteFile(h, bytes, static_cast<DWORD>(size), &written, nullptr) || written != size)) ||
      SetFilePointer(h, 0, nullptr, FILE_BEGIN) != 0) {
    DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// The synthetic executable of a virtual game's "default.xbe", in a temporary file.
HANDLE OpenSyntheticExecutable(const std::string& hostPath) {
  std::string folder, file;
  if (!SplitLast(hostPath, &folder, &file) || !platform::EqualsNoCase(file, "default.xbe"))
    return INVALID_HANDLE_VALUE;
  int index = VGames_MatchFolder(folder.c_str());
  if (index < 0) return INVALID_HANDLE_VALUE;
  const VirtualGame& game = g_vgames.games[index];
  uint32_t titleID = 0;
  if (VGames_IsValidTitleID(game.titleID))
    titleID = static_cast<uint32_t>(std::strtoul(game.titleID, nullptr, 16));
  uint8_t bytes[XBE_SYNTHETIC_SIZE];
  size_t size = XboxFS_FillFakeXBEBytes(bytes, sizeof(bytes), game.name, titleID);
  HANDLE h = OpenBytesAsTemporaryFile(bytes, size, "xbe");
  if (h == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  Trace("[xboxfs]   Virtual XBE for '%s' (TID=%08X)\n", game.name, titleID);
  return h;
}

// The folder part of a search path and its name pattern, split before translation so the
// pattern never takes part in resolving the folder.
void SplitSearchPath(const std::string& path, std::string* folder, std::string* pattern) {
  // The last separator of either kind, so a path that mixes them still splits at its end.
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) {
    *folder = ".";
    *pattern = path;
    return;
  }
  *folder = path.substr(0, sep);
  *pattern = path.substr(sep + 1);
  // "E:\*" lists the drive's own folder.
  if (!folder->empty() && folder->back() == ':') *folder += '\\';
  if (folder->empty()) *folder = ".";
}

// Whether `dirPath` is a category folder (root/<drive of 1 to 3 characters>/<category>) and
// which one.
bool IsCategoryFolder(const std::string& dirPath, std::string* drive, std::string* category) {
  const std::string rootPrefix = Root() + "/";
  if (!StartsWithNoCase(dirPath, rootPrefix)) return false;
  std::vector<std::string> parts = SplitComponents(dirPath.substr(rootPrefix.size()));
  if (parts.size() != 2 || parts[0].size() > 3) return false;
  for (const char* c : g_szVGameCategories) {
    if (platform::EqualsNoCase(parts[1], c)) {
      *drive = parts[0];
      *category = parts[1];
      return true;
    }
  }
  return false;
}

bool ProduceVirtualEntry(XboxFSFindHandle* record, WIN32_FIND_DATAA* findData) {
  while (record->vgPos < record->vgCount) {
    int index = record->vgIndices[record->vgPos++];
    if (index < 0 || index >= VGAMES_MAX) continue;
    const VirtualGame& game = g_vgames.games[index];
    if (!game.valid || !XboxFS_WildcardMatch(record->pattern.c_str(), game.name)) continue;
    // A host folder of that name was listed already.
    std::string existing;
    platform::FolderHandle listed;
    if (record->folder.OpenFolder(&listed) && listed.FindNameNoCase(game.name, &existing)) continue;
    std::memset(findData, 0, sizeof(*findData));
    std::strncpy(findData->cFileName, game.name, sizeof(findData->cFileName) - 1);
    findData->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return true;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return false;
}

// The root with its links resolved (the root itself may be a link), remembered per root; empty
// while the root does not exist.
std::string RealRoot() {
  static std::mutex s_mutex;
  static std::string* s_pRootFor = new std::string;
  static std::string* s_pRealRoot = new std::string;
  std::lock_guard<std::mutex> lock(s_mutex);
  if (*s_pRootFor != Root() || s_pRealRoot->empty()) {
    *s_pRootFor = Root();
    if (!platform::RealPath(Root(), s_pRealRoot)) s_pRealRoot->clear();
  }
  return *s_pRealRoot;
}

// Whether a translated path stays inside the real root once its symbolic links are followed.
// Its components below the root are looked at one by one: one that is a link is resolved and
// must lie in the real root (a link to nowhere is refused too: writing through it would create
// its target wherever it points); the first one that does not exist ends the walk, since
// nothing below it exists either. Without links the path lies in the root by construction.
bool StaysInRealRoot(const std::string& hostPath) {
  const std::string& root = Root();
  if (hostPath.compare(0, root.size(), root) != 0) return false;
  std::string realRoot;
  bool bRealRoot = false;
  std::string prefix = root;
  for (const std::string& component : SplitComponents(hostPath.substr(root.size()))) {
    prefix += "/";
    prefix += component;
    const platform::LinkState state = platform::GetLinkState(prefix);
    if (state == platform::LinkState::Missing) return true;
    if (state != platform::LinkState::Link) continue;
    if (!bRealRoot) {
      realRoot = RealRoot();
      bRealRoot = true;
      if (realRoot.empty()) return false;
    }
    std::string real;
    if (!platform::RealPath(prefix, &real)) return false;
    const std::string inside = realRoot == "/" ? realRoot : realRoot + "/";
    if (real != realRoot && real.compare(0, inside.size(), inside) != 0) return false;
  }
  return true;
}

void TraceRefusal(Refusal refusal, const char* path) {
  if (refusal == Refusal::LeavesDrive)
    Trace("[xboxfs] Refused a path that leaves its drive: %s\n", path);
  else if (refusal == Refusal::NotConsolePath)
    Trace("[xboxfs] Refused a path that is not a console path: %s\n", path);
}

// The part of a translated host path below the root; false for a path that is not below it.
bool RelativeToRoot(const std::string& hostPath, std::string* relative) {
  const std::string& root = Root();
  if (hostPath == root) {
    relative->clear();
    return true;
  }
  if (hostPath.size() <= root.size() || hostPath.compare(0, root.size(), root) != 0 || hostPath[root.size()] != '/')
    return false;
  *relative = hostPath.substr(root.size() + 1);
  return true;
}

// What every open, listing and query of the drive reaches: the translated path looked up once
// more below the root, without leaving it, and held (platform::PathBelow), so a link put in place
// of a component after translation checked it is refused as translation refuses it, with the
// same line naming `path`. False for such a refusal (errno EACCES); the other results are left
// in `below` for the caller.
bool LookUpBelowRoot(const char* path, const std::string& host, platform::PathBelow* below, bool makeFolders = false,
                     bool parentOnly = false) {
  std::string relative;
  if (!RelativeToRoot(host, &relative)) {
    TraceRefusal(Refusal::LeavesDrive, path);
    errno = EACCES;
    return false;
  }
  if (below->Resolve(Root(), relative, makeFolders, parentOnly) == platform::PathBelow::Result::LeavesRoot) {
    TraceRefusal(Refusal::LeavesDrive, path);
    errno = EACCES;
    return false;
  }
  return true;
}

// The root is where every lookup starts: a first run may have to make it for the host's files.
void MakeRootFolder() {
  if (!platform::IsDirectory(Root())) platform::MakeDirectories(Root());
}

// The Win32 error for a lookup that found nothing to open.
DWORD ErrorOfLookup(const platform::PathBelow& below) {
  switch (below.result()) {
    case platform::PathBelow::Result::LastMissing: return ERROR_FILE_NOT_FOUND;
    case platform::PathBelow::Result::Missing: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

bool XboxFS_IsValidDriveName(const std::string& drive) {
  if (drive.empty() || drive.size() > XBOXFS_MAX_DRIVE_NAME) return false;
  for (char c : drive) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void XboxFS_SetRoot(const char* hostFolder) {
  std::string root = (hostFolder && *hostFolder) ? hostFolder : kDefaultRoot;
  std::replace(root.begin(), root.end(), '\\', '/');
  std::string collapsed;
  for (char c : root)
    if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
  while (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
  Root() = collapsed;
  XboxFS_ClearCaseCache();
  g_vgames.loaded = false;
  g_vgames.count = 0;
}

const std::string& XboxFS_GetRoot() { return Root(); }

bool XboxFS_StaysInRoot(const std::string& hostPath) { return StaysInRealRoot(hostPath); }

std::string XboxFS_HostPath(const char* relativeToRoot) {
  return Root() + "/" + (relativeToRoot ? relativeToRoot : "");
}

FILE* XboxFS_fopenHost(const std::string& hostPath, const char* mode) {
  if (!mode || hostPath.empty()) return nullptr;
  const bool creates = mode[0] == 'w' || mode[0] == 'a';
  std::string relative;
  if (RelativeToRoot(hostPath, &relative)) {
    // Below the root on held folders, as content is: nothing swapped in on the way leads out.
    if (creates) MakeRootFolder();
    platform::PathBelow below;
    if (below.Resolve(Root(), relative, creates) == platform::PathBelow::Result::LeavesRoot) {
      TraceRefusal(Refusal::LeavesDrive, hostPath.c_str());
      errno = EACCES;
      return nullptr;
    }
    if (below.result() == platform::PathBelow::Result::Found ||
        (creates && below.result() == platform::PathBelow::Result::LastMissing))
      return below.OpenStream(mode);
    if (below.result() != platform::PathBelow::Result::Failed) errno = ENOENT;
    return nullptr;
  }
  if (creates) {
    size_t slash = hostPath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) platform::MakeDirectories(hostPath.substr(0, slash));
  }
  return platform::OpenStream(hostPath, mode);
}

bool XboxFS_ReadHostFile(const std::string& hostPath, std::vector<uint8_t>* bytes, uint64_t maxBytes, uint64_t* size) {
  bytes->clear();
  *size = 0;
  platform::File file;
  std::string relative;
  if (RelativeToRoot(hostPath, &relative)) {
    platform::PathBelow below;
    if (below.Resolve(Root(), relative) == platform::PathBelow::Result::LeavesRoot) {
      TraceRefusal(Refusal::LeavesDrive, hostPath.c_str());
      errno = EACCES;
      return false;
    }
    if (!below.Open(platform::OpenOptions(), &file)) return false;
  } else if (!file.Open(hostPath, platform::OpenMode::Read)) {
    return false;
  }
  return platform::ReadWholeFile(&file, bytes, maxBytes, size);
}

bool XboxFS_OpenHostFolder(const std::string& hostPath, platform::FolderHandle* folder) {
  std::string relative;
  if (!RelativeToRoot(hostPath, &relative)) return folder->Open(hostPath);
  platform::PathBelow below;
  if (below.Resolve(Root(), relative) == platform::PathBelow::Result::LeavesRoot) {
    TraceRefusal(Refusal::LeavesDrive, hostPath.c_str());
    folder->Close();
    errno = EACCES;
    return false;
  }
  return below.OpenFolder(folder);
}

bool XboxFS_ReplaceHostFile(const std::string& hostPath, const void* data, size_t size) {
  std::string relative;
  if (!RelativeToRoot(hostPath, &relative)) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) platform::MakeDirectories(hostPath.substr(0, slash));
    return platform::WriteFileAtomically(hostPath, data, size);
  }
  MakeRootFolder();
  platform::PathBelow below;
  if (below.Resolve(Root(), relative, true, true) == platform::PathBelow::Result::LeavesRoot) {
    TraceRefusal(Refusal::LeavesDrive, hostPath.c_str());
    errno = EACCES;
    return false;
  }
  if (below.result() != platform::PathBelow::Result::LastMissing) {
    if (below.result() == platform::PathBelow::Result::Missing) errno = ENOENT;
    return false;
  }
  return platform::WriteFileAtomically(below, data, size);
}

void XboxFS_ClearCaseCache() {
  CaseCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.map.clear();
  cache.translated.clear();
  cache.folders.clear();
  cache.answers = 0;
}

uint64_t XboxFS_CaseListings() { return s_caseListings.load(std::memory_order_relaxed); }

bool XboxFS_Translate(const char* path, std::string* hostPath, bool forWrite) {
  hostPath->clear();
  if (!path || !*path) return true;
  CaseCache& cache = Cache();
  const std::string key = path;
  {
    std::unique_lock<std::mutex> lock(cache.mutex);
    auto it = cache.translated.find(key);
    if (it != cache.translated.end()) {
      // Only paths that existed are remembered, so no icon rule applied to them. A component
      // may have been replaced by a link since: the path is looked up again below the root on
      // held folders, which refuses a link that leads out.
      const std::string remembered = it->second;
      lock.unlock();
      std::string relative;
      platform::PathBelow below;
      const platform::PathBelow::Result found = RelativeToRoot(remembered, &relative)
                                                    ? below.Resolve(Root(), relative)
                                                    : platform::PathBelow::Result::LeavesRoot;
      if (found == platform::PathBelow::Result::LeavesRoot) {
        TraceRefusal(Refusal::LeavesDrive, path);
        return false;
      }
      if (found == platform::PathBelow::Result::Found) {
        *hostPath = remembered;
        return true;
      }
      lock.lock();
      cache.translated.erase(key);
    }
  }
  std::string drive;
  std::vector<std::string> components;
  Refusal refusal = SplitConsolePath(path, &drive, &components);
  if (refusal != Refusal::None) {
    TraceRefusal(refusal, path);
    return false;
  }
  components.insert(components.begin(), drive);
  std::string resolved;
  const Spelling spelling = SpellBelow(Root(), components, &resolved);
  const bool complete = spelling == Spelling::Complete;
  // Confinement holds on the real path too: a symbolic link below the root that leads out of
  // it is refused like any other escape. A path found whole was found on held folders that
  // followed links only inside; the existing part of one that was not may end in a link to
  // nowhere, refused too (writing through it would make its target wherever it points).
  if (spelling == Spelling::LeavesBase || (!complete && !StaysInRealRoot(resolved))) {
    TraceRefusal(Refusal::LeavesDrive, path);
    return false;
  }
  if (complete) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.translated.size() >= kCaseCacheLimit) cache.translated.clear();
    cache.translated[key] = resolved;
  }
  if (!complete && !forWrite &&
      (EndsWithComponentNoCase(components, "icon.jpg") || EndsWithComponentNoCase(components, "icon.png"))) {
    std::string folder, file;
    if (SplitLast(resolved, &folder, &file)) {
      int index = VGames_MatchFolder(folder.c_str());
      const char* icon = index >= 0 ? VGames_GetIconPath(index) : nullptr;
      if (icon) resolved = icon;
    }
  }
  *hostPath = std::move(resolved);
  return true;
}

const char* XboxFS_TranslatePath(const char* path) {
  std::string host;
  s_buf[0] = '\0';
  if (!XboxFS_Translate(path, &host)) return s_buf;
  if (host.size() >= sizeof(s_buf)) {
    Trace("[xboxfs] Refused a path that is too long: %s\n", path);
    return s_buf;
  }
  std::memcpy(s_buf, host.c_str(), host.size() + 1);
  return s_buf;
}

bool XboxFS_ResolveCaseInsensitive(char* path, size_t capacity) {
  if (!path || capacity == 0) return false;
  const std::string given = path;
  // Below the root the lookup starts at the root, as every content path does; any other path
  // at "/" or the working directory.
  std::string base, relative;
  if (RelativeToRoot(given, &relative)) {
    base = Root();
  } else {
    base = (!given.empty() && given[0] == '/') ? "/" : "";
    relative = given;
  }
  platform::PathBelow below;
  if (below.Resolve(base.empty() ? "." : base, relative) == platform::PathBelow::Result::Found) return true;
  std::string resolved;
  const Spelling spelling = SpellBelow(base, SplitComponents(relative), &resolved);
  if (spelling == Spelling::LeavesBase || resolved.size() >= capacity) return false;
  std::memcpy(path, resolved.c_str(), resolved.size() + 1);
  return spelling == Spelling::Complete;
}

FILE* XboxFS_fopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  const bool creates = mode[0] == 'w' || mode[0] == 'a';
  const bool writes = creates || std::strchr(mode, '+') != nullptr;
  std::string host;
  if (!XboxFS_Translate(path, &host, writes) || host.empty()) {
    errno = EACCES;
    return nullptr;
  }
  platform::PathBelow below;
  if (!LookUpBelowRoot(path, host, &below, creates)) return nullptr;
  switch (below.result()) {
    case platform::PathBelow::Result::Found:
      return below.OpenStream(mode);
    case platform::PathBelow::Result::LastMissing:
      // Made by name in the folder found: a link put there meanwhile is not followed.
      if (creates) return below.OpenStream(mode);
      errno = ENOENT;
      return nullptr;
    case platform::PathBelow::Result::Missing:
      errno = ENOENT;
      return nullptr;
    default:
      return nullptr;
  }
}

bool XboxFS_OpenFile(const char* path, platform::File* file) {
  std::string host;
  platform::PathBelow below;
  if (!path || !XboxFS_Translate(path, &host) || host.empty()) {
    errno = EACCES;
    return false;
  }
  if (!LookUpBelowRoot(path, host, &below)) return false;
  if (below.result() != platform::PathBelow::Result::Found) {
    if (below.result() != platform::PathBelow::Result::Failed) errno = ENOENT;
    return false;
  }
  return below.Open(platform::OpenOptions(), file);
}

bool XboxFS_IsBelowRoot(const std::string& hostPath) {
  std::string relative;
  return RelativeToRoot(hostPath, &relative);
}

bool XboxFS_ReplaceFile(const char* path, const void* data, size_t size) {
  std::string host;
  if (!path || !XboxFS_Translate(path, &host, true) || host.empty()) {
    errno = EACCES;
    return false;
  }
  // The folder is found (and made) below the root; the file is put in place by name there, so
  // whatever stands at that name (a link too) is replaced, never written through.
  platform::PathBelow below;
  if (!LookUpBelowRoot(path, host, &below, true, true)) return false;
  if (below.result() != platform::PathBelow::Result::LastMissing) {
    if (below.result() == platform::PathBelow::Result::Missing) errno = ENOENT;
    return false;
  }
  return platform::WriteFileAtomically(below, data, size);
}

bool XboxFS_MakeFolders(const char* path) {
  std::string host;
  if (!path || !XboxFS_Translate(path, &host, true) || host.empty()) return false;
  platform::PathBelow below;
  if (!LookUpBelowRoot(path, host, &below, true)) return false;
  if (below.result() == platform::PathBelow::Result::Found) return below.IsFolder();
  return below.result() == platform::PathBelow::Result::LastMissing && below.MakeFolder();
}

bool (*g_pfnServeFile)(const char* path, std::vector<uint8_t>* bytes) = nullptr;

HANDLE XboxFS_CreateFileA(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
  const bool writes = HasWriteAccess(access) || disposition != OPEN_EXISTING;
  if (!writes && path && g_pfnServeFile) {
    std::vector<uint8_t> bytes;
    if (g_pfnServeFile(path, &bytes)) return OpenBytesAsTemporaryFile(bytes.data(), bytes.size(), "served");
  }
  std::string host;
  platform::PathBelow below;
  if (!XboxFS_Translate(path, &host, writes) || host.empty() || !LookUpBelowRoot(path, host, &below)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  flags &= ~(FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (below.Holds()) {
    // Through the folder found: a link put at the name meanwhile is not followed.
    h = CreateFileBelow(below, access, share, security, disposition, flags, templateFile);
  } else {
    SetLastError(ErrorOfLookup(below));
  }
  if (h != INVALID_HANDLE_VALUE || HasWriteAccess(access)) return h;
  DWORD error = GetLastError();
  h = OpenSyntheticExecutable(host);
  if (h == INVALID_HANDLE_VALUE) SetLastError(error);
  return h;
}

HANDLE XboxFS_FindFirstFileA(const char* path, WIN32_FIND_DATAA* findData) {
  if (!path || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder, pattern;
  SplitSearchPath(path, &folder, &pattern);
  auto* record = new XboxFSFindHandle;
  if (!XboxFS_Translate(folder.c_str(), &record->dirPath) || record->dirPath.empty() ||
      !LookUpBelowRoot(folder.c_str(), record->dirPath, &record->folder)) {
    delete record;
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  record->pattern = pattern == "*.*" ? "*" : pattern;
  std::string drive, category;
  if (IsCategoryFolder(record->dirPath, &drive, &category))
    record->vgCount = VGames_GetForDirectory(drive.c_str(), category.c_str(), record->vgIndices, VGAMES_MAX);
  // The folder is listed through what the lookup holds, never by its name again.
  if (record->folder.IsFolder()) {
    record->realHandle = FindFirstFileBelow(record->folder, pattern.c_str(), findData);
  } else {
    SetLastError(ERROR_PATH_NOT_FOUND);
  }
  if (record->realHandle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (!ProduceVirtualEntry(record, findData)) {
      delete record;
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  FindRegistry& r = Finds();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.insert(record);
  return record;
}

BOOL XboxFS_FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* findData) {
  if (handle == INVALID_HANDLE_VALUE || !handle || !findData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!IsFindRecord(handle)) return FindNextFileA(handle, findData);
  auto* record = static_cast<XboxFSFindHandle*>(handle);
  if (record->realHandle != INVALID_HANDLE_VALUE) {
    if (FindNextFileA(record->realHandle, findData)) return TRUE;
    FindClose(record->realHandle);
    record->realHandle = INVALID_HANDLE_VALUE;
  }
  return ProduceVirtualEntry(record, findData) ? TRUE : FALSE;
}

BOOL XboxFS_FindClose(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || !handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* record = static_cast<XboxFSFindHandle*>(handle);
  {
    FindRegistry& r = Finds();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.erase(record) == 0) return FindClose(handle);
  }
  BOOL result = TRUE;
  if (record->realHandle != INVALID_HANDLE_VALUE) result = FindClose(record->realHandle);
  delete record;
  return result;
}

BOOL XboxFS_CreateDirectoryA(const char* path, LPSECURITY_ATTRIBUTES) {
  std::string host;
  platform::PathBelow below;
  if (!path || !XboxFS_Translate(path, &host, true) || host.empty() || !LookUpBelowRoot(path, host, &below)) {
    SetLastError(path ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool made = below.result() == platform::PathBelow::Result::Found
                        ? below.IsFolder()
                        : below.result() == platform::PathBelow::Result::LastMissing && below.MakeFolder();
  if (!made) {
    const bool fileThere = below.result() == platform::PathBelow::Result::Found ||
                           (below.result() == platform::PathBelow::Result::LastMissing && errno == EEXIST);
    SetLastError(fileThere ? ERROR_ALREADY_EXISTS
                 : below.result() == platform::PathBelow::Result::Missing ? ERROR_PATH_NOT_FOUND
                                                                          : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL XboxFS_GetFileAttributesExA(const char* path, GET_FILEEX_INFO_LEVELS level, void* info) {
  std::string host;
  platform::PathBelow below;
  if (!path || !XboxFS_Translate(path, &host) || host.empty() || !LookUpBelowRoot(path, host, &below)) {
    SetLastError(path ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (below.result() != platform::PathBelow::Result::Found) {
    SetLastError(ErrorOfLookup(below));
    return FALSE;
  }
  return GetFileAttributesExBelow(below, level, info);
}

bool XboxFS_ToBackslash(char* out, size_t capacity, const char* path) {
  if (!out || capacity == 0) return false;
  size_t n = path ? std::strlen(path) : 0;
  if (n >= capacity) {
    out[0] = '\0';
    return false;
  }
  for (size_t i = 0; i < n; ++i) out[i] = path[i] == '/' ? '\\' : path[i];
  out[n] = '\0';
  return true;
}

bool XboxFS_WildcardMatch(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  return platform::WildcardMatch(pattern, name);
}
