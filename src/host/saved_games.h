// The saved-game catalogue behind the memory screen: the titles with saved data on the hard
// disk and their saved games, read from the E partition of a console hard-disk image when the
// desktop settings name one (QcowPath), or else from the host folder "xboxfs/E/UDATA"; and the
// games of the game library that have icons. Nothing here ever writes to the saved data.
//
// The saved-data tree (below E:\UDATA, or the host folder):
//   <title ID>\TitleMeta.xbx    the title's name (key "TitleName")
//   <title ID>\TitleImage.xbx   its icon (an XBX texture)
//   <title ID>\SaveImage.xbx    the default icon of its saves
//   <title ID>\<save folder>\SaveMeta.xbx   the save's name (key "Name")
//   <title ID>\<save folder>\SaveImage.xbx  the save's own icon
// Meta files are UTF-16LE text, optionally with the byte-order mark FF FE, of "[section]" lines
// (a language code such as "EN", or "default") and "key=value" lines; keys before any section
// line belong to the default section.
//
// Everything in the tree and in an image is outside input: names that are too long for their
// field, hold a path separator or are "." or ".." are left out (a cut name could name another
// folder); meta text is bounded and cut at whole characters.
//
// Icons of an image catalogue are served from the image under the drive "HDD_E:" (see
// SavedGameImageURL), so the texture cache and its background loader read them like any file.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

constexpr int kMaxSavedTitles = 256;
constexpr int kMaxSavesPerTitle = 64;
constexpr int kMaxIconEntries = 512;
constexpr int kSavedGameBlockSize = 16384;
// The block totals when the storage cannot be asked (and always for a disk image).
constexpr int kUnknownStorageBlocks = 50000;
// Meta files are read up to this many bytes.
constexpr size_t kMaxMetaFileBytes = 8192;

// Where a file of an image catalogue lies in the image (0 size: no such file).
struct SavedDataFileRef {
  uint32_t firstCluster;
  uint32_t size;
  bool present;
};

struct DesktopSavedGame {
  char saveName[128];    // display name (from SaveMeta.xbx, else the folder name)
  char folderName[64];   // the save's folder name
  uint64_t sizeBytes;    // files directly in the save folder
  time_t modTime;        // the save folder's modification time (0 from a disk image)
  bool hasImage;         // the save has an icon of its own (found once per catalogue build)
  SavedDataFileRef image;  // that icon in the disk image
};

struct DesktopTitle {
  char titleID[16];        // the title's folder name
  char titleName[128];     // display name (from TitleMeta.xbx, else the folder name), UTF-8
  char imagePath[512];     // host path of the title image (host-folder source only)
  bool hasImage;           // a TitleImage.xbx exists for the title
  DesktopSavedGame saves[kMaxSavesPerTitle];
  int saveCount;
  uint64_t totalSizeBytes;  // the saves and the files directly in the title folder
  SavedDataFileRef image;         // TitleImage.xbx in the disk image
  SavedDataFileRef saveImage;     // the title's default SaveImage.xbx in the disk image
};

struct DesktopIconEntry {
  char id[128];        // the virtual game's title ID
  char iconPath[260];  // console path of the game's icon
};

extern DesktopTitle s_titles[kMaxSavedTitles];
extern int s_titleCount;
extern int s_totalBlocks;
extern int s_freeBlocks;
extern DesktopIconEntry s_iconEntries[kMaxIconEntries];
extern int s_iconCount;
// Cleared by the tools so the next query builds the catalogue again: the hard-disk browser
// clears the first two after it opens or changes an image, the title maker the third after it
// changes the game library.
extern bool s_titlesEnumerated;
extern bool s_xboxHDDTried;
extern bool s_iconsLoaded;

// Builds the title table once until it is reset. An image catalogue is built again when another
// reader of this program wrote to the image or the file was replaced since it was read.
void EnumerateTitles();
// Builds the icon entries once until reset.
void LoadDesktopIcons();
// True when the current title table came from the disk image.
bool SavedGamesFromImage();

// "%d" below 1,000, "%d,%03d" up to 999,999, "%d,%03d,%03d" above.
void FormatBlockCount(char* buf, int size, int blocks);
// Local time as "Jan 05, 2024 13:07"; "" for 0.
void FormatSaveTime(char* buf, int size, time_t t);
// Bytes as 16 KiB blocks, rounded up.
int BlocksOfBytes(uint64_t bytes);

// The icon names the grid hands to the icon materials, in a caller's buffer (empty when it does
// not fit): the title image, a save's own icon when it has one and the title's default save icon
// otherwise. "E:\UDATA\..." for the host folder, "HDD_E:\UDATA\..." for a disk image.
void SavedGameTitleImageURL(char* buf, size_t size, const DesktopTitle& title);
void SavedGameSaveImageURL(char* buf, size_t size, const DesktopTitle& title, const DesktopSavedGame& save);

// ---- Meta files ----
// The two readers differ in detail (which bytes, line ends, key case, empty values):
// HostFolder reads the first 8,192 bytes, drops CR units, ends lines at LF, matches keys with
// their letter case and keeps an empty value; DiskImage takes files of 1 to 8,192 bytes whole,
// ends lines at CR or LF (a CR LF or LF CR pair is one break), matches keys ignoring case and
// treats an empty value as none.
enum class MetaDialect { HostFolder, DiskImage };
// The value of `key` in meta-file bytes for the language `languageCode` ("EN" ...): the first
// one in that language's section, else the first one in a default section. False when there is
// none. The value is UTF-8, cut at a whole character to fit `capacity` bytes with its NUL.
bool ParseMetaValue(const uint8_t* bytes, size_t size, const char* key, const char* languageCode,
                    MetaDialect dialect, char* value, size_t capacity);
// The host-folder reader through the virtual drive (console path of the meta file).
bool ParseXboxMetaValue(const char* consolePath, const char* key, char* value, size_t capacity);

// ---- The disk image, through the tools layer ----
struct SavedDataEntry {
  std::string name;
  bool isDirectory = false;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
};

// Read-only access to the saved-data partition of a hard-disk image.
class CSavedDataImage {
 public:
  virtual ~CSavedDataImage() = default;
  virtual bool Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Another reader of this program wrote to the image, or the path names another file now.
  virtual bool ChangedSinceOpen() const = 0;
  // The root directory of the partition holding the saved games; false when there is none.
  virtual bool ReadDataRoot(std::vector<SavedDataEntry>* entries) = 0;
  virtual bool ReadDirectory(const SavedDataEntry& directory, std::vector<SavedDataEntry>* entries) = 0;
  // The file's bytes; fewer than its size when its cluster chain is cut short.
  virtual void ReadFile(const SavedDataEntry& file, std::vector<uint8_t>* bytes) = 0;
  // The size of the partition holding the saved games and its free space, in bytes; false
  // when there is none.
  virtual bool DataSpace(uint64_t* total, uint64_t* free) const = 0;
};
// The implementation over the qcow2 and FATX readers of the disk-image layer
// (host/saved_data_image.cpp).
CSavedDataImage* NewXboxHDDSavedData();

// The catalogue's image object, created at first use.
CSavedDataImage* SavedGameImage();

// Empties the catalogue and its flags and closes the image (part of Host_Reset).
void ResetSavedGames();

// Serves the icons inside the opened hard-disk image as files of the drive (Host_Register
// installs it as the drive's file server).
void SavedGames_InstallIconServer();
