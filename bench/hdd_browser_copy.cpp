// Copies between the desktop and a console hard-disk image, as the "Xbox HDD Browser" window
// makes them (its own import and export operations), against plain copying of the same bytes
// in the same run with the same number of host files on each side (the floor, the way `qemu-img
// convert` copies: read a piece, write it, 2 MiB at a time):
//
//   BM_ImportLargeFile / BM_PlainCopyLargeFile      one 256 MiB file into a fresh image; the
//                                                   floor copies it into one new file
//   BM_ExportLargeFile / BM_PlainCopyLargeFile      the same file back to the desktop
//   BM_ImportSmallFiles / BM_PlainPackSmallFiles    a folder of 2,000 small files (8 folders of
//                                                   250: a FATX directory takes 256 entries)
//                                                   into one image file; the floor reads the
//                                                   2,000 files into one new file
//   BM_ExportSmallFiles / BM_PlainUnpackSmallFiles  the 2,000 files back, one export each, from
//                                                   the one image file into 2,000 new files; the
//                                                   floor cuts one file into 2,000 new files
//
// Both sides of a pair start from the same conditions: before each pass, with the clock
// stopped, what the previous pass wrote is removed (each side writes into files that do not
// exist yet: a fresh image for the imports, new host files for the rest) and the dirty pages
// are written out. Truncating a 256 MiB file of the last pass inside the timed loop made the
// floor pay for freeing its blocks while the import wrote into a fresh image.
//
// Bytes per second and files per second are the counters; bench/hdd_browser_copy.sh runs each
// benchmark in a process of its own, pinned, the sides alternating, and prints them with the
// ratios to the floor. The large import also reports `held_MiB`: how far the process's
// resident memory rose above where it stood before the import (its peak, reset first), the
// memory the copy itself takes. Everything lives under QOR_BENCH_DIR (default
// /tmp/qor-bench-browser), made on first use; the images there are made afresh as needed.
#include "content/xboxfs.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "tools/hdd_browser.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr size_t kLargeSize = 256u << 20;
constexpr int kFolders = 8;
constexpr int kFilesPerFolder = 250;
constexpr int kSmallFiles = kFolders * kFilesPerFolder;
constexpr size_t kCopyPiece = 2u << 20;

std::string BenchDir() {
  const char* env = std::getenv("QOR_BENCH_DIR");
  return env && *env ? env : "/tmp/qor-bench-browser";
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// Small files of 1 to 8 KiB in kFolders folders under `root`; their total size.
uint64_t SmallFileBytes(int i) { return 1024 + (static_cast<uint64_t>(i) * 2654435761u) % 7168; }

// The desktop side, made once: the large file and the folder of small files.
struct Sources {
  std::string large;
  std::string smallRoot;
  uint64_t smallTotal = 0;
};

const Sources& PrepareSources() {
  static Sources s_sources;
  if (!s_sources.large.empty()) return s_sources;
  const std::string dir = BenchDir();
  platform::MakeDirectories(dir);
  XboxFS_SetRoot((dir + "/xboxfs").c_str());  // the browser saves its QcowPath setting there
  s_sources.large = dir + "/large.bin";
  platform::FileInfo info;
  if (!platform::Stat(s_sources.large, &info) || info.size != kLargeSize) {
    std::vector<uint8_t> bytes = Pattern(kLargeSize, 7);
    platform::WriteFileAtomically(s_sources.large, bytes.data(), bytes.size());
  }
  s_sources.smallRoot = dir + "/small";
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = s_sources.smallRoot + "/set" + std::to_string(f);
    platform::MakeDirectories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const int n = f * kFilesPerFolder + i;
      const std::string path = folder + "/save" + std::to_string(i) + ".dat";
      const uint64_t size = SmallFileBytes(n);
      s_sources.smallTotal += size;
      if (platform::Stat(path, &info) && info.size == size) continue;
      std::vector<uint8_t> bytes = Pattern(size, static_cast<uint32_t>(n));
      platform::WriteFileAtomically(path, bytes.data(), bytes.size());
    }
  }
  return s_sources;
}

// A field of /proc/self/status in KiB ("VmRSS" resident now, "VmHWM" its peak), -1 unknown.
long StatusKiB(const std::string& field) {
  FILE* f = std::fopen("/proc/self/status", "r");  // its size shows as 0: read to the end
  if (!f) return -1;
  std::string text;
  char piece[4096];
  for (size_t got; (got = std::fread(piece, 1, sizeof(piece), f)) > 0;) text.append(piece, got);
  std::fclose(f);
  const size_t at = text.find("\n" + field + ":");
  return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + field.size() + 2, nullptr, 10);
}

// Starts a new resident-memory peak (VmHWM) at the present size.
void ResetPeakResident() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// What a pass does before the clock runs: the last pass's output gone (a file or a folder
// tree), and every dirty page written out, so that neither side pays for the other's writes.
void ClearForPass(const std::string& output) {
  std::error_code ignored;
  std::filesystem::remove_all(output, ignored);
  sync();
}

// A fresh formatted image opened in the browser, showing the root of E:.
bool FreshImage(HddBrowser& b) {
  b.CloseImage();
  const std::string path = BenchDir() + "/disk.qcow2";
  platform::RemoveFile(path);
  if (!XboxHDD::Create(path, kXboxHDDCreateSize)) return false;
  sync();
  std::snprintf(b.qcow2Path, sizeof(b.qcow2Path), "%s", path.c_str());
  if (!b.OpenImage() || !b.IsWritable()) return false;
  for (size_t i = 0; i < b.partitions.size(); ++i)
    if (std::string(b.partitions[i].label) == "E:") b.ShowPartitionRoot(static_cast<int>(i));
  return b.HasDirectory();
}

// The floor: a file copied piece by piece into a new file.
bool PlainCopy(const std::string& from, const std::string& to, std::vector<uint8_t>* buffer) {
  platform::File in, out;
  if (!in.Open(from, platform::OpenMode::Read) || !out.Open(to, platform::OpenMode::CreateAlways)) return false;
  buffer->resize(kCopyPiece);
  for (;;) {
    int64_t got = in.Read(buffer->data(), buffer->size());
    if (got < 0) return false;
    if (got == 0) break;
    if (!out.WriteAll(buffer->data(), static_cast<size_t>(got))) return false;
  }
  return out.Close();
}

void BM_ImportLargeFile(benchmark::State& state) {
  const Sources& src = PrepareSources();
  diag::Capture quiet;
  HddBrowser& b = TheHddBrowser();
  long heldKiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = FreshImage(b);
    quiet.Clear();
    ResetPeakResident();
    const long before = StatusKiB("VmRSS");
    state.ResumeTiming();
    if (!ready || !b.ImportFile(src.large)) state.SkipWithError("import failed");
    state.PauseTiming();
    heldKiB = std::max(heldKiB, StatusKiB("VmHWM") - before);
    state.ResumeTiming();
  }
  b.CloseImage();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeSize);
  state.counters["held_MiB"] = static_cast<double>(heldKiB) / 1024.0;
}
BENCHMARK(BM_ImportLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ExportLargeFile(benchmark::State& state) {
  const Sources& src = PrepareSources();
  diag::Capture quiet;
  HddBrowser& b = TheHddBrowser();
  const std::string out = BenchDir() + "/export";
  platform::MakeDirectories(out);
  if (!FreshImage(b) || !b.ImportFile(src.large)) {
    state.SkipWithError("cannot prepare the image");
    return;
  }
  std::snprintf(b.exportPath, sizeof(b.exportPath), "%s", out.c_str());
  b.SelectEntry(0);
  for (auto _ : state) {
    state.PauseTiming();
    ClearForPass(out + "/large.bin");
    state.ResumeTiming();
    if (b.ExportSelected() != HddBrowser::ExportResult::Done) state.SkipWithError("export failed");
  }
  b.CloseImage();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeSize);
}
BENCHMARK(BM_ExportLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PlainCopyLargeFile(benchmark::State& state) {
  const Sources& src = PrepareSources();
  std::vector<uint8_t> buffer;
  const std::string to = BenchDir() + "/plain-large.bin";
  for (auto _ : state) {
    state.PauseTiming();
    ClearForPass(to);
    state.ResumeTiming();
    if (!PlainCopy(src.large, to, &buffer)) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLargeSize);
}
BENCHMARK(BM_PlainCopyLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ImportSmallFiles(benchmark::State& state) {
  const Sources& src = PrepareSources();
  diag::Capture quiet;
  HddBrowser& b = TheHddBrowser();
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = FreshImage(b);
    quiet.Clear();
    state.ResumeTiming();
    if (!ready || !b.ImportFolder(src.smallRoot)) state.SkipWithError("import failed");
  }
  // Every file arrived (8 folders, 2,000 files, and the folder itself).
  char want[64];
  std::snprintf(want, sizeof(want), "Imported small/ (%d items)", kSmallFiles + kFolders);
  if (std::string(b.statusMsg) != want) state.SkipWithError(b.statusMsg);
  b.CloseImage();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallFiles);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.smallTotal));
}
BENCHMARK(BM_ImportSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ExportSmallFiles(benchmark::State& state) {
  const Sources& src = PrepareSources();
  diag::Capture quiet;
  HddBrowser& b = TheHddBrowser();
  if (!FreshImage(b) || !b.ImportFolder(src.smallRoot)) {
    state.SkipWithError("cannot prepare the image");
    return;
  }
  const std::string out = BenchDir() + "/export-small";
  b.EnterDirectory(0);  // "small"
  for (auto _ : state) {
    state.PauseTiming();
    ClearForPass(out);
    for (int f = 0; f < kFolders; ++f) platform::MakeDirectories(out + "/set" + std::to_string(f));
    quiet.Clear();
    state.ResumeTiming();
    for (int f = 0; f < kFolders; ++f) {
      // Each folder into a folder of its own: the 2,000 files arrive as 2,000 new files, as the
      // floor writes them (the names repeat from folder to folder).
      std::snprintf(b.exportPath, sizeof(b.exportPath), "%s/set%d", out.c_str(), f);
      b.EnterDirectory(f);
      for (int i = 0; i < static_cast<int>(b.currentEntries.size()); ++i) {
        b.SelectEntry(i);
        if (b.ExportSelected() != HddBrowser::ExportResult::Done) state.SkipWithError("export failed");
      }
      b.GoUp();
    }
  }
  b.CloseImage();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallFiles);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.smallTotal));
}
BENCHMARK(BM_ExportSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The small files' bytes one after another in one host file, as the floor of the export reads
// them (made once); each file's place in it.
struct Packed {
  std::string path;
  std::vector<std::pair<uint64_t, size_t>> ranges;
};

// The floor of the import, which writes 2,000 files into one image file: the 2,000 host files
// read and their bytes written one after another into one new file (no file system inside it).
bool PackSmallFiles(const Sources& src, const std::string& to, std::vector<uint8_t>* buffer, Packed* packed) {
  platform::File out;
  if (!out.Open(to, platform::OpenMode::CreateAlways)) return false;
  buffer->resize(kCopyPiece);
  uint64_t at = 0;
  for (int f = 0; f < kFolders; ++f) {
    const std::string from = src.smallRoot + "/set" + std::to_string(f);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      platform::File in;
      if (!in.Open(from + "/save" + std::to_string(i) + ".dat", platform::OpenMode::Read)) return false;
      const uint64_t start = at;
      for (;;) {
        const int64_t got = in.Read(buffer->data(), buffer->size());
        if (got < 0) return false;
        if (got == 0) break;
        if (!out.WriteAll(buffer->data(), static_cast<size_t>(got))) return false;
        at += static_cast<uint64_t>(got);
      }
      if (packed) packed->ranges.emplace_back(start, static_cast<size_t>(at - start));
    }
  }
  if (packed) packed->path = to;
  return out.Close();
}

void BM_PlainPackSmallFiles(benchmark::State& state) {
  const Sources& src = PrepareSources();
  std::vector<uint8_t> buffer;
  const std::string to = BenchDir() + "/plain-pack.bin";
  for (auto _ : state) {
    state.PauseTiming();
    ClearForPass(to);
    state.ResumeTiming();
    if (!PackSmallFiles(src, to, &buffer, nullptr)) state.SkipWithError("copy failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallFiles);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.smallTotal));
}
BENCHMARK(BM_PlainPackSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The floor of the export, which makes 2,000 host files from one image file: the 2,000 pieces
// of one host file (the packed small files) each read with one positioned read and written to
// a new file of its own.
void BM_PlainUnpackSmallFiles(benchmark::State& state) {
  const Sources& src = PrepareSources();
  std::vector<uint8_t> buffer;
  Packed packed;
  if (!PackSmallFiles(src, BenchDir() + "/plain-packed.bin", &buffer, &packed)) {
    state.SkipWithError("cannot prepare the packed file");
    return;
  }
  const std::string out = BenchDir() + "/plain-small";
  for (auto _ : state) {
    state.PauseTiming();
    ClearForPass(out);
    for (int f = 0; f < kFolders; ++f) platform::MakeDirectories(out + "/set" + std::to_string(f));
    state.ResumeTiming();
    platform::File in;
    if (!in.Open(packed.path, platform::OpenMode::Read)) state.SkipWithError("cannot open the packed file");
    for (int f = 0; f < kFolders; ++f) {
      const std::string to = out + "/set" + std::to_string(f);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const auto& range = packed.ranges[static_cast<size_t>(f * kFilesPerFolder + i)];
        buffer.resize(range.second);
        platform::File file;
        if (!in.ReadExactAt(range.first, buffer.data(), buffer.size()) ||
            !file.Open(to + "/save" + std::to_string(i) + ".dat", platform::OpenMode::CreateAlways) ||
            !file.WriteAll(buffer.data(), buffer.size()) || !file.Close())
          state.SkipWithError("copy failed");
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallFiles);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.smallTotal));
}
BENCHMARK(BM_PlainUnpackSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
