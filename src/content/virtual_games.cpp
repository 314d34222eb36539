// The game library of games.ini shown as folders of its drives, each with a synthetic default.xbe.
#include "content/virtual_games.h"

#include "base/debug.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The one game table every function here works on; entries stay in their slots once made, so an
// index stays valid until a load or reload refills the table.
VirtualGameDB g_vgames;

// Listings of a folder root/<drive>/<category> offer virtual game folders only for these category
// names, compared ignoring case.
const char* const g_szVGameCategories[6] = {"Games", "Applications", "Apps", "Homebrew", "Emulators", "Dashboards"};

namespace {

// games.ini lines were read into a 1024-byte buffer; a longer line is refused whole rather
// than split into pieces that would be read as lines of their own.
constexpr size_t kMaxLineLength = 1023;

// Holds the path VGames_GetIconPath returns; each call overwrites it, so a caller must copy the
// path before asking for another icon.
char s_iconBuf[512];

// Cuts to N-1 characters and always ends with a NUL; a null text gives "". A 200-character name
// stored in name[128] keeps its first 127 characters.
template <size_t N>
void CopyCut(char (&field)[N], const char* text) {
  std::strncpy(field, text ? text : "", N - 1);
  field[N - 1] = '\0';
}

// Copies a text that must not be cut; false (field untouched) when it does not fit.
template <size_t N>
bool CopyWhole(char (&field)[N], const std::string& text) {
  // The size must leave room for the NUL: drive[4] takes "ABC" (3 < 4) but refuses "ABCD" (4 >=
  // 4).
  if (text.size() >= N) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

void ResetEntry(VirtualGame* game, const std::string& name) {
  // Zeroing first leaves titleID and launch empty for a section that never sets them.
  std::memset(game, 0, sizeof(*game));
  CopyCut(game->name, name.c_str());
  CopyCut(game->drive, "E");
  CopyCut(game->category, "Games");
  game->valid = true;
}

// One "key=value" line of a game's section.
void ApplyKey(VirtualGame* game, const std::string& key, const std::string& value) {
  bool ok = true;
  // The ID is checked before it is copied, so an ID with a path separator or dot never reaches a
  // field that later names an icon file.
  if (key == "TitleID") {
    ok = VGames_IsValidTitleID(value.c_str()) && CopyWhole(game->titleID, value);
  } else if (key == "Launch") {
    ok = CopyWhole(game->launch, value);
  } else if (key == "Drive") {
    ok = CopyWhole(game->drive, value);
  } else if (key == "Category") {
    ok = CopyWhole(game->category, value);
  } else {
    // Other keys are skipped without a trace.
    return;
  }
  // A refused value leaves the field as it was, normally the default ResetEntry set.
  if (!ok) Trace("[VGames] Ignored %s of '%s': not a valid value\n", key.c_str(), game->name);
}

std::string HexTitleFile(const char* titleID, const char* extension) {
  return VGames_IconFolder() + "/" + titleID + extension;
}

bool WriteIni(bool omitEmptyCategory) {
  std::string text = VGames_FormatIni(g_vgames, omitEmptyCategory);
  if (XboxFS_ReplaceHostFile(VGames_IniPath(), text.data(), text.size())) return true;
  // A failed write leaves both the in-memory table and the old games.ini as they were.
  Trace("\x01[VGames] Could not write %s\n", VGames_IniPath().c_str());
  return false;
}

// Checks the texts a caller gives before they enter the table.
bool AcceptableTexts(const char* name, const char* titleID, const char* launch, const char* drive,
                     const char* category) {
  for (const char* t : {name, titleID, launch, drive, category})
    if (HasLineBreak(t)) return false;
  if (titleID && *titleID && !VGames_IsValidTitleID(titleID)) return false;
  // The name is not measured: it is cut to fit like every name.
  if (launch && std::strlen(launch) >= sizeof(VirtualGame::launch)) return false;
  if (drive && std::strlen(drive) >= sizeof(VirtualGame::drive)) return false;
  if (category && std::strlen(category) >= sizeof(VirtualGame::category)) return false;
  return true;
}

}  // namespace

bool VGames_IsValidTitleID(const char* titleID) {
  if (!titleID) return false;
  size_t n = 0;
  for (; titleID[n]; ++n) {
    char c = titleID[n];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // The check runs before the ninth character is counted, so "1234ABCD" passes and "123456789"
    // fails at n == 8.
    if (!hex || n >= 8) return false;
  }
  // An empty ID fails here; callers that allow an empty ID test for it first.
  return n >= 1;
}

std::string VGames_IniPath() { return XboxFS_HostPath("C/QOR Configs/games.ini"); }
std::string VGames_IconFolder() { return XboxFS_HostPath("C/QOR Configs/icons"); }

void VGames_ParseIni(const char* text, size_t size, VirtualGameDB* db) {
  VirtualGame* current = nullptr;  // the game whose keys follow, or null
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    // The length is measured before the carriage return is cut off, so a trailing CR counts toward
    // the 1023-character limit.
    if (line.size() > kMaxLineLength) {
      Trace("[VGames] Ignored a line of %zu characters in games.ini\n", line.size());
      continue;
    }
    // The first CR (and an embedded NUL) ends the line as well.
    size_t cut = line.find_first_of(std::string("\r\0", 2));
    if (cut != std::string::npos) line.resize(cut);
    if (line.empty()) continue;
    if (line[0] == '[') {
      // The last ']' closes the name, so "[Halo]" gives "Halo" (close = 5, substr(1, 4)) and
      // "[a]b]" gives "a]b"; text after it is dropped.
      size_t close = line.find_last_of(']');
      if (close == std::string::npos) continue;
      if (db->count >= VGAMES_MAX) {
        // Once the table is full, later sections and all their keys are skipped.
        current = nullptr;  // the table is full: this game's keys are ignored
        continue;
      }
      current = &db->games[db->count++];
      ResetEntry(current, line.substr(1, close - 1));
      continue;
    }
    size_t eq = line.find('=');
    // Keys before the first section and lines without '=' are ignored.
    if (!current || eq == std::string::npos) continue;
    ApplyKey(current, line.substr(0, eq), line.substr(eq + 1));
  }
}

std::string VGames_FormatIni(const VirtualGameDB& db, bool omitEmptyCategory) {
  std::string out;
  for (int i = 0; i < db.count && i < VGAMES_MAX; ++i) {
    const VirtualGame& g = db.games[i];
    // Deleted entries are not written, so the next load no longer has them, while the in-memory
    // count keeps their slots.
    if (!g.valid) continue;
    out += "[" + std::string(g.name) + "]\n";
    out += "TitleID=" + std::string(g.titleID) + "\n";
    out += "Launch=" + std::string(g.launch) + "\n";
    out += "Drive=" + std::string(g.drive) + "\n";
    if (!(omitEmptyCategory && g.category[0] == '\0')) out += "Category=" + std::string(g.category) + "\n";
    out += "\n";
  }
  return out;
}

void VGames_Load() {
  if (g_vgames.loaded) return;
  // Set before the read, so a missing or unreadable file leaves an empty table that is not read
  // again until VGames_Reload.
  g_vgames.loaded = true;
  g_vgames.count = 0;
  std::vector<uint8_t> bytes;
  if (!ReadWholeHostFile("[VGames]", VGames_IniPath(), &bytes)) return;
  VGames_ParseIni(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &g_vgames);
  std::printf("[VGames] Loaded %d virtual games from games.ini\n", g_vgames.count);
  std::fflush(stdout);
}

void VGames_Reload() {
  g_vgames.loaded = false;
  g_vgames.count = 0;
  VGames_Load();
}

bool VGames_Save() { return WriteIni(false); }

int VGames_Add(const char* name, const char* titleID, const char* launch, const char* drive,
               const char* category) {
  // Loading first keeps a later lazy load from replacing a game added to a still empty table.
  VGames_Load();
  if (g_vgames.count >= VGAMES_MAX || !AcceptableTexts(name, titleID, launch, drive, category)) return -1;
  int index = g_vgames.count++;
  VirtualGame* g = &g_vgames.games[index];
  // ResetEntry sets the defaults, and the copies below override them; a null titleID or launch
  // becomes "".
  ResetEntry(g, name ? name : "");
  CopyCut(g->titleID, titleID);
  CopyCut(g->launch, launch);
  CopyCut(g->drive, drive ? drive : "E");
  CopyCut(g->category, category ? category : "Games");
  return index;
}

bool VGames_Update(int index, const char* name, const char* titleID, const char* launch,
                   const char* drive, const char* category) {
  // Works on the table as it stands and does not load it; an index past count is refused before
  // anything is copied.
  if (index < 0 || index >= g_vgames.count || !AcceptableTexts(name, titleID, launch, drive, category))
    return false;
  VirtualGame* g = &g_vgames.games[index];
  if (name && *name) CopyCut(g->name, name);
  if (titleID && *titleID) CopyCut(g->titleID, titleID);
  // Unlike the other texts, an empty launch command is stored, which clears it.
  if (launch) CopyCut(g->launch, launch);
  if (drive && *drive) CopyCut(g->drive, drive);
  if (category && *category) CopyCut(g->category, category);
  return true;
}

bool VGames_DeleteByName(const char* name) {
  VGames_Load();
  return VGames_DeleteAt(VGames_FindByName(name));
}

bool VGames_DeleteAt(int index) {
  VGames_Load();
  if (index < 0 || index >= g_vgames.count || !g_vgames.games[index].valid) return false;
  VirtualGame* g = &g_vgames.games[index];
  // Only the ".jpg" icon is removed here.
  if (VGames_IsValidTitleID(g->titleID)) platform::RemoveFile(HexTitleFile(g->titleID, ".jpg"));
  g->valid = false;
  // The game is marked deleted before the write, so it is left out of the file; the trace below
  // appears whether or not the write worked.
  bool saved = WriteIni(true);
  Trace("[VGames] Deleted: %s\n", g->name);
  return saved;
}

int VGames_FindByName(const char* name) {
  VGames_Load();
  if (!name) return -1;
  for (int i = 0; i < g_vgames.count; ++i)
    if (g_vgames.games[i].valid && platform::EqualsNoCase(g_vgames.games[i].name, name)) return i;
  return -1;
}

int VGames_MatchFolder(const char* hostPath) {
  VGames_Load();
  if (!hostPath) return -1;
  std::string path;
  for (const char* p = hostPath; *p; ++p)
    if (!(*p == '/' && !path.empty() && path.back() == '/')) path += *p;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string& root = XboxFS_GetRoot();
  for (int i = 0; i < g_vgames.count; ++i) {
    const VirtualGame& g = g_vgames.games[i];
    if (!g.valid) continue;
    std::string folder = root + "/" + g.drive + "/" + g.category + "/" + g.name;
    if (platform::EqualsNoCase(folder, path)) return i;
  }
  return -1;
}

int VGames_GetForDirectory(const char* drive, const char* category, int32_t* indices, int capacity) {
  VGames_Load();
  if (!drive || !category || !indices) return 0;
  int n = 0;
  // Stops once `capacity` indices are filled; the return value is how many were written.
  for (int i = 0; i < g_vgames.count && n < capacity; ++i) {
    const VirtualGame& g = g_vgames.games[i];
    if (g.valid && platform::EqualsNoCase(g.drive, drive) && platform::EqualsNoCase(g.category, category))
      indices[n++] = i;
  }
  return n;
}

const char* VGames_GetIconPath(int index) {
  VGames_Load();
  if (index < 0 || index >= g_vgames.count) return nullptr;
  const char* id = g_vgames.games[index].titleID;
  if (!VGames_IsValidTitleID(id)) return nullptr;
  for (const char* extension : {".jpg", ".png"}) {
    std::string path = HexTitleFile(id, extension);
    // A path that would not fit with its NUL in s_iconBuf is passed over, as if the file were
    // missing.
    if (path.size() < sizeof(s_iconBuf) && platform::Exists(path)) {
      std::memcpy(s_iconBuf, path.c_str(), path.size() + 1);
      return s_iconBuf;
    }
  }
  return nullptr;
}

size_t XboxFS_FillFakeXBEBytes(uint8_t* buffer, size_t capacity, const char* name, uint32_t titleID) {
  if (!buffer || capacity < XBE_SYNTHETIC_SIZE) return 0;
  std::memset(buffer, 0, XBE_SYNTHETIC_SIZE);
  // Writes the value in little-endian order, least significant byte first.
  auto put32 = [buffer](size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // A 376-byte executable header followed directly by its 492-byte certificate.
  std::memcpy(buffer, "XBEH", 4);
  put32(0x104, 0x00010000);             // load address
  put32(0x108, XBE_SYNTHETIC_SIZE);     // size of the headers
  // The certificate starts at file offset 0x178 (376), so its address is 0x10000 + 0x178 =
  // 0x10178; 376 + 492 = 868, the size given at 0x108.
  put32(0x118, 0x00010000 + 0x178);     // certificate address
  put32(0x178, 492);                    // certificate size
  put32(0x180, titleID);
  // The title name: 40 UTF-16LE units, each byte of the name zero-extended.
  for (size_t i = 0; name && i < 40 && name[i]; ++i) {
    buffer[0x184 + 2 * i] = static_cast<uint8_t>(name[i]);
    buffer[0x184 + 2 * i + 1] = 0;
  }
  return XBE_SYNTHETIC_SIZE;
}
