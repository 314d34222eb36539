/*
 * Exercises a Win32 file layer that runs on a POSIX host: what CreateFileA does with each
 * disposition and which last error it leaves, reads, writes and seeks on handles, refused access
 * and stale handles, delete-on-close and temporary files, folder searches, attribute queries,
 * case-insensitive name lookup and a test hook for available memory. The Win32File fixture gives
 * each test a fresh temporary folder in SetUp and removes the whole tree in TearDown, so no test
 * sees another's files. Results are checked through the Win32 calls and again through platform::,
 * support:: or plain POSIX calls on the same path, so the two views have to agree.
 */
#include "platform/file.h"
#include "platform/win32file.h"
#include "platform/win32sys.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class Win32File : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = support::MakeTempFolder("win32"); }
  void TearDown() override { support::RemoveTree(m_dir); }
  // Joins with a forward slash, the host's separator; tests that pass backslashes do so on
  // purpose.
  std::string P(const std::string& name) const { return m_dir + "/" + name; }
  std::string m_dir;
};

TEST_F(Win32File, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
  support::WriteTextFile(P("old.txt"), "0123456789");
  struct Case {
    const char* name;
    DWORD access;
    DWORD disposition;
    bool opens;
    DWORD error;        // GetLastError afterwards
    int64_t sizeAfter;  // -1: file absent
    const char* why;
  } cases[] = {
      {"old.txt", GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, 10, "plain open keeps the bytes"},
      {"none.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, -1, "missing file"},
      {"nofolder/x.txt", GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, -1, "missing folder"},
      {"old.txt", GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, 10, "create-new refuses an existing file"},
      {"new1.txt", GENERIC_WRITE, CREATE_NEW, true, ERROR_SUCCESS, 0, "create-new makes a file"},
      {"old.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 10, "open-always says it existed"},
      {"new2.txt", GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS, 0, "open-always creates"},
      {"old.txt", GENERIC_WRITE, TRUNCATE_EXISTING, true, ERROR_SUCCESS, 0, "truncate-existing empties"},
      {"none2.txt", GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, -1, "truncate needs a file"},
  };
  for (const auto& c : cases) {
    // Share mode 0 is exclusive, so the handle is closed within the same row before the next open.
    HANDLE h = CreateFileA(P(c.name).c_str(), c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.why;
    // The error is checked on success too: OPEN_ALWAYS on an existing file succeeds yet sets
    // ERROR_ALREADY_EXISTS, while every other successful row must leave ERROR_SUCCESS.
    EXPECT_EQ(GetLastError(), c.error) << c.why;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    platform::FileInfo info;
    bool exists = platform::Stat(P(c.name), &info);
    // A missing file becomes -1, which shows that a failed open created nothing; none.txt, for
    // example, must stay absent.
    EXPECT_EQ(exists ? static_cast<int64_t>(info.size) : -1, c.sizeAfter) << c.why;
  }
  // CREATE_ALWAYS on the existing file last, so the rows above see its ten bytes.
  support::WriteTextFile(P("old.txt"), "0123456789");
  HANDLE h = CreateFileA(P("old.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // CREATE_ALWAYS on an existing file also reports ERROR_ALREADY_EXISTS, and it still truncates:
  // ten bytes become "".
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  EXPECT_EQ(support::ReadTextFile(P("old.txt")), "");
}

TEST_F(Win32File, ReadWriteSeekAndSizeFollowTheHandlePosition) {
  // A backslash separator is passed on purpose, to check how the host path is formed.
  HANDLE h = CreateFileA((m_dir + "\\data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << "backslashes become slashes at the host boundary";
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  // FILE_END minus 5 on an 11-byte file gives position 6, where "world" starts.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  char buf[16] = {};
  // Ten bytes are asked for, but only the five left before the end come back.
  ASSERT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, 10, &n, nullptr)) << "a read at the end succeeds";
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

  // A positioned read takes its offset from the record and completes at once.
  OVERLAPPED ov = {};
  // The offset comes from the OVERLAPPED record, not from the handle position: offset 2 of "hello
  // world" gives "llo". The byte count is left null here and read back through
  // GetOverlappedResult.
  ov.Offset = 2;
  ASSERT_TRUE(ReadFile(h, buf, 3, nullptr, &ov));
  EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
  DWORD done = 0;
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &done, TRUE));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buf, 3), "llo");

  // With a high part of 1 and a low part of 0 the target is 2^32. The return value is only the low
  // part, so success is confirmed by GetLastError, not by the returned 0.
  LONG hi = 1;  // a 64-bit offset of 4 GiB + 0: past the end is allowed
  EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_BEGIN), 0u);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  FILETIME write = {};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
  platform::FileInfo info;
  platform::Stat(m_dir + "/data.bin", &info);
  // The handle's write time must equal Stat's in both 32-bit halves.
  EXPECT_EQ(write.dwLowDateTime, info.lastWriteTime.dwLowDateTime);
  EXPECT_EQ(write.dwHighDateTime, info.lastWriteTime.dwHighDateTime);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Win32File, AccessRightsAndStaleHandlesAreRefused) {
  support::WriteTextFile(P("a.txt"), "abc");
  HANDLE ro = CreateFileA(P("a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD n = 0;
  EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE wo = CreateFileA(P("a.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char c;
  EXPECT_FALSE(ReadFile(wo, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(wo));
  EXPECT_TRUE(CloseHandle(ro));
  // A second close of the same handle fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(ro)) << "a closed handle is not closed twice";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  int notAHandle = 0;
  // A pointer that CreateFileA never returned is refused as a handle.
  EXPECT_FALSE(ReadFile(&notAHandle, &c, 1, &n, nullptr));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(CreateFileA(m_dir.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE)
      << "a folder does not open as a file";
}

TEST_F(Win32File, DeleteOnCloseRemovesTheFileWhenTheHandleCloses) {
  HANDLE h = CreateFileA(P("gone.tmp").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // CREATE_NEW with delete-on-close: the file is visible while the handle is open and gone once
  // the handle closes.
  EXPECT_TRUE(support::PathExists(P("gone.tmp")));
  CloseHandle(h);
  EXPECT_FALSE(support::PathExists(P("gone.tmp")));
}

TEST_F(Win32File, TemporaryFileLivesOnlyAsLongAsItsHandle) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  // TMPDIR points at the fixture folder, so anything left behind would show up in the listing at
  // the end.
  setenv("TMPDIR", m_dir.c_str(), 1);
  char path[512];
  // The returned length counts the trailing slash but not the terminator: a folder named /tmp/w
  // gives 7.
  EXPECT_EQ(GetTempPathA(sizeof(path), path), m_dir.size() + 1);
  EXPECT_EQ(std::string(path), m_dir + "/");
  HANDLE h = CreateTemporaryFileA("xbe");
  // TMPDIR is put back before any ASSERT can return early, so a failure cannot leave it pointing
  // at a folder that TearDown removes.
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abcd", 4, &n, nullptr));
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  char buf[4];
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abcd");
  CloseHandle(h);
  std::vector<std::string> names;
  platform::ListDirectory(m_dir, &names);
  EXPECT_TRUE(names.empty()) << "nothing is left in the temporary folder";
}

TEST_F(Win32File, FolderSearchIsSortedAndCarriesItsPattern) {
  support::WriteTextFile(P("beta.TXT"), "12345");
  support::WriteTextFile(P("Alpha.txt"), "1");
  support::WriteTextFile(P("gamma"), "");
  support::WriteTextFile(P(".hidden"), "");
  platform::MakeDirectories(P("Delta"));
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
    const char* why;
  } cases[] = {
      {"*", {".", "..", ".hidden", "Alpha.txt", "beta.TXT", "Delta", "gamma"}, "dot entries, then sorted ignoring case"},
      {"*.*", {".", "..", ".hidden", "Alpha.txt", "beta.TXT", "Delta", "gamma"}, "*.* matches names without a dot"},
      {"*.txt", {"Alpha.txt", "beta.TXT"}, "patterns ignore letter case"},
      {"?amma", {"gamma"}, "? matches one character"},
  };
  for (const auto& c : cases) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((m_dir + "\\" + c.pattern).c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.why;
    std::vector<std::string> names;
    // The first name comes from FindFirstFileA; the loop stops when FindNextFileA fails, and that
    // failure must be ERROR_NO_MORE_FILES.
    do names.emplace_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(names, c.names) << c.why;
  }
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(P("b*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
  h = FindFirstFileA(P(".h*").c_str(), &fd);
  EXPECT_NE(fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, 0u) << "dot files are hidden";
  FindClose(h);
  h = FindFirstFileA(P("D*").c_str(), &fd);
  // A folder carries exactly FILE_ATTRIBUTE_DIRECTORY and no other bit.
  EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  EXPECT_EQ(FindFirstFileA(P("zzz*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A pattern with no match gives ERROR_FILE_NOT_FOUND; a folder that does not exist gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileA(P("missing/*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Win32File, AttributesGiveSizeKindAndTimes) {
  support::WriteTextFile(P("f.bin"), std::string(300, 'x'));
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(P("f.bin").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 300u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  struct stat st;
  ASSERT_EQ(::stat(P("f.bin").c_str(), &st), 0);
  uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // File times count 100 ns ticks from 1601, so the Unix seconds are shifted by the 1601-to-1970
  // epoch difference and scaled, and the nanoseconds are truncated to ticks: 123456789 ns gives
  // 1234567.
  EXPECT_EQ(ticks, (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ULL) * 10000000ULL + st.st_mtim.tv_nsec / 100);
  EXPECT_EQ(GetFileAttributesA(m_dir.c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA(P("nope").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(PlatformNames, CaseInsensitiveLookupPrefersTheSmallestSpelling) {
  std::string dir = support::MakeTempFolder("names");
  // The remover deletes the folder when the scope ends, even when an ASSERT returns early.
  const support::TreeRemover removeDir(dir);
  // The three spellings can all exist side by side only because the host file system tells case
  // apart.
  for (const char* n : {"readme.txt", "README.TXT", "ReadMe.txt", "other"}) support::WriteTextFile(dir + "/" + n, "");
  std::string found;
  platform::FolderHandle folder;
  ASSERT_TRUE(folder.Open(dir));
  ASSERT_TRUE(folder.FindNameNoCase("Readme.Txt", &found));
  // Among the matches, README.TXT is the smallest in byte order, since upper-case letters come
  // before lower-case ones.
  EXPECT_EQ(found, "README.TXT") << "the spelling a sorted listing shows first";
  // Only a whole name matches; a shorter stem is not found.
  EXPECT_FALSE(folder.FindNameNoCase("readme", &found));
}

TEST(PlatformMemory, AvailablePhysicalMemoryCanBePinnedForTests) {
  MEMORYSTATUSEX status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_GT(status.ullTotalPhys, 0u);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  platform::SetAvailablePhysicalMemoryForTest(12345);
  GlobalMemoryStatusEx(&status);
  EXPECT_EQ(status.ullAvailPhys, 12345u);
  // -1 removes the pinned value, so the next reading is no longer 12345.
  platform::SetAvailablePhysicalMemoryForTest(-1);
  GlobalMemoryStatusEx(&status);
  EXPECT_NE(status.ullAvailPhys, 12345u);
}

}  // namespace
