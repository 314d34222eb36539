#include "host/desktop_settings.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/host_state.h"
#include "platform/file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

char s_xemuPath[kDesktopPathSize] = "";
char g_qcowPath[kDesktopPathSize] = "";
char s_steamPath[kDesktopPathSize] = "";
char s_artworkUrl[kDesktopPathSize] = "https://cdn.akamai.steamstatic.com";

namespace {

constexpr const char* kSettingsFile = "C/QOR Configs/desktop.ini";
constexpr const char* kSettingsFileName = "desktop.ini";
constexpr size_t kLineBuffer = 1024;  // at most 1023 characters of a line are looked at

// The command line's start-up mode for this run (-1: none), and the mode the file had then.
int s_commandLineStartupMode = -1;
int s_fileStartupMode = 0;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void CopyPath(char* dest, const char* value) {
  std::strncpy(dest, value, kDesktopPathSize - 1);
  dest[kDesktopPathSize - 1] = '\0';
}

// The path keys; the CRT keys come from the effect's parameter table (kCRTParameters).
struct PathKey {
  const char* key;
  char* value;
};
const PathKey kPaths[] = {{"XemuPath=", s_xemuPath}, {"QcowPath=", g_qcowPath}, {"SteamPath=", s_steamPath},
                          {"ArtworkURL=", s_artworkUrl}};

}  // namespace

std::string DesktopSettingsPath() { return XboxFS_HostPath(kSettingsFile); }

void ApplyDesktopSettingsLine(const char* line) {
  for (const PathKey& p : kPaths) {
    if (StartsWith(line, p.key)) {
      CopyPath(p.value, line + std::strlen(p.key));
      return;
    }
  }
  if (StartsWith(line, "CRT_Enabled=")) {
    g_crt.enabled = std::atoi(line + std::strlen("CRT_Enabled=")) != 0;
    return;
  }
  for (const CRTParameterInfo& f : kCRTParameters) {
    if (StartsWith(line, f.settingsKey)) {
      // A value the slider could not set (not a number, infinite, out of its range) would
      // paint the window black or worse: the setting keeps the value it had.
      const float value = static_cast<float>(std::atof(line + std::strlen(f.settingsKey)));
      if (std::isfinite(value) && value >= f.minValue && value <= f.maxValue)
        g_crt.*f.field = value;
      else
        Trace("[Desktop] Refused %.40s from %s: not a number from %.2f to %.2f; it stays %.3f\n", line,
              kSettingsFileName, static_cast<double>(f.minValue), static_cast<double>(f.maxValue),
              static_cast<double>(g_crt.*f.field));
      return;
    }
  }
  if (StartsWith(line, "StartupMode=")) {
    const char* value = line + std::strlen("StartupMode=");
    g_startupMode = StartsWith(value, "dashboard") ? 1 : StartsWith(value, "development") ? 2 : 0;
  }
}

void SetStartupModeSetting(int mode) {
  g_startupMode = mode;
  s_commandLineStartupMode = -1;
}

int SavedStartupMode() {
  return s_commandLineStartupMode >= 0 && g_startupMode == s_commandLineStartupMode ? s_fileStartupMode : g_startupMode;
}

void LoadDesktopSettings() {
  s_commandLineStartupMode = -1;
  FILE* f = XboxFS_fopenHost(DesktopSettingsPath(), "r");
  if (!f) return;
  char line[kLineBuffer];
  bool continuation = false;  // the buffer holds the tail of a line longer than the buffer
  while (std::fgets(line, sizeof(line), f)) {
    const bool complete = std::strchr(line, '\n') != nullptr;
    // The tail of an over-long line is not a line of its own: it could otherwise set a key.
    if (!continuation) {
      line[std::strcspn(line, "\n")] = '\0';
      line[std::strcspn(line, "\r")] = '\0';
      ApplyDesktopSettingsLine(line);
    }
    continuation = !complete;
  }
  std::fclose(f);
}

std::string FormatDesktopSettings() {
  std::string out = "[Desktop]\n";
  for (const PathKey& p : kPaths) out += std::string(p.key) + p.value + "\n";
  out += "StartupMode=";
  const int mode = SavedStartupMode();
  out += mode == 2 ? "development" : mode == 1 ? "dashboard" : "";
  out += "\n\n[CRT]\n";
  out += "CRT_Enabled=" + std::to_string(g_crt.enabled ? 1 : 0) + "\n";
  for (const CRTParameterInfo& f : kCRTParameters) {
    char value[64];
    std::snprintf(value, sizeof(value), "%.3f", static_cast<double>(g_crt.*f.field));
    out += std::string(f.settingsKey) + value + "\n";
  }
  return out;
}

bool SaveDesktopSettings(std::string* error) {
  const std::string path = DesktopSettingsPath();
  const std::string text = FormatDesktopSettings();
  errno = 0;
  if (XboxFS_ReplaceHostFile(path, text.data(), text.size())) return true;
  if (error) *error = "cannot write " + path + ": " + (errno ? std::strerror(errno) : "unknown error");
  return false;
}

const CommandLineSwitch kCommandLineSwitches[] = {
    {"--dashboard", CommandLineOption::kDashboard, nullptr},
    {"--preview", CommandLineOption::kPreview, nullptr},  // what a restart adds
    {"--development", CommandLineOption::kDevelopment, nullptr},
    {"--muted", CommandLineOption::kMuted, nullptr},
    {"--fullscreen", CommandLineOption::kFullscreen, nullptr},
    {"--no-toolbar", CommandLineOption::kNoToolbar, nullptr},
    {"--scale", CommandLineOption::kScale, "F"},
    {"--4k", CommandLineOption::kFourK, nullptr},
};
const int kCommandLineSwitchCount = static_cast<int>(std::size(kCommandLineSwitches));

CommandLineOptions ParseCommandLine(int argc, char** argv) {
  CommandLineOptions options;
  const int fileMode = g_startupMode;
  // A restart adds "--preview" after the arguments of the run before: it must not undo the
  // mode they chose.
  int chosenMode = 0;
  bool preview = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    const CommandLineSwitch* known = nullptr;
    for (const CommandLineSwitch& s : kCommandLineSwitches)
      if (std::strcmp(arg, s.name) == 0) known = &s;
    if (!known) continue;
    switch (known->option) {
      case CommandLineOption::kDashboard:
        chosenMode = 1;
        break;
      case CommandLineOption::kDevelopment:
        chosenMode = 2;
        break;
      case CommandLineOption::kPreview:
        preview = true;
        break;
      case CommandLineOption::kMuted:
        g_audioMuted = true;
        break;
      case CommandLineOption::kFullscreen:
        options.fullscreen = true;
        break;
      case CommandLineOption::kNoToolbar:
        g_showMenuBar = false;
        break;
      case CommandLineOption::kScale:
        if (i + 1 < argc) {
          const float factor = static_cast<float>(std::atof(argv[++i] ? argv[i] : ""));
          if (factor > 0.0f) options.uiScale = factor;  // 0 or below leaves the scale alone
        }
        break;
      case CommandLineOption::kFourK:
        options.fullscreen = true;
        if (options.uiScale <= 0.0f) options.uiScale = 2.0f;
        break;
    }
  }
  if (chosenMode != 0) {
    g_startupMode = chosenMode;
  } else if (preview) {
    g_startupMode = 1;
  }
  options.dashboardAsked = chosenMode == 1;
  if (g_startupMode != fileMode) {
    s_fileStartupMode = fileMode;
    s_commandLineStartupMode = g_startupMode;
  }
  return options;
}
