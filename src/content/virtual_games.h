// The game library: games kept in "xboxfs/C/QOR Configs/games.ini" that appear as folders of
// their drive and category ("E:\Games\<name>") with a synthetic "default.xbe".
//
// Title IDs are 1 to 8 hexadecimal digits (or empty); anything else is refused before it can
// name an icon file. Texts that would be cut into another path (launch command, drive,
// category) are refused instead; a name longer than its field is cut, the same everywhere.
// games.ini is saved atomically: a failed save leaves the old file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int VGAMES_MAX = 512;

struct VirtualGame {
  char name[128];      // display name and folder name
  char titleID[16];    // hexadecimal text, also the icon's file name
  char launch[512];    // command or URL that starts the game
  char drive[4];       // drive of its folder, "E" by default
  char category[32];   // category folder, "Games" by default
  bool valid;          // false once deleted
};

struct VirtualGameDB {
  VirtualGame games[VGAMES_MAX];
  int32_t count;  // entries used, deleted ones included
  bool loaded;
};

extern VirtualGameDB g_vgames;

// The category folders in which virtual games appear.
extern const char* const g_szVGameCategories[6];

// Reads games.ini once (later calls do nothing until a reload).
void VGames_Load();
void VGames_Reload();
// Writes games.ini (creating its folder); false when it could not be written.
bool VGames_Save();
// Appends a game; -1 when the table is full or a text is refused. Does not save.
int VGames_Add(const char* name, const char* titleID, const char* launch, const char* drive,
               const char* category);
// Replaces the given non-empty texts (the launch command whenever given); false for an index
// out of range or a refused text, in which case nothing changes. Does not save.
bool VGames_Update(int index, const char* name, const char* titleID, const char* launch,
                   const char* drive, const char* category);
// Removes the game's ".jpg" icon, marks it deleted and rewrites games.ini. False when no game
// has that name or the file could not be written.
bool VGames_DeleteByName(const char* name);
// The same for the entry at `index` (one of two games whose names differ only in case, say);
// false when it is out of range or deleted already.
bool VGames_DeleteAt(int index);
int VGames_FindByName(const char* name);
// Index of the game whose folder (root/drive/category/name) is `hostPath`, ignoring case,
// doubled "/" and one trailing "/"; -1 when none.
int VGames_MatchFolder(const char* hostPath);
int VGames_GetForDirectory(const char* drive, const char* category, int32_t* indices, int capacity);
// The stored icon (".jpg", else ".png") of a game, or null. Shared buffer.
const char* VGames_GetIconPath(int index);

// 1 to 8 hexadecimal digits.
bool VGames_IsValidTitleID(const char* titleID);
// Host paths of the library files.
std::string VGames_IniPath();
std::string VGames_IconFolder();

// Reads games.ini text into an empty table (the reader behind VGames_Load).
void VGames_ParseIni(const char* text, size_t size, VirtualGameDB* db);
// The written form of the table's valid entries.
std::string VGames_FormatIni(const VirtualGameDB& db, bool omitEmptyCategory);

constexpr size_t XBE_SYNTHETIC_SIZE = 868;
// The synthetic executable of a virtual game: 868 bytes, or 0 when `capacity` is too small.
size_t XboxFS_FillFakeXBEBytes(uint8_t* buffer, size_t capacity, const char* name, uint32_t titleID);
