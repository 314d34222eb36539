// Console-path translation with letter-case resolution, in folders of 2,000 entries, against
// a plain stat() of the right spelling. A remembered (cached) wrong-case lookup should cost
// no more than about two such stat() calls. An open through the drive (translation, the walk
// below the root on held folders, the open and the close) is set against a plain open() and
// close() of the right spelling. In a folder of 100,000 entries that stands still: a name it
// does not hold and one it holds in another letter case, translated and read by a script's File
// node (its readText, as a script that reads the file each frame calls it).
#include "content/xboxfs.h"
#include "platform/file.h"
#include "support/script_run.h"
#include "support/temp_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kEntries = 2000;
constexpr int kLargeEntries = 100000;

// root/Q/Xips holds 1,999 files and the folder Level07, which holds 2,000 files; root/Q/Large
// holds 100,000 files.
struct Tree {
  Tree() {
    base = support::MakeTempFolder("bench-xboxfs");
    root = base + "/xboxfs";
    const std::string xips = root + "/Q/Xips";
    platform::MakeDirectories(xips + "/Level07");
    char name[32];
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(name, sizeof(name), "/Entry%04d.xip", i);
      if (i != 7) support::WriteTextFile(xips + name, "");
      support::WriteTextFile(xips + "/Level07" + name, "");
    }
    const std::string large = root + "/Q/Large";
    platform::MakeDirectories(large);
    for (int i = 0; i < kLargeEntries; ++i) {
      std::snprintf(name, sizeof(name), "/Entry%06d.xip", i);
      const int fd = ::open((large + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    XboxFS_SetRoot(root.c_str());
  }
  ~Tree() {
    XboxFS_SetRoot(nullptr);
    support::RemoveTree(base);
  }
  std::string base, root;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

constexpr char kRightCase[] = "Q:\\Xips\\Level07\\Entry1234.xip";
constexpr char kWrongCase[] = "q:\\XIPS\\level07\\ENTRY1234.XIP";

void BM_StatRightSpelling(benchmark::State& state) {
  const std::string path = TheTree().root + "/Q/Xips/Level07/Entry1234.xip";
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_StatRightSpelling);

void Translate(benchmark::State& state, const char* path, bool cached) {
  TheTree();
  std::string host;
  XboxFS_ClearCaseCache();
  if (!XboxFS_Translate(path, &host) || host != TheTree().root + "/Q/Xips/Level07/Entry1234.xip") {
    state.SkipWithError("translation gave the wrong path");
    return;
  }
  for (auto _ : state) {
    if (!cached) XboxFS_ClearCaseCache();
    XboxFS_Translate(path, &host);
    benchmark::DoNotOptimize(host.data());
  }
}

void BM_TranslateRightCaseCached(benchmark::State& state) { Translate(state, kRightCase, true); }
void BM_TranslateRightCaseUncached(benchmark::State& state) { Translate(state, kRightCase, false); }
void BM_TranslateWrongCaseCached(benchmark::State& state) { Translate(state, kWrongCase, true); }
void BM_TranslateWrongCaseUncached(benchmark::State& state) { Translate(state, kWrongCase, false); }
BENCHMARK(BM_TranslateRightCaseCached);
BENCHMARK(BM_TranslateRightCaseUncached);
BENCHMARK(BM_TranslateWrongCaseCached);
BENCHMARK(BM_TranslateWrongCaseUncached);

void BM_OpenRightSpelling(benchmark::State& state) {
  const std::string path = TheTree().root + "/Q/Xips/Level07/Entry1234.xip";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(fd);
    if (fd >= 0) ::close(fd);
  }
}
BENCHMARK(BM_OpenRightSpelling);

void OpenThroughDrive(benchmark::State& state, const char* path) {
  TheTree();
  XboxFS_ClearCaseCache();
  for (auto _ : state) {
    platform::File file;
    if (!XboxFS_OpenFile(path, &file)) {
      state.SkipWithError("the drive did not open the file");
      return;
    }
  }
}

void BM_OpenThroughDriveRightCase(benchmark::State& state) { OpenThroughDrive(state, kRightCase); }
void BM_OpenThroughDriveWrongCase(benchmark::State& state) { OpenThroughDrive(state, kWrongCase); }
BENCHMARK(BM_OpenThroughDriveRightCase);
BENCHMARK(BM_OpenThroughDriveWrongCase);

constexpr char kLargeMissing[] = "Q:\\Large\\Missing.xap";
constexpr char kLargeWrongCase[] = "q:\\LARGE\\ENTRY054321.XIP";

// The large folder standing still: its times a few seconds in the past, so that no file system
// could still give a change made now the same times (the drive trusts nothing newer).
void WaitForLargeFolderToStandStill() {
  const std::string large = TheTree().root + "/Q/Large";
  for (;;) {
    struct stat st;
    struct timespec now;
    if (::stat(large.c_str(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return;
    const time_t newest = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
    if (now.tv_sec > newest + 4) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

void TranslateInLargeFolder(benchmark::State& state, const char* path, const char* expected) {
  TheTree();
  WaitForLargeFolderToStandStill();
  XboxFS_ClearCaseCache();
  std::string host;
  for (auto _ : state) {
    XboxFS_Translate(path, &host);
    benchmark::DoNotOptimize(host.data());
  }
  if (host != TheTree().root + expected) state.SkipWithError("translation gave the wrong path");
}

void BM_LargeFolderTranslateMissing(benchmark::State& state) {
  TranslateInLargeFolder(state, kLargeMissing, "/Q/Large/Missing.xap");
}
void BM_LargeFolderTranslateWrongCase(benchmark::State& state) {
  TranslateInLargeFolder(state, kLargeWrongCase, "/Q/Large/Entry054321.xip");
}
BENCHMARK(BM_LargeFolderTranslateMissing);
BENCHMARK(BM_LargeFolderTranslateWrongCase);

// A script's File node read once an iteration, as a script that reads it each frame does.
void ScriptReadsInLargeFolder(benchmark::State& state, const char* path) {
  TheTree();
  WaitForLargeFolderToStandStill();
  XboxFS_ClearCaseCache();
  ScriptRun run(std::string("DEF F File { path \"") + path + "\" }\nfunction read() { F.readText(); }\n");
  if (!run.ok()) {
    state.SkipWithError(run.Output().c_str());
    return;
  }
  for (auto _ : state) run.Call("read");
}

void BM_LargeFolderScriptReadsMissing(benchmark::State& state) { ScriptReadsInLargeFolder(state, kLargeMissing); }
void BM_LargeFolderScriptReadsWrongCase(benchmark::State& state) { ScriptReadsInLargeFolder(state, kLargeWrongCase); }
BENCHMARK(BM_LargeFolderScriptReadsMissing);
BENCHMARK(BM_LargeFolderScriptReadsWrongCase);

}  // namespace
