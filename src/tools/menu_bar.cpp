/*
 * Draws the main menu bar and the Settings, About and Keyboard Shortcuts windows from file-level
 * state: menu items set open flags, and the Render functions read those flags each frame. File
 * pickers are function-local statics. The media picker gets its title and filters on the first
 * RenderMainMenuBar, and each path picker gets them on its first PathPicker call. Choices from the
 * pickers are collected after the windows are drawn: a media file goes to the player, and a picked
 * path is copied into its settings buffer, which SaveSettingsAndReport writes out. ResetMenuBar
 * sets this state back to its starting values.
 */
#include "tools/menu_bar.h"

#include "base/debug.h"
#include "content/xboxfs.h"
#include "host/audio_sdl.h"
#include "host/desktop_settings.h"
#include "host/disc_drive.h"
#include "host/host_frame.h"
#include "host/host_state.h"
#include "host/launch.h"
#include "host/media_player.h"
#include "tools/ui_probe.h"
#include "tools/window_place.h"

#include <imgui.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

const CRTPreset s_crtPresets[kCRTPresetCount] = {
    {"Subtle", 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.05f, 0.5f, 1.0f},
    {"Classic", 0.5f, 0.4f, 0.3f, 0.3f, 0.15f, 0.2f, 1.0f, 1.05f},
    {"Heavy", 0.8f, 1.0f, 0.6f, 0.8f, 0.3f, 0.4f, 2.0f, 1.1f},
    {"Off", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
};

// This array and s_msaaValues below are parallel: index i pairs a label with a sample count.
// GetMSAAIndex maps g_msaaSamples back to an index.
const char* const s_msaaLabels[kMSAAChoiceCount] = {"Off", "2x", "4x", "8x"};
const int s_msaaValues[kMSAAChoiceCount] = {0, 2, 4, 8};

// Only seven of the fourteen extensions also have an upper-case form listed, so a ".WEBM" file
// matches only if the picker itself ignores case.
const char* const kMediaFileFilters[21] = {".mp4", ".mkv", ".avi", ".mov", ".wmv", ".flv", ".webm",
                                           ".mp3", ".flac", ".wav", ".ogg", ".wma", ".aac", ".m4a",
                                           ".MP4", ".MKV", ".AVI", ".MOV", ".MP3", ".FLAC", ".WAV"};

namespace {

FilePicker& MediaBrowser();

// s_version holds at most 63 characters plus its terminator. kVersionLine is the fgets buffer, so
// a longer line is read in pieces.
constexpr size_t kVersionSize = 64;
constexpr size_t kVersionLine = 1024;

const ImVec4 kGreyLabel(0.5f, 0.5f, 0.5f, 0.7f);
const ImVec4 kGreyHeading(0.7f, 0.7f, 0.7f, 1.0f);
const ImVec4 kTitleGreen(0.4f, 1.0f, 0.4f, 1.0f);
const ImVec4 kErrorRed(1.0f, 0.4f, 0.4f, 1.0f);

bool s_settingsOpen = false;
bool s_aboutOpen = false;
bool s_shortcutsOpen = false;
bool s_mediaBrowserInit = false;
char s_version[kVersionSize] = "";
bool s_versionRead = false;  // the version file is read once a run, even when its value is empty
std::string s_saveError;
// When the last save from these windows worked (ImGui's clock), for the note that says so.
double s_savedAt = -1.0;
constexpr double kSavedNoteSeconds = 3.0;
std::string s_pathError;  // why the last path chosen in a picker was not taken
// The media player is started once per run, when the first media file is opened.
bool s_mediaPlayerTried = false;
// This is the result of the single MediaPlayer_Init attempt. While it is false, every later open
// returns without doing anything.
bool s_mediaPlayerReady = false;

FilePicker& MediaBrowser() {
  static FilePicker s_mediaBrowser(kFilePickerCloseOnEscape);
  return s_mediaBrowser;
}

// There are two pickers, one per path setting, chosen by `image`. The title (and, for the image
// picker, the type filters) is set only on the first call. For example, PathPicker("Other", false)
// after PathPicker("Select xemu", false) still returns the picker titled "Select xemu".
FilePicker& PathPicker(const char* title, bool image) {
  static FilePicker s_xemu(kFilePickerCloseOnEscape);
  static FilePicker s_qcow(kFilePickerCloseOnEscape);
  FilePicker& picker = image ? s_qcow : s_xemu;
  if (picker.GetTitle().empty()) {
    picker.SetTitle(title);
    if (image) picker.SetTypeFilters({".qcow2", ".img", ".bin"});
  }
  return picker;
}

// The CRT sliders: label and parameter (whose range kCRTParameters gives).
struct CRTSlider {
  const char* label;
  CRTParameter parameter;
};
// The Display tab draws the sliders in this order. Each slider's bounds and target field come from
// kCRTParameters, indexed by `parameter`.
const CRTSlider kCRTSliders[] = {
    {"Scanlines", kCRT_Scanlines}, {"Curvature", kCRT_Curvature}, {"Phosphor Mask", kCRT_Phosphor},
    {"Vignette", kCRT_Vignette},   {"Bloom", kCRT_Bloom},         {"Flicker", kCRT_Flicker},
    {"Color Bleed", kCRT_ColorBleed}, {"Brightness", kCRT_Brightness},
};

// Indexed by the saved startup mode, 0 to 2. DevelopmentToolsShown treats g_startupMode 2 as
// Development.
const char* const kStartupModes[] = {"Ask on launch", "Dashboard", "Development"};

// Widgets reported to the probe under their label (or `probe`).
bool MenuItem(const char* label, const char* shortcut = nullptr, bool selected = false) {
  const bool chosen = ImGui::MenuItem(label, shortcut, selected);
  ui::ProbeItem(label);
  return chosen;
}
bool Button(const char* label) {
  const bool pressed = ImGui::Button(label);
  ui::ProbeItem(label);
  return pressed;
}

// Development tools appear in the Tools menu in mode 2, or whenever g_extractedMode is set.
bool DevelopmentToolsShown() { return g_startupMode == 2 || g_extractedMode; }

using host::HostCommand;
const char* Keys(HostCommand command) { return host::HotkeyKeys(command); }

std::string ShortcutText(const char* keys, const char* action) {
  char line[96];
  // The keys are left-justified in nine columns so the actions line up. Longer keys push the
  // action right, and the 96-byte buffer cuts an overlong line. For example, "Ctrl+M" and "Mute"
  // give "Ctrl+M   Mute".
  std::snprintf(line, sizeof(line), "%-9s%s", keys, action);
  return line;
}

void DrawFileMenu() {
  if (!ui::BeginMenu("File")) return;
  if (MenuItem("Open Media...", Keys(HostCommand::kOpenMedia))) MediaBrowser().Open();
  // Eject appears only while the player is not idle. It undoes OpenMediaFile: it stops playback,
  // unmutes the dashboard and sets the disc type back to "none".
  if (MediaPlayer_GetState() != MP_IDLE) {
    if (MenuItem("Eject / Stop Media")) {
      MediaPlayer_Stop();
      DashAudio_UnmuteAll();
      DiscDrive_SetDiscType("none");
    }
    ImGui::Separator();
  }
  if (MenuItem("Restart Dashboard", Keys(HostCommand::kRestart))) RequestDesktopRestart();
  ImGui::Separator();
  if (MenuItem("Settings...", Keys(HostCommand::kSettings))) s_settingsOpen = true;
  if (MenuItem("Hide Menu Bar", Keys(HostCommand::kMenuBar))) g_showMenuBar = false;
  ImGui::Separator();
  if (MenuItem("Quit", Keys(HostCommand::kQuit))) {
    // Quit pushes an SDL_QUIT event instead of exiting, so it is handled wherever the event loop
    // handles SDL_QUIT.
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
  ImGui::EndMenu();
}

void ToolItems(const ToolWindowTable& tools, bool development) {
  // Each tool shows as a checkable item, ticked while its window is open. Callers run this once
  // per value of `development`, so each tool appears in just one group.
  for (const ToolWindow& tool : tools)
    if (tool.development == development && MenuItem(tool.name, tool.keys, *tool.open)) ToggleToolWindow(tool);
}

void DrawToolsMenu(const ToolWindowTable& tools) {
  if (!ui::BeginMenu("Tools")) return;
  ToolItems(tools, false);
  if (DevelopmentToolsShown()) {
    ImGui::Separator();
    ImGui::TextColored(kGreyLabel, "Development");
    ToolItems(tools, true);
  }
  ImGui::EndMenu();
}

void DrawViewMenu() {
  if (!ui::BeginMenu("View")) return;
  if (MenuItem("CRT Effect", nullptr, g_crt.enabled)) {
    // The CRT toggle is saved at once, unlike the wireframe toggle below, which is not saved from
    // this menu.
    g_crt.enabled = !g_crt.enabled;
    SaveSettingsAndReport();
  }
  ImGui::Separator();
  if (MenuItem("Mute Audio", Keys(HostCommand::kMute), g_audioMuted)) host::ToggleMute(2.0f);
  ImGui::Separator();
  if (MenuItem("Wireframe", nullptr, g_wireframe)) g_wireframe = !g_wireframe;
  if (ui::BeginMenu("MSAA")) {
    for (int i = 0; i < kMSAAChoiceCount; ++i) {
      // The probe names carry an "MSAA:" prefix because a label such as "Off" is also the name of
      // a CRT preset.
      const std::string probe = std::string("MSAA:") + s_msaaLabels[i];
      const bool chosen = ImGui::MenuItem(s_msaaLabels[i], nullptr, g_msaaSamples == s_msaaValues[i]);
      ui::ProbeItem(probe);
      // Choosing the value already in use still files a request here, while the Display tab combo
      // skips an unchanged choice.
      if (chosen) RequestMSAASamples(s_msaaValues[i]);
    }
    ImGui::EndMenu();
  }
  ImGui::EndMenu();
}

void DrawHelpMenu() {
  if (!ui::BeginMenu("Help")) return;
  if (MenuItem("Keyboard Shortcuts")) s_shortcutsOpen = true;
  ImGui::Separator();
  if (MenuItem("About QOR Desktop")) s_aboutOpen = true;
  ImGui::EndMenu();
}

// A chosen media file plays with the dashboard muted and the disc drive reporting a video disc.
void OpenMediaFile(const std::string& path) {
  // Init runs at most once until ResetMenuBar, and a failed init is not retried.
  if (!s_mediaPlayerTried) {
    s_mediaPlayerTried = true;
    s_mediaPlayerReady = MediaPlayer_Init();
  }
  // The dashboard is muted and the disc type changed only after the file has opened.
  if (!s_mediaPlayerReady || !MediaPlayer_Open(path.c_str())) return;
  DashAudio_MuteAll();
  DiscDrive_SetDiscType("Video");
}

// A text field on a path setting with a "Browse..." button that opens `picker`.
void PathField(const char* id, char* path, size_t size, float width, FilePicker& picker) {
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, path, size);
  ui::ProbeItem(id);
  ImGui::SameLine();
  // The button label carries the field's "##" ID, so each Browse button gets its own ID while
  // showing only "Browse..."; for example, "Browse...##xemupath".
  const std::string browse = std::string("Browse...") + id;
  if (ImGui::Button(browse.c_str())) picker.OpenAt(path);
  ui::ProbeItem(browse);
}

void DrawGeneralTab() {
  ImGui::TextUnformatted("Startup Mode:");
  const int saved = SavedStartupMode();
  // A saved mode outside 0 to 2 shows as the first entry, but no row is marked selected, because
  // no index equals `saved`.
  const char* shown = saved >= 0 && saved <= 2 ? kStartupModes[saved] : kStartupModes[0];
  const bool comboOpen = ImGui::BeginCombo("##startupmode", shown);
  ui::ProbeItem("##startupmode");
  if (comboOpen) {
    for (int i = 0; i < 3; ++i) {
      const bool chosen = ImGui::Selectable(kStartupModes[i], i == saved);
      ui::ProbeItem(std::string("startupmode:") + kStartupModes[i]);
      // Choosing the mode already saved writes nothing.
      if (chosen && i != saved) {
        SetStartupModeSetting(i);
        SaveSettingsAndReport();
      }
    }
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  ImGui::TextUnformatted("xemu Path:");
  const float avail = ImGui::GetContentRegionAvail().x;
  // The xemu field leaves 150 pixels of its row for the Browse and Save buttons. The image field
  // leaves 80 pixels, for Browse alone.
  PathField("##xemupath", s_xemuPath, sizeof(s_xemuPath), avail - 150.0f, PathPicker("Select xemu", false));
  ImGui::SameLine();
  if (Button("Save##xemu")) SaveSettingsAndReport();
  ImGui::Spacing();
  ImGui::TextUnformatted("qcow2 HDD Image:");
  PathField("##qcowpath", g_qcowPath, sizeof(g_qcowPath), avail - 80.0f, PathPicker("Select HDD Image", true));
  ImGui::Spacing();
  // The checkbox edits a copy, so g_audioMuted changes only through ToggleMute.
  bool muted = g_audioMuted;
  if (ImGui::Checkbox("Mute Audio (Ctrl+M)", &muted)) host::ToggleMute(2.0f);
  ui::ProbeItem("Mute Audio (Ctrl+M)");
  ImGui::Spacing();
  if (Button("Save All Settings")) SaveSettingsAndReport();
}

void DrawDisplayTab() {
  // The widgets in this tab write the globals directly. Their changes are saved only by the button
  // at the bottom, unlike the View menu's CRT toggle.
  ImGui::Checkbox("CRT Effect", &g_crt.enabled);
  ui::ProbeItem("CRT Effect");
  if (g_crt.enabled) {
    ImGui::Indent();
    for (const CRTSlider& s : kCRTSliders) {
      const CRTParameterInfo& p = kCRTParameters[s.parameter];
      // `p.field` is a member pointer into g_crt's type, so one loop drives every parameter.
      ImGui::SliderFloat(s.label, &(g_crt.*p.field), p.minValue, p.maxValue, "%.2f");
      ui::ProbeItem(s.label);
    }
    ImGui::TextUnformatted("Presets:");
    for (const CRTPreset& p : s_crtPresets) {
      ImGui::SameLine();
      if (ImGui::SmallButton(p.name)) ApplyCRTPreset(p);
      ui::ProbeItem(p.name);
    }
    ImGui::Unindent();
  }
  ImGui::Spacing();
  ImGui::Checkbox("Wireframe", &g_wireframe);
  ui::ProbeItem("Wireframe");
  ImGui::TextUnformatted("MSAA:");
  ImGui::SameLine();
  const int current = GetMSAAIndex();
  const bool comboOpen = ImGui::BeginCombo("##msaa", s_msaaLabels[current]);
  ui::ProbeItem("##msaa");
  if (comboOpen) {
    for (int i = 0; i < kMSAAChoiceCount; ++i) {
      const bool chosen = ImGui::Selectable(s_msaaLabels[i], i == current);
      ui::ProbeItem(std::string("msaa:") + s_msaaLabels[i]);
      // An MSAA change is only requested here: RequestMSAASamples sets g_msaaChangeRequested for
      // whatever applies it.
      if (chosen && i != current) RequestMSAASamples(s_msaaValues[i]);
    }
    ImGui::EndCombo();
  }
  // The refusal note is hidden while a request is pending, so an old refusal does not show beside
  // a new choice.
  if (g_msaaRefusedSamples > 0 && !g_msaaChangeRequested) {
    char note[64];
    std::snprintf(note, sizeof(note), "(%dx is not available here)", g_msaaRefusedSamples);
    // Beside the combo where it fits, else on a line of its own; wrapped at the window's edge.
    ImGui::SameLine();
    if (ImGui::CalcTextSize(note).x > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(kGreyLabel, "%s", note);
    ImGui::PopTextWrapPos();
    ui::ProbeItem("msaa:refused");
  }
  ImGui::Spacing();
  if (Button("Save Display Settings")) SaveSettingsAndReport();
}

// A picker's choice goes into its path setting (saved with the next save). A path the
// settings file cannot hold is refused, the setting kept and the reason shown in the window:
// one longer than the setting would be cut to another path, and a line break would end its
// line in the file and start another (a file name may hold one).
void TakePickedPath(FilePicker& picker, char* path, size_t size) {
  picker.Display();
  if (!picker.HasSelected()) return;
  const std::string chosen = picker.GetSelected();
  picker.ClearSelected();
  // A path must leave room for the terminator. With a 256-byte buffer, a 255-character path fits
  // and a 256-character one is refused.
  if (chosen.size() >= size) {
    s_pathError = "Path not taken: it is longer than " + std::to_string(size - 1) + " characters";
  } else if (chosen.find_first_of("\r\n") != std::string::npos) {
    s_pathError = "Path not taken: it holds a line break";
  } else {
    std::snprintf(path, size, "%s", chosen.c_str());
    s_pathError.clear();
    return;
  }
  // Only refusals are traced. A taken path has already returned above.
  Trace("[Settings] %s\n", s_pathError.c_str());
}

}  // namespace

// Every CRT value except `enabled` is copied, so a preset never turns the effect on or off.
// Nothing is saved here.
void ApplyCRTPreset(const CRTPreset& p) {
  g_crt.scanlineIntensity = p.scanlines;
  g_crt.curvature = p.curvature;
  g_crt.phosphorMask = p.phosphor;
  g_crt.vignette = p.vignette;
  g_crt.bloom = p.bloom;
  g_crt.flickerAmount = p.flicker;
  g_crt.colorBleed = p.colorBleed;
  g_crt.brightness = p.brightness;
}

// A sample count not in the table maps to index 0, which is "Off".
int GetMSAAIndex() {
  for (int i = 0; i < kMSAAChoiceCount; ++i)
    if (s_msaaValues[i] == g_msaaSamples) return i;
  return 0;
}

// This only records the request; the new count takes effect wherever g_msaaChangeRequested is
// handled.
void RequestMSAASamples(int samples) {
  g_msaaSamples = samples;
  g_msaaChangeRequested = true;
}

std::string VersionFilePath() { return XboxFS_HostPath("C/version"); }

// Returns the value on the first line that starts with "version=", with the line break stripped
// and cut to 63 characters. It returns "unknown" if the file cannot be opened or has no such line.
// For example, "version=1.2\n" gives "1.2".
std::string ReadVersionFile(const std::string& hostPath) {
  FILE* f = XboxFS_fopenHost(hostPath, "r");
  if (!f) return "unknown";
  std::string version = "unknown";
  char line[kVersionLine];
  bool continuation = false;  // the buffer holds the tail of a longer line, which is no line
  while (std::fgets(line, sizeof(line), f)) {
    const bool complete = std::strchr(line, '\n') != nullptr;
    // A line longer than the buffer arrives in pieces. `continuation` skips every piece after the
    // first, so text deep inside a long line is never taken as a new "version=" line.
    if (!continuation && std::strncmp(line, "version=", 8) == 0) {
      std::string value = line + 8;
      value.erase(value.find_first_of("\r\n") == std::string::npos ? value.size() : value.find_first_of("\r\n"));
      version = value.substr(0, kVersionSize - 1);
      break;
    }
    continuation = !complete;
  }
  std::fclose(f);
  return version;
}

bool SaveSettingsAndReport() {
  std::string error;
  if (SaveDesktopSettings(&error)) {
    s_saveError.clear();
    // Without an ImGui context the timestamp is 0.
    s_savedAt = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
    return true;
  }
  // A failed save clears the saved note and keeps the reason. It also opens Settings, which shows
  // the reason at the top.
  s_savedAt = -1.0;
  s_saveError = error;
  Trace("[Settings] Settings not saved: %s\n", error.c_str());
  s_settingsOpen = true;
  return false;
}

const std::string& SettingsSaveError() { return s_saveError; }

void RenderMainMenuBar(const ToolWindowTable& tools) {
  FilePicker& media = MediaBrowser();
  // The title and filters are set once, on the first call.
  if (!s_mediaBrowserInit) {
    media.SetTitle("Open Media File");
    media.SetTypeFilters(std::vector<std::string>(std::begin(kMediaFileFilters), std::end(kMediaFileFilters)));
    s_mediaBrowserInit = true;
  }
  if (ImGui::BeginMainMenuBar()) {
    DrawFileMenu();
    DrawToolsMenu(tools);
    DrawViewMenu();
    DrawHelpMenu();
    ImGui::EndMainMenuBar();
  }
  // The picker is drawn after the menu bar every frame. A selection is taken once and then
  // cleared.
  media.Display();
  if (media.HasSelected()) {
    const std::string path = media.GetSelected();
    media.ClearSelected();
    OpenMediaFile(path);
  }
  // The player is updated every frame, whether or not anything is playing.
  MediaPlayer_Update();
}

void RenderSettingsWindow() {
  if (!s_settingsOpen) return;
  ui::WindowPlace place;
  place.size = ImVec2(500.0f, 450.0f);
  ui::PlaceNextWindow("Settings", place);
  if (ImGui::Begin("Settings", &s_settingsOpen)) {
    if (!s_saveError.empty()) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextColored(kErrorRed, "Settings not saved: %s", s_saveError.c_str());
      ImGui::PopTextWrapPos();
      ui::ProbeItem("##saveerror");
      ImGui::Separator();
    }
    if (!s_pathError.empty()) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextColored(kErrorRed, "%s", s_pathError.c_str());
      ImGui::PopTextWrapPos();
      ui::ProbeItem("##patherror");
      ImGui::Separator();
    }
    if (ImGui::BeginTabBar("SettingsTabs")) {
      const bool general = ImGui::BeginTabItem("General");
      ui::ProbeItem("General");
      if (general) {
        DrawGeneralTab();
        ImGui::EndTabItem();
      }
      const bool display = ImGui::BeginTabItem("Display");
      ui::ProbeItem("Display");
      if (display) {
        DrawDisplayTab();
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
    // A save that worked says so for a moment, below everything (nothing moves for it).
    const double since = s_savedAt < 0.0 ? -1.0 : ImGui::GetTime() - s_savedAt;
    if (since >= 0.0 && since < kSavedNoteSeconds) {
      // The note is fully opaque until one second remains, then fades linearly. For example, 2.5 s
      // after a save, alpha = 3 − 2.5 = 0.5.
      const float alpha = static_cast<float>(std::min(1.0, kSavedNoteSeconds - since));
      ImGui::Spacing();
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextColored(ImVec4(kTitleGreen.x, kTitleGreen.y, kTitleGreen.z, alpha), "Saved to %s",
                         DesktopSettingsPath().c_str());
      ImGui::PopTextWrapPos();
      ui::ProbeItem("##saved");
    }
  }
  ImGui::End();
  // The pickers are drawn outside the Settings window, after End. They are displayed and their
  // picks collected only while Settings is open, because the function returns early otherwise.
  TakePickedPath(PathPicker("Select xemu", false), s_xemuPath, sizeof(s_xemuPath));
  TakePickedPath(PathPicker("Select HDD Image", true), g_qcowPath, sizeof(g_qcowPath));
}

void RenderAboutWindow() {
  if (!s_aboutOpen) return;
  if (!s_versionRead) {
    // The version is read on the first opening of About. Later openings reuse s_version, even when
    // it reads "unknown".
    std::snprintf(s_version, sizeof(s_version), "%s", ReadVersionFile(VersionFilePath()).c_str());
    s_versionRead = true;
  }
  // As large as its ten lines: a fixed size left most of the window empty.
  ui::WindowPlace place;
  ui::PlaceNextWindow("About QOR Desktop", place);
  if (ImGui::Begin("About QOR Desktop", &s_aboutOpen, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextColored(kTitleGreen, "QOR Desktop");
    ImGui::TextUnformatted("Console Dashboard Preview Tool");
    ImGui::Separator();
    ImGui::Text("Version: %s", s_version);
    ui::ProbeItem("##version");
    ImGui::Text("Platform: %s", "Linux");
    ImGui::Separator();
    ImGui::TextColored(kGreyHeading, "Libraries:");
    ImGui::BulletText("SDL2 + SDL2_mixer (windowing, audio)");
    ImGui::BulletText("OpenGL 3.2+ (rendering)");
    ImGui::BulletText("Dear ImGui (tool UI)");
    ImGui::BulletText("stb_image / stb_image_write (textures)");
    ImGui::BulletText("qcow2 / FATX (Xbox HDD support)");
  }
  ImGui::End();
}

std::vector<ShortcutLine> ShortcutLines(const ToolWindowTable& tools) {
  struct Line {
    ShortcutLine line;
    SDL_Keycode key;
  };
  std::vector<Line> lines;
  for (int i = 0; i < host::kHotkeyCount; ++i) {
    const host::Hotkey& h = host::kHotkeys[i];
    lines.push_back({{ShortcutText(h.keys, h.action), h.section}, h.key});
  }
  // Tool lines all go in section 0, the section that the sort orders by key code.
  for (const ToolWindow& tool : tools) lines.push_back({{ShortcutText(tool.keys, tool.name), 0}, tool.key});
  // Sections sort in ascending order, and section 0 is further ordered by key code. stable_sort
  // keeps other sections in table order, because the comparator returns false for any two of their
  // lines.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a.line.section != b.line.section) return a.line.section < b.line.section;
    return a.line.section == 0 && a.key < b.key;
  });
  std::vector<ShortcutLine> out;
  for (Line& l : lines) out.push_back(std::move(l.line));
  return out;
}

void RenderShortcutsWindow(const ToolWindowTable& tools) {
  if (!s_shortcutsOpen) return;
  // Beside the About window rather than on top of it when both are open.
  ui::WindowPlace place;
  place.pos = ImVec2(540.0f, 60.0f);
  place.size = ImVec2(320.0f, 280.0f);
  ui::PlaceNextWindow("Keyboard Shortcuts", place);
  if (ImGui::Begin("Keyboard Shortcuts", &s_shortcutsOpen)) {
    // Every hotkey works in either start-up mode, so the window lists them all.
    const std::vector<ShortcutLine> lines = ShortcutLines(tools);
    for (size_t i = 0; i < lines.size(); ++i) {
      // A separator marks each change of section.
      if (i > 0 && lines[i].section != lines[i - 1].section) ImGui::Separator();
      ImGui::TextUnformatted(lines[i].text.c_str());
      ui::ProbeItem(lines[i].text);
    }
    ImGui::Separator();
    ImGui::TextUnformatted("Gamepad / Arrow Keys navigate the dashboard.");
  }
  ImGui::End();
}

void ToggleSettingsWindow() { s_settingsOpen = !s_settingsOpen; }

void OpenMediaBrowser() { MediaBrowser().Open(); }

bool SettingsWindowOpen() { return s_settingsOpen; }
bool AboutWindowOpen() { return s_aboutOpen; }
bool ShortcutsWindowOpen() { return s_shortcutsOpen; }
// Returns a reference to a static copy of s_version. The reference stays valid, but each call
// overwrites its contents.
const std::string& AboutVersion() {
  static std::string s_shown;
  s_shown = s_version;
  return s_shown;
}
FilePicker& MediaFilePicker() { return MediaBrowser(); }
FilePicker& XemuPathPicker() { return PathPicker("Select xemu", false); }
FilePicker& QcowPathPicker() { return PathPicker("Select HDD Image", true); }

// After this, About rereads the version file on its next opening, and the next media open retries
// player init. The path pickers are left as they are.
void ResetMenuBar() {
  s_settingsOpen = s_aboutOpen = s_shortcutsOpen = false;
  s_version[0] = '\0';
  s_versionRead = false;
  s_saveError.clear();
  s_pathError.clear();
  s_savedAt = -1.0;
  s_mediaPlayerTried = s_mediaPlayerReady = false;
  MediaBrowser().Close();
  MediaBrowser().ClearSelected();
}
