// Ini-style settings files: read whole, looked up by section and name, written back whole.
#include "content/settingsfile.h"

#include "base/debug.h"
#include "content/activefile.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "platform/file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kDefaultSection[] = "default";

// Bytes skipped before every line: control characters, blanks and every byte with the high
// bit set (so a byte-order mark vanishes too).
bool IsLeadingJunk(unsigned char c) { return (c >= 0x01 && c <= 0x20) || c >= 0x80; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

}  // namespace

CSettingsFileValue* CSettingsFileSection::Find(const std::string& name) {
  auto it = m_index.find(name);
  return it == m_index.end() ? nullptr : it->second;
}

void CSettingsFileSection::SetValue(const std::string& name, const std::string& value) {
  if (CSettingsFileValue* existing = Find(name)) {
    existing->m_szValue = value;
    return;
  }
  m_values.push_front(CSettingsFileValue{name, value});
  m_index[name] = &m_values.front();
}

CSettingsFile::~CSettingsFile() { Close(); }

CSettingsFileSection* CSettingsFile::FindSection(const std::string& name) {
  auto it = m_sectionIndex.find(name);
  return it == m_sectionIndex.end() ? nullptr : it->second;
}

const CSettingsFileSection* CSettingsFile::FindSection(const std::string& name) const {
  auto it = m_sectionIndex.find(name);
  return it == m_sectionIndex.end() ? nullptr : it->second;
}

CSettingsFileSection* CSettingsFile::AddSection(const std::string& name) {
  if (CSettingsFileSection* existing = FindSection(name)) return existing;
  m_sections.emplace_front();
  m_sections.front().m_szName = name;
  m_sectionIndex[name] = &m_sections.front();
  return &m_sections.front();
}

void CSettingsFile::Clear() {
  m_sections.clear();
  m_sectionIndex.clear();
  m_szFilePath.clear();
  m_szSavePath.clear();
  m_bOpen = false;
  m_bDirty = false;
}

std::string CSettingsFile::SavePathOf(const char* path) {
  if (!path) path = "";
  // Changes are written where the file was read from: a relative path resolves against the
  // current file URL now, as the fetch does, not against whatever is current at save time.
  std::string resolved;
  if (IsAbsoluteFetchURL(path) || IsStringURL(path) || !MakeAbsoluteURL(&resolved, path)) resolved = path;
  return CleanFilePath(resolved.c_str());
}

bool CSettingsFile::Open(const char* path) {
  if (!path) path = "";
  if (m_bOpen) {
    std::string line = "*** ASSERT: Tried to open new settings file '" + std::string(path) + "' while '" +
                       m_szFilePath + "' is still open\n";
    diag::WriteDebugger(line.c_str());
    CORVANE_ASSERT(false);
  }
  m_szFilePath = path;
  m_bOpen = true;
  m_szSavePath = SavePathOf(path);

  CActiveFile file;
  if (!file.Fetch(path, false, true, kMaxSettingsFileBytes)) return false;
  return Parse(reinterpret_cast<const char*>(file.GetContent()), file.GetContentLength());
}

bool CSettingsFile::Parse(const char* text, size_t length) {
  const char* p = text;
  const char* end = text ? text + length : text;
  CSettingsFileSection* current = nullptr;
  const char* failure = nullptr;
  while (p < end && !failure) {
    while (p < end && IsLeadingJunk(static_cast<unsigned char>(*p))) ++p;
    if (p >= end || *p == '\0') break;
    if (*p == '[') {
      const char* q = p + 1;
      while (q < end && *q != ']' && !IsLineEnd(*q)) ++q;
      if (q < end && *q == ']') {
        if (static_cast<size_t>(q - (p + 1)) > kMaxNameLength) {
          failure = "section name too long";
          break;
        }
        current = AddSection(std::string(p + 1, q));
        p = q + 1;  // what follows the "]" is read as a new line
      } else {
        p = q;  // no "]": the line changes nothing
      }
      continue;
    }
    const char* lineEnd = p;
    while (lineEnd < end && !IsLineEnd(*lineEnd)) ++lineEnd;
    const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(lineEnd - p)));
    if (eq) {
      if (static_cast<size_t>(eq - p) > kMaxNameLength) {
        failure = "name too long";
      } else if (static_cast<size_t>(lineEnd - (eq + 1)) > kMaxValueLength) {
        failure = "value too long";
      } else {
        if (!current) current = AddSection(kDefaultSection);
        current->SetValue(std::string(p, eq), std::string(eq + 1, lineEnd));
      }
    }
    p = lineEnd;
    if (p < end && *p == '\0') break;
  }
  if (failure) {
    Trace("\x01[Settings] Invalid XBX file (%s): %s\n", failure, m_szFilePath.c_str());
    if (!Close()) Clear();
    return false;
  }
  return true;
}

bool CSettingsFile::GetValue(const char* section, const char* name, char* buffer, size_t capacity) const {
  if (buffer && capacity > 0) buffer[0] = '\0';
  const CSettingsFileSection* s = FindSection(section ? section : kDefaultSection);
  if (!s) s = FindSection(kDefaultSection);
  if (!s || !name) return false;
  auto it = s->m_index.find(name);
  if (it == s->m_index.end()) return false;
  if (buffer && capacity > 0) {
    size_t n = std::min(it->second->m_szValue.size(), capacity - 1);
    std::memcpy(buffer, it->second->m_szValue.data(), n);
    buffer[n] = '\0';
  }
  return true;
}

const char* CSettingsFile::WhyNotStorable(const std::string& section, const std::string& name,
                                          const std::string& value) {
  auto hasLineBreak = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
  if (section.size() > kMaxNameLength) return "section name too long";
  if (name.size() > kMaxNameLength) return "name too long";
  if (value.size() > kMaxValueLength) return "value too long";
  if (hasLineBreak(section) || hasLineBreak(name) || hasLineBreak(value)) return "line break";
  // "[section]" ends at the first "]"; "name=value" splits at the first "=".
  if (section.find(']') != std::string::npos) return "']' in the section name";
  if (name.find('=') != std::string::npos) return "'=' in the name";
  // A line beginning with "[" is a section line, and the bytes skipped before every line would
  // be taken off the name.
  if (!name.empty() && (name[0] == '[' || IsLeadingJunk(static_cast<unsigned char>(name[0]))))
    return "the name begins with '[', a blank, a control character or a byte above 127";
  return nullptr;
}

bool CSettingsFile::SetValue(const char* section, const char* name, const char* value) {
  const std::string sectionName = section ? section : kDefaultSection;
  std::string key = name ? name : "";
  std::string text = value ? value : "";
  if (const char* why = WhyNotStorable(sectionName, key, text)) {
    // Written, it would read back as something else, or make the whole file unreadable.
    Trace("\x01[Settings] Settings value not stored (%s): %s\n", why, m_szFilePath.c_str());
    return false;
  }
  CSettingsFileSection* s = AddSection(sectionName);
  CSettingsFileValue* v = s->Find(key);
  if (v && v->m_szValue == text) return false;
  // A new name is a change even with an empty value: it is written like any other.
  if (!v) {
    s->SetValue(key, text);
  } else {
    v->m_szValue = text;
  }
  m_bDirty = true;
  return Save();
}

std::string CSettingsFile::Format() const {
  std::string out;
  for (const CSettingsFileSection& s : m_sections) {
    out += "[" + s.m_szName + "]\n";
    for (const CSettingsFileValue& v : s.m_values) out += v.m_szName + "=" + v.m_szValue + "\n";
  }
  return out;
}

bool CSettingsFile::Save() {
  if (!m_bDirty) return true;
  if (!m_bOpen) return false;
  const std::string text = Format();
  // Missing folders are made; a link put in place of one of them is refused, not written through.
  if (!XboxFS_ReplaceFile(m_szSavePath.c_str(), text.data(), text.size())) return false;
  m_bDirty = false;
  return true;
}

bool CSettingsFile::Close() {
  if (!Save()) return false;
  Clear();
  return true;
}

char* XI_GetProgramPath(char* buffer) {
  if (buffer) std::memcpy(buffer, "Q:", 3);
  return buffer;
}
