/*
 * Finds the Steam library folders of this machine and the games installed in them, and fetches a
 * game's icon from an artwork service. SteamLibraryFolders feeds the given Steam path and each
 * install candidate below `home` to a LibraryList, which keeps only existing folders, spots a
 * folder reached twice by its resolved real path, and reads each added folder's libraryfolders.vdf
 * to add the libraries it names. SteamListGames then reads the appmanifest_ files of those folders
 * through SteamReadAppManifest. Both readers go through ReadSmallFile, so no file over
 * kSteamMaxFileBytes is read. FetchSteamIcon tries kSteamIconNames in turn, downloading into a
 * temporary file that replaces the icon only when the answer is large enough.
 */
#include "tools/steam_library.h"

#include "platform/file.h"
#include "platform/http_download.h"
#include "tools/vdf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The order here is the order FetchSteamIcon tries them; a name containing ".png" gets a ".png"
// temporary file, every other name a ".jpg" one.
const char* const kSteamIconNames[6] = {"logo.png", "icon.jpg", "logo.jpg", "library_icon.jpg", "library_icon.png",
                                        "header.jpg"};

namespace {

// Compares only the last suffix.size() bytes, ignoring case; the size test comes first so substr
// is never given a start past the end of a shorter text.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && platform::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Keeps a lone "/" so the root is not emptied: "/home/u//" becomes "/home/u", "/" stays "/".
std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Stat rejects folders, devices and anything over the limit before any byte is read; ReadWholeFile
// is given the same limit.
bool ReadSmallFile(const std::string& path, std::vector<uint8_t>* bytes) {
  platform::FileInfo info;
  if (!platform::Stat(path, &info) || !info.isRegular || info.size > kSteamMaxFileBytes) return false;
  return platform::ReadWholeFile(path, bytes, kSteamMaxFileBytes);
}

// atoi's reading: blanks, a sign, then digits while they last.
long long LeadingNumber(const std::string& text) {
  // Examples: "  42abc" gives 42, "-7" gives -7, "abc" and "" give 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    // Checked after every digit, so n stays below 0xFFFFFFFF * 10 + 10 and never overflows; 0 then
    // makes the caller's id < 1 test reject the text.
    if (n > 0xFFFFFFFFll) return 0;  // no app ID is this large
  }
  return negative ? -n : n;
}

// m_folders holds the folders in the order they were added, trailing slashes trimmed; m_real holds
// their resolved paths in the same order and serves only to spot a folder reached a second time.
class LibraryList {
 public:
  // Adds `folder` when it is a folder not yet listed; true when added.
  bool Add(const std::string& folder) {
    // The limit is tested first, so folders named by library lists count toward kSteamMaxLibraries
    // too.
    if (m_folders.size() >= static_cast<size_t>(kSteamMaxLibraries) || !platform::IsDirectory(folder)) return false;
    std::string real;
    // A folder whose real path cannot be resolved is skipped rather than listed without a
    // duplicate check.
    if (!platform::RealPath(folder, &real)) return false;
    if (std::find(m_real.begin(), m_real.end(), real) != m_real.end()) return false;
    m_real.push_back(real);
    m_folders.push_back(TrimTrailingSlashes(folder));
    return true;
  }
  // Adds a library folder and the libraries its list names.
  void AddWithList(const std::string& folder) {
    // Only a newly added folder reads its list, so a library reached twice is read once; folders
    // named in the list go through Add, not AddWithList, so their own lists are not followed.
    if (!Add(folder)) return;
    std::vector<uint8_t> bytes;
    // m_folders.back() is the folder Add just pushed, already trimmed, so no double slash appears
    // before the file name.
    if (!ReadSmallFile(m_folders.back() + "/libraryfolders.vdf", &bytes)) return;
    for (const std::string& path :
         SteamLibraryPathsFromVdf(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      if (!path.empty()) Add(TrimTrailingSlashes(path) + "/steamapps");
  }
  const std::vector<std::string>& Folders() const { return m_folders; }

 private:
  std::vector<std::string> m_folders;
  std::vector<std::string> m_real;
};

}  // namespace

std::vector<std::string> SteamInstallCandidates(const std::string& home) {
  // With no home there are no candidates, so no path relative to the current folder is tried.
  if (home.empty()) return {};
  const std::string h = TrimTrailingSlashes(home);
  return {h + "/.local/share/Steam", h + "/.steam/steam", h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
          h + "/snap/steam/common/.local/share/Steam"};
}

std::string FindSteamInstall(const std::string& home) {
  for (const std::string& c : SteamInstallCandidates(home))
    if (platform::IsDirectory(c)) return c;
  return std::string();
}

std::vector<std::string> SteamLibraryPathsFromVdf(const char* text, size_t size) {
  std::vector<std::string> paths;
  vdf::Parse(
      text, size,
      [&paths](const std::string& key, const std::string& value, int) {
        // The int passed to the callback is ignored, so a "path" pair counts wherever it sits in
        // the file.
        if (platform::EqualsNoCase(key, "path")) paths.push_back(value);
      },
      nullptr);
  return paths;
}

bool SteamReadAppManifest(const char* text, size_t size, SteamGame* game) {
  std::string appid, name;
  bool haveId = false, haveName = false;
  vdf::Parse(
      text, size,
      [&](const std::string& key, const std::string& value, int) {
        if (platform::EqualsNoCase(key, "appid")) {
          appid = value;
          haveId = true;
        } else if (platform::EqualsNoCase(key, "name")) {
          name = value;
          haveName = true;
        }
      },
      nullptr);
  // A NUL inside the text ends the name, as it ends every C text the name goes into.
  name.resize(std::min(name.size(), name.find('\0')));
  // Checked after the NUL cut, so a name that starts with NUL counts as missing.
  if (!haveId || !haveName || name.empty()) return false;
  const long long id = LeadingNumber(appid);
  // Rejects zero, negative IDs and digit runs LeadingNumber gave up on (returned as 0).
  if (id < 1) return false;
  *game = SteamGame();
  game->appid = static_cast<uint32_t>(id);
  // The game was reset just above, so the buffer is all zero and strncpy, limited to 255 bytes,
  // leaves the last byte as the terminator; longer names are cut at 255 bytes.
  std::strncpy(game->name, name.c_str(), sizeof(game->name) - 1);
  return true;
}

std::vector<std::string> SteamLibraryFolders(const std::string& steamPath, const std::string& home) {
  LibraryList list;
  if (!steamPath.empty()) {
    const std::string p = TrimTrailingSlashes(steamPath);
    // Example: "/x/Steam/" becomes "/x/Steam/steamapps"; "/x/SteamApps" is kept as it is, since
    // the suffix test ignores case.
    list.AddWithList(EndsWithNoCase(p, "steamapps") ? p : p + "/steamapps");
  }
  // Candidates come after the set path, so a candidate that resolves to a folder already listed
  // (for instance through a link) is dropped by Add.
  for (const std::string& c : SteamInstallCandidates(home)) list.AddWithList(c + "/steamapps");
  return list.Folders();
}

std::vector<SteamGame> SteamListGames(const std::vector<std::string>& libraryFolders) {
  std::vector<SteamGame> games;
  for (const std::string& folder : libraryFolders) {
    std::vector<std::string> names;
    if (!platform::ListDirectory(folder, &names)) continue;
    for (const std::string& n : names) {
      // Tested before each name, so at most kSteamMaxGames are returned and the remaining folders
      // are not listed at all.
      if (games.size() >= static_cast<size_t>(kSteamMaxGames)) return games;
      // A name shorter than 12 bytes compares unequal and is skipped; the extension is not
      // checked.
      if (n.compare(0, 12, "appmanifest_") != 0) continue;
      std::vector<uint8_t> bytes;
      if (!ReadSmallFile(folder + "/" + n, &bytes)) continue;
      SteamGame g;
      if (SteamReadAppManifest(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &g)) games.push_back(g);
    }
  }
  return games;
}

std::string SteamArtworkUrl(const std::string& base, uint32_t appid, const char* file) {
  return TrimTrailingSlashes(base) + "/steam/apps/" + std::to_string(appid) + "/" + file;
}

bool FetchSteamIcon(const std::string& base, uint32_t appid, const std::string& iconFolder, const std::string& titleID,
                    std::string* error) {
  // The final icon name always ends in ".jpg", whichever artwork file was downloaded.
  const std::string iconPath = iconFolder + "/" + titleID + ".jpg";
  std::string lastError = "no artwork address is set";
  if (base.empty()) {
    if (error) *error = lastError;
    return false;
  }
  for (const char* file : kSteamIconNames) {
    const std::string temp =
        iconFolder + "/" + titleID + "_tmp" + (std::strstr(file, ".png") ? ".png" : ".jpg");
    // The same temporary file is removed before each attempt and again after a failed one, so a
    // failed call leaves none behind.
    platform::RemoveFile(temp);  // never write through whatever stands there
    platform::DownloadResult result;
    const std::string url = SteamArtworkUrl(base, appid, file);
    const bool downloaded = platform::DownloadToFile(url, temp, platform::DownloadOptions(), &result);
    // A download at or below kSteamIconMinBytes is not renamed; if the rename fails the next name
    // is tried and the error reports the icon path.
    if (downloaded && result.bytes > kSteamIconMinBytes && platform::Rename(temp, iconPath)) return true;
    platform::RemoveFile(temp);
    if (!downloaded)
      lastError = file + std::string(": ") + result.error;
    else if (result.bytes <= kSteamIconMinBytes)
      lastError = file + std::string(": only ") + std::to_string(result.bytes) + " bytes";
    else
      lastError = "cannot write " + iconPath;
  }
  if (error) *error = lastError;
  return false;
}
