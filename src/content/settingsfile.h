// Ini-style settings files: sections of name=value pairs, read whole and written back after
// every change.
//
// Text: before each line, bytes 0x01-0x20 and 0x80-0xFF are skipped (blank lines, indentation,
// a byte-order mark); "[name]" makes a section current and reading goes on right after the
// "]"; "name=value" stores a value (nothing is trimmed); other lines are ignored. Names and
// values are compared exactly. Values before the first section go to "default". Limits:
// section and value names 255 characters, values 1023.
//
// New sections and values go to the front of their lists, so a file read and written back
// lists them in reverse; the next round restores the order.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

struct CSettingsFileValue {
  std::string m_szName;
  std::string m_szValue;
};

struct CSettingsFileSection {
  std::string m_szName;
  std::list<CSettingsFileValue> m_values;  // front = first written
  std::unordered_map<std::string, CSettingsFileValue*> m_index;

  CSettingsFileValue* Find(const std::string& name);
  // Adds or replaces a value without saving anything.
  void SetValue(const std::string& name, const std::string& value);
};

class CSettingsFile {
 public:
  static constexpr size_t kMaxNameLength = 255;
  static constexpr size_t kMaxValueLength = 1023;

  CSettingsFile() = default;
  // Saves a pending change; the memory goes whether or not that worked.
  ~CSettingsFile();
  CSettingsFile(const CSettingsFile&) = delete;
  CSettingsFile& operator=(const CSettingsFile&) = delete;

  // Reads and parses the file (a literal, an archive entry or a disk file).
  bool Open(const char* path);
  // Where a file opened now under `path` is written: a relative path resolves against the
  // current file URL (g_szCurDir), as Open does.
  static std::string SavePathOf(const char* path);
  // A null section means "default"; a missing section falls back to "default". Copies at
  // most capacity-1 characters; false when the section or the name is missing.
  bool GetValue(const char* section, const char* name, char* buffer, size_t capacity) const;
  // Creates what is missing; false when the value was already that (nothing is written),
  // otherwise the result of saving the whole file at once. A section, name or value the
  // reader would not read back as given (over its limit, holding a line break, or shaped so
  // that the line would be read otherwise) is refused with a traced message: false, and
  // nothing is stored or written.
  bool SetValue(const char* section, const char* name, const char* value);
  // Why the reader would not read back this section, name and value as given, or null.
  static const char* WhyNotStorable(const std::string& section, const std::string& name, const std::string& value);
  // Writes the file when it changed since the last save (atomically: a failed save leaves the
  // old file whole and the object dirty).
  bool Save();
  // Saves, then forgets everything; a failed save keeps everything and gives false.
  bool Close();
  const char* GetFileName() const { return m_bOpen ? m_szFilePath.c_str() : nullptr; }

  // Parses settings text into the sections held (the reader behind Open). False, with the
  // "Invalid XBX file" message and the object closed, for a field over its limit.
  bool Parse(const char* text, size_t length);
  // The written form of everything held.
  std::string Format() const;
  bool IsDirty() const { return m_bDirty; }

 private:
  CSettingsFileSection* FindSection(const std::string& name);
  const CSettingsFileSection* FindSection(const std::string& name) const;
  CSettingsFileSection* AddSection(const std::string& name);
  void Clear();

  std::string m_szFilePath;  // as given to Open
  std::string m_szSavePath;  // where it is written: the path resolved when it was opened
  bool m_bOpen = false;
  std::list<CSettingsFileSection> m_sections;  // front = first written
  std::unordered_map<std::string, CSettingsFileSection*> m_sectionIndex;
  bool m_bDirty = false;
};

// The dashboard drive, "Q:", written into `buffer` (at least 3 bytes), which is returned.
char* XI_GetProgramPath(char* buffer);
