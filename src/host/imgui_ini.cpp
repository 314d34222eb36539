#include "host/imgui_ini.h"

#include "base/debug.h"
#include "platform/file.h"

#include <imgui.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {

std::string g_imguiIniPath = "imgui.ini";

namespace {

// ImGui keeps a table's column indices in signed bytes and builds 64-bit masks from them.
constexpr long kMaxTableColumns = 64;
constexpr long kMaxColumnWidth = 1 << 20;
constexpr double kMaxColumnWeight = 1e6;

bool StartsWith(const std::string& s, size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

// A whole decimal number (optional minus sign) from `text`; false for anything else.
bool ParseLong(const std::string& text, long* value) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

bool ParseHex32(const std::string& text, unsigned long* value) {
  if (text.empty() || text.size() > 8) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *value = std::strtoul(text.c_str(), nullptr, 16);
  return true;
}

// A finite decimal fraction ("1.5000", "2"); false for exponents, "nan", "inf" and the rest.
bool ParseFraction(const std::string& text, double* value) {
  if (text.empty() || text.size() > 24) return false;
  bool digit = false, point = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else if (!(c == '-' && k == 0)) return false;
  }
  if (!digit) return false;
  *value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*value);
}

// "[Type][Name]" as ImGui splits a header line: false when ImGui would not take it as one.
bool SplitHeader(const std::string& line, std::string* type, std::string* name) {
  if (line.size() < 2 || line[0] != '[' || line.back() != ']') return false;
  const size_t nameEnd = line.size() - 1;
  const size_t typeEnd = line.find(']', 1);
  if (typeEnd == std::string::npos || typeEnd >= nameEnd) return false;
  const size_t nameStart = line.find('[', typeEnd + 1);
  if (nameStart == std::string::npos || nameStart >= nameEnd) return false;
  *type = line.substr(1, typeEnd - 1);
  *name = line.substr(nameStart + 1, nameEnd - nameStart - 1);
  return true;
}

// The column count of a table section named "0x<id>,<count>", or 0 when it is not one.
long TableColumnCount(const std::string& name) {
  const size_t comma = name.find(',');
  unsigned long id = 0;
  long count = 0;
  if (comma == std::string::npos || !StartsWith(name, 0, "0x") || !ParseHex32(name.substr(2, comma - 2), &id) ||
      !ParseLong(name.substr(comma + 1), &count) || count < 1 || count > kMaxTableColumns)
    return 0;
  return count;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// One field of a column line ("Width=120"), when it is one ImGui reads and its value is in range.
bool ColumnFieldInRange(const std::string& field, long columns) {
  const size_t eq = field.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = field.substr(0, eq);
  const std::string value = field.substr(eq + 1);
  long n = 0;
  double f = 0;
  unsigned long id = 0;
  if (key == "UserID") return StartsWith(value, 0, "0x") && ParseHex32(value.substr(2), &id);
  if (key == "Width") return ParseLong(value, &n) && n >= 0 && n <= kMaxColumnWidth;
  if (key == "Weight") return ParseFraction(value, &f) && f > 0 && f <= kMaxColumnWeight;
  if (key == "Visible") return ParseLong(value, &n) && (n == 0 || n == 1);
  if (key == "Order") return ParseLong(value, &n) && n >= 0 && n < columns;
  if (key == "Sort") {
    if (value.size() < 2 || (value.back() != 'v' && value.back() != '^')) return false;
    return ParseLong(value.substr(0, value.size() - 1), &n) && n >= 0 && n < columns;
  }
  return false;
}

// A table section's line as it may reach ImGui, or "" when nothing of it may.
std::string CleanTableLine(const std::string& line, long columns) {
  double scale = 0;
  if (StartsWith(line, 0, "RefScale="))
    return ParseFraction(line.substr(9), &scale) && scale > 0 ? line : std::string();
  if (!StartsWith(line, 0, "Column")) return std::string();
  const std::vector<std::string> words = Words(line);
  long index = -1;
  if (words.size() < 2 || words[0] != "Column" || !ParseLong(words[1], &index) || index < 0 || index >= columns)
    return std::string();
  // ImGui reads the fields in order and stops at the first it does not know; the line ends
  // here at the first field that is unknown or out of range.
  std::string out = "Column " + words[1];
  for (size_t k = 2; k < words.size() && ColumnFieldInRange(words[k], columns); ++k) {
    // A table with no column shown fails ImGui's layout check (an abort). Column 0 exists in
    // every table, whatever its column count when drawn, so it is never hidden.
    if (index == 0 && words[k] == "Visible=0") {
      out += " Visible=1";
      continue;
    }
    out += " " + words[k];
  }
  return out;
}

}  // namespace

std::string CleanImGuiIni(const std::string& text) {
  enum class Section { None, Window, Table };
  Section section = Section::None;
  long columns = 0;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '\0') ++end;
    const std::string line = text.substr(i, end - i);
    i = end + 1;
    if (line.empty() || line[0] == ';') continue;  // ImGui skips comment lines
    std::string type, name;
    if (line[0] == '[' && line.back() == ']') {
      // A header ImGui cannot split leaves the section before it open, as in ImGui.
      if (!SplitHeader(line, &type, &name)) continue;
      columns = 0;
      if (type == "Window") {
        section = Section::Window;
      } else if (type == "Table" && (columns = TableColumnCount(name)) > 0) {
        section = Section::Table;
      } else {
        section = Section::None;
        continue;
      }
      out += line + "\n";
      continue;
    }
    if (section == Section::Window) {
      out += line + "\n";
    } else if (section == Section::Table) {
      const std::string clean = CleanTableLine(line, columns);
      if (!clean.empty()) out += clean + "\n";
    }
  }
  return out;
}

void LoadImGuiIni(const std::string& path) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  if (path.empty()) return;
  platform::FileInfo info;
  if (!platform::Stat(path, &info) || !info.exists) return;
  if (!info.isRegular || info.size > kMaxImGuiIniBytes) {
    Trace("[ui] %s is not a layout file (%llu bytes): the default layout is used\n", path.c_str(),
          static_cast<unsigned long long>(info.size));
    return;
  }
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(path, &bytes, kMaxImGuiIniBytes)) {
    Trace("[ui] Cannot read %s: the default layout is used\n", path.c_str());
    return;
  }
  const std::string clean = CleanImGuiIni(std::string(bytes.begin(), bytes.end()));
  // ImGui takes a size of 0 for "measure it yourself": an empty text is not handed over.
  if (!clean.empty()) ImGui::LoadIniSettingsFromMemory(clean.data(), clean.size());
}

void SaveImGuiIni(const std::string& path, bool force, ImGuiIniAdjust adjust) {
  ImGuiIO& io = ImGui::GetIO();
  if (!force && !io.WantSaveIniSettings) return;
  io.WantSaveIniSettings = false;
  if (path.empty()) return;
  size_t size = 0;
  const char* saved = ImGui::SaveIniSettingsToMemory(&size);
  std::string text(saved ? saved : "", saved ? size : 0);
  if (adjust) text = adjust(text);
  if (!platform::WriteFileAtomically(path, text.data(), text.size()))
    Trace("[ui] Cannot write %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace host
