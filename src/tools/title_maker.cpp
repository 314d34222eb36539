// The title maker's decisions: the game library, the icon list, disc images and Steam games.
#include "tools/title_maker.h"

#include "base/debug.h"
#include "content/file_util.h"
#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "host/desktop_settings.h"
#include "host/launch.h"
#include "host/saved_games.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Backs the title maker window, which keeps a sorted copy of the game library's valid entries,
// edits, creates and deletes titles, and adds titles from Xbox disc images and installed Steam
// games. Each change goes through the VGames_ functions and VGames_Save to games.ini. Names and
// title IDs are then mirrored into Icons.ini. Each change also sets needsScan, which DoScan clears
// after rebuilding the rows, and selectAfterScan carries a title ID across that rescan. Results
// reach the user through statusMsg: messages that start with "ERROR" stay until dismissed, others
// count down. One TitleMaker lives in a function-local slot that TheTitleMaker reaches and
// ResetTitleMaker replaces.
const char* const kTmCategories[kTmCategoryCount] = {"Games", "Applications", "Homebrew", "Emulators", "Dashboards"};

namespace {

// The accented Latin letters of Latin-1 (U+00C0 to U+00FF) that have a plain letter.
struct Transliteration {
  uint16_t codePoint;
  char plain;
};
constexpr Transliteration kTransliterations[] = {
    {0xC0, 'A'}, {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'}, {0xC4, 'A'}, {0xC5, 'A'}, {0xC7, 'C'}, {0xC8, 'E'},
    {0xC9, 'E'}, {0xCA, 'E'}, {0xCB, 'E'}, {0xCC, 'I'}, {0xCD, 'I'}, {0xCE, 'I'}, {0xCF, 'I'}, {0xD0, 'D'},
    {0xD1, 'N'}, {0xD2, 'O'}, {0xD3, 'O'}, {0xD4, 'O'}, {0xD5, 'O'}, {0xD6, 'O'}, {0xD8, 'O'}, {0xD9, 'U'},
    {0xDA, 'U'}, {0xDB, 'U'}, {0xDC, 'U'}, {0xDD, 'Y'}, {0xDF, 's'}, {0xE0, 'a'}, {0xE1, 'a'}, {0xE2, 'a'},
    {0xE3, 'a'}, {0xE4, 'a'}, {0xE5, 'a'}, {0xE7, 'c'}, {0xE8, 'e'}, {0xE9, 'e'}, {0xEA, 'e'}, {0xEB, 'e'},
    {0xEC, 'i'}, {0xED, 'i'}, {0xEE, 'i'}, {0xEF, 'i'}, {0xF0, 'd'}, {0xF1, 'n'}, {0xF2, 'o'}, {0xF3, 'o'},
    {0xF4, 'o'}, {0xF5, 'o'}, {0xF6, 'o'}, {0xF8, 'o'}, {0xF9, 'u'}, {0xFA, 'u'}, {0xFB, 'u'}, {0xFC, 'u'},
    {0xFD, 'y'}, {0xFF, 'y'},
};
// Stops the build if a letter is added to or dropped from the table without this count being
// changed with it.
static_assert(sizeof(kTransliterations) / sizeof(kTransliterations[0]) == 58, "58 letters");

// Linear search of the table; a code point it lacks, such as one below U+00C0 or above U+00FF,
// becomes '?'.
char PlainLetter(unsigned codePoint) {
  for (const Transliteration& t : kTransliterations)
    if (t.codePoint == codePoint) return t.plain;
  return '?';
}

// Bytes 0x80 to 0xBF only follow a lead byte in UTF-8; any byte of 0xC0 or above starts a new
// character instead.
bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// snprintf cuts text longer than N - 1 bytes and always writes a terminator, so every field ends
// as a C string; a null source gives an empty field.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// Function-local static holding the single TitleMaker; it stays empty until TheTitleMaker first
// fills it.
std::unique_ptr<TitleMaker>& MakerSlot() {
  static std::unique_ptr<TitleMaker> slot;
  return slot;
}

// The first of `paths` that is a plain file, or empty.
std::string FirstFile(const std::vector<std::string>& paths) {
  // Candidates are tried in the order given, so earlier ones win; directories and paths that Stat
  // cannot read are passed over.
  for (const std::string& p : paths) {
    platform::FileInfo info;
    if (platform::Stat(p, &info) && info.isRegular) return p;
  }
  return std::string();
}

// A non-empty override wins over the environment; an unset variable gives an empty string.
std::string EnvOr(const std::string& override, const char* name) {
  if (!override.empty()) return override;
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// ---- Names ----

void TransliterateUTF8(char* destination, const char* source, size_t size) {
  // Writes at most size - 1 characters plus a terminator. Each ASCII byte is copied, and each
  // UTF-8 sequence becomes one byte: a plain letter for a two-byte Latin-1 accented letter, else
  // '?'. With no destination or a size of zero nothing is written.
  if (!destination || size == 0) return;
  size_t n = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(source ? source : "");
  // n + 1 < size keeps the last byte free for the terminator written after the loop.
  while (*s && n + 1 < size) {
    const unsigned char c = *s;
    if (c < 0x80) {
      destination[n++] = static_cast<char>(c);
      ++s;
      continue;
    }
    if (IsContinuation(c)) {  // stray: skipped
      ++s;
      continue;
    }
    // The lead byte gives the sequence length: 0xC0 to 0xDF two bytes, 0xE0 to 0xEF three,
    // anything higher four.
    const size_t length = c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
    size_t have = 1;
    while (have < length && s[have] != 0 && IsContinuation(s[have])) ++have;
    if (have < length && s[have] == 0) break;  // cut short by the end of the text
    // A character whose continuation bytes are missing stands as "?"; the byte that broke it
    // starts the next character.
    if (have == length && length == 2)
      destination[n++] = PlainLetter(((c & 0x1Fu) << 6) | (s[1] & 0x3Fu));
    else
      destination[n++] = '?';
    // Skips the bytes consumed. Example: 'é' as C3 A9 gives ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) =
    // 0xC0 | 0x29 = U+00E9, which the table maps to 'e', and s moves past both bytes.
    s += have;
  }
  // The loop leaves n at most size - 1, so the terminator always fits.
  destination[n] = '\0';
}

std::string TM_SanitizeName(const std::string& name) {
  // strchr also matches the set's own terminating '\0', so NUL bytes are excluded explicitly and
  // kept. Example: "Halo: CE?" becomes "Halo- CE-", then the trailing dash is trimmed to "Halo-
  // CE".
  std::string out = name;
  for (char& c : out)
    if (std::strchr(":/\\?*\"<>|", c) && c != '\0') c = '-';
  while (!out.empty() && (out.back() == ' ' || out.back() == '-')) out.pop_back();
  return out;
}

// Returns an empty string when the name can be used, else a reason that callers append to their
// message. Only empty names, "." and "..", path separators and control bytes are refused, so a
// name with ':' passes here.
std::string TM_NameProblem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "\"" + name + "\" names a folder of its own";
  for (char c : name) {
    if (c == '/' || c == '\\') return "it holds a path separator";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "it holds a control character";
  }
  return std::string();
}

// An empty or null needle matches anything, a null haystack nothing; otherwise each start position
// is compared byte by byte with both sides folded by tolower.
bool CaseStrStr(const char* haystack, const char* needle) {
  if (!needle || !*needle) return true;
  if (!haystack) return false;
  const size_t n = std::strlen(needle);
  for (const char* h = haystack; *h; ++h) {
    size_t i = 0;
    while (i < n && h[i] && std::tolower(static_cast<unsigned char>(h[i])) ==
                                std::tolower(static_cast<unsigned char>(needle[i])))
      ++i;
    if (i == n) return true;
  }
  return false;
}

// ---- Files ----

bool TM_EnsureDir(const std::string& path) {
  // Succeeds when the folder already exists or MakeDirectories reports making it.
  return platform::IsDirectory(path) || platform::MakeDirectories(path);
}

// Copies through a ".part" file beside the destination and renames it into place only after every
// block is written and the file closed, so a failed copy leaves the destination as it was. Each
// failure removes the partial file and sets *error when one is given.
bool TM_CopyFile(const std::string& source, const std::string& destination, std::string* error) {
  platform::File in;
  if (!in.Open(source, platform::OpenMode::Read)) {
    if (error) *error = "cannot open " + source;
    return false;
  }
  platform::FileInfo info;
  if (!platform::Stat(in, &info) || !info.isRegular) {
    if (error) *error = source + " is not a file";
    return false;
  }
  const std::string temp = destination + ".part";
  // A leftover .part from an earlier failed copy is removed before CreateNew opens that name.
  platform::RemoveFile(temp);
  platform::File out;
  if (!out.Open(temp, platform::OpenMode::CreateNew)) {
    if (error) *error = "cannot write " + destination;
    return false;
  }
  char block[4096];
  for (;;) {
    // Read gives the byte count, 0 at the end of the file and a negative value on failure.
    const int64_t got = in.Read(block, sizeof(block));
    if (got < 0) {
      if (error) *error = "cannot read " + source;
      out.Close();
      platform::RemoveFile(temp);
      return false;
    }
    if (got == 0) break;
    if (!out.WriteAll(block, static_cast<size_t>(got))) {
      if (error) *error = "cannot write " + destination;
      out.Close();
      platform::RemoveFile(temp);
      return false;
    }
  }
  // A failed Close counts as a failed write, and the destination is replaced by Rename only after
  // Close succeeds.
  if (!out.Close() || !platform::Rename(temp, destination)) {
    if (error) *error = "cannot write " + destination;
    platform::RemoveFile(temp);
    return false;
  }
  return true;
}

std::string IconsIniPath() { return XboxFS_HostPath("C/QOR Configs/Icons.ini"); }

// Rebuilds entries from key=value lines, at most kIconListMax of them. Lines starting with '[' and
// lines without '=' are skipped, and key and value are each cut to kIconListFieldMax characters.
// Example: "Halo=0000abcd\r\n" gives key "Halo" and value "0000abcd".
void TM_ParseIconsIni(const char* text, size_t size, std::vector<IconListEntry>* entries) {
  entries->clear();
  size_t pos = 0;
  while (pos < size && entries->size() < static_cast<size_t>(kIconListMax)) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    // Lines are looked at up to 255 characters; line ends (LF, CR) are cut.
    std::string line(text + pos, std::min<size_t>(end - pos, 255));
    // pos steps past the '\n'; a last line without one ends at size, so pos then passes size and
    // the loop stops.
    pos = end + 1;
    // The two-character string holds '\r' and '\0', so a CR line end or an embedded NUL ends the
    // line there.
    const size_t cut = line.find_first_of(std::string("\r\0", 2));
    if (cut != std::string::npos) line.resize(cut);
    if (line.empty() || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The key is everything before the first '=', so a value may itself hold '='.
    entries->push_back({line.substr(0, std::min(eq, kIconListFieldMax)), line.substr(eq + 1, kIconListFieldMax)});
  }
}

// Writes a "[default]" header, which the parser skips, then one key=value line per entry, each
// ending in "\n".
std::string TM_FormatIconsIni(const std::vector<IconListEntry>& entries) {
  std::string out = "[default]\n";
  for (const IconListEntry& e : entries) out += e.key + "=" + e.value + "\n";
  return out;
}

// Leaves entries empty when neither spelling of the file can be read; the capitalised name is
// tried first, and writes always go to that name.
void TM_ReadIconsIni(std::vector<IconListEntry>* entries) {
  entries->clear();
  std::vector<uint8_t> bytes;
  if (!ReadWholeHostFile("[TitleMaker]", IconsIniPath(), &bytes) &&
      !ReadWholeHostFile("[TitleMaker]", XboxFS_HostPath("C/QOR Configs/icons.ini"), &bytes))
    return;
  TM_ParseIconsIni(reinterpret_cast<const char*>(bytes.data()), bytes.size(), entries);
}

// Replaces the whole file from entries, so other sections and lines without '=' in the old file
// are not kept.
bool TM_WriteIconsIni(const std::vector<IconListEntry>& entries) {
  const std::string text = TM_FormatIconsIni(entries);
  return XboxFS_ReplaceHostFile(IconsIniPath(), text.data(), text.size());
}

// Makes a path one word of a command line by wrapping it in double quotes. A quote or line break
// is refused, since this quoting has no escape for it. Example: /opt/my apps/xemu gains quotes,
// while /usr/bin/xemu stays bare unless alwaysQuote is set.
bool TM_ProgramWord(const std::string& path, bool alwaysQuote, std::string* word, std::string* error) {
  if (path.find_first_of("\"\r\n") != std::string::npos) {
    if (error) *error = "a program path cannot hold a double quote or a line break";
    return false;
  }
  *word = alwaysQuote || path.find_first_of(" \t") != std::string::npos ? "\"" + path + "\"" : path;
  return true;
}

// Builds an xemu command that boots the disc image: the program path, always quoted (bare "xemu"
// when none is set), the fixed machine options, then the image path through
// QuoteCommandLineArgument. On a line break in either path it sets *error and leaves *command
// unchanged.
bool TM_IsoLaunchCommand(const std::string& xemuPath, const std::string& discPath, std::string* command,
                         std::string* error) {
  std::string program = "xemu";
  if (!xemuPath.empty()) {
    // A macOS application bundle: the program inside it.
    const bool bundle = xemuPath.size() >= 5 && xemuPath.compare(xemuPath.size() - 4, 4, ".app") == 0;
    if (!TM_ProgramWord(bundle ? xemuPath + "/Contents/MacOS/xemu" : xemuPath, true, &program, error)) return false;
  }
  if (discPath.find_first_of("\r\n") != std::string::npos) {
    if (error) *error = "the disc image's path holds a line break";
    return false;
  }
  *command = program + " -machine xbox,short-animation=on -dvd_path " + QuoteCommandLineArgument(discPath);
  return true;
}

// ---- The window's state ----

TitleMaker::TitleMaker()
    : iconBrowser(kFilePickerCloseOnEscape),
      appBrowser(kFilePickerCloseOnEscape),
      isoBrowser(kFilePickerCloseOnEscape),
      steamBrowser(kFilePickerSelectDirectory | kFilePickerCloseOnEscape) {}

// Frees the title info that the last ChooseIso loaded.
TitleMaker::~TitleMaker() { XisoFreeTitleInfo(&isoInfo); }

// Formats into the fixed statusMsg buffer, cutting long messages. A message starting with "ERROR"
// is marked as an error, which keeps it shown until DismissError.
void TitleMaker::SetStatus(float seconds, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(statusMsg, sizeof(statusMsg), format, args);
  va_end(args);
  statusTime = seconds;
  statusError = std::strncmp(statusMsg, "ERROR", 5) == 0;
}

// Unlike SetStatus, this marks the message as an error whatever its text and always uses
// kTmStatusSeconds.
void TitleMaker::SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(statusMsg, sizeof(statusMsg), format, args);
  va_end(args);
  statusTime = kTmStatusSeconds;
  statusError = true;
}

// Only non-error messages count down; an error's time is left alone until DismissError zeroes it.
void TitleMaker::TickStatus(float frameSeconds) {
  if (statusTime > 0.0f && !statusError) statusTime -= frameSeconds;
}

// Does nothing while a non-error message is shown, so that message's countdown continues.
void TitleMaker::DismissError() {
  if (!statusError) return;
  statusError = false;
  statusTime = 0.0f;
}

// The home folder from homeOverride, else $HOME, else empty.
std::string TitleMaker::Home() const { return EnvOr(homeOverride, "HOME"); }

// Rebuilds the rows after a fresh VGames_Reload, taking only valid entries, at most kTmMaxEntries,
// each keeping its library index in vgIndex. Clearing selectedIdx and iconTexIdx first leaves no
// index pointing into the old rows.
void TitleMaker::DoScan() {
  entries.clear();
  selectedIdx = -1;
  iconTexIdx = -1;
  VGames_Reload();
  s_iconsLoaded = false;
  for (int i = 0; i < g_vgames.count && entries.size() < static_cast<size_t>(kTmMaxEntries); ++i) {
    const VirtualGame& g = g_vgames.games[i];
    if (!g.valid) continue;
    TmEntry e{};
    e.vgIndex = i;
    CopyField(e.name, g.name);
    CopyField(e.launch, g.launch);
    CopyField(e.titleID, g.titleID);
    CopyField(e.drive, g.drive);
    CopyField(e.category, g.category);
    entries.push_back(e);
  }
  // stable_sort keeps names that compare equal without case in library order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TmEntry& a, const TmEntry& b) { return platform::CompareNoCase(a.name, b.name) < 0; });
  needsScan = false;
  // Title IDs are matched exactly; the loop does not stop at a match, so when IDs repeat the last
  // matching row ends up selected.
  for (size_t i = 0; i < entries.size() && !selectAfterScan.empty(); ++i)
    if (selectAfterScan == entries[i].titleID) SelectRow(static_cast<int>(i));
  selectAfterScan.clear();
}

// A row shows when its name contains searchFilter without regard to case (an empty filter matches
// all). When filterCategoryIdx names a category, the row's category must also equal it. Any index
// outside 0 to kTmCategoryCount - 1, such as -1, turns the category filter off.
bool TitleMaker::RowVisible(const TmEntry& row) const {
  if (!CaseStrStr(row.name, searchFilter)) return false;
  if (filterCategoryIdx >= 0 && filterCategoryIdx < kTmCategoryCount &&
      !platform::EqualsNoCase(row.category, kTmCategories[filterCategoryIdx]))
    return false;
  return true;
}

int TitleMaker::VisibleCount() const {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [this](const TmEntry& e) { return RowVisible(e); }));
}

// Fills the edit fields from the library entry rather than from the row's copy; an out-of-range
// index changes nothing. A category not in kTmCategories falls back to index 0, "Games".
void TitleMaker::SelectRow(int index) {
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  selectedIdx = index;
  const int vg = entries[index].vgIndex;
  const VirtualGame& g = g_vgames.games[vg];
  CopyField(editName, g.name);
  CopyField(editLaunch, g.launch);
  CopyField(editTitleID, g.titleID);
  editCategoryIdx = 0;
  for (int c = 0; c < kTmCategoryCount; ++c)
    if (platform::EqualsNoCase(g.category, kTmCategories[c])) editCategoryIdx = c;
  iconTexIdx = -1;  // the preview is read again
}

// Null when nothing is selected or selectedIdx lies outside the current rows.
const TmEntry* TitleMaker::SelectedRow() const {
  return selectedIdx >= 0 && selectedIdx < static_cast<int>(entries.size()) ? &entries[selectedIdx] : nullptr;
}

// Points the first key equal to name without case at titleID, or appends a new pair while the list
// has room. The file is rewritten even when the list is full and the name could not be added.
bool TitleMaker::UpdateIconList(const std::string& name, const std::string& titleID) {
  std::vector<IconListEntry> icons;
  TM_ReadIconsIni(&icons);
  bool found = false;
  for (IconListEntry& e : icons) {
    if (platform::EqualsNoCase(e.key, name)) {
      e.value = titleID;
      found = true;
      break;
    }
  }
  if (!found && icons.size() < static_cast<size_t>(kIconListMax)) icons.push_back({name, titleID});
  return TM_WriteIconsIni(icons);
}

// Checks the name, updates the library entry, writes games.ini, then Icons.ini, in that order. The
// row is refreshed only after all of these succeed, so a failure leaves it showing the old values.
bool TitleMaker::SaveSelected() {
  const TmEntry* row = SelectedRow();
  if (!row) return false;
  const std::string problem = TM_NameProblem(editName);
  if (!problem.empty()) {
    SetStatus(kTmStatusSeconds, "ERROR: Not saved: %s", problem.c_str());
    return false;
  }
  const VirtualGame& g = g_vgames.games[row->vgIndex];
  // The drive is passed back as it was; only name, title ID, launch and category come from the
  // edit fields.
  const std::string drive = g.drive;
  if (!VGames_Update(row->vgIndex, editName, editTitleID, editLaunch, drive.c_str(), kTmCategories[editCategoryIdx])) {
    SetStatus(kTmStatusSeconds, "ERROR: Not saved: a field is too long or holds a line break");
    return false;
  }
  if (!VGames_Save()) {
    SetStatus(kTmStatusSeconds, "ERROR: Could not write games.ini");
    return false;
  }
  s_iconsLoaded = false;
  if (!UpdateIconList(editName, editTitleID)) {
    SetStatus(kTmStatusSeconds, "ERROR: Saved %s, but Icons.ini could not be written", editName);
    return false;
  }
  TmEntry& e = entries[selectedIdx];
  CopyField(e.name, editName);
  CopyField(e.launch, editLaunch);
  CopyField(e.category, kTmCategories[editCategoryIdx]);
  SetStatus(kTmStatusSeconds, "Saved: %s", editName);
  return true;
}

// Runs the launch field as edited, saved or not, through DesktopLaunch; an empty command is
// refused before any launch is tried.
bool TitleMaker::TestLaunch() {
  if (editLaunch[0] == '\0') {
    SetStatus(kTmStatusSeconds, "ERROR: Could not launch: the launch command is empty");
    return false;
  }
  std::string error;
  if (!DesktopLaunch(editLaunch, &error)) {
    SetStatus(kTmStatusSeconds, "ERROR: Could not launch: %s", error.c_str());
    return false;
  }
  SetStatus(kTmStatusSeconds, "Launched: %s", editLaunch);
  return true;
}

bool TitleMaker::DeleteSelected() {
  const TmEntry* row = SelectedRow();
  if (!row) return false;
  const std::string name = row->name;
  // The row's own entry: another may bear the same name in other letter case.
  int index = row->vgIndex;
  // vgIndex dates from the last scan. It is kept only while it still holds a valid entry of the
  // same name; otherwise the entry is looked up by name.
  if (index < 0 || index >= g_vgames.count || !g_vgames.games[index].valid ||
      !platform::EqualsNoCase(g_vgames.games[index].name, name))
    index = VGames_FindByName(name.c_str());
  // needsScan is set on failure too, so the rows are rebuilt from whatever the library now holds.
  if (!VGames_DeleteAt(index)) {
    SetStatus(kTmStatusSeconds, "ERROR: Could not delete %s", name.c_str());
    needsScan = true;
    return false;
  }
  std::vector<IconListEntry> icons;
  TM_ReadIconsIni(&icons);
  // Every icon entry whose key matches the name without case is removed, not only the first.
  icons.erase(std::remove_if(icons.begin(), icons.end(),
                             [&name](const IconListEntry& e) { return platform::EqualsNoCase(e.key, name); }),
              icons.end());
  const bool iconsWritten = TM_WriteIconsIni(icons);
  if (iconsWritten)
    SetStatus(kTmStatusSeconds, "Deleted: %s", name.c_str());
  else
    SetStatus(kTmStatusSeconds, "ERROR: Deleted %s, but Icons.ini could not be written", name.c_str());
  needsScan = true;
  // False when the title was deleted but Icons.ini could not be rewritten.
  return iconsWritten;
}

// Formats candidates as eight lowercase hex digits and steps by one until no valid library entry
// has that ID (compared without case), trying at most VGAMES_MAX + 1 values. Example: if 0000ffff
// is taken, 00010000 is tried next.
std::string TitleMaker::NewTitleID() const {
  uint32_t id = static_cast<uint32_t>(clock(nullptr));
  char text[16];
  // Two titles made in the same second would share the clock's ID: step to the next free one.
  for (int tries = 0; tries <= VGAMES_MAX; ++tries, ++id) {
    std::snprintf(text, sizeof(text), "%08x", id);
    bool taken = false;
    for (int i = 0; i < g_vgames.count && !taken; ++i)
      taken = g_vgames.games[i].valid && platform::EqualsNoCase(g_vgames.games[i].titleID, text);
    if (!taken) break;
  }
  return text;
}

// Adds an empty title with a fresh ID, drive "E", no launch command and the filtered category (or
// "Games"), then writes games.ini. The ID is kept in selectAfterScan so the next scan selects the
// new title.
bool TitleMaker::CreateTitle() {
  // An empty name is ignored without a status message.
  if (newTitleName[0] == '\0') return false;
  const std::string problem = TM_NameProblem(newTitleName);
  if (!problem.empty()) {
    SetStatus(kTmStatusSeconds, "ERROR: Not created: %s", problem.c_str());
    return false;
  }
  VGames_Load();
  const std::string id = NewTitleID();
  const char* category = filterCategoryIdx >= 0 && filterCategoryIdx < kTmCategoryCount
                             ? kTmCategories[filterCategoryIdx]
                             : "Games";
  if (VGames_Add(newTitleName, id.c_str(), "", "E", category) < 0) {
    SetStatus(kTmStatusSeconds, "ERROR: Not created: the library is full or the name holds a line break");
    return false;
  }
  if (!VGames_Save()) {
    SetStatus(kTmStatusSeconds, "ERROR: Could not write games.ini");
    needsScan = true;
    return false;
  }
  SetStatus(kTmStatusSeconds, "Created: %s (ID: %s)", newTitleName, id.c_str());
  newTitleName[0] = '\0';
  // Selected, as a renamed title stays: the next step is to fill it in. The ID is its own.
  selectAfterScan = id;
  needsScan = true;
  return true;
}

// Frees the previous image's info before reading the new one. isoParsed is set even when parsing
// fails, with the outcome written to isoStatus, and showIsoResult opens the result either way.
void TitleMaker::ChooseIso(const std::string& path) {
  CopyField(isoPath, path.c_str());
  isoPreviewStale = true;
  XisoFreeTitleInfo(&isoInfo);
  isoInfo = XisoGetTitleInfo(isoPath);
  isoParsed = true;
  if (isoInfo.valid)
    std::snprintf(isoStatus, sizeof(isoStatus), "Found: %s (ID: %08X)", isoInfo.titleName, isoInfo.titleId);
  else
    std::snprintf(isoStatus, sizeof(isoStatus), "%s", "ERROR: Could not parse ISO \xE2\x80\x94 not a valid Xbox disc image");
  showIsoResult = true;
}

void TitleMaker::CancelIso() { showIsoResult = false; }

// Works only on a parsed, valid image. The checks that can refuse it (the name, the launch
// command) run before the library is touched. A title image that fails to save only changes the
// status: the title stays added and true is returned.
bool TitleMaker::AddIsoToLibrary() {
  if (!isoParsed || !isoInfo.valid) return false;
  // The title name passes through a 128-byte buffer, so at most 127 bytes of it are sanitized into
  // the name.
  char cut[128];
  CopyField(cut, isoInfo.titleName);
  const std::string name = TM_SanitizeName(cut);
  const std::string problem = TM_NameProblem(name);
  if (!problem.empty()) {
    SetStatus(kTmStatusSeconds, "ERROR: Not added: the disc's title name cannot name a folder (%s)", problem.c_str());
    return false;
  }
  char titleID[16];
  // The disc's title ID as eight lowercase hex digits, for example 0x0000ABCD gives "0000abcd"; it
  // also names the icon file.
  std::snprintf(titleID, sizeof(titleID), "%08x", isoInfo.titleId);
  std::string command, error;
  if (!TM_IsoLaunchCommand(s_xemuPath, isoPath, &command, &error)) {
    SetStatus(kTmStatusSeconds, "ERROR: Not added: %s", error.c_str());
    return false;
  }
  VGames_Load();
  if (VGames_Add(name.c_str(), titleID, command.c_str(), "E", "Games") < 0) {
    SetStatus(kTmStatusSeconds, "ERROR: Not added: the library is full or the launch command is too long");
    return false;
  }
  if (!VGames_Save()) {
    SetStatus(kTmStatusSeconds, "ERROR: Could not write games.ini");
    needsScan = true;
    return false;
  }
  bool imageSaved = true;
  if (isoInfo.titleImageRGBA) {
    const std::string folder = VGames_IconFolder();
    const std::string icon = folder + "/" + titleID + ".jpg";
    imageSaved = TM_EnsureDir(folder) && XisoSaveTitleImage(&isoInfo, icon.c_str());
  }
  if (imageSaved)
    SetStatus(kTmStatusSeconds, "Added: %s", name.c_str());
  else
    SetStatus(kTmStatusSeconds, "ERROR: Added %s, but its title image could not be saved", name.c_str());
  needsScan = true;
  // The result panel closes only once the title is in the library; every earlier failure leaves it
  // open.
  showIsoResult = false;
  return true;
}

bool TitleMaker::ImportSteam() {
  const std::vector<std::string> folders = SteamLibraryFolders(s_steamPath, Home());
  std::vector<SteamGame> games = SteamListGames(folders);
  // Names are turned into plain ASCII in place through a buffer of the same size, so copying back
  // never overruns g.name.
  for (SteamGame& g : games) {
    char plain[sizeof(g.name)];
    TransliterateUTF8(plain, g.name, sizeof(plain));
    std::memcpy(g.name, plain, sizeof(plain));
  }
  if (games.empty()) {
    SetError("No Steam games found");
    return false;
  }
  const std::string iconFolder = VGames_IconFolder();
  TM_EnsureDir(iconFolder);
  VGames_Load();
  int added = 0, existing = 0, icons = 0, refused = 0, full = 0;
  for (const SteamGame& g : games) {
    // A game whose sanitized name is already in the library counts as existing, whatever its app
    // ID.
    const std::string name = TM_SanitizeName(g.name);
    const std::string problem = TM_NameProblem(name);
    if (!problem.empty()) {
      Trace("[TitleMaker] Steam app %u skipped: its name \"%s\" cannot name a folder (%s)\n", g.appid, g.name,
            problem.c_str());
      ++refused;
      continue;
    }
    char titleID[16];
    // The app ID in hex is the title ID and icon file name: app 440 gives "000001b8".
    std::snprintf(titleID, sizeof(titleID), "%08x", g.appid);
    if (VGames_FindByName(name.c_str()) >= 0) {
      ++existing;
      continue;
    }
    const std::string launch = "steam://rungameid/" + std::to_string(g.appid);
    if (VGames_Add(name.c_str(), titleID, launch.c_str(), "E", "Games") < 0) {
      ++full;  // the names were checked above: only a full table refuses one now
      continue;
    }
    ++added;
    // Artwork already on disk is kept and does not count toward icons.
    if (platform::Exists(iconFolder + "/" + titleID + ".jpg")) continue;
    std::string error;
    if (FetchSteamIcon(s_artworkUrl, g.appid, iconFolder, titleID, &error))
      ++icons;
    else
      Trace("[TitleMaker] No artwork for %s (app %u): %s\n", name.c_str(), g.appid, error.c_str());
  }
  // Saved once for the whole import; the library is reloaded and a rescan requested whether or not
  // the write succeeded.
  const bool saved = VGames_Save();
  VGames_Reload();
  needsScan = true;
  if (!saved) {
    SetStatus(kTmImportStatusSeconds, "ERROR: Could not write games.ini");
    return false;
  }
  // Example result: "Imported 3 new, 10 existing, 2 icons, 1 skipped (unusable names)".
  std::string text = "Imported " + std::to_string(added) + " new, " + std::to_string(existing) + " existing, " +
                     std::to_string(icons) + " icons";
  if (refused > 0) text += ", " + std::to_string(refused) + " skipped (unusable names)";
  if (full > 0) text += ", " + std::to_string(full) + " not added (the library is full)";
  SetStatus(kTmImportStatusSeconds, "%s", text.c_str());
  return true;
}

// Unlike the disc image command, the path is quoted only when it holds a blank or tab.
bool TitleMaker::SetLaunchProgram(const std::string& path) {
  std::string word, error;
  if (!TM_ProgramWord(path, false, &word, &error)) {
    SetStatus(kTmStatusSeconds, "ERROR: Launch not set: %s", error.c_str());
    return false;
  }
  // >= leaves room for editLaunch's terminator; without this check CopyField would cut the path
  // silently.
  if (word.size() >= sizeof(editLaunch)) {
    SetStatus(kTmStatusSeconds, "ERROR: Launch not set: the path is longer than a launch command can be");
    return false;
  }
  CopyField(editLaunch, word.c_str());
  return true;
}

bool TitleMaker::SetIconFromFile(const std::string& path) {
  const TmEntry* row = SelectedRow();
  if (!row) return false;
  if (!VGames_IsValidTitleID(row->titleID)) {
    SetStatus(kTmStatusSeconds, "ERROR: Icon not saved: %s has no title ID", row->name);
    return false;
  }
  const std::string folder = VGames_IconFolder();
  const std::string icon = folder + "/" + row->titleID + ".jpg";
  // Preset for when TM_EnsureDir fails; TM_CopyFile replaces it with its own reason when the copy
  // fails.
  std::string error = "cannot make the folder " + folder;
  if (!TM_EnsureDir(folder) || !TM_CopyFile(path, icon, &error)) {
    SetStatus(kTmStatusSeconds, "ERROR: Icon not saved: %s", error.c_str());
    return false;
  }
  // Both are reset so the preview and the icon list are read again with the new file.
  iconTexIdx = -1;
  s_iconsLoaded = false;
  SetStatus(kTmStatusSeconds, "Icon saved: %s", icon.c_str());
  return true;
}

// Searches absolute PATH entries in order, then fixed system, Flatpak and Snap locations, then
// places under the home folder; the first regular file wins. On failure s_xemuPath keeps its old
// value.
void TitleMaker::FindXemu() {
  std::vector<std::string> candidates;
  const std::string pathEnv = EnvOr(pathOverride, "PATH");
  size_t start = 0;
  // <= lets the entry after the last ':' be read, and end > start skips empty entries. Example:
  // "/usr/bin::bin" yields only /usr/bin/xemu.
  while (start <= pathEnv.size()) {
    size_t end = pathEnv.find(':', start);
    if (end == std::string::npos) end = pathEnv.size();
    // Only absolute entries: a relative one would name a file below the program's own folder.
    if (end > start && pathEnv[start] == '/') candidates.push_back(pathEnv.substr(start, end - start) + "/xemu");
    start = end + 1;
  }
  const std::string home = Home();
  for (const char* p : {"/usr/bin/xemu", "/usr/local/bin/xemu", "/var/lib/flatpak/exports/bin/app.xemu.xemu",
                        "/snap/bin/xemu"})
    candidates.push_back(p);
  if (!home.empty()) {
    candidates.push_back(home + "/.local/bin/xemu");
    candidates.push_back(home + "/.local/share/flatpak/exports/bin/app.xemu.xemu");
  }
  const std::string found = FirstFile(candidates);
  if (found.empty()) {
    SetError("xemu not found in common locations");
    return;
  }
  CopyField(s_xemuPath, found.c_str());
}

// s_steamPath changes only when an install is found; otherwise an error stays shown.
void TitleMaker::FindSteam() {
  const std::string found = FindSteamInstall(Home());
  if (found.empty()) {
    SetError("Steam not found in common locations -- use Browse");
    return;
  }
  CopyField(s_steamPath, found.c_str());
}

bool TitleMaker::SaveSettings() {
  if (SaveDesktopSettings()) return true;
  SetStatus(kTmStatusSeconds, "ERROR: Could not save the settings");
  return false;
}

// Creates the maker on first call; the reference stays valid until ResetTitleMaker replaces it.
TitleMaker& TheTitleMaker() {
  if (!MakerSlot()) MakerSlot() = std::make_unique<TitleMaker>();
  return *MakerSlot();
}

// The old maker's previews are released before the assignment destroys it; references taken
// earlier from TheTitleMaker then point to the destroyed maker.
void ResetTitleMaker() {
  if (MakerSlot()) TM_ReleasePreviews(MakerSlot().get());
  MakerSlot() = std::make_unique<TitleMaker>();
}
