// Opening qcow2 images of small clusters for writing: what the open reads (the whole L1 table)
// and checks (every cluster the tables name, one bit each, and the reference counts of the data
// clusters) costs in time and memory. Four images, each opened and closed once per iteration:
//
//   fresh 512 B, 8 GiB     qemu-img create -f qcow2 -o cluster_size=512 IMAGE 8G: an L1 table of
//                          262,144 entries (2 MiB), nothing allocated
//   fresh 4 KiB, 200 GiB   qemu-img create -f qcow2 -o cluster_size=4k IMAGE 200G: 102,400
//                          entries (800 KiB)
//   full 512 B, 8 GiB      the same disk with every cluster allocated, as after writing it whole:
//                          2^24 data clusters behind 262,144 L2 tables, 66,842 refcount blocks
//                          (the file holds 17.1 million clusters, 8.2 GiB)
//   full 4 KiB, 200 GiB    52.4 million data clusters behind 102,400 L2 tables (201 GiB)
//
// The full images are written here: each L2 table followed by the data clusters it names, as
// qemu lays out a disk written from start to end, with every cluster counted once; the data
// clusters are holes of a sparse file, since the open reads only the tables (161 MiB and 500 MiB
// of them). The fresh ones come from qemu-img (skipped without it).
//
// Each image is opened warm (its tables in the page cache from the iteration before) and cold
// (the file's pages dropped from the cache before each open, with the clock stopped: what the
// first open after a while costs, reading every table from the disk).
//
// Counters: `peak_MiB` the most heap the open held at once above where it stood before, `held_MiB`
// what the open image keeps until it is closed, `clusters` the clusters of the file checked.
// Heap bytes are counted through malloc and free (not in a sanitizer build). The images live in
// QOR_BENCH_DIR when it is set (made there once and kept for later runs), else in a temporary
// folder removed at exit.
#include "disk/qcow2.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/temp_files.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QOR_COUNT_HEAP 0
#else
#define QOR_COUNT_HEAP 1
namespace {
std::atomic<long long> s_live{0}, s_peak{0};
void Count(long long bytes) {
  const long long now = s_live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  long long peak = s_peak.load(std::memory_order_relaxed);
  while (now > peak && !s_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace
// The engine's operator new and the standard library's go through malloc: counting there sees
// every allocation of the open.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);
extern "C" void __libc_free(void* p);
extern "C" void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  if (p) Count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
extern "C" void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  if (p) Count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}
extern "C" void* realloc(void* old, size_t size) {
  const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, size);
  if (p) Count(static_cast<long long>(malloc_usable_size(p)) - before);
  else if (size == 0) Count(-before);
  return p;
}
extern "C" void free(void* p) {
  if (p) Count(-static_cast<long long>(malloc_usable_size(p)));
  __libc_free(p);
}
#endif

namespace {

void StoreBE(std::vector<uint8_t>* bytes, size_t at, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// A disk of `diskSize` bytes with every cluster allocated and counted once.
bool WriteFullImage(const std::string& path, uint32_t clusterBits, uint64_t diskSize) {
  const uint64_t c = 1ULL << clusterBits;
  auto clustersFor = [&](uint64_t bytes) { return (bytes + c - 1) / c; };
  const uint64_t perL2 = c / 8, data = diskSize / c;
  const uint64_t l2Tables = (data + perL2 - 1) / perL2;
  const uint64_t l1Clusters = clustersFor(l2Tables * 8);
  uint64_t blocks = 1, tableClusters = 1, total = 0;
  for (;;) {  // the refcount blocks count themselves and the refcount table
    total = 1 + tableClusters + blocks + l1Clusters + l2Tables + data;
    const uint64_t needBlocks = (total + c / 2 - 1) / (c / 2), needTable = clustersFor(needBlocks * 8);
    if (needBlocks == blocks && needTable == tableClusters) break;
    blocks = needBlocks;
    tableClusters = needTable;
  }
  const uint64_t tableAt = 1, blocksAt = tableAt + tableClusters, l1At = blocksAt + blocks;
  const uint64_t firstL2 = l1At + l1Clusters;

  platform::File file;
  if (!file.Open(path, platform::OpenMode::CreateAlways) || !file.Truncate(total * c)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(c), 0);
  StoreBE(&bytes, 0, 4, qcow2::kMagic);
  StoreBE(&bytes, 4, 4, 3);
  StoreBE(&bytes, 20, 4, clusterBits);
  StoreBE(&bytes, 24, 8, diskSize);
  StoreBE(&bytes, 36, 4, l2Tables);
  StoreBE(&bytes, 40, 8, l1At * c);
  StoreBE(&bytes, 48, 8, tableAt * c);
  StoreBE(&bytes, 56, 4, tableClusters);
  StoreBE(&bytes, 96, 4, 4);
  StoreBE(&bytes, 100, 4, qcow2::kHeaderBytes);
  if (!file.WriteAllAt(0, bytes.data(), static_cast<size_t>(qcow2::kHeaderBytes))) return false;

  std::vector<uint8_t> table(static_cast<size_t>(tableClusters * c), 0);
  for (uint64_t b = 0; b < blocks; ++b) StoreBE(&table, static_cast<size_t>(b * 8), 8, (blocksAt + b) * c);
  if (!file.WriteAllAt(tableAt * c, table.data(), table.size())) return false;
  for (uint64_t b = 0; b < blocks; ++b) {
    std::fill(bytes.begin(), bytes.end(), 0);
    for (uint64_t i = 0; i < c / 2 && b * (c / 2) + i < total; ++i) StoreBE(&bytes, static_cast<size_t>(i * 2), 2, 1);
    if (!file.WriteAllAt((blocksAt + b) * c, bytes.data(), bytes.size())) return false;
  }
  std::vector<uint8_t> l1(static_cast<size_t>(l1Clusters * c), 0);
  for (uint64_t t = 0; t < l2Tables; ++t)
    StoreBE(&l1, static_cast<size_t>(t * 8), 8, (firstL2 + t * (1 + perL2)) * c | qcow2::kCopiedFlag);
  if (!file.WriteAllAt(l1At * c, l1.data(), l1.size())) return false;
  for (uint64_t t = 0; t < l2Tables; ++t) {
    const uint64_t at = firstL2 + t * (1 + perL2);
    std::fill(bytes.begin(), bytes.end(), 0);
    for (uint64_t i = 0; i < perL2 && t * perL2 + i < data; ++i)
      StoreBE(&bytes, static_cast<size_t>(i * 8), 8, (at + 1 + i) * c | qcow2::kCopiedFlag);
    if (!file.WriteAllAt(at * c, bytes.data(), bytes.size())) return false;
  }
  return file.Close();
}

struct Image {
  const char* name;
  const char* clusterOption;
  uint32_t clusterBits;
  uint64_t diskSize;
  bool full;
};
const Image kImages[] = {
    {"fresh 512 B, 8 GiB", "512", 9, 8ULL << 30, false},
    {"fresh 4 KiB, 200 GiB", "4k", 12, 200ULL << 30, false},
    {"full 512 B, 8 GiB", "512", 9, 8ULL << 30, true},
    {"full 4 KiB, 200 GiB", "4k", 12, 200ULL << 30, true},
};

// The image's path, made on first use; "" when it cannot be made.
std::string ImagePath(size_t index) {
  static const std::string folder = [] {
    const char* kept = std::getenv("QOR_BENCH_DIR");
    if (kept && *kept) return platform::MakeDirectories(kept) ? std::string(kept) : std::string();
    const std::string made = support::MakeTempFolder("bench-qcow2");
    if (!made.empty()) support::RemoveTreeAtExit(made);
    return made;
  }();
  static std::string paths[std::size(kImages)];
  if (folder.empty()) return "";
  if (!paths[index].empty()) return paths[index];
  const Image& image = kImages[index];
  const std::string path = folder + "/qcow2-open-" + std::to_string(index) + ".qcow2";
  bool made = false;
  platform::FileInfo info;
  if (platform::Stat(path, &info) && info.size > 0) {
    made = true;  // kept from an earlier run
  } else if (image.full) {
    made = WriteFullImage(path, image.clusterBits, image.diskSize);
  } else {
    const std::string command = "qemu-img create -q -f qcow2 -o cluster_size=" + std::string(image.clusterOption) +
                                " '" + path + "' " + std::to_string(image.diskSize) + " >/dev/null 2>&1";
    made = std::system(command.c_str()) == 0;
  }
  if (made) paths[index] = path;
  return paths[index];
}

// Drops the file's pages from the page cache.
bool DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

void BM_OpenForWriting(benchmark::State& state) {
  const size_t index = static_cast<size_t>(state.range(0));
  const bool cold = state.range(1) != 0;
  state.SetLabel(std::string(kImages[index].name) + (cold ? ", cold" : ", warm"));
  const std::string path = ImagePath(index);
  if (path.empty()) {
    state.SkipWithError(kImages[index].full ? "cannot write the image" : "cannot make the image with qemu-img");
    return;
  }
  diag::Capture quiet;
#if QOR_COUNT_HEAP
  long long peak = 0, held = 0;
#endif
  uint64_t clusters = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      const bool dropped = DropFromCache(path);
      state.ResumeTiming();
      if (!dropped) {
        state.SkipWithError("cannot drop the image from the page cache");
        return;
      }
    }
    Qcow2Reader image;
#if QOR_COUNT_HEAP
    const long long before = s_live.load();
    s_peak.store(before);
#endif
    if (!image.OpenReadWrite(path) || !image.IsWritable()) {
      state.SkipWithError(("not opened for writing: " + image.LastError()).c_str());
      return;
    }
#if QOR_COUNT_HEAP
    peak = std::max(peak, s_peak.load() - before);
    held = std::max(held, s_live.load() - before);
#endif
    image.Close();
  }
  platform::FileInfo info;
  if (platform::Stat(path, &info)) clusters = (info.size + (1ULL << kImages[index].clusterBits) - 1) >> kImages[index].clusterBits;
#if QOR_COUNT_HEAP
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["held_MiB"] = static_cast<double>(held) / (1 << 20);
#endif
  state.counters["clusters"] = static_cast<double>(clusters);
}
BENCHMARK(BM_OpenForWriting)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"image", "cold"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
