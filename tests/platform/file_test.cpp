#include "platform/file.h"

#include "platform/diag_sink.h"
#include "platform/path_below.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <functional>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test's folders go when it ends, also when a check failed.
class PlatformFile : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& dir : m_made) support::RemoveTree(dir);
  }
  std::string MakeTempDir() {
    const std::string dir = support::MakeTempFolder("file");
    if (!dir.empty()) m_made.push_back(dir);
    return dir;
  }

 private:
  std::vector<std::string> m_made;
};

TEST_F(PlatformFile, ListingIsSortedIgnoringCase) {
  std::string dir = MakeTempDir();
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "Beta0"}) {
    platform::File f;
    ASSERT_TRUE(f.Open(dir + "/" + name, platform::OpenMode::CreateNew));
  }
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(dir, &names));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "Beta0", "gamma"}));
}

TEST_F(PlatformFile, FolderHandleWalksDownByNameWithoutFollowingLinks) {
  const std::string dir = MakeTempDir();
  const std::string outside = MakeTempDir();
  ASSERT_TRUE(platform::MakeDirectories(dir + "/tree/Sub"));
  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/tree/b.dat", "12345", 5));
  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/tree/A.txt", "hello world", 11));
  ASSERT_TRUE(platform::WriteFileAtomically(outside + "/secret", "secret", 6));
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/tree/linked").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/secret").c_str(), (dir + "/tree/file-link").c_str()), 0);

  platform::FolderHandle tree, child;
  ASSERT_TRUE(tree.Open(dir + "/tree"));
  std::vector<platform::DirEntryInfo> entries;
  ASSERT_TRUE(tree.List(&entries));
  std::string seen;
  for (const platform::DirEntryInfo& e : entries)
    seen += e.name + ":" + (e.isDirectory ? "d" : e.isRegular ? "f" + std::to_string(e.size) : "-") + " ";
  EXPECT_EQ(seen, "A.txt:f11 b.dat:f5 file-link:- linked:- Sub:d ") << "links are neither folders nor files";
  EXPECT_TRUE(child.OpenChild(tree, "Sub"));
  EXPECT_FALSE(child.OpenChild(tree, "linked")) << "a link is not followed";
  EXPECT_FALSE(child.OpenChild(tree, "../tree"));

  char buffer[8] = {};
  EXPECT_EQ(tree.ReadFileStart("A.txt", buffer, sizeof(buffer)), 8);
  EXPECT_EQ(std::string(buffer, 8), "hello wo");
  EXPECT_EQ(tree.ReadFileStart("b.dat", buffer, sizeof(buffer)), 5);
  EXPECT_EQ(tree.ReadFileStart("file-link", buffer, sizeof(buffer)), -1);
  EXPECT_EQ(tree.ReadFileStart("missing", buffer, sizeof(buffer)), -1);
  FILETIME written{};
  EXPECT_TRUE(tree.LastWriteTime(&written));
  EXPECT_GT(platform::UnixSecondsFromFileTime(written), 0);
}

// Every entry made, renamed or removed changes a folder's stamp, even in quick succession; a
// stamp whose times are this recent is never settled (nor one of times set back to long ago:
// the change time is the system's own). A folder read whole without the name says so.
TEST_F(PlatformFile, AFolderStampChangesWithEachEntryAndSettlesOnlyOnceItsTimesArePast) {
  const std::string dir = MakeTempDir();
  platform::FolderHandle folder;
  ASSERT_TRUE(folder.Open(dir));
  std::vector<platform::FolderStamp> stamps(1);
  ASSERT_TRUE(folder.Stamp(&stamps.back()));
  const std::function<bool()> changes[] = {
      [&] { return platform::WriteFileAtomically(dir + "/a", "a", 1); },
      [&] { return platform::Rename(dir + "/a", dir + "/A"); },
      [&] { return platform::MakeDirectory(dir + "/sub"); },
      [&] { return platform::RemoveFile(dir + "/A"); },
      [&] {
        const struct timespec longAgo[2] = {{1000, 0}, {1000, 0}};
        return ::utimensat(AT_FDCWD, dir.c_str(), longAgo, 0) == 0;
      },
  };
  for (const auto& change : changes) {
    ASSERT_TRUE(change());
    stamps.emplace_back();
    ASSERT_TRUE(folder.Stamp(&stamps.back()));
    EXPECT_FALSE(stamps.back().SameAs(stamps[stamps.size() - 2])) << "change " << stamps.size() - 1;
  }
  for (const platform::FolderStamp& stamp : stamps) EXPECT_FALSE(stamp.settled);
  EXPECT_EQ(stamps.back().modifiedNs, 1000 * 1000000000LL);

  std::string found;
  bool listed = false;
  EXPECT_FALSE(folder.FindNameNoCase("SUB2", &found, &listed));
  EXPECT_TRUE(listed) << "read whole, no such entry";
  EXPECT_TRUE(folder.FindNameNoCase("SUB", &found, &listed));
  EXPECT_EQ(found, "sub");
  platform::FolderHandle closed;
  EXPECT_FALSE(closed.FindNameNoCase("sub", &found, &listed));
  EXPECT_FALSE(listed) << "nothing was read";
  EXPECT_FALSE(closed.Stamp(&stamps.back()));
}

TEST_F(PlatformFile, AtomicWriteReplacesWholeOrKeepsTheOld) {
  std::string dir = MakeTempDir();
  std::string path = dir + "/settings.ini";
  ASSERT_TRUE(platform::WriteFileAtomically(path, "old", 3));
  ASSERT_TRUE(platform::WriteFileAtomically(path, "newer", 5));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, &bytes, 1u << 30));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "newer");
  // A target that cannot be replaced (a folder of that name) fails and leaves no temp file.
  platform::MakeDirectory(dir + "/folder");
  EXPECT_FALSE(platform::WriteFileAtomically(dir + "/folder", "x", 1));
  std::vector<std::string> names;
  platform::ListDirectory(dir, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "settings.ini"}));
}

// The temporary name of a replacement is one no user would choose. A save ended by a kill
// leaves one behind; the next replacement of the same name removes those of processes that no
// longer run, and nothing else: not a user's files that merely look like temporaries, not the
// temporaries of other names or of running processes, not a folder.
TEST_F(PlatformFile, ReplacementRemovesOnlyItsOwnStaleTemporariesOfTheSameName) {
  const std::string dir = MakeTempDir();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a process id that no longer runs
  const std::string gone = std::to_string(child);
  const std::string mine = std::to_string(::getpid());
  const std::string stale[] = {".settings.ini.qor-tmp-" + gone + "-0badcafe", ".settings.ini.qor-tmp-" + gone + "-00000001"};
  const std::string kept[] = {
      "settings.ini.tmp-" + gone,                     // a user's file in the form earlier runs used
      "report.tmp-" + gone,                           // a user's file
      "photos.tar.tmp-" + gone,                       // a user's file
      ".other.ini.qor-tmp-" + gone + "-0badcafe",      // a temporary of another name: not beside this one
      ".settings.ini.qor-tmp-" + mine + "-0badcafe",   // a save in progress (this process)
      ".settings.ini.qor-tmp-1-0badcafe",              // a process that runs
      ".settings.ini.qor-tmp-" + gone + "-0BADCAFE",   // not the exact form
      ".settings.ini.qor-tmp-" + gone + "-0badcafe1",  // not the exact form
      "settings.ini.qor-tmp-" + gone + "-0badcafe",    // not the exact form
      ".settings.ini.qor-tmp-0" + gone + "-0badcafe",  // a process number is never written with a leading 0
  };
  for (const std::string& name : stale) ASSERT_TRUE(platform::File().Open(dir + "/" + name, platform::OpenMode::CreateNew));
  for (const std::string& name : kept) ASSERT_TRUE(platform::File().Open(dir + "/" + name, platform::OpenMode::CreateNew));
  ASSERT_TRUE(platform::MakeDirectory(dir + "/.settings.ini.qor-tmp-" + gone + "-12345678"));  // only files go
  const std::string link = ".settings.ini.qor-tmp-" + gone + "-87654321";  // a link is no file of ours either
  ASSERT_EQ(::symlink("settings.ini.tmp-0", (dir + "/" + link).c_str()), 0);

  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/settings.ini", "new", 3));
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(dir, &names));
  std::vector<std::string> want(std::begin(kept), std::end(kept));
  want.push_back(".settings.ini.qor-tmp-" + gone + "-12345678");
  want.push_back(link);
  want.push_back("settings.ini");
  std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
    int c = platform::CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  EXPECT_EQ(names, want);
}

// A process id that no longer runs.
pid_t GoneProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return child;
}

std::vector<std::string> Listed(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(platform::ListDirectory(dir, &names));
  return names;
}

// A folder removed and made again often gets the number (inode) of the one before it; the
// leftovers in the new folder are still found.
TEST_F(PlatformFile, AFolderMadeAgainWithTheSameInodeIsLookedAtAgain) {
  const std::string folder = MakeTempDir() + "/saves";
  const std::string gone = std::to_string(GoneProcess());
  bool same = false;
  for (int round = 0; round < 200 && !same; ++round) {
    ASSERT_TRUE(platform::MakeDirectory(folder));
    platform::FileInfo before;
    ASSERT_TRUE(platform::Stat(folder, &before));
    // The folder is looked at here first, while it holds no leftover.
    ASSERT_TRUE(platform::WriteFileAtomically(folder + "/settings.ini", "old", 3));
    support::RemoveTree(folder);
    ASSERT_TRUE(platform::MakeDirectory(folder));
    platform::FileInfo after;
    ASSERT_TRUE(platform::Stat(folder, &after));
    same = after.device == before.device && after.inode == before.inode;
    if (!same) support::RemoveTree(folder);
  }
  if (!same) GTEST_SKIP() << "this file system gave no removed folder's number to a new one in 200 rounds";
  const std::string leftover = ".settings.ini.qor-tmp-" + gone + "-0badcafe";
  ASSERT_TRUE(platform::File().Open(folder + "/" + leftover, platform::OpenMode::CreateNew));
  ASSERT_TRUE(platform::WriteFileAtomically(folder + "/settings.ini", "new", 3));
  EXPECT_EQ(Listed(folder), std::vector<std::string>{"settings.ini"}) << "the leftover of the new folder went";
}

// A save ended by a kill leaves its temporary file: hidden (its name begins with "."), and
// removed by the next save of the same name.
TEST_F(PlatformFile, TheTemporaryOfASaveEndedByAKillIsHiddenAndGoesWithTheNextSave) {
  const std::string dir = MakeTempDir();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::ReplacementFile file;
    const bool ok = file.Open(dir + "/settings.ini") && file.WriteAll("half", 4);
    ::_exit(ok ? 0 : 1);  // no destructor runs: the temporary stays as after a kill
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::vector<std::string> left = Listed(dir);
  ASSERT_EQ(left.size(), 1u);
  const std::string prefix = ".settings.ini.qor-tmp-" + std::to_string(child) + "-";
  EXPECT_EQ(left[0].compare(0, prefix.size(), prefix), 0) << left[0];
  EXPECT_EQ(left[0].size(), prefix.size() + 8) << left[0];

  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/settings.ini", "whole", 5));
  EXPECT_EQ(Listed(dir), std::vector<std::string>{"settings.ini"});
  EXPECT_EQ(support::ReadTextFile(dir + "/settings.ini"), "whole");
}

// The temporary file is always a new one: a second name of another file planted where the next
// temporary will be made is never written into.
TEST_F(PlatformFile, AFilePlantedAtTheTemporaryNameIsNeverWrittenInto) {
  const std::string dir = MakeTempDir();
  support::WriteTextFile(dir + "/victim", "victim");
  const std::string planted = dir + "/.settings.ini.qor-tmp-" + std::to_string(::getpid()) + "-0badcafe";
  ASSERT_EQ(::link((dir + "/victim").c_str(), planted.c_str()), 0);
  platform::SetNextTemporaryRandomForTest(0x0badcafe);
  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/settings.ini", "new", 3));
  EXPECT_EQ(support::ReadTextFile(dir + "/victim"), "victim");
  EXPECT_EQ(support::ReadTextFile(dir + "/settings.ini"), "new");
  EXPECT_TRUE(support::PathExists(planted)) << "a name of a running process (this one) stays";
}

// Names as long as the file system allows save as any other: the temporary name holds only
// the name's first 200 bytes.
TEST_F(PlatformFile, AFileWithANameNearTheLimitIsSavedAndSavedAgain) {
  const std::string dir = MakeTempDir();
  const std::string name = std::string(250, 'n') + ".ini";
  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/" + name, "one", 3)) << std::strerror(errno);
  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/" + name, "two", 3)) << std::strerror(errno);
  EXPECT_EQ(support::ReadTextFile(dir + "/" + name), "two");
  EXPECT_EQ(Listed(dir), std::vector<std::string>{name});
}

// A temporary whose process runs is not stale, whoever runs it: the check that a process is gone
// must not take "not allowed to signal it" for "gone". As root the save runs in a child that is
// an ordinary user, beside this program (root); otherwise process 1 stands for another user's.
TEST_F(PlatformFile, ATemporaryOfAnotherUsersRunningProcessStays) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  const bool root = ::geteuid() == 0;
  pid_t other = root ? ::getpid() : 1;
  if (!root && !(::kill(1, 0) != 0 && errno == EPERM)) GTEST_SKIP() << "process 1 belongs to this user";
  const std::string gone = std::to_string(GoneProcess());
  const std::string running = ".settings.ini.qor-tmp-" + std::to_string(other) + "-0badcafe";
  const std::string stale = ".settings.ini.qor-tmp-" + gone + "-0badcafe";
  for (const std::string& name : {running, stale})
    ASSERT_TRUE(platform::File().Open(dir + "/" + name, platform::OpenMode::CreateNew));
  if (root) {
    // The folder is held before the child leaves root, so the folders above it need not let
    // an ordinary user in.
    platform::PathBelow place;
    ASSERT_EQ(place.Resolve(dir, "settings.ini"), platform::PathBelow::Result::LastMissing);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(platform::WriteFileAtomically(place, "new", 3) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  } else {
    ASSERT_TRUE(platform::WriteFileAtomically(dir + "/settings.ini", "new", 3));
  }
  std::vector<std::string> want = {running, "settings.ini"};
  EXPECT_EQ(Listed(dir), want) << "the stale one went, the running one stayed";
}

// The whole-file read takes a file of exactly its limit and refuses one byte more.
TEST_F(PlatformFile, WholeFileReadTakesUpToItsLimitExactly) {
  const std::string path = MakeTempDir() + "/data";
  support::WriteTextFile(path, std::string(100, 'x'));
  struct Row {
    uint64_t limit;
    bool read;
  } rows[] = {{100, true}, {99, false}, {101, true}};
  for (const Row& r : rows) {
    std::vector<uint8_t> bytes;
    errno = 0;
    EXPECT_EQ(platform::ReadWholeFile(path, &bytes, r.limit), r.read) << r.limit;
    EXPECT_EQ(bytes.size(), r.read ? 100u : 0u) << r.limit;
    if (!r.read) {
      EXPECT_EQ(errno, EFBIG) << r.limit;
    }
  }
}

TEST_F(PlatformFile, FileTimeIsHundredNanosecondTicksSince1601) {
  FILETIME ft = platform::FileTimeFromUnix(0, 0);
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  EXPECT_EQ(ticks, 116444736000000000ULL);
  EXPECT_EQ(platform::UnixSecondsFromFileTime(platform::FileTimeFromUnix(1700000000, 500)), 1700000000);
}

TEST_F(PlatformFile, PositionedReadsAndShortReads) {
  std::string path = MakeTempDir() + "/data";
  platform::File f;
  ASSERT_TRUE(f.Open(path, platform::OpenMode::CreateAlways));
  ASSERT_TRUE(f.WriteAllAt(10, "abc", 3));
  EXPECT_EQ(f.Size(), 13);
  char buf[4] = {};
  EXPECT_TRUE(f.ReadExactAt(10, buf, 3));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(f.ReadExactAt(11, buf, 3));
  EXPECT_FALSE(f.Open(MakeTempDir(), platform::OpenMode::Read)) << "folders do not open as files";
}

// A named pipe or a device where a file should be is refused by every way a file is opened: a
// pipe would wait in open() for its other end, a device would give bytes without end.
TEST_F(PlatformFile, OnlyPlainFilesOpenAndPipesAndDevicesAreRefusedWithoutWaiting) {
  const std::string dir = MakeTempDir();
  ASSERT_TRUE(platform::WriteFileAtomically(dir + "/plain", "plain", 5));
  ASSERT_EQ(::symlink((dir + "/plain").c_str(), (dir + "/plain-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "/held-pipe").c_str(), 0600), 0);
  // Its other end is open, so an open of either kind would go through at once.
  const int held = ::open((dir + "/held-pipe").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero-link").c_str()), 0);

  platform::FolderHandle folder;
  ASSERT_TRUE(folder.Open(dir));
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> opens = {
      {"File read", [](const std::string& p) { platform::File f; return f.Open(p, platform::OpenMode::Read); }},
      {"File write", [](const std::string& p) { platform::File f; return f.Open(p, platform::OpenMode::OpenOrCreate); }},
      {"stream read", [](const std::string& p) {
         FILE* f = platform::OpenStream(p, "rb");
         if (f) std::fclose(f);
         return f != nullptr;
       }},
      {"stream write", [](const std::string& p) {
         FILE* f = platform::OpenStream(p, "a");
         if (f) std::fclose(f);
         return f != nullptr;
       }},
      {"whole file", [](const std::string& p) { std::vector<uint8_t> b; return platform::ReadWholeFile(p, &b, 1 << 20); }},
      {"file start", [&](const std::string& p) {
         char buffer[4];
         return folder.ReadFileStart(p.substr(p.rfind('/') + 1), buffer, sizeof(buffer)) >= 0;
       }},
  };
  for (const auto& open : opens) {
    SCOPED_TRACE(open.first);
    EXPECT_TRUE(open.second(dir + "/plain"));
    if (std::string(open.first) != "file start") {
      EXPECT_TRUE(open.second(dir + "/plain-link")) << "a link to a file";
    }
    for (const char* name : {"pipe", "held-pipe", "zero-link"}) {
      diag::Capture capture;
      errno = 0;
      EXPECT_FALSE(open.second(dir + "/" + name)) << name;
      if (std::string(open.first) == "file start" && std::string(name) == "zero-link") continue;  // not followed
      // A pipe without its other end is refused by the open itself when it is for writing.
      if (std::string(name) != "pipe" || std::string(open.first).find("write") == std::string::npos) {
        EXPECT_NE(capture.error().find(std::string(name) + " is not a plain file"), std::string::npos)
            << name << ": " << capture.error();
      }
    }
  }
  ::close(held);
  platform::File f;
  diag::Capture capture;
  errno = 0;
  EXPECT_FALSE(f.Open(dir + "/held-pipe", platform::OpenMode::Read));
  EXPECT_EQ(errno, ENXIO);
  EXPECT_FALSE(f.Open(dir, platform::OpenMode::Read));
  EXPECT_EQ(errno, EISDIR) << "a folder is told apart";
}

}  // namespace
