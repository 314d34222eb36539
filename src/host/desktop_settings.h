// Desktop settings the console content knows nothing about, kept in
// "xboxfs/C/QOR Configs/desktop.ini", and the command line that overrides them for one run.
//
// The file, as written:
//   [Desktop]
//   XemuPath=...   QcowPath=...   SteamPath=...   ArtworkURL=...   StartupMode=development|dashboard|(empty)
//   (empty line)
//   [CRT]
//   CRT_Enabled=0|1   CRT_Scanlines=%.3f ... CRT_Brightness=%.3f
// Reading matches each line's beginning against "Key=" wherever it stands (sections are not
// tracked; a later line of the same key wins); values are taken as they are, untrimmed.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kDesktopPathSize = 512;
extern char s_xemuPath[kDesktopPathSize];   // emulator executable (title maker)
extern char g_qcowPath[kDesktopPathSize];   // Xbox hard-disk image
extern char s_steamPath[kDesktopPathSize];  // Steam installation folder
// Base address of the image service the title maker fetches Steam artwork from
// ("<base>/steam/apps/<appid>/<file>"): Steam's own image service until the settings say
// otherwise.
extern char s_artworkUrl[kDesktopPathSize];

// The settings file's host path below the working directory.
std::string DesktopSettingsPath();

// Reads the file into the globals; a missing file keeps the defaults.
void LoadDesktopSettings();
// Writes every setting at once (a temporary file renamed over the old one). False when it
// could not be written, with the reason in `error` when given; nothing is printed and the old
// file stays whole.
bool SaveDesktopSettings(std::string* error = nullptr);

// The start-up mode is two things: g_startupMode is this run's (the command line may override
// the file for one run), and the saved setting is what the next start asks. The setting
// written is g_startupMode, except while it still holds the command line's override: then the
// file keeps the mode it had, so a save for another reason does not make the override stick.
// The user's own choice (the start-up chooser remembering it, the Settings window) sets both.
void SetStartupModeSetting(int mode);
int SavedStartupMode();

// Applies one settings-file line (without its line end) to the globals; lines with any other
// beginning are ignored.
void ApplyDesktopSettingsLine(const char* line);
// The file's text for the current settings.
std::string FormatDesktopSettings();

// What the command line asks of the window; the rest goes straight into the globals
// (g_startupMode, g_audioMuted, g_showMenuBar).
struct CommandLineOptions {
  bool fullscreen = false;
  float uiScale = 0.0f;  // applied only when above 0
  // "--dashboard" chose the mode: a start-up class that does not compile then ends the run
  // (otherwise the chooser says why and offers development mode).
  bool dashboardAsked = false;
};
enum class CommandLineOption {
  kDashboard,
  kDevelopment,
  kPreview,
  kMuted,
  kFullscreen,
  kNoToolbar,
  kScale,
  kFourK,
};
// One option as it is typed, what it does, and the name of the value that follows it (null
// when none does).
struct CommandLineSwitch {
  const char* name;
  CommandLineOption option;
  const char* value;
};
// Every option the program knows; the parser reads this table, so an option it names works.
// Anything else on the command line is ignored.
extern const CommandLineSwitch kCommandLineSwitches[];
extern const int kCommandLineSwitchCount;

// Walks the arguments from the second on and applies each option at once, in order; of the
// modes, the last "--dashboard" or "--development" counts, and "--preview" (which a restart
// adds) only says not to ask: dashboard mode unless one of those two is given.
CommandLineOptions ParseCommandLine(int argc, char** argv);
