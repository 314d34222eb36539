#include "script/title_launch.h"

#include "base/debug.h"
#include "base/engine_globals.h"
#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "platform/file.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

void (*g_pfnDesktopLaunchGame)(const char* szCommand) = nullptr;

namespace {

// Texts of this program's launch path are cut to the console's path size.
constexpr size_t kMaxPath = 259;
constexpr size_t kMaxShortcutLine = 1023;
constexpr uint64_t kMaxShortcutBytes = uint64_t{1} << 20;
constexpr size_t kMaxFolderName = 127;

std::string Cut(const std::string& text, size_t cchMax) { return text.size() > cchMax ? text.substr(0, cchMax) : text; }

void StartCommand(const std::string& command) {
  if (g_pfnDesktopLaunchGame) {
    g_pfnDesktopLaunchGame(command.c_str());
    return;
  }
  LaunchLine("[launch] No launcher is available for: %s\n", command.c_str());
}

}  // namespace

// Matched in this order, ignoring letter case; the first match wins.
const ConsoleDevicePrefix g_rgDevicePrefixes[kDevicePrefixCount] = {
    {"\\Device\\Harddisk0\\Partition2", "C:\\"}, {"\\Device\\Harddisk0\\Partition1", "E:\\"},
    {"\\Device\\Harddisk0\\Partition6", "F:\\"}, {"\\Device\\Harddisk0\\Partition7", "G:\\"},
    {"\\Device\\Harddisk0\\Partition8", "H:\\"}, {"\\Device\\Harddisk0\\Partition9", "I:\\"},
    {"\\Device\\CdRom0", "D:\\"},
};

void LaunchLine(const char* format, ...) {
  char szLine[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(szLine, sizeof(szLine), format, args);
  va_end(args);
  diag::WriteError(szLine, std::strlen(szLine));
  diag::FlushError();
}

std::string MapDeviceFolderToDrive(const std::string& folder) {
  for (const ConsoleDevicePrefix& prefix : g_rgDevicePrefixes) {
    const size_t cch = std::strlen(prefix.szDevice);
    if (folder.size() >= cch && strncasecmp(folder.c_str(), prefix.szDevice, cch) == 0) {
      size_t i = cch;
      while (i < folder.size() && (folder[i] == '\\' || folder[i] == '/')) ++i;
      return std::string(prefix.szDrive) + folder.substr(i);
    }
  }
  return folder;
}

bool ReadLaunchShortcut(FILE* pFile, std::string* pCommand) {
  bool bFound = false;
  // Room for the longest line, its line feed and the NUL.
  char line[kMaxShortcutLine + 2];
  bool bTail = false;  // the line being read began in an earlier, full buffer
  while (std::fgets(line, sizeof(line), pFile)) {
    const size_t cch = std::strlen(line);
    const bool bComplete = cch > 0 && line[cch - 1] == '\n';
    // A longer line is skipped whole: read in pieces, a piece could pass for a line of its own.
    const bool bTooLong = bTail || (!bComplete && cch > kMaxShortcutLine);
    bTail = !bComplete && cch > kMaxShortcutLine;
    if (bTooLong) continue;
    // The line ends at its first line feed or carriage return.
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strncmp(line, "Launch=", 7) == 0) {
      *pCommand = line + 7;
      bFound = true;
    }
  }
  return bFound;
}

bool TitleFolderOf(const std::string& titlePath, std::string* pFolder) {
  std::string path = Cut(titlePath, kMaxPath);
  // The last "/" becomes a "\", then the path is cut at its last "\".
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) path[slash] = '\\';
  const size_t sep = path.rfind('\\');
  if (sep == std::string::npos) return false;
  *pFolder = path.substr(0, sep);
  return true;
}

void LaunchTitle(const std::string& titlePath, const std::string& givenFolder) {
  std::string folder = Cut(givenFolder, kMaxPath);
  DebugTrace("Launch title: %s, %s\n", titlePath.c_str(), folder.c_str());
  if (g_desktopRestartRequested) return;

  const std::string shortcut = MapDeviceFolderToDrive(folder) + "\\default.qorshortcut";
  std::string hostPath = XboxFS_TranslatePath(shortcut.c_str());
  if (hostPath.empty()) hostPath = shortcut;
  hostPath = Cut(hostPath, kMaxPath);
  for (char& ch : hostPath)
    if (ch == '\\') ch = '/';
  LaunchLine("[launch] shortcut path: %s\n", hostPath.c_str());

  if (FILE* pFile = XboxFS_fopen(hostPath.c_str(), "rb")) {
    // The last "Launch=" line counts, so the whole file would be read: one far larger than any
    // shortcut is refused before that.
    platform::FileInfo info;
    std::string command;
    bool bFound = false;
    if (platform::Stat(pFile, &info) && info.size > kMaxShortcutBytes) {
      LaunchLine("[launch] Refusing shortcut %s: %llu bytes, more than the %llu a shortcut may hold\n",
                 hostPath.c_str(), static_cast<unsigned long long>(info.size),
                 static_cast<unsigned long long>(kMaxShortcutBytes));
    } else {
      bFound = ReadLaunchShortcut(pFile, &command);
    }
    std::fclose(pFile);
    if (bFound) StartCommand(command);
    return;
  }

  VGames_Load();
  std::string name;
  const size_t slash = hostPath.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const size_t start = hostPath.find_last_of('/', slash - 1);
    name = hostPath.substr(start == std::string::npos ? 0 : start + 1, slash - (start == std::string::npos ? 0 : start + 1));
  }
  name = Cut(name, kMaxFolderName);
  if (name.empty()) {
    LaunchLine("[launch] Failed to open shortcut: %s\n", hostPath.c_str());
    return;
  }
  const int nGame = VGames_FindByName(name.c_str());
  if (nGame < 0) {
    LaunchLine("[launch] No virtual game match for '%s'\n", name.c_str());
    return;
  }
  const VirtualGame& game = g_vgames.games[nGame];
  if (game.launch[0] == 0) return;
  LaunchLine("[launch] Virtual game: %s -> %s\n", game.name, game.launch);
  StartCommand(game.launch);
}
