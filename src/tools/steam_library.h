// The installed Steam games of this machine, for the title maker's import: where Steam keeps
// its libraries on Linux, the library list (libraryfolders.vdf), the app manifests
// ("appmanifest_<id>.acf") and the artwork download of a game's icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SteamGame {
  uint32_t appid = 0;
  char name[256] = {};  // as the manifest gives it (UTF-8), at most 255 bytes
};

constexpr int kSteamMaxLibraries = 16;
constexpr int kSteamMaxGames = 256;
// Manifests and library lists larger than this are not read.
constexpr size_t kSteamMaxFileBytes = 1u << 20;

// Where Steam installs itself on Linux, in the order they are tried, below `home`:
// ~/.local/share/Steam, ~/.steam/steam (usually a link to the first), the Flatpak and the
// Snap locations.
std::vector<std::string> SteamInstallCandidates(const std::string& home);
// The first candidate that is a folder, or empty.
std::string FindSteamInstall(const std::string& home);

// The "path" values of a library list, in file order.
std::vector<std::string> SteamLibraryPathsFromVdf(const char* text, size_t size);
// The app ID and name of a manifest (the last "appid" and "name" pairs; keys match ignoring
// letter case, as Steam reads them). False when the text is not a manifest with an app ID of
// at least 1 and a name.
bool SteamReadAppManifest(const char* text, size_t size, SteamGame* game);

// The library folders ("…/steamapps") to look in: `steamPath` first when set (itself when it
// ends in "steamapps", else its "steamapps" folder), then the Linux install candidates below
// `home`; each one's libraryfolders.vdf adds the libraries it lists. Folders that do not exist
// are skipped; a folder reached twice (through a link, or spelled differently) is listed once.
// At most kSteamMaxLibraries.
std::vector<std::string> SteamLibraryFolders(const std::string& steamPath, const std::string& home);
// The games of the manifests in those folders, in folder order and by file name, at most
// kSteamMaxGames.
std::vector<SteamGame> SteamListGames(const std::vector<std::string>& libraryFolders);

// The artwork file names tried for a game's icon, in order.
extern const char* const kSteamIconNames[6];
// "<base>/steam/apps/<appid>/<file>" (one "/" between base and path).
std::string SteamArtworkUrl(const std::string& base, uint32_t appid, const char* file);
// Smallest answer taken as an image: shorter ones are error pages or placeholders.
constexpr uint64_t kSteamIconMinBytes = 1000;

// Downloads the first of kSteamIconNames that the artwork service at `base` has into
// `iconPath`, through a temporary file in the icon's folder that is renamed into place only
// when the download completed and is larger than kSteamIconMinBytes. False with the reason of
// the last attempt when none could be had; nothing is left behind then.
bool FetchSteamIcon(const std::string& base, uint32_t appid, const std::string& iconFolder, const std::string& titleID,
                    std::string* error);
