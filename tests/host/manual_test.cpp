// The manual (README.md and docs/*.md) checked against the program: the keys, command-line
// options, environment variables, files and links the pages name are read from the pages and
// compared with the program's own tables and the source tree, so the pages cannot drift.
// std::regex trips g++'s false maybe-uninitialized warning inside the standard library.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "app/tool_windows.h"
#include "host/desktop_settings.h"
#include "host/joystick.h"
#include "host/host_frame.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QOR_SOURCE_DIR;

struct Page {
  std::string name;  // relative to the source folder
  std::string text;
  std::vector<std::string> lines;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// README.md and every page of docs/.
const std::vector<Page>& Pages() {
  // Built once, on the first call, and shared by every later call. README.md comes first, then the
  // docs pages sorted by name, since directory_iterator gives no fixed order. The tests at 413 and
  // 414 compare iterators from separate Pages() calls, which works because all of them refer to
  // this one vector.
  static const std::vector<Page> pages = [] {
    std::vector<std::string> names = {"README.md"};
    std::vector<std::string> docs;
    for (const auto& entry : fs::directory_iterator(kSource / "docs"))
      if (entry.path().extension() == ".md") docs.push_back("docs/" + entry.path().filename().string());
    std::sort(docs.begin(), docs.end());
    names.insert(names.end(), docs.begin(), docs.end());
    std::vector<Page> out;
    for (const std::string& name : names) {
      Page page{name, ReadText(kSource / name), {}};
      std::istringstream lines(page.text);
      for (std::string line; std::getline(lines, line);) page.lines.push_back(line);
      out.push_back(std::move(page));
    }
    return out;
  }();
  return pages;
}

// Strips blanks and tabs from both ends, and a line of nothing but blanks gives "". For example, "
// a b\t" gives "a b".
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A table of a page: its header cells and each row's cells.
struct Table {
  std::string page;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Starts at index 1 to skip the row's leading '|'. Each later '|' outside a code span closes a
// cell, so text after the last '|' is never pushed. For example, "| `a|b` | c |" gives {"`a|b`",
// "c"}.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  size_t code = 0;  // the backticks that opened a code span: a '|' inside it belongs to the cell
  for (size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '`') {
      // Length of the run of backticks starting at i. As in markdown, a span closes only on a run
      // of the same length, so in "`` ` ``" the single backtick stays inside the span.
      const size_t run = line.find_first_not_of('`', i) == std::string::npos ? line.size() - i
                                                                              : line.find_first_not_of('`', i) - i;
      if (code == 0) code = run;
      else if (run == code) code = 0;
      cell.append(run, '`');
      // Jumps to the run's last backtick, because the loop's ++i then moves past the whole run.
      i += run - 1;
      continue;
    }
    if (c == '|' && code == 0) {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  return cells;
}

// A table starts at a line beginning with '|' that is followed by a line beginning with "|---".
// Its rows run while lines begin with '|'. Every call scans all pages again and returns fresh
// copies.
std::vector<Table> Tables() {
  std::vector<Table> tables;
  for (const Page& page : Pages()) {
    const auto& lines = page.lines;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].rfind("|", 0) != 0 || lines[i + 1].rfind("|---", 0) != 0) continue;
      Table table{page.name, Cells(lines[i]), {}};
      size_t j = i + 2;
      for (; j < lines.size() && lines[j].rfind("|", 0) == 0; ++j) table.rows.push_back(Cells(lines[j]));
      tables.push_back(std::move(table));
      // Line j is the first line that is not a row, so it cannot start another table, and the
      // loop's ++i safely steps past it.
      i = j;
    }
  }
  return tables;
}

// An empty `second` matches any second header cell. Tables with fewer than two header cells never
// match. Moving out of the temporary vector is fine because Tables() returned it by value.
std::vector<Table> TablesHeaded(const std::string& first, const std::string& second) {
  std::vector<Table> out;
  for (Table& t : Tables())
    if (t.header.size() >= 2 && t.header[0] == first && (second.empty() || t.header[1] == second))
      out.push_back(std::move(t));
  return out;
}

// The keys a table cell names: "Ctrl+O", "F10", "Return, Space", "W, A, S, D", "0 to 9",
// "arrow keys", "`[`, `]`", "`` ` `` (grave accent)". Words in parentheses are remarks.
std::vector<std::string> KeysOfCell(std::string cell) {
  // Drops remarks in parentheses together with the blanks before them. For example, "`` ` ``
  // (grave accent)" becomes "`` ` ``".
  cell = std::regex_replace(cell, std::regex(R"( *\([^)]*\))"), "");
  // "W and S" or "W or S" becomes "W, S", so it splits at the commas like a plain list.
  cell = std::regex_replace(cell, std::regex(" (and|or) "), ", ");
  std::vector<std::string> keys;
  std::istringstream parts(cell);
  for (std::string part; std::getline(parts, part, ',');) {
    part = Trim(part);
    // A double-backtick span is unwrapped and trimmed, so "`` ` ``" gives "`". Single backticks
    // are unwrapped afterwards, so "`[`" gives "[".
    if (part.size() >= 4 && part.compare(0, 2, "``") == 0 && part.compare(part.size() - 2, 2, "``") == 0)
      part = Trim(part.substr(2, part.size() - 4));
    else if (part.size() >= 2 && part.front() == '`' && part.back() == '`')
      part = part.substr(1, part.size() - 2);
    std::smatch range;
    if (part == "arrow keys") {
      keys.insert(keys.end(), {"Up", "Down", "Left", "Right"});
    } else if (std::regex_match(part, range, std::regex(R"((\w) to (\w))"))) {
      for (char c = range[1].str()[0]; c <= range[2].str()[0]; ++c) keys.push_back(std::string(1, c));
    } else if (!part.empty()) {
      keys.push_back(part);
    }
  }
  return keys;
}

// Collects the key texts of the host's hotkey table and of every tool window. The set collapses
// keys that both name.
std::set<std::string> HotkeyNames() {
  std::set<std::string> names;
  for (int i = 0; i < host::kHotkeyCount; ++i) names.insert(host::kHotkeys[i].keys);
  for (const ToolWindow& tool : ToolWindows()) names.insert(tool.keys);
  return names;
}

// Looks the name up as an SDL scancode name. A name SDL does not know is never a controller key.
bool IsControllerKey(const std::string& name) {
  const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
  const std::vector<SDL_Scancode> keys = ControllerKeys();
  return code != SDL_SCANCODE_UNKNOWN && std::find(keys.begin(), keys.end(), code) != keys.end();
}

// Set equality checks both ways: every key in the table's first column must be acted on, and every
// hotkey must be listed. row.at(0) throws on a row with no cells, which fails the test instead of
// reading past the row.
TEST(Manual, TheHotkeyTableListsEveryHotkeyTheProgramActsOn) {
  const std::vector<Table> tables = TablesHeaded("Key", "What it does");
  ASSERT_EQ(tables.size(), 1u) << "one table of every hotkey, headed | Key | What it does |";
  std::set<std::string> named;
  for (const auto& row : tables[0].rows)
    for (const std::string& key : KeysOfCell(row.at(0))) named.insert(key);
  EXPECT_EQ(named, HotkeyNames()) << tables[0].page;
}

// Keys are compared as scancodes, so two spellings of one key count once. Unknown names are
// reported and also added as SDL_SCANCODE_UNKNOWN, which then shows up as "listed but not read".
TEST(Manual, TheControllerTableListsEveryKeyTheControllerReads) {
  const std::vector<Table> tables = TablesHeaded("Key", "Controller");
  ASSERT_EQ(tables.size(), 1u) << "one table of the controller's keys, headed | Key | Controller |";
  std::set<SDL_Scancode> named;
  for (const auto& row : tables[0].rows) {
    for (const std::string& key : KeysOfCell(row.at(0))) {
      const SDL_Scancode code = SDL_GetScancodeFromName(key.c_str());
      EXPECT_NE(code, SDL_SCANCODE_UNKNOWN) << "\"" << key << "\" is no key's name";
      named.insert(code);
    }
  }
  const std::vector<SDL_Scancode> keys = ControllerKeys();
  const std::set<SDL_Scancode> read(keys.begin(), keys.end());
  for (SDL_Scancode code : read)
    EXPECT_TRUE(named.count(code)) << SDL_GetScancodeName(code) << " is read but not listed";
  for (SDL_Scancode code : named)
    EXPECT_TRUE(read.count(code)) << SDL_GetScancodeName(code) << " is listed but not read";
}

// Every other table of keys (the front page's short one) names keys that work.
TEST(Manual, EveryKeyAShortTableNamesWorks) {
  const std::set<std::string> hotkeys = HotkeyNames();
  int rows = 0;
  for (const Table& table : TablesHeaded("Key", "")) {
    // The full hotkey table and the full controller table are checked above. Only the other "Key"
    // tables are checked here.
    if (table.header[1] == "What it does" || table.header[1] == "Controller") continue;
    for (const auto& row : table.rows) {
      ++rows;
      for (const std::string& key : KeysOfCell(row.at(0)))
        EXPECT_TRUE(hotkeys.count(key) || IsControllerKey(key)) << table.page << ": " << key;
    }
  }
  // Requires at least one row, so a renamed header cannot make this test pass with nothing
  // checked.
  EXPECT_GT(rows, 0) << "the front page's table of the main keys";
}

// Options are picked out of the whole first column with a regex, so a cell that lists several
// options contributes each of them.
TEST(Manual, TheOptionTableListsEveryCommandLineOption) {
  const std::vector<Table> tables = TablesHeaded("Option", "Effect");
  ASSERT_EQ(tables.size(), 1u) << "one table of the command line, headed | Option | Effect |";
  std::string firstColumn;
  for (const auto& row : tables[0].rows) firstColumn += row.at(0) + "\n";
  std::set<std::string> named;
  const std::regex option(R"(--[a-z0-9-]+)");
  for (std::sregex_iterator it(firstColumn.begin(), firstColumn.end(), option), end; it != end; ++it)
    named.insert(it->str());
  std::set<std::string> known;
  for (int i = 0; i < kCommandLineSwitchCount; ++i) {
    const CommandLineSwitch& s = kCommandLineSwitches[i];
    known.insert(s.name);
    // A switch that takes a value must appear with it, written as one code span of name, blank and
    // value.
    if (s.value) {
      const std::string typed = std::string("`") + s.name + " " + s.value + "`";
      EXPECT_NE(firstColumn.find(typed), std::string::npos) << typed << " with its value";
    }
  }
  EXPECT_EQ(named, known) << tables[0].page;
}

// Options given to the program in a command line of a page ("./scripts/run.sh --dashboard").
TEST(Manual, CommandLinesOfThePagesUseOptionsTheProgramKnows) {
  std::set<std::string> known;
  for (int i = 0; i < kCommandLineSwitchCount; ++i) known.insert(kCommandLineSwitches[i].name);
  // Group 1 is the run of options after run.sh or qor-desktop, where each option may carry a
  // number. It stops at the first word that is neither. For example, "./scripts/run.sh --dashboard
  // --muted" gives " --dashboard --muted".
  const std::regex command(R"((?:run\.sh|qor-desktop)((?: --[a-z0-9-]+(?: [0-9.]+)?)+))");
  const std::regex option(R"(--[a-z0-9-]+)");
  for (const Page& page : Pages()) {
    for (std::sregex_iterator it(page.text.begin(), page.text.end(), command), end; it != end; ++it) {
      const std::string options = (*it)[1].str();
      for (std::sregex_iterator o(options.begin(), options.end(), option); o != end; ++o)
        EXPECT_TRUE(known.count(o->str())) << page.name << ": " << it->str();
    }
  }
}

// Everything in `...` that names a file of the source tree, a test tool or an environment
// variable of ours.
TEST(Manual, FilesToolsAndVariablesThePagesNameExist) {
  // Matches a code span opened and closed by any number of backticks. Its words are checked one by
  // one below.
  const std::regex code("`+([^`]+)`+");
  // "tools/x", optionally preceded by "build/<lowercase name>/", names a tool whose source must be
  // x.cpp under tests/tools or src/tools.
  const std::regex tool(R"(^(?:build/[a-z]+/)?tools/([A-Za-z0-9_]+)$)");
  const std::regex variable(R"(\bQOR_[A-Z0-9_]+\b)");
  // Only words that start with one of these prefixes are checked as paths.
  const std::vector<std::string> roots = {"src/", "tests/", "scripts/", "sample/", "bench/", "cmake/", "docs/", ".ci/"};
  // Where the program, the scripts and the tests read their variables.
  std::string sources;
  // All the text the variables could be read from, concatenated, so that a search below finds any
  // mention.
  for (const char* dir : {"src", "scripts", "cmake", "tests/support", "tests/host", ".ci"})
    for (const auto& entry : fs::recursive_directory_iterator(kSource / dir))
      if (entry.is_regular_file()) sources += ReadText(entry.path());
  sources += ReadText(kSource / "CMakeLists.txt");
  int paths = 0;
  for (const Page& page : Pages()) {
    for (std::sregex_iterator it(page.text.begin(), page.text.end(), code), end; it != end; ++it) {
      std::istringstream words((*it)[1].str());
      for (std::string word; words >> word;) {
        while (!word.empty() && std::strchr(".,;:)", word.back())) word.pop_back();
        // Trailing punctuation has already been stripped. Here placeholders, globs and elisions
        // such as "<dir>", "*.md" or "..." are skipped, because they name no single file.
        if (word.find_first_of("<*[") != std::string::npos || word.find("...") != std::string::npos) continue;
        if (word.rfind("./", 0) == 0) word = word.substr(2);
        std::smatch m;
        if (std::regex_match(word, m, tool)) {
          EXPECT_TRUE(fs::exists(kSource / "tests/tools" / (m[1].str() + ".cpp")) ||
                      fs::exists(kSource / "src/tools" / (m[1].str() + ".cpp")))
              << page.name << ": no tool " << m[1];
          continue;
        }
        // Each prefix the word starts with counts one path, which keeps the check at 374 from
        // passing with nothing checked.
        for (const std::string& root : roots) {
          if (word.rfind(root, 0) != 0) continue;
          ++paths;
          EXPECT_TRUE(fs::exists(kSource / word)) << page.name << ": " << word;
        }
      }
    }
    // Scans the whole page text, not just code spans. Each QOR_ name must occur somewhere in the
    // collected sources.
    for (std::sregex_iterator it(page.text.begin(), page.text.end(), variable), end; it != end; ++it)
      EXPECT_NE(sources.find(it->str()), std::string::npos) << page.name << ": nothing reads " << it->str();
  }
  EXPECT_GT(paths, 0);
}

// A heading's anchor as the pages' links write it: lower case, blanks as '-', punctuation gone.
std::string Anchor(const std::string& heading) {
  // Letters and digits are kept in lower case, blanks and '-' become '-', '_' stays, and
  // everything else is dropped. For example, "Keys & mice" gives "keys--mice".
  std::string out;
  for (unsigned char c : heading) {
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    else if (c == ' ' || c == '-') out += '-';
    else if (c == '_') out += '_';
  }
  return out;
}

std::set<std::string> Anchors(const Page& page) {
  std::set<std::string> anchors;
  // Toggles on every line starting with "```", so '#' lines inside fenced code are not taken for
  // headings.
  bool fence = false;
  for (const std::string& line : page.lines) {
    if (line.rfind("```", 0) == 0) fence = !fence;
    if (fence || line.empty() || line[0] != '#') continue;
    // Removes the leading '#' signs and the blanks after them before the heading is turned into an
    // anchor.
    anchors.insert(Anchor(Trim(line.substr(line.find_first_not_of('#')))));
  }
  return anchors;
}

TEST(Manual, LinksAndPicturesLeadSomewhere) {
  // Captures the target of "](target)" when it has no blanks. Targets containing "://" are skipped
  // as external.
  const std::regex link(R"(\]\(([^)\s]+)\))");
  int links = 0;
  for (const Page& page : Pages()) {
    for (std::sregex_iterator it(page.text.begin(), page.text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1].str();
      if (target.find("://") != std::string::npos) continue;
      ++links;
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      // An empty file part means an anchor in the same page. Any other file is resolved against
      // the linking page's folder.
      const fs::path path = file.empty() ? kSource / page.name : (kSource / page.name).parent_path() / file;
      ASSERT_TRUE(fs::exists(path)) << page.name << ": " << target;
      if (hash == std::string::npos) continue;
      // weakly_canonical resolves "..", so a link from a docs page to "../README.md" gives
      // "README.md", which matches a Page name.
      const std::string relative = fs::relative(fs::weakly_canonical(path), fs::weakly_canonical(kSource)).string();
      const auto linked = std::find_if(Pages().begin(), Pages().end(), [&](const Page& p) { return p.name == relative; });
      ASSERT_NE(linked, Pages().end()) << page.name << ": " << target << " links into a page that is not checked";
      // The text after '#' must equal one of the linked page's heading anchors exactly as Anchor()
      // builds them.
      EXPECT_TRUE(Anchors(*linked).count(target.substr(hash + 1))) << page.name << ": no heading for " << target;
    }
  }
  EXPECT_GT(links, 0);
}

}  // namespace
