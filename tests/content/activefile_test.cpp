/*
 * Tests CActiveFile::Fetch, which loads a URL's content from a "string:" literal, from the archive
 * hook, or from the content tree on disk, and XboxFS_fopen for streams. The Fetching fixture
 * points g_pfnFindInXIPAndDetach at FakeArchive::Find, which records every lookup, and writes
 * three files into a ScopedContentTree. TearDown clears the hook and the available-memory
 * override. The tests check lookup order, the NUL after content, detaching, refusal of paths
 * outside the drive and of non-plain files, and the optional memory check.
 */
#include "base/memutil.h"
#include "content/activefile.h"
#include "content/file_util.h"
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "platform/win32sys.h"
#include "support/content_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace {

// A stand-in for the archive table: entries by cleaned URL, handed out once each.
struct FakeArchive {
  // The statics live inside functions so every test shares one map and one list, which SetUp
  // clears.
  static std::map<std::string, std::string>& Entries() {
    static std::map<std::string, std::string> s_entries;
    return s_entries;
  }
  static std::vector<std::string>& Asked() {
    static std::vector<std::string> s_asked;
    return s_asked;
  }
  // Looks up the cleaned URL and records it in Asked. On a hit it copies the text and its NUL into
  // a CorvaneAllocMemory block for the caller, then erases the entry, so a second lookup of the
  // same URL misses.
  static bool Find(const char* url, BYTE** bytes, DWORD* size) {
    std::string key = CleanFilePath(url);
    Asked().push_back(key);
    auto it = Entries().find(key);
    if (it == Entries().end()) return false;
    *bytes = static_cast<BYTE*>(CorvaneAllocMemory(static_cast<int32_t>(it->second.size() + 1)));
    std::memcpy(*bytes, it->second.c_str(), it->second.size() + 1);
    *size = static_cast<DWORD>(it->second.size());
    Entries().erase(it);
    return true;
  }
};

class Fetching : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeArchive::Entries().clear();
    FakeArchive::Asked().clear();
    g_pfnFindInXIPAndDetach = &FakeArchive::Find;
    tree.Write("Q/Xips/menu.xap", "disk menu");
    tree.Write("Q/Xips/default.xap", "root scene");
    tree.Write("Q/shared.xbx", "shared");
  }
  void TearDown() override {
    g_pfnFindInXIPAndDetach = nullptr;
    platform::SetAvailablePhysicalMemoryForTest(-1);
  }
  static std::string Content(const CActiveFile& f) {
    return f.GetContent() ? std::string(reinterpret_cast<const char*>(f.GetContent()), f.GetContentLength())
                          : "<none>";
  }
  support::ScopedContentTree tree;
};

// Both spellings of the "string:" prefix yield their text. The empty URL succeeds with no content,
// and neither form asks the archive.
TEST_F(Fetching, LiteralsAndTheEmptyUrl) {
  CActiveFile f;
  for (const char* url : {"string:abc", "STRING:abc"}) {
    ASSERT_TRUE(f.Fetch(url));
    EXPECT_EQ(Content(f), "abc");
    EXPECT_EQ(f.GetContentLength(), 3u);
    EXPECT_EQ(f.GetContent()[3], 0) << "a NUL follows the content";
  }
  ASSERT_TRUE(f.Fetch(""));
  EXPECT_EQ(f.GetContent(), nullptr);
  EXPECT_EQ(f.GetContentLength(), 0u);
  EXPECT_TRUE(FakeArchive::Asked().empty());
}

TEST_F(Fetching, DiskFilesCarryTheirLastWriteTime) {
  CActiveFile f;
  // The "file:" prefix and the query after ? are dropped, and the drive, folder and file names
  // match the tree regardless of case.
  ASSERT_TRUE(f.Fetch("file:q:/XIPS/Menu.xap?version=2"));
  EXPECT_EQ(Content(f), "disk menu");
  EXPECT_EQ(f.GetContent()[f.GetContentLength()], 0);
  platform::FileInfo info;
  platform::Stat(tree.Path("Q/Xips/menu.xap"), &info);
  EXPECT_EQ(f.GetModifiedTime().dwLowDateTime, info.lastWriteTime.dwLowDateTime);
  EXPECT_EQ(f.GetModifiedTime().dwHighDateTime, info.lastWriteTime.dwHighDateTime);

  // DetachContent hands the buffer to the caller, who frees it with CorvaneFreeMemory, and leaves
  // the object empty.
  BYTE* owned = f.DetachContent();
  EXPECT_EQ(f.GetContent(), nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(owned), "disk menu");
  CorvaneFreeMemory(owned);

  // A failed fetch keeps the URL as given but clears the content.
  EXPECT_FALSE(f.Fetch("Q:\\Xips\\missing.xap"));
  EXPECT_STREQ(f.GetURL(), "Q:\\Xips\\missing.xap") << "the URL stays, without content";
  EXPECT_EQ(f.GetContent(), nullptr);
  EXPECT_FALSE(f.Fetch("Q:\\Xips")) << "a folder is not content";
}

// menu.xap is resolved against the current file URL to Q:\Xips\menu.xap, the key the archive is
// asked for. Find erases that entry, so the second fetch falls through to disk and reports the
// resolved URL with forward slashes.
TEST_F(Fetching, RelativeUrlsComeFromArchivesFirstAndOnlyOnce) {
  FakeArchive::Entries()["Q:\\Xips\\menu.xap"] = "archived menu";
  CActiveFile f;
  ASSERT_TRUE(f.Fetch("menu.xap"));
  EXPECT_EQ(Content(f), "archived menu");
  EXPECT_STREQ(f.GetURL(), "menu.xap") << "an archive hit keeps the relative URL";
  ASSERT_EQ(FakeArchive::Asked().size(), 1u);
  EXPECT_EQ(FakeArchive::Asked()[0], "Q:\\Xips\\menu.xap");

  ASSERT_TRUE(f.Fetch("menu.xap")) << "taken out of the archive: the second fetch reads the disk";
  EXPECT_EQ(Content(f), "disk menu");
  EXPECT_STREQ(f.GetURL(), "Q:/Xips/menu.xap");

  FakeArchive::Entries()["Q:\\Xips\\default.xap"] = "archived root";
  ASSERT_TRUE(f.Fetch("Q:\\Xips\\default.xap"));
  EXPECT_EQ(Content(f), "archived root") << "absolute URLs look in the archives too";
}

// The second argument adds the application folder as a fallback, giving Q:\shared.xbx, but a file
// beside the current one still wins.
TEST_F(Fetching, ApplicationFolderOnlyWhenAsked) {
  CActiveFile f;
  EXPECT_FALSE(f.Fetch("shared.xbx"));
  ASSERT_TRUE(f.Fetch("shared.xbx", true));
  EXPECT_EQ(Content(f), "shared");
  EXPECT_STREQ(f.GetURL(), "Q:\\shared.xbx");
  ASSERT_TRUE(f.Fetch("menu.xap", true)) << "a file beside the current one is still preferred";
  EXPECT_EQ(Content(f), "disk menu");
}

TEST_F(Fetching, NothingOutsideTheDriveIsRead) {
  // secret.txt is written into both tree.base() and tree.root(), so a read that escaped the drive
  // would find it. Every climbing, drive-like or absolute URL must fail with no content.
  support::WriteTextFile(tree.base() + "/secret.txt", "secret");
  support::WriteTextFile(tree.root() + "/secret.txt", "secret");
  CActiveFile f;
  for (const char* url : {"../../../../etc/passwd", "../../secret.txt", "Q:\\..\\secret.txt", "Q:\\..\\..\\secret.txt",
                          "..:\\secret.txt", "/etc/passwd"}) {
    EXPECT_FALSE(f.Fetch(url, true)) << url;
    EXPECT_EQ(f.GetContent(), nullptr) << url;
  }
}

// Content files are plain files: a named pipe or a device in a file's place is refused at
// once (the pipe would wait for a writer, the device give bytes without end), while a link to
// a file inside the drive still reads as that file.
TEST_F(Fetching, PipesAndDevicesAreRefusedAndLinksToFilesInsideTheDriveRead) {
  // pipe.xap is a FIFO, zero.xap links to /dev/zero outside the drive, and linked.xap is a
  // relative link to menu.xap in the same folder.
  ASSERT_EQ(::mkfifo(tree.Path("Q/Xips/pipe.xap").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", tree.Path("Q/Xips/zero.xap").c_str()), 0);
  ASSERT_EQ(::symlink("menu.xap", tree.Path("Q/Xips/linked.xap").c_str()), 0);
  CActiveFile f;
  diag::Capture capture;
  EXPECT_FALSE(f.Fetch("Q:\\Xips\\pipe.xap", false));
  // The refusal is logged with the file's path followed by "is not a plain file".
  EXPECT_NE(capture.error().find("/Q/Xips/pipe.xap is not a plain file"), std::string::npos) << capture.error();
  EXPECT_FALSE(f.Fetch("Q:\\Xips\\zero.xap", false)) << "the device lies outside the drive as well";
  ASSERT_TRUE(f.Fetch("Q:\\Xips\\linked.xap", false));
  EXPECT_EQ(Content(f), "disk menu");
  // The same through the stream the language tables and shortcuts are read with.
  EXPECT_EQ(XboxFS_fopen("Q:\\Xips\\pipe.xap", "rb"), nullptr);
  EXPECT_EQ(XboxFS_fopen("Q:\\Xips\\zero.xap", "rb"), nullptr);
  FILE* linked = XboxFS_fopen("Q:\\Xips\\linked.xap", "rb");
  ASSERT_NE(linked, nullptr);
  std::fclose(linked);
}

// The file is 10 MiB. With 11 MiB minus one byte free, loading it would leave under 1 MiB, so the
// third argument makes Fetch refuse; at exactly 11 MiB it loads.
TEST_F(Fetching, TryRefusesFilesThatWouldLeaveLessThanOneMebibyte) {
  tree.Write("Q/big.bin", std::string(10 << 20, 'b'));
  CActiveFile f;
  platform::SetAvailablePhysicalMemoryForTest((11 << 20) - 1);
  EXPECT_FALSE(f.Fetch("Q:\\big.bin", false, true));
  EXPECT_TRUE(f.Fetch("Q:\\big.bin", false, false)) << "without the flag memory is not asked";
  platform::SetAvailablePhysicalMemoryForTest(11 << 20);
  ASSERT_TRUE(f.Fetch("Q:\\big.bin", false, true));
  EXPECT_EQ(f.GetContentLength(), 10u << 20);
}

}  // namespace
