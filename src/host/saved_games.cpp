// The saved-game catalogue: titles and saved games from a hard-disk image or the host folder,
// their meta files and icons, and the icons served as files of the drive.
#include "host/saved_games.h"

#include "base/debug.h"
#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "host/desktop_settings.h"
#include "host/locale.h"
#include "platform/file.h"
#include "platform/win32file.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

DesktopTitle s_titles[kMaxSavedTitles];
int s_titleCount = 0;
int s_totalBlocks = 0;
int s_freeBlocks = 0;
DesktopIconEntry s_iconEntries[kMaxIconEntries];
int s_iconCount = 0;
bool s_titlesEnumerated = false;
bool s_xboxHDDTried = false;
bool s_iconsLoaded = false;

namespace {

constexpr char kUData[] = "UDATA";
constexpr char kTitleMeta[] = "TitleMeta.xbx";
constexpr char kTitleImage[] = "TitleImage.xbx";
constexpr char kSaveMeta[] = "SaveMeta.xbx";
constexpr char kSaveImage[] = "SaveImage.xbx";
constexpr char kTitleNameKey[] = "TitleName";
constexpr char kSaveNameKey[] = "Name";
// The drive under which the icons of an image catalogue are served.
constexpr char kImageDrive[] = "HDD_E";
// Icons larger than this are not read from an image (real ones are a few KiB).
constexpr uint32_t kMaxIconBytes = 4u << 20;
// The host reader's conversion stops once it has produced more than this many bytes.
constexpr size_t kHostMetaTextLimit = 4091;

bool g_fromImage = false;
std::unique_ptr<CSavedDataImage> g_image;

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Copies text into a fixed field; false when it does not fit (a cut folder name would name
// another folder).
bool CopyName(char* field, size_t capacity, const std::string& name) {
  if (name.size() >= capacity) return false;
  std::memcpy(field, name.c_str(), name.size() + 1);
  return true;
}

// A title or save folder name that can stand in a console path as one component.
bool UsableFolderName(const std::string& name, size_t capacity) {
  return !name.empty() && name.size() < capacity && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// UsableFolderName, with a trace line for a name that is not.
bool UsableOrSkipped(const std::string& name, size_t capacity) {
  if (UsableFolderName(name, capacity)) return true;
  Trace("[SavedGameGrid] Skipping folder \"%s\": not usable as a title or save folder name\n", name.c_str());
  return false;
}

// UTF-8 text cut at a whole character so that it fits `capacity` bytes with its NUL.
void CopyUtf8(char* field, size_t capacity, const std::string& text) {
  if (capacity == 0) return;
  size_t n = std::min(text.size(), capacity - 1);
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void AppendUtf8(std::string* out, unsigned unit) {
  if (unit < 0x80) {
    out->push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (unit >> 6)));
    out->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

// The meta file's text as UTF-8, one unit at a time (surrogates are not paired).
std::string DecodeMetaText(const uint8_t* bytes, size_t size, MetaDialect dialect) {
  std::string text;
  const size_t units = size / 2;
  for (size_t i = 0; i < units; ++i) {
    const unsigned unit = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if (unit == 0) break;
    if (i == 0 && unit == 0xFEFF) continue;  // the byte-order mark is not text
    if (dialect == MetaDialect::HostFolder) {
      if (unit == '\r') continue;
      AppendUtf8(&text, unit);
      if (text.size() > kHostMetaTextLimit) break;
    } else {
      if (unit == 0xFFFF) break;
      AppendUtf8(&text, unit);
    }
  }
  return text;
}

// The next line of the text from `pos`, without its line end.
bool NextLine(const std::string& text, size_t* pos, MetaDialect dialect, std::string* line) {
  if (*pos >= text.size()) return false;
  const char* breaks = dialect == MetaDialect::HostFolder ? "\n" : "\r\n";
  size_t end = text.find_first_of(breaks, *pos);
  if (end == std::string::npos) end = text.size();
  line->assign(text, *pos, end - *pos);
  *pos = end;
  if (*pos < text.size()) {
    ++*pos;
    // In an image a directly following second CR or LF belongs to the same break.
    if (dialect == MetaDialect::DiskImage && *pos < text.size() && (text[*pos] == '\r' || text[*pos] == '\n'))
      ++*pos;
  }
  return true;
}

bool KeyMatches(const std::string& line, const char* key, MetaDialect dialect) {
  const size_t n = std::strlen(key);
  if (line.size() <= n || line[n] != '=') return false;
  return dialect == MetaDialect::HostFolder ? line.compare(0, n, key) == 0 : strncasecmp(line.c_str(), key, n) == 0;
}

std::string LanguageCode() {
  char code[8] = "";
  GetLanguageCode(code, sizeof(code));
  return code;
}

// ---- The host folder ----
// The folder "E:\UDATA" is found through the virtual drive (which keeps it inside its drive);
// below it every folder and file is reached by name from its listing, and symbolic links there
// are not followed.

using HostEntry = platform::DirEntryInfo;

// Entries of an open host folder whose names do not begin with ".".
bool ListHostFolder(platform::FolderHandle& folder, std::vector<HostEntry>* entries) {
  if (!folder.List(entries)) return false;
  entries->erase(std::remove_if(entries->begin(), entries->end(), [](const HostEntry& e) { return e.name[0] == '.'; }),
                 entries->end());
  return true;
}

const HostEntry* FindHostFile(const std::vector<HostEntry>& entries, const char* name) {
  for (const HostEntry& e : entries)
    if (e.isRegular && SameName(e.name, name)) return &e;
  return nullptr;
}

// A name from a meta file that exists (the host reader); the trace says when it gave none.
void ReadHostMetaName(const platform::FolderHandle& folder, const HostEntry& file, const std::string& consolePath,
                      const char* key, char* field, size_t capacity, const std::string& folderName) {
  uint8_t bytes[kMaxMetaFileBytes];
  const int64_t got = folder.ReadFileStart(file.name, bytes, sizeof(bytes));
  if (got < 4 || !ParseMetaValue(bytes, static_cast<size_t>(got), key, LanguageCode().c_str(), MetaDialect::HostFolder,
                                 field, capacity)) {
    Trace("[SavedGameGrid] %s gives no %s; showing the folder name\n", consolePath.c_str(), key);
    CopyUtf8(field, capacity, folderName);
  }
}

time_t UnixTime(const FILETIME& t) { return static_cast<time_t>(platform::UnixSecondsFromFileTime(t)); }

std::string HostUDataPath() { return XboxFS_GetRoot() + "/E/UDATA"; }

void SortTitles() {
  // Each position takes the smallest remaining name by exchanges with every later position;
  // the exchange order decides between equal names. Indexes are sorted, records moved once.
  int order[kMaxSavedTitles];
  for (int i = 0; i < s_titleCount; ++i) order[i] = i;
  for (int i = 0; i < s_titleCount - 1; ++i)
    for (int j = i + 1; j < s_titleCount; ++j)
      if (strcasecmp(s_titles[order[i]].titleName, s_titles[order[j]].titleName) > 0) std::swap(order[i], order[j]);
  // Position i takes the record at order[i]: each cycle of the permutation is followed once
  // with one record held aside, so every record moves once.
  static DesktopTitle s_held;
  for (int start = 0; start < s_titleCount; ++start) {
    if (order[start] == start || order[start] < 0) continue;
    s_held = s_titles[start];
    int at = start;
    while (order[at] != start) {
      const int from = order[at];
      s_titles[at] = s_titles[from];
      order[at] = -1;
      at = from;
    }
    s_titles[at] = s_held;
    order[at] = -1;
  }
}

// The title's next save record, cleared and named; null when the title has all it can hold or
// the name is not usable.
DesktopSavedGame* NewSave(DesktopTitle& t, const std::string& folderName) {
  if (t.saveCount >= kMaxSavesPerTitle || !UsableOrSkipped(folderName, sizeof(DesktopSavedGame::folderName)))
    return nullptr;
  DesktopSavedGame& s = t.saves[t.saveCount++];
  std::memset(&s, 0, sizeof(s));
  CopyName(s.folderName, sizeof(s.folderName), folderName);
  return &s;
}

// A cleared record; its saves are cleared one by one as they are added.
DesktopTitle& NewTitle() {
  DesktopTitle& t = s_titles[s_titleCount];
  std::memset(&t, 0, offsetof(DesktopTitle, saves));
  std::memset(reinterpret_cast<char*>(&t) + offsetof(DesktopTitle, saveCount), 0,
              sizeof(DesktopTitle) - offsetof(DesktopTitle, saveCount));
  return t;
}

void EnumerateTitlesFromHost() {
  const std::string udata = HostUDataPath();
  std::string hostUData;
  platform::FolderHandle udataFolder, titleFolder, saveFolder;
  std::vector<HostEntry> titles;
  if (!XboxFS_Translate("E:\\UDATA", &hostUData) || !udataFolder.Open(hostUData) ||
      !ListHostFolder(udataFolder, &titles)) {
    Trace("[SavedGameGrid] Cannot open %s\n", udata.c_str());
    return;
  }
  std::vector<HostEntry> titleEntries, saveEntries;
  for (const HostEntry& folder : titles) {
    if (s_titleCount >= kMaxSavedTitles) break;
    if (!folder.isDirectory) continue;
    if (!UsableOrSkipped(folder.name, sizeof(DesktopTitle::titleID))) continue;
    const std::string consoleFolder = "E:\\UDATA\\" + folder.name;
    const HostEntry* meta = nullptr;
    // Every file of the title folder counts towards its size, those named with a leading "."
    // too; folders so named are no saves.
    if (!titleFolder.OpenChild(udataFolder, folder.name) || !titleFolder.List(&titleEntries) ||
        !(meta = FindHostFile(titleEntries, kTitleMeta)))
      continue;

    DesktopTitle& t = NewTitle();
    CopyName(t.titleID, sizeof(t.titleID), folder.name);
    ReadHostMetaName(titleFolder, *meta, consoleFolder + "\\" + kTitleMeta, kTitleNameKey, t.titleName,
                     sizeof(t.titleName), folder.name);
    const HostEntry* image = FindHostFile(titleEntries, kTitleImage);
    t.hasImage = image != nullptr;
    CopyName(t.imagePath, sizeof(t.imagePath), hostUData + "/" + folder.name + "/" + (image ? image->name : kTitleImage));

    for (const HostEntry& e : titleEntries) {
      if (!e.isDirectory) {
        if (e.isRegular) t.totalSizeBytes += e.size;
        continue;
      }
      if (e.name[0] == '.') continue;
      DesktopSavedGame* save = NewSave(t, e.name);
      if (!save) continue;
      DesktopSavedGame& s = *save;
      saveEntries.clear();
      if (saveFolder.OpenChild(titleFolder, e.name)) {
        FILETIME written;
        if (saveFolder.LastWriteTime(&written)) s.modTime = UnixTime(written);
        ListHostFolder(saveFolder, &saveEntries);
      }
      for (const HostEntry& f : saveEntries)
        if (f.isRegular) s.sizeBytes += f.size;
      s.hasImage = FindHostFile(saveEntries, kSaveImage) != nullptr;
      if (const HostEntry* saveMeta = FindHostFile(saveEntries, kSaveMeta))
        ReadHostMetaName(saveFolder, *saveMeta, consoleFolder + "\\" + e.name + "\\" + kSaveMeta, kSaveNameKey,
                         s.saveName, sizeof(s.saveName), e.name);
      else
        CopyUtf8(s.saveName, sizeof(s.saveName), e.name);
      t.totalSizeBytes += s.sizeBytes;
    }
    ++s_titleCount;
  }
  SortTitles();

  uint64_t total = 0, available = 0;
  if (platform::DiskSpace(hostUData, &total, &available)) {
    s_totalBlocks = static_cast<int>(std::min<uint64_t>(total / kSavedGameBlockSize, INT32_MAX));
    s_freeBlocks = static_cast<int>(std::min<uint64_t>(available / kSavedGameBlockSize, INT32_MAX));
  } else {
    s_totalBlocks = s_freeBlocks = kUnknownStorageBlocks;
  }
  Trace("[SavedGameGrid] Enumerated %d titles from %s\n", s_titleCount, udata.c_str());
}

// ---- The disk image ----

bool TryOpenXboxHDD() {
  CSavedDataImage* image = SavedGameImage();
  if (s_xboxHDDTried) return image && image->IsOpen();
  s_xboxHDDTried = true;
  if (!image) return false;
  image->Close();
  if (g_qcowPath[0] == '\0') return false;
  if (image->Open(g_qcowPath)) {
    Trace("[SavedGameGrid] Opened qcow2 HDD: %s\n", g_qcowPath);
    return true;
  }
  Trace("[SavedGameGrid] Failed to open qcow2: %s\n", g_qcowPath);
  return false;
}

// A file of the image in memory; false (with a trace) when its chain is cut short.
bool ReadImageFile(const SavedDataEntry& file, const std::string& where, std::vector<uint8_t>* bytes) {
  g_image->ReadFile(file, bytes);
  if (bytes->size() == file.size) return true;
  Trace("[SavedGameGrid] %s in the disk image is damaged (%zu of %u bytes readable)\n", where.c_str(),
        bytes->size(), file.size);
  return false;
}

// A name from a meta file in the image: the folder name when reading fails or the value is
// empty.
void ReadImageMetaName(const SavedDataEntry& file, const std::string& where, const char* key, char* field,
                       size_t capacity, const std::string& folderName) {
  bool found = false;
  if (file.size >= 1 && file.size <= kMaxMetaFileBytes) {
    std::vector<uint8_t> bytes;
    if (ReadImageFile(file, where, &bytes))
      found = ParseMetaValue(bytes.data(), bytes.size(), key, LanguageCode().c_str(), MetaDialect::DiskImage, field,
                             capacity);
  }
  if (!found) Trace("[SavedGameGrid] %s in the disk image gives no %s; showing the folder name\n", where.c_str(), key);
  if (!found || field[0] == '\0') CopyUtf8(field, capacity, folderName);
}

SavedDataFileRef RefOf(const SavedDataEntry& e) { return SavedDataFileRef{e.firstCluster, e.size, true}; }

// The block totals of the image's data partition: its size and its free space.
void TakeImageSpace() {
  uint64_t total = 0, free = 0;
  if (g_image->DataSpace(&total, &free)) {
    s_totalBlocks = static_cast<int>(std::min<uint64_t>(total / kSavedGameBlockSize, INT32_MAX));
    s_freeBlocks = static_cast<int>(std::min<uint64_t>(free / kSavedGameBlockSize, INT32_MAX));
  } else {
    s_totalBlocks = s_freeBlocks = kUnknownStorageBlocks;
  }
}

bool EnumerateTitlesFromFATX() {
  if (!TryOpenXboxHDD()) return false;
  std::vector<SavedDataEntry> root;
  if (!g_image->ReadDataRoot(&root)) {
    Trace("[SavedGameGrid] The disk image %s has no data partition: the saved games of %s are shown\n", g_qcowPath,
          HostUDataPath().c_str());
    return false;
  }
  const SavedDataEntry* udata = nullptr;
  for (const SavedDataEntry& e : root)
    if (e.isDirectory && SameName(e.name, kUData)) {
      udata = &e;
      break;
    }
  if (!udata) {
    // A new or emptied disk holds no saved games: that is what it shows, with its free space
    // (the saves of the host's folder are not this disk's).
    Trace("[SavedGameGrid] The disk image has no UDATA folder on its data partition: no saved games\n");
    SortTitles();
    TakeImageSpace();
    Trace("[SavedGameGrid] Enumerated %d titles from qcow2 FATX\n", s_titleCount);
    return true;
  }
  std::vector<SavedDataEntry> titles, titleEntries, saveEntries;
  g_image->ReadDirectory(*udata, &titles);
  for (const SavedDataEntry& folder : titles) {
    if (s_titleCount >= kMaxSavedTitles) break;
    if (!folder.isDirectory) continue;
    if (!UsableOrSkipped(folder.name, sizeof(DesktopTitle::titleID))) continue;
    DesktopTitle& t = NewTitle();
    CopyName(t.titleID, sizeof(t.titleID), folder.name);
    const std::string titlePath = std::string(kUData) + "\\" + folder.name;
    g_image->ReadDirectory(folder, &titleEntries);
    bool named = false;
    for (const SavedDataEntry& e : titleEntries) {
      if (e.isDirectory) continue;
      t.totalSizeBytes += e.size;
      if (!named && SameName(e.name, kTitleMeta)) {
        ReadImageMetaName(e, titlePath + "\\" + e.name, kTitleNameKey, t.titleName, sizeof(t.titleName), folder.name);
        named = true;
      } else if (!t.image.present && SameName(e.name, kTitleImage)) {
        t.image = RefOf(e);
        t.hasImage = true;
      } else if (!t.saveImage.present && SameName(e.name, kSaveImage)) {
        t.saveImage = RefOf(e);
      }
    }
    if (!named) CopyUtf8(t.titleName, sizeof(t.titleName), folder.name);

    for (const SavedDataEntry& e : titleEntries) {
      if (!e.isDirectory) continue;
      DesktopSavedGame* save = NewSave(t, e.name);
      if (!save) continue;
      DesktopSavedGame& s = *save;
      g_image->ReadDirectory(e, &saveEntries);
      bool saveNamed = false;
      for (const SavedDataEntry& f : saveEntries) {
        if (f.isDirectory) continue;
        s.sizeBytes += f.size;
        if (!saveNamed && SameName(f.name, kSaveMeta)) {
          ReadImageMetaName(f, titlePath + "\\" + e.name + "\\" + f.name, kSaveNameKey, s.saveName,
                            sizeof(s.saveName), e.name);
          saveNamed = true;
        } else if (!s.image.present && SameName(f.name, kSaveImage)) {
          s.image = RefOf(f);
          s.hasImage = true;
        }
      }
      if (!saveNamed) CopyUtf8(s.saveName, sizeof(s.saveName), e.name);
      t.totalSizeBytes += s.sizeBytes;
    }
    ++s_titleCount;
  }
  SortTitles();
  TakeImageSpace();
  Trace("[SavedGameGrid] Enumerated %d titles from qcow2 FATX\n", s_titleCount);
  return true;
}

// ---- Icons of an image catalogue ----

// Splits "HDD_E:\UDATA\<title>\[<save>\]<file>" (either separator, any letter case).
bool SplitServedPath(const char* path, std::vector<std::string>* parts) {
  const size_t drive = sizeof(kImageDrive) - 1;
  if (strncasecmp(path, kImageDrive, drive) != 0 || path[drive] != ':') return false;
  parts->clear();
  std::string part;
  for (const char* p = path + drive + 1; *p; ++p) {
    if (*p == '\\' || *p == '/') {
      if (!part.empty()) parts->push_back(part);
      part.clear();
    } else {
      part.push_back(*p);
    }
  }
  if (!part.empty()) parts->push_back(part);
  return parts->size() >= 3 && parts->size() <= 4 && SameName((*parts)[0], kUData);
}

bool ServeImageIcon(const char* path, std::vector<uint8_t>* bytes) {
  std::vector<std::string> parts;
  if (!SplitServedPath(path, &parts)) return false;
  EnumerateTitles();  // builds it again when the image changed since it was read
  if (!g_fromImage) return false;
  const DesktopTitle* title = nullptr;
  for (int i = 0; i < s_titleCount && !title; ++i)
    if (SameName(parts[1], s_titles[i].titleID)) title = &s_titles[i];
  if (!title) return false;
  const SavedDataFileRef* ref = nullptr;
  if (parts.size() == 3) {
    if (SameName(parts[2], kTitleImage)) ref = &title->image;
    else if (SameName(parts[2], kSaveImage)) ref = &title->saveImage;
  } else if (SameName(parts[3], kSaveImage)) {
    for (int i = 0; i < title->saveCount && !ref; ++i)
      if (SameName(parts[2], title->saves[i].folderName)) ref = &title->saves[i].image;
  }
  if (!ref || !ref->present || ref->size == 0 || ref->size > kMaxIconBytes) return false;
  SavedDataEntry file;
  file.firstCluster = ref->firstCluster;
  file.size = ref->size;
  return ReadImageFile(file, path, bytes);
}

}  // namespace

void SavedGames_InstallIconServer() { g_pfnServeFile = &ServeImageIcon; }

// ---- Public ----

CSavedDataImage* SavedGameImage() {
  if (!g_image) g_image.reset(NewXboxHDDSavedData());
  return g_image.get();
}

bool ParseMetaValue(const uint8_t* bytes, size_t size, const char* key, const char* languageCode,
                    MetaDialect dialect, char* value, size_t capacity) {
  if (!bytes || !key || !value || capacity == 0) return false;
  value[0] = '\0';
  const std::string text = DecodeMetaText(bytes, size, dialect);
  const char* lang = languageCode ? languageCode : "";
  bool inLanguage = false, inDefault = true;
  bool haveFallback = false;
  std::string fallback, line;
  size_t pos = 0;
  while (NextLine(text, &pos, dialect, &line)) {
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      if (close != std::string::npos) {
        const std::string name = line.substr(1, close - 1);
        inLanguage = *lang && SameName(name, lang);
        inDefault = SameName(name, "default");
        continue;
      }
    }
    if (!KeyMatches(line, key, dialect)) continue;
    const std::string found = line.substr(std::strlen(key) + 1);
    if (inLanguage) {
      CopyUtf8(value, capacity, found);
      return true;
    }
    if (inDefault && !haveFallback) {
      fallback = found;
      haveFallback = true;
    }
  }
  if (!haveFallback) return false;
  CopyUtf8(value, capacity, fallback);
  return true;
}

bool ParseXboxMetaValue(const char* consolePath, const char* key, char* value, size_t capacity) {
  if (capacity) value[0] = '\0';
  HANDLE file =
      XboxFS_CreateFileA(consolePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t bytes[kMaxMetaFileBytes];
  DWORD got = 0;
  const bool read = ReadFile(file, bytes, sizeof(bytes), &got, nullptr);
  CloseHandle(file);
  if (!read || got < 4) return false;
  return ParseMetaValue(bytes, got, key, LanguageCode().c_str(), MetaDialect::HostFolder, value, capacity);
}

bool SavedGamesFromImage() { return g_fromImage; }

void EnumerateTitles() {
  // Another reader of this program (the hard-disk browser) wrote to the image, or the file was
  // replaced: the partition tables read before are out of date.
  if (s_titlesEnumerated && g_fromImage && g_image && g_image->ChangedSinceOpen())
    s_titlesEnumerated = s_xboxHDDTried = false;
  if (s_titlesEnumerated) return;
  s_titlesEnumerated = true;
  s_titleCount = 0;
  g_fromImage = EnumerateTitlesFromFATX();
  if (g_fromImage) return;
  s_titleCount = 0;  // a partial listing of an image that then failed is not kept
  EnumerateTitlesFromHost();
}

void LoadDesktopIcons() {
  if (s_iconsLoaded) return;
  s_iconsLoaded = true;
  s_iconCount = 0;
  VGames_Load();
  for (int i = 0; i < g_vgames.count && s_iconCount < kMaxIconEntries; ++i) {
    const VirtualGame& game = g_vgames.games[i];
    if (!game.valid || game.titleID[0] == '\0' || !VGames_GetIconPath(i)) continue;
    DesktopIconEntry& entry = s_iconEntries[s_iconCount];
    const int n = std::snprintf(entry.iconPath, sizeof(entry.iconPath), "%s:\\%s\\%s\\icon.jpg", game.drive,
                                game.category[0] ? game.category : "Games", game.name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(entry.iconPath) ||
        !CopyName(entry.id, sizeof(entry.id), game.titleID))
      continue;
    ++s_iconCount;
  }
}

void FormatBlockCount(char* buf, int size, int blocks) {
  if (!buf || size <= 0) return;
  if (blocks < 1000)
    std::snprintf(buf, static_cast<size_t>(size), "%d", blocks);
  else if (blocks <= 999999)
    std::snprintf(buf, static_cast<size_t>(size), "%d,%03d", blocks / 1000, blocks % 1000);
  else
    std::snprintf(buf, static_cast<size_t>(size), "%d,%03d,%03d", blocks / 1000000, blocks / 1000 % 1000,
                  blocks % 1000);
}

void FormatSaveTime(char* buf, int size, time_t t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!buf || size <= 0) return;
  buf[0] = '\0';
  struct tm local;
  if (t == 0 || !localtime_r(&t, &local) || local.tm_mon < 0 || local.tm_mon > 11) return;
  std::snprintf(buf, static_cast<size_t>(size), "%s %02d, %04d %02d:%02d", kMonths[local.tm_mon], local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min);
}

int BlocksOfBytes(uint64_t bytes) {
  return static_cast<int>(std::min<uint64_t>((bytes + kSavedGameBlockSize - 1) / kSavedGameBlockSize, INT32_MAX));
}

void SavedGameTitleImageURL(char* buf, size_t size, const DesktopTitle& title) {
  const char* drive = g_fromImage ? kImageDrive : "E";
  const int n = std::snprintf(buf, size, "%s:\\UDATA\\%s\\%s", drive, title.titleID, kTitleImage);
  if (n < 0 || static_cast<size_t>(n) >= size) buf[0] = '\0';
}

void SavedGameSaveImageURL(char* buf, size_t size, const DesktopTitle& title, const DesktopSavedGame& save) {
  const char* drive = g_fromImage ? kImageDrive : "E";
  const int n = save.hasImage
                    ? std::snprintf(buf, size, "%s:\\UDATA\\%s\\%s\\%s", drive, title.titleID, save.folderName, kSaveImage)
                    : std::snprintf(buf, size, "%s:\\UDATA\\%s\\%s", drive, title.titleID, kSaveImage);
  if (n < 0 || static_cast<size_t>(n) >= size) buf[0] = '\0';
}

void ResetSavedGames() {
  s_titleCount = 0;
  s_totalBlocks = s_freeBlocks = 0;
  s_iconCount = 0;
  s_titlesEnumerated = s_xboxHDDTried = s_iconsLoaded = false;
  g_fromImage = false;
  if (g_image) g_image->Close();
}
