// The host's general windows, drawn with Dear ImGui in the tools' frame: the main menu bar
// along the top (F10 hides and shows it), the Settings window (F4), the About window and the
// Keyboard Shortcuts window. They change the host's flags and settings (start-up mode, emulator
// and disk-image paths, CRT effect, wireframe, multisampling, mute, the tool windows) and save
// the desktop settings file, always whole; a save that fails is shown in the Settings window.
// The File menu opens a media file through the media-player interface.
//
// The program's frame (app/main_loop.cpp) draws them and its hotkeys call F4's and Ctrl+O's
// functions. The tool windows the Tools menu and the Keyboard Shortcuts window list are the
// program's table (app/tool_windows.h), handed in. What the windows decide lives in the plain
// functions below, so it runs without a window.
#pragma once

#include "tools/file_picker.h"
#include "tools/tool_window.h"

#include <string>
#include <vector>

// One of the CRT effect's presets: the effect's eight parameters.
struct CRTPreset {
  const char* name;
  float scanlines, curvature, phosphor, vignette, bloom, flicker, colorBleed, brightness;
};
constexpr int kCRTPresetCount = 4;
extern const CRTPreset s_crtPresets[kCRTPresetCount];  // "Subtle", "Classic", "Heavy", "Off"

// The multisampling choices: "Off", "2x", "4x", "8x" for 0, 2, 4 and 8 samples.
constexpr int kMSAAChoiceCount = 4;
extern const char* const s_msaaLabels[kMSAAChoiceCount];
extern const int s_msaaValues[kMSAAChoiceCount];

// The media files the File menu's "Open Media..." offers, in this order.
extern const char* const kMediaFileFilters[21];

// Copies the preset's eight values into g_crt (not its switch); nothing is saved.
void ApplyCRTPreset(const CRTPreset& preset);
// The index of g_msaaSamples among s_msaaValues; 0 when it is none of them.
int GetMSAAIndex();
// Asks for a GL context with this many samples per pixel (the main loop re-creates it after
// the frame).
void RequestMSAASamples(int samples);

// The version of a version file: the rest of its first line that begins with "version=" (line
// end removed, at most 63 characters); "unknown" when the file cannot be read or has no such
// line.
std::string ReadVersionFile(const std::string& hostPath);
// The version file of the program, "xboxfs/C/version".
std::string VersionFilePath();

// The Keyboard Shortcuts window's lines: the keys in a column nine characters wide, then what
// they do ("F1       Inspector"). The host's hotkeys in the order of their table, with the tool
// windows' keys among the first section's (the windows' keys) in the order of the keys; `section`
// groups the lines.
struct ShortcutLine {
  std::string text;
  int section;
};
std::vector<ShortcutLine> ShortcutLines(const ToolWindowTable& tools);

// Saves the desktop settings; on failure the reason is kept and shown in the Settings window,
// which opens, and a "[Settings]" line is printed. True when saved.
bool SaveSettingsAndReport();
// Why the last save failed; empty after a save that worked.
const std::string& SettingsSaveError();

void RenderMainMenuBar(const ToolWindowTable& tools);
void RenderSettingsWindow();
void RenderAboutWindow();
void RenderShortcutsWindow(const ToolWindowTable& tools);
void ToggleSettingsWindow();  // F4
void OpenMediaBrowser();      // Ctrl+O: what the File menu's "Open Media..." opens

// ---- For tests ----
bool SettingsWindowOpen();
bool AboutWindowOpen();
bool ShortcutsWindowOpen();
const std::string& AboutVersion();  // empty until the About window has been drawn
FilePicker& MediaFilePicker();
FilePicker& XemuPathPicker();
FilePicker& QcowPathPicker();
// Closes the windows and forgets the version, the save error and the media player's start
// (part of Tools_Reset).
void ResetMenuBar();
