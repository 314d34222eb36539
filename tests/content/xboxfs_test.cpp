#include "content/file_util.h"
#include "content/settingsfile.h"
#include "content/virtual_games.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/content_tree.h"
#include "support/folder_swap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char kRefused[] = "<refused>";

class VirtualDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("Q/Xips/default.xip", "xip");
    tree.Write("Q/System/Config.ini", "[a]\n");
    tree.MakeFolder("E/Games/Alpha");
    tree.MakeFolder("MUSIC");
  }
  // The translation relative to the root, or kRefused.
  std::string Translate(const char* path) {
    std::string host;
    if (!XboxFS_Translate(path, &host)) return kRefused;
    const std::string prefix = tree.root() + "/";
    return host.compare(0, prefix.size(), prefix) == 0 ? host.substr(prefix.size()) : "<outside>" + host;
  }
  std::vector<std::string> List(const char* path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = XboxFS_FindFirstFileA(path, &fd);
    if (h == INVALID_HANDLE_VALUE) return {kRefused};
    do names.emplace_back(fd.cFileName);
    while (XboxFS_FindNextFileA(h, &fd));
    EXPECT_TRUE(XboxFS_FindClose(h));
    return names;
  }
  void WriteLibrary(const std::string& ini) {
    tree.Write("C/QOR Configs/games.ini", ini);
    testing::internal::CaptureStdout();
    VGames_Reload();
    testing::internal::GetCapturedStdout();
  }
  support::ScopedContentTree tree;
};

TEST_F(VirtualDrive, ConsolePathsResolveWhateverTheirLetterCase) {
  struct Case {
    const char* path;
    const char* expected;
    const char* why;
  } cases[] = {
      {"Q:\\Xips\\default.xip", "Q/Xips/default.xip", "backslashes become slashes"},
      {"q:/xips/DEFAULT.XIP", "Q/Xips/default.xip", "every component takes its on-disk spelling"},
      {"Q:/XIPS/Default.xip", "Q/Xips/default.xip", "mixed case"},
      {"q:\\xips\\New.xap", "Q/Xips/New.xap", "a new file lands in the existing folder"},
      {"Q:\\xips\\new\\Deep.txt", "Q/Xips/new/Deep.txt", "only the missing tail keeps the given case"},
      {"MUSIC:\\tempwma.wma", "MUSIC/tempwma.wma", "a five-letter drive maps like any other"},
      {"Q:\\Xips\\\\default.xip\\", "Q/Xips/default.xip", "doubled and trailing separators vanish"},
      {"Q:\\Xips\\..\\system\\.\\CONFIG.INI", "Q/System/Config.ini", "dot components are resolved"},
      {"Q:\\", "Q", "the drive folder itself"},
      {"Xips/default.xip", "Q/Xips/default.xip", "a colon-less path is relative to the dashboard drive"},
      {"/etc/passwd", "Q/etc/passwd", "a host-looking path stays inside the dashboard drive"},
      {"\\\\server\\share\\x", "Q/server/share/x", "a network-style path stays inside too"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_1234:\\x", "ABCDEFGHIJKLMNOPQRSTUVWXYZ_1234/x", "31 characters make a drive"},
      {"Q:\\..\\..\\etc\\passwd", kRefused, "climbing above the drive"},
      {"Q:\\Xips\\..\\..\\E\\x", kRefused, "climbing into another drive"},
      {"../../../../etc/passwd", kRefused, "colon-less climbing"},
      {"..:\\x", kRefused, "dots are not a drive name"},
      {"A-B:\\x", kRefused, "drive names are letters, digits and _"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_12345:\\x", kRefused, "32 characters are not a drive"},
      {"Q:", kRefused, "a drive with nothing after the colon"},
      {"Q:x", kRefused, "a colon not followed by a separator"},
      {"string:abc", kRefused, "a literal is not a file"},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.path), c.expected) << c.path << ": " << c.why;
}

TEST_F(VirtualDrive, TranslatedPathsStayInsideTheirDrive) {
  const std::string root = tree.root();
  struct Case {
    std::string path;
    const char* expected;
  } cases[] = {
      {root + "/q/xips", "Q/Xips"},
      {root + "/Q/Xips/../System", "Q/System"},
      {root + "/Q/../E", kRefused},
      {root + "/../x", kRefused},
      {root + "/", kRefused},  // the root itself is no drive
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.path.c_str()), c.expected) << c.path;
}

// Symbolic links are followed, but confinement holds on the real path: one that leads out of
// the root is refused for reading, writing and listing, as any other escape is.
TEST_F(VirtualDrive, SymbolicLinksThatLeadOutOfTheRootAreRefused) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/outside.xap", "secret");
  ASSERT_EQ(symlink(outside.c_str(), tree.Path("Q/lnk").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/made-by-link").c_str(), tree.Path("Q/dangling").c_str()), 0);
  ASSERT_EQ(symlink("../E", tree.Path("Q/toE").c_str()), 0);  // stays inside the root
  // A folder beside the root whose name begins with the root's is outside all the same.
  support::WriteTextFile(tree.base() + "/xboxfs-private/secret.txt", "secret");
  ASSERT_EQ(symlink((tree.base() + "/xboxfs-private").c_str(), tree.Path("Q/private").c_str()), 0);
  ASSERT_EQ(symlink("../../xboxfs-private", tree.Path("Q/private-rel").c_str()), 0);
  tree.Write("E/inside.txt", "in");
  diag::Capture capture;

  EXPECT_EQ(Translate("Q:\\lnk\\outside.xap"), kRefused);
  EXPECT_EQ(Translate("Q:\\LNK"), kRefused);
  for (const char* path : {"Q:\\private\\secret.txt", "Q:\\private-rel\\secret.txt"}) {
    EXPECT_EQ(Translate(path), kRefused) << path;
    EXPECT_EQ(XboxFS_fopen(path, "rb"), nullptr) << path;
  }
  EXPECT_EQ(XboxFS_fopen("Q:\\lnk\\outside.xap", "rb"), nullptr);
  EXPECT_EQ(XboxFS_fopen("Q:\\lnk\\new\\made.txt", "w"), nullptr);
  EXPECT_EQ(XboxFS_fopen("Q:\\dangling", "w"), nullptr);
  EXPECT_EQ(XboxFS_CreateFileA("Q:\\lnk\\outside.xap", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(List("Q:\\lnk\\*"), std::vector<std::string>{kRefused});
  EXPECT_FALSE(support::PathExists(outside + "/new"));
  EXPECT_FALSE(support::PathExists(outside + "/made-by-link"));
  EXPECT_NE(capture.error().find("[xboxfs] Refused a path that leaves its drive: Q:\\lnk\\outside.xap\n"),
            std::string::npos);

  EXPECT_EQ(Translate("Q:\\toE\\inside.txt"), "Q/toE/inside.txt");
  FILE* f = XboxFS_fopen("Q:\\toE\\inside.txt", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(List("Q:\\toE\\*"), (std::vector<std::string>{".", "..", "Games", "inside.txt"}));
}

// A path used once and then replaced by a link out of the root: the next use, whatever it is,
// is refused as the first use of such a link is, and reaches nothing outside.
TEST_F(VirtualDrive, APathAlreadyUsedIsCheckedAgainOnEveryUse) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/data.txt", "secret");
  support::WriteTextFile(outside + "/s.ini", "[a]\nsecret=1\n");
  auto readVia = [](const char* how, const char* path) -> std::string {
    std::string text;
    if (std::strcmp(how, "fopen") == 0) {
      FILE* f = XboxFS_fopen(path, "rb");
      if (!f) return kRefused;
      char buf[64];
      text.assign(buf, std::fread(buf, 1, sizeof(buf), f));
      std::fclose(f);
    } else {
      HANDLE h = XboxFS_CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) return kRefused;
      char buf[64];
      DWORD got = 0;
      ReadFile(h, buf, sizeof(buf), &got, nullptr);
      CloseHandle(h);
      text.assign(buf, got);
    }
    return text;
  };
  struct Use {
    const char* what;
    std::function<std::string()> use;  // what the use reached, or kRefused
  } uses[] = {
      {"translation", [&] { return Translate("Q:\\Data\\data.txt"); }},
      {"a read through CreateFile", [&] { return readVia("CreateFile", "Q:\\Data\\data.txt"); }},
      {"a read through fopen", [&] { return readVia("fopen", "q:\\data\\DATA.TXT"); }},
      {"a listing", [&] {
         std::vector<std::string> names = List("Q:\\Data\\*");
         std::string all;
         for (const std::string& n : names) all += n + ";";
         return names == std::vector<std::string>{kRefused} ? std::string(kRefused) : all;
       }},
      {"an attribute query", [&] {
         WIN32_FILE_ATTRIBUTE_DATA data;
         if (!XboxFS_GetFileAttributesExA("Q:\\Data\\data.txt", GetFileExInfoStandard, &data)) return std::string(kRefused);
         return std::to_string(data.nFileSizeLow);
       }},
      {"a write", [&] {
         FILE* f = XboxFS_fopen("Q:\\Data\\new.txt", "w");
         if (!f) return std::string(kRefused);
         std::fclose(f);
         return std::string("written");
       }},
      {"a folder made", [&] {
         return XboxFS_CreateDirectoryA("Q:\\Data\\Sub", nullptr) ? std::string("made") : std::string(kRefused);
       }},
      {"a settings file saved", [&] {
         static int s_nValue = 100;  // the file holds k=1
         CSettingsFile settings;
         settings.Open("Q:\\Data\\s.ini");
         const std::string value = std::to_string(++s_nValue);
         return settings.SetValue("a", "k", value.c_str()) ? std::string("saved") : std::string(kRefused);
       }},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.what);
    support::RemoveTree(tree.Path("Q/Data"));
    tree.Write("Q/Data/data.txt", "inside");
    tree.Write("Q/Data/s.ini", "[a]\nk=1\n");
    ASSERT_NE(u.use(), kRefused) << "the first use";
    ASSERT_NE(u.use(), kRefused) << "the same use again";
    // The folder goes; a link to the outside folder stands in its place.
    support::RemoveTree(tree.Path("Q/Data"));
    ASSERT_EQ(symlink(outside.c_str(), tree.Path("Q/Data").c_str()), 0);
    diag::Capture capture;
    EXPECT_EQ(u.use(), kRefused);
    EXPECT_NE(capture.error().find("[xboxfs] Refused a path that leaves its drive: "), std::string::npos)
        << capture.error();
    ASSERT_EQ(::unlink(tree.Path("Q/Data").c_str()), 0);
  }
  std::vector<std::string> left;
  ASSERT_TRUE(platform::ListDirectory(outside, &left));
  EXPECT_EQ(left, (std::vector<std::string>{"data.txt", "s.ini"})) << "nothing was made outside";
  EXPECT_EQ(support::ReadTextFile(outside + "/s.ini"), "[a]\nsecret=1\n");
}

// The drive's reads and writes while another process swaps a folder with a link out of the
// tree as fast as it can. Bits of the result: 1 a read returned what lies outside, 2 no read got
// through at all (the test would show nothing), 4 no write got through, 8 a translation spelled
// a name as only the outside folder holds it.
int UseTheDriveWhileSwapped(int rounds) {
  int reads = 0, outsideReads = 0, writes = 0, outsideNames = 0;
  diag::Capture quiet;  // the refusals
  for (int i = 0; i < rounds; ++i) {
    // Only the outside folder holds this name (as "Secret.TXT"): a spelling lookup that listed
    // it would tell its spelling.
    std::string host;
    if (XboxFS_Translate("Q:\\Data\\secret.txt", &host)) outsideNames += host.find("Secret.TXT") != std::string::npos;
    HANDLE h = XboxFS_CreateFileA("Q:\\Data\\data.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      char buf[16];
      DWORD got = 0;
      ReadFile(h, buf, sizeof(buf), &got, nullptr);
      CloseHandle(h);
      const std::string text(buf, got);
      reads += text == "inside";
      outsideReads += text == "secret";
    }
    if (FILE* f = XboxFS_fopen("Q:\\Data\\new.txt", "w")) {
      writes += std::fputs("inside", f) >= 0;
      std::fclose(f);
    }
    h = XboxFS_CreateFileA("Q:\\Data\\made.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    writes += XboxFS_ReplaceFile("Q:\\Data\\replaced.txt", "inside", 6);
    XboxFS_CreateDirectoryA("Q:\\Data\\Sub", nullptr);
    CSettingsFile settings;
    if (settings.Open("Q:\\Data\\s.ini")) writes += settings.SetValue("a", "k", std::to_string(i).c_str());
  }
  return (outsideReads > 0 ? 1 : 0) | (reads == 0 ? 2 : 0) | (writes == 0 ? 4 : 0) | (outsideNames > 0 ? 8 : 0);
}

// Whatever moment the swap hits, no read returns what lies outside and nothing is written there:
// every use reaches the file through the folders it looked up, held open. Also with /proc hidden
// (a mount namespace of its own, where the machine allows one), so that no path through
// /proc/self/fd stands in for a descriptor and no path is rebuilt from the names on the way.
class VirtualDriveUnderASwap : public VirtualDrive {
 protected:
  void Run(bool hideProc) {
    const std::string outside = support::MakeTempFolder("outside");
    const support::TreeRemover removeOutside(outside);
    support::WriteTextFile(outside + "/data.txt", "secret");
    support::WriteTextFile(outside + "/s.ini", "[a]\nsecret=1\n");
    support::WriteTextFile(outside + "/Secret.TXT", "secret");
    tree.Write("Q/Data/data.txt", "inside");
    tree.Write("Q/Data/s.ini", "[a]\nk=1\n");
    ASSERT_EQ(symlink(outside.c_str(), tree.Path("Q/Other").c_str()), 0);
    int result = 0;
    {
      support::FolderSwapper swapper(tree.Path("Q/Data"), tree.Path("Q/Other"));
      ASSERT_TRUE(swapper.Started());
      if (hideProc) {
        std::string reason;
        const support::HiddenProcRun run =
            support::RunWithProcHidden([] { return UseTheDriveWhileSwapped(2000); }, &result, &reason);
        ASSERT_NE(run, support::HiddenProcRun::Failed) << reason;
        if (run == support::HiddenProcRun::NotPermitted) GTEST_SKIP() << "/proc cannot be hidden here: " << reason;
      } else {
        result = UseTheDriveWhileSwapped(2000);
      }
      EXPECT_TRUE(swapper.Stop()) << "the swapping went on throughout";
    }
    EXPECT_EQ(result & 1, 0) << "a read returned what lies outside";
    EXPECT_EQ(result & 6, 0) << "no read or no write got through: the test showed nothing";
    EXPECT_EQ(result & 8, 0) << "a translation spelled a name as only the outside folder holds it";
    std::vector<std::string> left;
    ASSERT_TRUE(platform::ListDirectory(outside, &left));
    EXPECT_EQ(left, (std::vector<std::string>{"data.txt", "s.ini", "Secret.TXT"})) << "nothing was made outside";
    EXPECT_EQ(support::ReadTextFile(outside + "/s.ini"), "[a]\nsecret=1\n");
    EXPECT_EQ(support::ReadTextFile(outside + "/data.txt"), "secret");
  }
};

TEST_F(VirtualDriveUnderASwap, NothingReachesOutside) { Run(false); }
TEST_F(VirtualDriveUnderASwap, NothingReachesOutsideWithProcHidden) { Run(true); }

// The root itself may be a link: what lies below it is inside.
TEST(VirtualDriveRoot, MayItselfBeASymbolicLink) {
  const std::string base = support::MakeTempFolder("linkroot");
  const support::TreeRemover removeBase(base);
  support::WriteTextFile(base + "/real/Q/Xips/default.xap", "var x;");
  ASSERT_EQ(symlink((base + "/real").c_str(), (base + "/xboxfs").c_str()), 0);
  XboxFS_SetRoot((base + "/xboxfs").c_str());
  std::string host;
  EXPECT_TRUE(XboxFS_Translate("Q:\\Xips\\default.xap", &host));
  EXPECT_EQ(host, base + "/xboxfs/Q/Xips/default.xap");
  FILE* f = XboxFS_fopen("Q:\\Xips\\new.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(support::PathExists(base + "/real/Q/Xips/new.txt"));
  XboxFS_SetRoot(nullptr);
}

TEST_F(VirtualDrive, SharedBufferNeverCarriesACutOrRefusedPath) {
  diag::Capture capture;
  EXPECT_STREQ(XboxFS_TranslatePath(nullptr), "");
  EXPECT_STREQ(XboxFS_TranslatePath(""), "");
  EXPECT_EQ(XboxFS_TranslatePath("Q:\\XIPS\\DEFAULT.XIP"), tree.Path("Q/Xips/default.xip"));
  EXPECT_STREQ(XboxFS_TranslatePath("Q:\\..\\x"), "");
  EXPECT_NE(capture.error().find("[xboxfs] Refused a path that leaves its drive: Q:\\..\\x\n"), std::string::npos);
  std::string longPath = "Q:\\" + std::string(600, 'a');
  EXPECT_STREQ(XboxFS_TranslatePath(longPath.c_str()), "") << "too long for the buffer: refused, not cut";

  char small[8];
  EXPECT_FALSE(XboxFS_ToBackslash(small, sizeof(small), "a/b/c/d/e"));
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(XboxFS_ToBackslash(small, sizeof(small), "a/b/c"));
  EXPECT_STREQ(small, "a\\b\\c");
}

TEST_F(VirtualDrive, ResolvingKeepsUpWithRenamesAndPicksOneSpelling) {
  EXPECT_EQ(Translate("q:\\system\\config.ini"), "Q/System/Config.ini");
  // The remembered spelling is checked on use: after a rename the new spelling is found.
  ASSERT_TRUE(platform::Rename(tree.Path("Q/System/Config.ini"), tree.Path("Q/System/CONFIG.ini")));
  EXPECT_EQ(Translate("q:\\system\\config.ini"), "Q/System/CONFIG.ini");
  // Two spellings of one name: the one a sorted listing shows first, every time.
  tree.Write("Q/System/config.INI", "");
  XboxFS_ClearCaseCache();
  EXPECT_EQ(Translate("q:\\system\\Config.Ini"), "Q/System/CONFIG.ini");
  EXPECT_EQ(Translate("q:\\system\\config.INI"), "Q/System/config.INI") << "an exact spelling wins";

  std::string path = tree.Path("q/XIPS/Default.XIP");
  std::vector<char> buf(path.begin(), path.end());
  buf.resize(path.size() + 1);
  EXPECT_TRUE(XboxFS_ResolveCaseInsensitive(buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.data()), tree.Path("Q/Xips/default.xip"));
  path = tree.Path("q/XIPS/missing/x");
  buf.assign(path.begin(), path.end());
  buf.resize(path.size() + 1);
  EXPECT_FALSE(XboxFS_ResolveCaseInsensitive(buf.data(), buf.size()));
  EXPECT_EQ(std::string(buf.data()), tree.Path("Q/Xips/missing/x")) << "the existing prefix is still fixed";
}

// The caller's buffer holds the resolved path with its terminator only when both fit within the
// capacity it gives; otherwise the text stays as it was, and nothing at or past the capacity is
// ever written. The text given is longer than its resolution (doubled separators go), so a
// capacity below the text's own size still holds some resolutions.
TEST_F(VirtualDrive, TheCaseLookupWritesNothingAtOrPastTheCapacityItIsGiven) {
  const std::string given = tree.Path("q//XIPS//Default.XIP");
  const std::string resolved = tree.Path("Q/Xips/default.xip");
  ASSERT_EQ(given.size(), resolved.size() + 2);
  struct Row {
    size_t capacity;
    bool fits;
    const char* why;
  } rows[] = {
      {resolved.size() + 2, true, "room to spare"},
      {resolved.size() + 1, true, "the path and its terminator fill the capacity exactly"},
      {resolved.size(), false, "the terminator would fall on the first byte past the capacity"},
      {resolved.size() - 1, false, "the path itself does not fit"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::vector<char> buffer(given.begin(), given.end());
    buffer.push_back('\0');
    buffer.resize(buffer.size() + 8, '#');  // beyond the text: never touched either
    const std::vector<char> before = buffer;
    EXPECT_EQ(XboxFS_ResolveCaseInsensitive(buffer.data(), r.capacity), r.fits);
    EXPECT_EQ(std::string(buffer.data()), r.fits ? resolved : given);
    EXPECT_TRUE(std::equal(buffer.begin() + static_cast<std::ptrdiff_t>(r.capacity), buffer.end(),
                           before.begin() + static_cast<std::ptrdiff_t>(r.capacity)))
        << "a byte at or past the capacity was written";
  }
}

// A name looked for in a folder that does not hold it in any letter case is found missing by
// reading the whole folder once; while the folder stands still, asking again (in any letter
// case, by any way into the drive) reads it no more, nor the folders on the way, each read once
// for the spelling it holds. Whatever changes the folder's entries makes the next lookup read it
// again, so a file made since is found at once, also one made within the file system's
// timestamp tick of the first lookup.
TEST_F(VirtualDrive, AMissingNameCostsOneListingWhileItsFolderStandsStill) {
  tree.Write("Q/Still/Level.xap", "x");
  tree.Write("Q/Other/Third.xap", "3");
  // Standing still: times far enough in the past that no change from now on could repeat them.
  const auto waitUntilStill = [&](const char* relative) {
    platform::FolderHandle folder;
    ASSERT_TRUE(folder.Open(tree.Path(relative)));
    platform::FolderStamp stamp;
    for (int look = 0; look < 600; ++look) {
      ASSERT_TRUE(folder.Stamp(&stamp));
      if (stamp.settled) return;
      usleep(50 * 1000);  // a pause between looks
    }
    FAIL() << relative << " did not stand still within 30 s";
  };
  for (const char* folder : {"", "Q", "Q/Still"}) waitUntilStill(folder);
  const uint64_t before = XboxFS_CaseListings();
  WIN32_FILE_ATTRIBUTE_DATA data;
  platform::File file;
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(Translate("Q:\\Still\\missing.xap"), "Q/Still/missing.xap");
    EXPECT_EQ(Translate("Q:\\Still\\MISSING.XAP"), "Q/Still/MISSING.XAP");
    EXPECT_FALSE(DoesFileExist("Q:\\Still\\Missing.xap"));
    EXPECT_FALSE(XboxFS_GetFileAttributesExA("Q:\\Still\\missing.xap", GetFileExInfoStandard, &data));
    EXPECT_FALSE(XboxFS_OpenFile("Q:\\Still\\missing.xap", &file));
    EXPECT_EQ(XboxFS_CreateFileA("Q:\\Still\\missing.xap", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(XboxFS_fopen("Q:\\Still\\missing.xap", "rb"), nullptr);
  }
  EXPECT_LE(XboxFS_CaseListings() - before, 1u) << "the folder stood still";
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(Translate("q:\\STILL\\missing.xap"), "Q/Still/missing.xap");
  EXPECT_LE(XboxFS_CaseListings() - before, 3u) << "the root and Q read once each for the folders' spellings";
  const uint64_t read = XboxFS_CaseListings();
  EXPECT_EQ(Translate("Q:\\Still\\third.xap"), "Q/Still/third.xap");
  EXPECT_EQ(XboxFS_CaseListings() - read, 1u) << "another name is another listing";

  // A file made since is found at once, in whatever case it is asked for.
  tree.Write("Q/Still/Missing.xap", "now");
  EXPECT_EQ(Translate("q:\\still\\missing.XAP"), "Q/Still/Missing.xap");
  EXPECT_TRUE(DoesFileExist("Q:\\Still\\MISSING.xap"));
  // The folder has just changed: a name missed now and made at once after is found too.
  EXPECT_EQ(Translate("Q:\\Still\\next.xap"), "Q/Still/next.xap");
  tree.Write("Q/Still/NEXT.xap", "next");
  EXPECT_EQ(Translate("Q:\\Still\\next.xap"), "Q/Still/NEXT.xap");
  // Another folder put in its place: its own entries count.
  ASSERT_TRUE(platform::Rename(tree.Path("Q/Still"), tree.Path("Q/Gone")));
  ASSERT_TRUE(platform::Rename(tree.Path("Q/Other"), tree.Path("Q/Still")));
  EXPECT_EQ(Translate("Q:\\Still\\third.xap"), "Q/Still/Third.xap");
}

// The letter-case lookup walks the folders it lists on held folders from the root down: a link
// out of the root ends it, and no folder outside is ever listed.
TEST_F(VirtualDrive, TheCaseLookupNeverListsAFolderOutsideTheRoot) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/Outside.XAP", "secret");
  ASSERT_EQ(symlink(outside.c_str(), tree.Path("Q/lnk").c_str()), 0);
  ASSERT_EQ(symlink("../E", tree.Path("Q/toE").c_str()), 0);  // inside
  tree.Write("E/Inside.TXT", "in");
  struct Row {
    std::string path;
    bool complete;
    std::string result;
  } rows[] = {
      {tree.Path("q/LNK/outside.xap"), false, tree.Path("q/LNK/outside.xap")},
      {tree.Path("q/lnk/OUTSIDE.XAP"), false, tree.Path("q/lnk/OUTSIDE.XAP")},
      {tree.Path("q/TOE/inside.txt"), true, tree.Path("Q/toE/Inside.TXT")},
  };
  for (const Row& r : rows) {
    std::vector<char> buf(r.path.begin(), r.path.end());
    buf.resize(r.path.size() + 1);
    EXPECT_EQ(XboxFS_ResolveCaseInsensitive(buf.data(), buf.size()), r.complete) << r.path;
    EXPECT_EQ(std::string(buf.data()), r.result) << r.path;
  }
  diag::Capture capture;
  EXPECT_EQ(Translate("q:\\lnk\\outside.xap"), kRefused);
  EXPECT_EQ(Translate("q:\\TOE\\inside.txt"), "Q/toE/Inside.TXT");
}

// Only the root and what lies below it is the drive: a folder beside it whose name begins with
// the root's ("xboxfsXYZ") is a host folder like any other, read and written where it is.
TEST_F(VirtualDrive, AFolderBesideTheRootNamedLikeItIsNotTheDrive) {
  const std::string sibling = tree.root() + "XYZ";
  const support::TreeRemover removeSibling(sibling);
  support::WriteTextFile(sibling + "/a.ini", "sibling");
  tree.Write("YZ/a.ini", "drive");  // where the sibling's rest would lead below the root
  EXPECT_FALSE(XboxFS_IsBelowRoot(sibling + "/a.ini"));
  EXPECT_FALSE(XboxFS_IsBelowRoot(sibling));
  EXPECT_TRUE(XboxFS_IsBelowRoot(tree.root()));
  EXPECT_TRUE(XboxFS_IsBelowRoot(tree.Path("YZ/a.ini")));

  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  ASSERT_TRUE(XboxFS_ReadHostFile(sibling + "/a.ini", &bytes, 100, &size));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "sibling");
  ASSERT_TRUE(XboxFS_ReplaceHostFile(sibling + "/b.ini", "new", 3));
  EXPECT_EQ(support::ReadTextFile(sibling + "/b.ini"), "new");
  EXPECT_FALSE(support::PathExists(tree.Path("YZ/b.ini")));
  FILE* f = XboxFS_fopenHost(sibling + "/a.ini", "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 7u);
  std::fclose(f);
  EXPECT_STREQ(buf, "sibling");
}

// The host's own files below the root (the game library here) are read through held folders as
// content is: a link out of the drive, at the file or at its folder, is not read.
TEST_F(VirtualDrive, TheHostsOwnFilesAreNotReadThroughALinkOutOfTheDrive) {
  const std::string outside = support::MakeTempFolder("outside");
  const support::TreeRemover removeOutside(outside);
  support::WriteTextFile(outside + "/games.ini", "[Outside]\nTitleID=4D530004\n");
  struct Row {
    const char* link;
    std::string target;
  } rows[] = {{"C/QOR Configs/games.ini", outside + "/games.ini"}, {"C/QOR Configs", outside}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.link);
    support::RemoveTree(tree.Path("C"));
    tree.MakeFolder("C/QOR Configs");
    support::RemoveTree(tree.Path(r.link));
    ASSERT_EQ(symlink(r.target.c_str(), tree.Path(r.link).c_str()), 0);
    diag::Capture capture;
    testing::internal::CaptureStdout();
    VGames_Reload();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(VGames_FindByName("Outside"), -1);
    EXPECT_NE(capture.error().find("[xboxfs] Refused a path that leaves its drive: "), std::string::npos)
        << capture.error();
  }
}

// A folder is made where nothing stands or a folder stands already; never over a file.
TEST_F(VirtualDrive, AFolderIsMadeOnlyWhereNoFileStands) {
  tree.Write("Q/file.txt", "text");
  struct Row {
    const char* path;
    BOOL made;
    DWORD error;
  } rows[] = {
      {"Q:\\New", TRUE, 0},
      {"Q:\\Xips", TRUE, 0},
      {"Q:\\file.txt", FALSE, ERROR_ALREADY_EXISTS},
      {"Q:\\missing\\New", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const Row& r : rows) {
    SetLastError(0);
    EXPECT_EQ(XboxFS_CreateDirectoryA(r.path, nullptr), r.made) << r.path;
    if (!r.made) {
      EXPECT_EQ(GetLastError(), r.error) << r.path;
    }
  }
  EXPECT_TRUE(platform::IsDirectory(tree.Path("Q/New")));
  EXPECT_EQ(support::ReadTextFile(tree.Path("Q/file.txt")), "text");
}

TEST_F(VirtualDrive, StreamsForWritingCreateFoldersInsideTheDriveOnly) {
  FILE* f = XboxFS_fopen("C:\\QOR Configs\\a\\b\\x.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("hi", f);
  std::fclose(f);
  EXPECT_EQ(support::ReadTextFile(tree.Path("C/QOR Configs/a/b/x.txt")), "hi");

  f = XboxFS_fopen("q:\\SYSTEM\\new.ini", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(support::PathExists(tree.Path("Q/System/new.ini"))) << "no second System folder";
  EXPECT_FALSE(support::PathExists(tree.Path("Q/SYSTEM")));

  EXPECT_EQ(XboxFS_fopen("Q:\\..\\escape.txt", "w"), nullptr);
  EXPECT_EQ(XboxFS_fopen("Q:\\..\\..\\escape.txt", "a"), nullptr);
  EXPECT_FALSE(support::PathExists(tree.root() + "/escape.txt"));
  EXPECT_FALSE(support::PathExists(tree.base() + "/escape.txt"));

  f = XboxFS_fopen("q:\\xips\\DEFAULT.xip", "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 3u);
  std::fclose(f);

  f = XboxFS_fopenHost(XboxFS_HostPath("C/QOR Configs/desktop.ini"), "w");
  ASSERT_NE(f, nullptr) << "the host's own files open by their host path";
  std::fclose(f);
  EXPECT_TRUE(support::PathExists(tree.Path("C/QOR Configs/desktop.ini")));
}

TEST_F(VirtualDrive, HandlesAndAttributesGoThroughTheDrive) {
  HANDLE h = XboxFS_CreateFileA("Q:/XIPS/default.XIP", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_NO_BUFFERING | FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);
  EXPECT_EQ(XboxFS_CreateFileA("Q:\\..\\..\\etc\\passwd", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_TRUE(XboxFS_GetFileAttributesExA("q:\\system", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(XboxFS_GetFileAttributesExA("Q:\\..\\xboxfs\\Q", GetFileExInfoStandard, &data));
  EXPECT_TRUE(DoesFileExist("Q:\\Xips\\default.xip"));
  EXPECT_FALSE(DoesFileExist(("Q:\\" + std::string(300, 'x')).c_str()));
}

TEST_F(VirtualDrive, CategoryFoldersListHostEntriesThenVirtualGames) {
  tree.MakeFolder("E/Games/halo2");  // a host folder that is also a library game
  tree.MakeFolder("E/Games/Alpha/Sub");
  WriteLibrary(
      "[Halo2]\nTitleID=4d530064\n\n"
      "[Hexen]\nTitleID=1\n\n"
      "[Zed]\nTitleID=2\n\n"
      "[Emu]\nTitleID=3\nCategory=Emulators\n\n"
      "[OtherDrive]\nTitleID=4\nDrive=F\n\n");
  struct Case {
    const char* path;
    std::vector<std::string> names;
    const char* why;
  } cases[] = {
      {"E:\\Games\\*.*", {".", "..", "Alpha", "halo2", "Hexen", "Zed"}, "host first; a game with a host folder once"},
      {"e:\\GAMES\\*", {".", "..", "Alpha", "halo2", "Hexen", "Zed"}, "folder found whatever its case"},
      {"E:\\Games\\H*", {"halo2", "Hexen"}, "the pattern filters the games too"},
      {"E:\\Games/h*", {"halo2", "Hexen"}, "mixed separators split at the last one"},
      {"E:\\Games\\Alpha\\*", {".", "..", "Sub"}, "a subfolder of a category lists no games"},
      {"E:\\Emulators\\*", {"Emu"}, "a category without host folder lists its games"},
      {"F:\\Games\\*", {"OtherDrive"}, "games of another drive"},
      {"E:\\*", {".", "..", "Games"}, "the drive's own folder"},
      {"Q:\\..\\*", {kRefused}, "a listing outside the drive fails"},
      {"E:\\Nothing\\*", {kRefused}, "a missing folder fails"},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.path), c.names) << c.path << ": " << c.why;

  WIN32_FIND_DATAA fd;
  HANDLE h = XboxFS_FindFirstFileA("E:\\Emulators\\*", &fd);
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(fd.nFileSizeLow, 0u);
  XboxFS_FindClose(h);
  EXPECT_FALSE(XboxFS_FindClose(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(XboxFS_FindNextFileA(INVALID_HANDLE_VALUE, &fd));
  // A search of the platform's own passes through.
  h = FindFirstFileA(tree.Path("E/*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(XboxFS_FindNextFileA(h, &fd));
  EXPECT_TRUE(XboxFS_FindClose(h));
}

TEST_F(VirtualDrive, VirtualGameFoldersServeTheIconStore) {
  WriteLibrary("[Demo]\nTitleID=0000ABCD\n\n[NoIcon]\nTitleID=0000ABCE\n\n[PngOnly]\nTitleID=12\n");
  tree.Write("C/QOR Configs/icons/0000ABCD.jpg", "jpeg");
  tree.Write("C/QOR Configs/icons/12.png", "png");
  EXPECT_EQ(Translate("E:\\Games\\Demo\\icon.jpg"), "C/QOR Configs/icons/0000ABCD.jpg");
  EXPECT_EQ(Translate("e:\\games\\demo\\ICON.PNG"), "C/QOR Configs/icons/0000ABCD.jpg") << "the stored .jpg first";
  EXPECT_EQ(Translate("E:\\Games\\PngOnly\\icon.jpg"), "C/QOR Configs/icons/12.png");
  EXPECT_EQ(Translate("E:\\Games\\NoIcon\\icon.jpg"), "E/Games/NoIcon/icon.jpg") << "no icon: the missing file";
  EXPECT_EQ(Translate("E:\\Games\\Demo\\sub\\icon.jpg"), "E/Games/Demo/sub/icon.jpg") << "only the game folder";
  FILE* f = XboxFS_fopen("E:\\Games\\Demo\\icon.jpg", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  // Writing never goes to the icon store.
  f = XboxFS_fopen("E:\\Games\\Demo\\icon.jpg", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(support::ReadTextFile(tree.Path("C/QOR Configs/icons/0000ABCD.jpg")), "jpeg");
  EXPECT_TRUE(support::PathExists(tree.Path("E/Games/Demo/icon.jpg")));
}

TEST_F(VirtualDrive, VirtualGameExecutableIsSynthesisedForReadingOnly) {
  WriteLibrary("[Demo]\nTitleID=0000ABCD\n");
  std::string tmp = support::MakeTempFolder("xbe");
  const support::TreeRemover removeTmp(tmp);
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);

  diag::Capture capture;
  HANDLE h = XboxFS_CreateFileA("E:\\Games\\demo\\DEFAULT.XBE", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(capture.error(), "[xboxfs]   Virtual XBE for 'Demo' (TID=0000ABCD)\n");
  uint8_t bytes[1000];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, bytes, sizeof(bytes), &n, nullptr));
  ASSERT_EQ(n, 868u) << "positioned at 0, 868 bytes long";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "XBEH");
  EXPECT_EQ(std::vector<uint8_t>(bytes + 0x180, bytes + 0x184), (std::vector<uint8_t>{0xCD, 0xAB, 0, 0}));
  EXPECT_EQ(bytes[0x184], 'D');
  EXPECT_EQ(bytes[0x18A], 'o');
  CloseHandle(h);
  std::vector<std::string> left;
  platform::ListDirectory(tmp, &left);
  EXPECT_TRUE(left.empty()) << "the temporary file is gone";

  struct Case {
    const char* path;
    DWORD access;
    DWORD disposition;
    const char* why;
  } refused[] = {
      {"E:\\Games\\Demo\\default.xbe", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, "not for writing"},
      {"E:\\Games\\Demo\\default.xbe", GENERIC_WRITE, CREATE_ALWAYS, "not for creating"},
      {"E:\\Games\\Other\\default.xbe", GENERIC_READ, OPEN_EXISTING, "not a library game"},
      {"E:\\Games\\Demo\\other.xbe", GENERIC_READ, OPEN_EXISTING, "only default.xbe"},
  };
  for (const auto& c : refused) {
    HANDLE r = XboxFS_CreateFileA(c.path, c.access, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(r, INVALID_HANDLE_VALUE) << c.why;
    if (r != INVALID_HANDLE_VALUE) CloseHandle(r);
  }
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
}

TEST(Wildcards, StarAndQuestionMarkIgnoringCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "", true},          {"*", "anything", true},     {"H*", "halo", true},
      {"h*", "Halo", true},     {"?", "", false},            {"a?c", "abc", true},
      {"a?c", "ac", false},     {"*.xtf", "Font.XTF", true}, {"*.xtf", "Font.xtf.bak", false},
      {"*b", "b", true},        {"a*b*c", "aXbYc", true},    {"a*b*c", "aXbY", false},
      {"ab**", "ab", true},     {"ab", "abc", false},        {"abc", "ab", false},
      {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XboxFS_WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

}  // namespace
