// Launching a console title from a script (the built-in "launch"): the title's folder in drive
// form, its launch shortcut "default.qorshortcut" ("Launch=" names the command), or else the
// game library entry of the folder's name. Starting the command belongs to the host.
#pragma once

#include <cstdio>
#include <string>

// Starts a title's launch command (a URL or a command line); the host installs it. It does not
// return when the title started. Without it a launch only reports what it would have started.
extern void (*g_pfnDesktopLaunchGame)(const char* szCommand);

// A launch stops when a restart of the program is pending (g_desktopRestartRequested, set by
// the host: base/engine_globals.h).

// The console's device names of its drives and the drive paths they stand for: the hard-disk
// partitions first, then the disc drive.
struct ConsoleDevicePrefix {
  const char* szDevice;
  const char* szDrive;
};
constexpr int kDevicePrefixCount = 7;
constexpr int kHardDiskPrefixCount = 6;
extern const ConsoleDevicePrefix g_rgDevicePrefixes[kDevicePrefixCount];

// A "[launch] ..." line on standard error (formatted into 2048 bytes), flushed at once.
void LaunchLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The folder with a console device prefix ("\Device\Harddisk0\Partition1" ...) and the
// separators after it replaced by its drive ("E:\"); other folders unchanged.
std::string MapDeviceFolderToDrive(const std::string& folder);

// The launch command of a shortcut file, read line by line from the stream: the rest of the last
// line that starts with "Launch=". False when no line does. Lines longer than 1023 characters
// are ignored whole.
bool ReadLaunchShortcut(FILE* pFile, std::string* pCommand);

// The folder a title path names: its last "/" turned into "\", then everything before its last
// "\". False when it has no separator.
bool TitleFolderOf(const std::string& titlePath, std::string* pFolder);

// Launches the title (folder: its folder, or empty to take it from the title path). Reports on
// standard error with "[launch]" lines.
void LaunchTitle(const std::string& titlePath, const std::string& folder);
