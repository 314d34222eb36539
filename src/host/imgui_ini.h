// The developer tools' window layout file "imgui.ini" (window places and sizes, table columns).
// The program reads and writes it itself rather than letting ImGui do so: ImGui 1.86 reads an
// empty file past its end and trusts the numbers in table sections, and it rewrites the file in
// place, so another instance reading at that moment saw half a file. Here the file is read whole
// with a size bound, reduced to what ImGui reads safely, and replaced atomically.
#pragma once

#include <string>

namespace host {

// The file's name, relative to the working directory (the executable's folder). An empty name
// keeps the layout in memory only (tests that start the program in-process use that, so that
// parallel test processes never share one file).
extern std::string g_imguiIniPath;

// Larger files are not layout files: they are ignored.
constexpr size_t kMaxImGuiIniBytes = 1u << 20;

// The text with every line ImGui 1.86 could misread left out: sections of unknown kind stay as
// they are (ImGui skips them); a table section whose column count is not 1..64 goes whole; a
// table's column line goes when its index is out of range, and its order, sort, visibility,
// width and weight fields are kept only when they are in range; column 0 is never hidden (a table
// showing no column would end the program). NUL bytes end lines.
std::string CleanImGuiIni(const std::string& text);

// Loads the layout from `path` into the current ImGui context, before its first frame (a
// missing, unreadable, empty or oversized file leaves the default layout), and turns off
// ImGui's own file handling. Always marks the settings as loaded.
void LoadImGuiIni(const std::string& path);

// Writes the current layout to `path` when ImGui has asked for a save since the last one
// (`force`: always); nothing happens for an empty path. A failed write is traced and the old
// file stays whole. `adjust`, when given, changes ImGui's text before it is written.
using ImGuiIniAdjust = std::string (*)(const std::string& text);
void SaveImGuiIni(const std::string& path, bool force, ImGuiIniAdjust adjust = nullptr);

}  // namespace host
