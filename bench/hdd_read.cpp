// Sequential read of a 256 MiB file from the E partition of an 8 GB console image.
// The image is made once at QOR_BENCH_HDD_IMAGE (default /tmp/qor-bench-hdd.qcow2) and kept;
// "<image>.region" then holds the file's virtual offset and length, so
// bench/hdd_read_vs_qemu.sh can have qemu-io and qemu-img read the very same bytes.
#include "disk/xbox_hdd.h"
#include "platform/diag_sink.h"
#include "platform/file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFileSize = 256u << 20;
const char kFileName[] = "bench.bin";

std::string ImagePath() {
  const char* env = std::getenv("QOR_BENCH_HDD_IMAGE");
  return env && *env ? env : "/tmp/qor-bench-hdd.qcow2";
}

// Makes the image when it is missing; returns false when that fails.
bool PrepareImage(const std::string& path) {
  if (platform::Exists(path)) return true;
  diag::Capture quiet;
  if (!XboxHDD::Create(path, kXboxHDDCreateSize)) return false;
  XboxHDD hdd;
  if (!hdd.OpenReadWrite(path) || !hdd.IsWritable()) return false;
  int e = hdd.FindPartitionByLetter('E');
  if (e < 0) return false;
  std::vector<uint8_t> data(kFileSize);
  uint32_t x = 12345;
  for (size_t i = 0; i < data.size(); i += 4) {
    x = x * 1664525u + 1013904223u;
    data[i] = static_cast<uint8_t>(x >> 24);
  }
  if (!hdd.GetPartition(e)->CreateFile(1, kFileName, data.data(), data.size())) return false;
  FATXDirEntry entry;
  if (!hdd.GetPartition(e)->FindEntry(1, kFileName, &entry)) return false;
  // The file was written into a fresh partition, so its clusters follow each other.
  char region[64];
  int n = std::snprintf(region, sizeof(region), "%llu %u\n",
                        static_cast<unsigned long long>(hdd.GetPartition(e)->ClusterToOffset(entry.firstCluster)),
                        kFileSize);
  return platform::WriteFileAtomically(path + ".region", region, static_cast<size_t>(n));
}

void BM_FatxSequentialRead(benchmark::State& state) {
  std::string path = ImagePath();
  if (!PrepareImage(path)) {
    state.SkipWithError("cannot prepare the image");
    return;
  }
  diag::Capture quiet;
  XboxHDD hdd;
  int e = -1;
  FATXDirEntry entry;
  if (!hdd.Open(path) || (e = hdd.FindPartitionByLetter('E')) < 0 ||
      !hdd.GetPartition(e)->FindEntry(1, kFileName, &entry)) {
    state.SkipWithError("cannot open the image");
    return;
  }
  // Like qemu-io, read into a buffer that is already in memory: what is measured is the
  // read itself, not the kernel handing out fresh pages.
  FileBytes bytes;
  FATXReader* fs = hdd.GetPartition(e);
  fs->ReadFile(entry.firstCluster, entry.fileSize, &bytes);
  for (auto _ : state) {
    if (fs->ReadFile(entry.firstCluster, entry.fileSize, &bytes) != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_FatxSequentialRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the form that hands out a new buffer each time: fresh memory, as qemu-io's
// "read" allocates.
void BM_FatxSequentialReadNewBuffer(benchmark::State& state) {
  std::string path = ImagePath();
  diag::Capture quiet;
  XboxHDD hdd;
  int e = -1;
  FATXDirEntry entry;
  if (!PrepareImage(path) || !hdd.Open(path) || (e = hdd.FindPartitionByLetter('E')) < 0 ||
      !hdd.GetPartition(e)->FindEntry(1, kFileName, &entry)) {
    state.SkipWithError("cannot open the image");
    return;
  }
  for (auto _ : state) {
    FileBytes bytes = hdd.ReadFile(e, entry.firstCluster, entry.fileSize);
    if (bytes.size() != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_FatxSequentialReadNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
