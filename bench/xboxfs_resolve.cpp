// Console-path translation with letter-case resolution, in folders of 2,000 entries, against
// a plain stat() of the right spelling. A remembered (cached) wrong-case lookup should cost
// no more than about two such stat() calls. An open through the drive (translation, the walk
// below the root on held folders, the open and the close) is set against a plain open() and
// close() of the right spelling.
#include "content/xboxfs.h"
#include "platform/file.h"
#include "support/temp_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kEntries = 2000;

// root/Q/Xips holds 1,999 files and the folder Level07, which holds 2,000 files.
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

}  // namespace
