// Steam libraries for the title maker: our VDF reader against Debian's python3-vdf on the same
// files, the Linux Steam folders (a linked folder listed once), and the artwork download from a
// real HTTP server on 127.0.0.1 (present, missing, error pages, cut-off transfers, redirects,
// time-outs).
#include "tools/steam_library.h"
#include "tools/vdf.h"

#include "platform/file.h"
#include "platform/http_download.h"
#include "support/artwork_server.h"
#include "support/run_program.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes each byte as two lowercase hex digits, high half first, so "A" (0x41) becomes "41". This
// is the same text Python's bytes.hex() prints, so both transcripts can be compared as plain
// strings, non-ASCII bytes included.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Builds a fixed pattern where byte i is seed + 7*i, kept to 8 bits. Seed 3 gives 3, 10, 17, …,
// and with seed 5 byte 36 wraps from 257 to 1. A test can rebuild the expected content of a served
// file from its size and seed alone.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Creates the parent folder first, which is everything before the last '/'. A failing ASSERT here
// ends only this helper, not the calling test.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::MakeDirectories(path.substr(0, path.find_last_of('/')));
  ASSERT_TRUE(platform::WriteFileAtomically(path, bytes.data(), bytes.size())) << path;
}

// Reads the whole file with a 1 GiB cap (1 << 30). The result of ReadWholeFile is not checked;
// callers only compare the bytes.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> b;
  platform::ReadWholeFile(path, &b, 1u << 30);
  return b;
}

// Each test gets a fresh temporary folder in dir. TearDown removes the whole tree, so files from
// one test never reach another.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override { dir = support::MakeTempFolder("steam"); }
  void TearDown() override { support::RemoveTree(dir); }
  std::string dir;
};

// ---- VDF against python3-vdf ----

const char kLibraryFolders[] =
    "\xEF\xBB\xBF// written by Steam\n"
    "\"libraryfolders\"\n"
    "{\n"
    "\t\"0\"\n"
    "\t{\n"
    "\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n"
    "\t\t\"label\"\t\t\"\"\n"
    "\t\t\"contentid\"\t\t\"4711\"\n"
    "\t\t\"apps\"\n"
    "\t\t{\n"
    "\t\t\t\"440\"\t\t\"123456\"\n"
    "\t\t}\n"
    "\t}\n"
    "\t\"1\"\n"
    "\t{\n"
    "\t\t\"path\"\t\t\"/mnt/Games Disk/Steam \\\"Library\\\"\"\n"
    "\t}\n"
    "\t\"2\"\n"
    "\t{\n"
    "\t\t\"path\"\t\t\"D:\\\\SteamLibrary\\\\\"\n"
    "\t\t\"label\"\t\t\"tab\\there, a\\qkept escape\"\n"
    "\t}\n"
    "}\n";

// Holds a nested block (UserConfig), whose pairs the reader must report like top-level ones.
const char kManifestTf2[] =
    "\"AppState\"\n{\n\t\"appid\"\t\t\"440\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"Team Fortress 2\"\n"
    "\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Team Fortress 2\"\n"
    "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
// Uses CRLF line ends and a name with escaped quotes and an escaped backslash.
const char kManifestQuoted[] =
    "\"AppState\"\r\n{\r\n\t\"appid\"\t\t\"620\"\r\n"
    "\t\"name\"\t\t\"The \\\"Quoted\\\" Game \\\\ Edition\"\r\n}\r\n";
// Spells the key "appID" in another letter case, uses non-ASCII UTF-8 bytes in the name, and nests
// a block two levels deep.
const char kManifestOld[] =
    "\"AppState\"\n{\n\t\"appID\"\t\t\"1091500\"\n\t\"name\"\t\t\"Caf\xC3\xA9 Str\xC3\xB6m: Deluxe?\"\n"
    "\t\"InstalledDepots\"\n\t{\n\t\t\"1091501\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"99\"\n\t\t}\n\t}\n}\n";

// Both readers print each leaf pair as "hexkey hexvalue" and end each file with "--". The two
// transcripts must therefore match byte for byte, in the same order.
TEST_F(TempDir, VdfReaderAgreesWithPythonVdf) {
  const std::vector<std::pair<std::string, std::string>> files = {{"libraryfolders.vdf", kLibraryFolders},
                                                                  {"appmanifest_440.acf", kManifestTf2},
                                                                  {"appmanifest_620.acf", kManifestQuoted},
                                                                  {"appmanifest_1091500.acf", kManifestOld}};
  // walk descends into dicts and prints only leaf pairs, matching our callback, which only ever
  // sees key/value pairs. The utf-8-sig encoding drops a leading UTF-8 byte-order mark, so our
  // parser must skip it too for the outputs to agree.
  std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                   "import sys, vdf\n"
                                   "def walk(d):\n"
                                   "    for k, v in d.items():\n"
                                   "        if isinstance(v, dict): walk(v)\n"
                                   "        else: print(k.encode().hex(), v.encode().hex())\n"
                                   "for p in sys.argv[1:]:\n"
                                   "    with open(p, encoding='utf-8-sig') as f: walk(vdf.load(f))\n"
                                   "    print('--')\n"};
  std::string ours;
  // Each file is written to disk for the Python run and parsed in memory by us. Its path is
  // appended to args, so one Python process reads all four files in the same order.
  for (const auto& f : files) {
    const std::string path = dir + "/" + f.first;
    support::WriteTextFile(path, f.second);
    args.push_back(path);
    std::string error;
    // The callback's third argument, the depth, is ignored here.
    ASSERT_TRUE(vdf::Parse(f.second.data(), f.second.size(),
                           [&ours](const std::string& k, const std::string& v, int) {
                             ours += Hex(k) + " " + Hex(v) + "\n";
                           },
                           &error))
        << f.first << ": " << error;
    ours += "--\n";
  }
  std::string peer, errors;
  // On failure the message shows Python's stderr, for example when the vdf module cannot be
  // imported.
  ASSERT_TRUE(support::RunProgramCapture(args, &peer, &errors)) << errors;
  EXPECT_EQ(ours, peer);

  // What the import takes from them.
  const std::vector<std::string> paths = SteamLibraryPathsFromVdf(kLibraryFolders, sizeof(kLibraryFolders) - 1);
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/.local/share/Steam", "/mnt/Games Disk/Steam \"Library\"",
                                             "D:\\SteamLibrary\\"}));
  // Each manifest is paired with the appid and name the import must extract. kManifestOld shows
  // that "appID" is still found.
  struct {
    const char* text;
    uint32_t appid;
    const char* name;
  } manifests[] = {{kManifestTf2, 440, "Team Fortress 2"},
                   {kManifestQuoted, 620, "The \"Quoted\" Game \\ Edition"},
                   {kManifestOld, 1091500, "Caf\xC3\xA9 Str\xC3\xB6m: Deluxe?"}};
  for (const auto& m : manifests) {
    SteamGame g;
    ASSERT_TRUE(SteamReadAppManifest(m.text, std::strlen(m.text), &g)) << m.name;
    EXPECT_EQ(g.appid, m.appid);
    // The name is compared as a C string, so SteamGame::name holds NUL-terminated text.
    EXPECT_STREQ(g.name, m.name);
  }
}

TEST(Vdf, MalformedTextIsRefusedWithTheLine) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"\"a\" {\n\"b\" \"c\"\n", "a block is not closed (line 3)"},
      {"\"a\" \"b\"\n}\n", "a \"}\" without its block (line 2)"},
      {"\"a\"\n\"b", "a string is not closed (line 2)"},
      {"\"a\" \"b\"\n\"lonely\"\n", "the key \"lonely\" has no value (line 2)"},
      {"{ \"a\" \"b\" }", "a block without a name (line 1)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(vdf::Parse(c.text, std::strlen(c.text), [](const std::string&, const std::string&, int) {}, &error))
        << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Conditions after a pair, bare words and comments at the end of a line are read as Steam does.
  std::vector<std::string> seen;
  // Uses bare words, [$WIN32]/[$LINUX] conditions after pairs, and a // comment. Only the two
  // pairs come out, both at depth 1 inside root. A null error pointer is accepted.
  const char text[] = "root { key value [$WIN32] // note\n \"k2\" \"v2\" [$LINUX]\n }";
  ASSERT_TRUE(vdf::Parse(text, sizeof(text) - 1,
                         [&seen](const std::string& k, const std::string& v, int depth) {
                           seen.push_back(k + "=" + v + "@" + std::to_string(depth));
                         },
                         nullptr));
  EXPECT_EQ(seen, (std::vector<std::string>{"key=value@1", "k2=v2@1"}));
  SteamGame g;
  // Refused manifests: appid 0, an empty name, no appid at all, and a negative appid.
  for (const char* refused : {"\"AppState\" { \"appid\" \"0\" \"name\" \"x\" }",
                               "\"AppState\" { \"appid\" \"7\" \"name\" \"\" }", "\"AppState\" { \"name\" \"x\" }",
                               "\"AppState\" { \"appid\" \"-5\" \"name\" \"x\" }"})
    EXPECT_FALSE(SteamReadAppManifest(refused, std::strlen(refused), &g)) << refused;
}

// ---- Steam folders ----

TEST_F(TempDir, LinuxSteamFoldersAreFoundAndALinkedOneIsListedOnce) {
  // Builds a fake home with the native, Flatpak and Snap install places plus a second library
  // outside home. ~/.steam/steam is a link to the native install.
  const std::string home = dir + "/home";
  const std::string native = home + "/.local/share/Steam";
  const std::string flatpak = home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  const std::string snap = home + "/snap/steam/common/.local/share/Steam";
  const std::string second = dir + "/Games Disk/SteamLibrary";
  for (const std::string& f : {native, flatpak, snap, second}) platform::MakeDirectories(f + "/steamapps");
  platform::MakeDirectories(home + "/.steam");
  // symlink returns 0 on success.
  ASSERT_EQ(symlink(native.c_str(), (home + "/.steam/steam").c_str()), 0);
  // The library list names the install itself (with a trailing "/") and a second library.
  support::WriteTextFile(native + "/steamapps/libraryfolders.vdf",
                         "\"libraryfolders\" { \"0\" { \"path\" \"" + native + "/\" } \"1\" { \"path\" \"" + second +
                             "\" } \"2\" { \"path\" \"" + dir + "/gone\" } }");

  // With no folder chosen, the order is: the native install; the libraries from its
  // libraryfolders.vdf; then Flatpak and Snap. Native's own entry, written with a trailing "/", is
  // not listed twice, and the "gone" entry, which has no folder, is dropped.
  EXPECT_EQ(SteamLibraryFolders("", home), (std::vector<std::string>{native + "/steamapps", second + "/steamapps",
                                                                     flatpak + "/steamapps", snap + "/steamapps"}));
  // A chosen folder comes first, through its link; the native install is then the same folder.
  EXPECT_EQ(SteamLibraryFolders(home + "/.steam/steam", home),
            (std::vector<std::string>{home + "/.steam/steam/steamapps", second + "/steamapps", flatpak + "/steamapps",
                                      snap + "/steamapps"}));
  // A chosen "steamapps" folder is taken as it is, whatever its letter case.
  platform::Rename(second + "/steamapps", second + "/SteamApps");
  // The chosen path's trailing "/" is removed from the result.
  EXPECT_EQ(SteamLibraryFolders(second + "/SteamApps/", "")[0], second + "/SteamApps");

  // Install places are checked in the order native, Flatpak, Snap. A home with none of them gives
  // "".
  EXPECT_EQ(FindSteamInstall(home), native);
  support::RemoveTree(home + "/.local");
  EXPECT_EQ(FindSteamInstall(home), flatpak);  // ~/.steam/steam dangles now
  support::RemoveTree(home + "/.var");
  EXPECT_EQ(FindSteamInstall(home), snap);
  EXPECT_EQ(FindSteamInstall(dir + "/nobody"), "");
}

// Twenty libraries, each with one manifest whose appid is 100 + i, are all listed in lib0's
// library file.
TEST_F(TempDir, AtMostSixteenLibrariesAndTheirManifests) {
  std::string list = "\"libraryfolders\" {";
  for (int i = 0; i < 20; ++i) {
    const std::string lib = dir + "/lib" + std::to_string(i);
    platform::MakeDirectories(lib + "/steamapps");
    support::WriteTextFile(lib + "/steamapps/appmanifest_" + std::to_string(100 + i) + ".acf",
                           "\"AppState\" { \"appid\" \"" + std::to_string(100 + i) + "\" \"name\" \"Game " +
                               std::to_string(i) + "\" }");
    list += " \"" + std::to_string(i) + "\" { \"path\" \"" + lib + "\" }";
  }
  // The list names lib0 itself as entry "0", and it is still counted only once.
  support::WriteTextFile(dir + "/lib0/steamapps/libraryfolders.vdf", list + " }");
  // Not manifests: another name, a folder of that name, an oversized file.
  support::WriteTextFile(dir + "/lib0/steamapps/workshop_100.acf", "\"AppState\" { \"appid\" \"9\" \"name\" \"W\" }");
  platform::MakeDirectories(dir + "/lib0/steamapps/appmanifest_folder.acf");
  // The name alone is kSteamMaxFileBytes bytes long, so the file is over the limit. It must be
  // skipped while lib1's real manifest still counts.
  support::WriteTextFile(dir + "/lib1/steamapps/appmanifest_big.acf",
                         "\"AppState\" { \"appid\" \"8\" \"name\" \"" + std::string(kSteamMaxFileBytes, 'x') + "\" }");
  const std::vector<std::string> folders = SteamLibraryFolders(dir + "/lib0", "");
  // Only sixteen of the twenty libraries are kept.
  ASSERT_EQ(folders.size(), 16u);
  const std::vector<SteamGame> games = SteamListGames(folders);
  // Exactly one game per kept library, so none of the decoys in lib0 or lib1 was read. The first
  // and last checks show lib0's game first and lib15's last.
  ASSERT_EQ(games.size(), 16u);
  EXPECT_EQ(games[0].appid, 100u);
  EXPECT_STREQ(games[15].name, "Game 15");
}

// ---- Artwork from a real HTTP server ----

class Artwork : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    root = dir + "/served";
    icons = dir + "/icons";
    platform::MakeDirectories(root);
    platform::MakeDirectories(icons);
  }
  std::string Served(uint32_t appid, const std::string& file) { return root + "/" + std::to_string(appid) + "/" + file; }
  // The files the icon folder holds.
  std::vector<std::string> IconFiles() {
    std::vector<std::string> names;
    platform::ListDirectory(icons, &names);
    return names;
  }
  std::string root, icons;
};

// Names are tried in a fixed order: logo.png, icon.jpg, logo.jpg, library_icon.jpg,
// library_icon.png, header.jpg. The first that answers 200 with more than 1000 bytes is saved as
// <titleID>.jpg, whatever its own extension.
TEST_F(Artwork, TheFirstNameThatIsThereAndLargeEnoughBecomesTheIcon) {
  struct {
    const char* why;
    std::vector<std::pair<std::string, size_t>> files;  // served name, size
    const char* want;                                   // the name whose bytes are the icon, or null
    std::vector<std::string> tried;
  } cases[] = {
      {"the first name", {{"logo.png", 5000}, {"icon.jpg", 4000}}, "logo.png", {"logo.png"}},
      {"a missing name: the next is tried", {{"icon.jpg", 4000}}, "icon.jpg", {"logo.png", "icon.jpg"}},
      {"1000 bytes are too few, 1001 enough",
       {{"logo.png", 1000}, {"icon.jpg", 1001}},
       "icon.jpg",
       {"logo.png", "icon.jpg"}},
      {"the last name",
       {{"header.jpg", 3000}},
       "header.jpg",
       {"logo.png", "icon.jpg", "logo.jpg", "library_icon.jpg", "library_icon.png", "header.jpg"}},
      {"nothing there: every 404 page (over 1000 bytes) refused",
       {},
       nullptr,
       {"logo.png", "icon.jpg", "logo.jpg", "library_icon.jpg", "library_icon.png", "header.jpg"}},
  };
  // Each case has its own appid, 441 to 445, and its own server, so files and log lines do not mix
  // between cases.
  uint32_t appid = 440;
  for (const auto& c : cases) {
    ++appid;
    // The seed is the size cut to 8 bits, so files of different sizes differ in content.
    for (const auto& f : c.files) WriteBytes(Served(appid, f.first), Bytes(f.second, static_cast<uint8_t>(f.second)));
    support::ArtworkServer server(root);
    ASSERT_TRUE(server.Started());
    char titleID[16];
    // The titleID is the appid as eight hex digits: 441 gives "000001b9". Only cases 441–444 find
    // an icon, which is why the final listing holds 000001b9 through 000001bc.
    std::snprintf(titleID, sizeof(titleID), "%08x", appid);
    std::string error;
    const bool ok = FetchSteamIcon(server.BaseUrl(), appid, icons, titleID, &error);
    EXPECT_EQ(ok, c.want != nullptr) << c.why << ": " << error;
    const std::string icon = icons + "/" + titleID + ".jpg";
    if (c.want) {
      EXPECT_EQ(ReadBytes(icon), ReadBytes(Served(appid, c.want))) << c.why;
    } else {
      EXPECT_FALSE(platform::Exists(icon)) << c.why;
      // When every name fails, the error mentions the last name tried.
      EXPECT_NE(error.find("header.jpg: "), std::string::npos) << error;
    }
    std::string expectLog;
    for (const std::string& t : c.tried) {
      // Every name tried logs a GET, with 200 if the case serves that file and 404 otherwise. In
      // the 1000-byte case logo.png logs 200 yet is refused, and icon.jpg is tried next.
      const bool present = std::any_of(c.files.begin(), c.files.end(), [&t](const auto& f) { return f.first == t; });
      expectLog += "GET /steam/apps/" + std::to_string(appid) + "/" + t + (present ? " 200\n" : " 404\n");
    }
    // Everything after the log's first line is compared.
    EXPECT_EQ(server.Log().substr(server.Log().find('\n') + 1), expectLog) << c.why;
  }
  // No temporary file is left behind; only the icons that were had.
  EXPECT_EQ(IconFiles(), (std::vector<std::string>{"000001b9.jpg", "000001ba.jpg", "000001bb.jpg", "000001bc.jpg"}));
}

TEST_F(Artwork, RedirectsAreFollowed) {
  // logo.png itself is not served. The logo.png.redirect file holds the path of moved.png, and the
  // fetch must end with moved.png's bytes.
  WriteBytes(Served(7, "moved.png"), Bytes(2500, 3));
  support::WriteTextFile(Served(7, "logo.png.redirect"), "/steam/apps/7/moved.png");
  support::ArtworkServer server(root);
  ASSERT_TRUE(server.Started());
  std::string error;
  // The base address ends with "/" here; the fetch still succeeds.
  ASSERT_TRUE(FetchSteamIcon(server.BaseUrl() + "/", 7, icons, "00000007", &error)) << error;
  EXPECT_EQ(ReadBytes(icons + "/00000007.jpg"), Bytes(2500, 3));
}

TEST_F(Artwork, AServerStoppingMidTransferLeavesNoIcon) {
  // A 200000-byte logo.png.cut is served for app 9.
  WriteBytes(Served(9, "logo.png.cut"), Bytes(200000, 5));
  support::ArtworkServer server(root);
  ASSERT_TRUE(server.Started());
  std::string error;
  EXPECT_FALSE(FetchSteamIcon(server.BaseUrl(), 9, icons, "00000009", &error));
  // The first answer was cut off (more than 1000 bytes had arrived); the server is gone for
  // the other names.
  EXPECT_NE(server.Log().find("GET /steam/apps/9/logo.png 200"), std::string::npos);
  // The streamed message is evaluated only when the check fails, that is when the list is not
  // empty, so [0] is then valid.
  EXPECT_TRUE(IconFiles().empty()) << IconFiles()[0];
  EXPECT_FALSE(error.empty());
}

TEST_F(Artwork, DownloadsFailOnHttpErrorsAndTimeOut) {
  // A 10-byte slow.jpg.stall is served; below it is paired with a 1-second time-out.
  WriteBytes(Served(3, "slow.jpg.stall"), Bytes(10, 1));
  support::ArtworkServer server(root);
  ASSERT_TRUE(server.Started());
  const std::string file = dir + "/download";
  platform::DownloadResult r;
  // A missing file must fail with httpStatus 404 and "404" in the error text.
  EXPECT_FALSE(platform::DownloadToFile(server.BaseUrl() + "/steam/apps/3/none.jpg", file, {}, &r));
  EXPECT_EQ(r.httpStatus, 404);
  EXPECT_NE(r.error.find("404"), std::string::npos) << r.error;

  platform::DownloadOptions quick;
  quick.timeoutSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::DownloadToFile(server.BaseUrl() + "/steam/apps/3/slow.jpg", file, quick, &r));
  // The 20-second bound is loose. It only shows the 1-second time-out ends the download instead of
  // letting it wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(r.error.empty());

  // Only HTTP and HTTPS, and an answer larger than the cap fails.
  EXPECT_FALSE(platform::DownloadToFile("file:///etc/hostname", file, {}, &r));
  WriteBytes(Served(3, "big.jpg"), Bytes(5000, 2));
  platform::DownloadOptions small;
  small.maxBytes = 4096;
  // A 5000-byte answer against maxBytes 4096 must fail, and the error must name the cap.
  EXPECT_FALSE(platform::DownloadToFile(server.BaseUrl() + "/steam/apps/3/big.jpg", file, small, &r));
  EXPECT_NE(r.error.find("larger than 4096"), std::string::npos) << r.error;
}

TEST(ArtworkUrls, BaseAddressAndFixedPath) {
  EXPECT_EQ(SteamArtworkUrl("http://127.0.0.1:8000", 440, "logo.png"), "http://127.0.0.1:8000/steam/apps/440/logo.png");
  EXPECT_EQ(SteamArtworkUrl("https://images.example/cdn/", 1, "header.jpg"),
            "https://images.example/cdn/steam/apps/1/header.jpg");
  std::string error;
  // An empty base address fails with exactly this error text.
  EXPECT_FALSE(FetchSteamIcon("", 1, "/nonexistent", "00000001", &error));
  EXPECT_EQ(error, "no artwork address is set");
}

}  // namespace
