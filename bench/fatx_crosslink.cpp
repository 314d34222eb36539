// What the check against crossed chains costs a FATX delete: before it frees anything, a delete
// needs to know which clusters other entries use, which the reader learns by walking the whole
// tree (every directory read, every chain followed in the FAT) once and then keeps up to date
// through its own creations; the cold delete is the one that walks it. Measured on the E partition of an 8 GB console image (4882 MiB,
// 312,425 clusters of 16 KiB) made full: 5 folders of 244 folders of 255 one-cluster files,
// 311,100 files in 1,225 folders, every cluster in use. The files' data clusters are never
// written (the walk reads directories and the FAT only, so the image file stays small); their
// chains and records are as on a full disk. Set against the same delete on an empty partition.
#include "disk/fatx.h"
#include "disk/xbox_hdd.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/disk_fixture.h"
#include "support/temp_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTopFolders = 5;
constexpr int kFoldersEach = 244;
constexpr int kFilesEach = 255;

// One image with the E partition mounted for writing; full or empty.
struct Volume {
  explicit Volume(bool full) {
    folder = support::MakeTempFolder("bench-fatx");
    path = folder + "/disk.qcow2";
    diag::Capture quiet;
    ok = XboxHDD::Create(path, kXboxHDDCreateSize) && hdd.OpenReadWrite(path) && hdd.IsWritable();
    const int e = ok ? hdd.FindPartitionByLetter('E') : -1;
    fs = e >= 0 ? hdd.GetPartition(e) : nullptr;
    ok = fs != nullptr && fs->CreateDirectory(1, "bench") && fs->LookupPath("/bench", &bench, nullptr);
    if (ok && full) Fill();
    ok = ok && fs->CreateFile(bench.firstCluster, "victim.bin", "v", 1);
  }
  ~Volume() {
    hdd.Close();
    support::RemoveTree(folder);
  }

  // Folders of one-cluster files, written as records and FAT entries (no file data).
  void Fill() {
    const uint32_t clusterSize = fs->GetPartition().clusterSize;
    uint32_t next = 2;
    auto take = [&]() {
      while (fs->ReadFATEntry(next) != 0) ++next;
      fs->WriteFATEntry(next, 0xFFFFFFFF);
      return next;
    };
    std::vector<uint8_t> records(clusterSize, 0xFF);
    auto put = [&](size_t slot, const std::string& name, uint8_t attributes, uint32_t cluster) {
      const std::vector<uint8_t> rec = testdisk::FatxRecord(name, attributes, cluster, attributes == 0x10 ? 0 : 100);
      std::copy(rec.begin(), rec.end(), records.begin() + static_cast<std::ptrdiff_t>(slot * 64));
    };
    char name[32];
    std::vector<uint32_t> tops;
    for (int t = 0; t < kTopFolders; ++t) tops.push_back(take());
    for (int t = 0; t < kTopFolders; ++t) {
      std::vector<uint8_t> topRecords(clusterSize, 0xFF);
      for (int f = 0; f < kFoldersEach; ++f) {
        const uint32_t dir = take();
        std::fill(records.begin(), records.end(), 0xFF);
        for (int k = 0; k < kFilesEach; ++k) {
          std::snprintf(name, sizeof(name), "file%03d.bin", k);
          put(static_cast<size_t>(k), name, 0x20, take());
        }
        ok = ok && fs->WriteCluster(dir, records.data(), records.size());
        std::snprintf(name, sizeof(name), "folder%03d", f);
        const std::vector<uint8_t> rec = testdisk::FatxRecord(name, 0x10, dir, 0);
        std::copy(rec.begin(), rec.end(), topRecords.begin() + f * 64);
      }
      ok = ok && fs->WriteCluster(tops[static_cast<size_t>(t)], topRecords.data(), topRecords.size());
    }
    std::fill(records.begin(), records.end(), 0xFF);
    for (int t = 0; t < kTopFolders; ++t) {
      std::snprintf(name, sizeof(name), "top%d", t);
      put(static_cast<size_t>(t), name, 0x10, tops[static_cast<size_t>(t)]);
    }
    ok = ok && fs->WriteCluster(bench.firstCluster, records.data(), records.size()) && fs->FlushFAT();
  }

  std::string folder, path;
  XboxHDD hdd;
  FATXReader* fs = nullptr;
  FATXDirEntry bench;
  bool ok = false;
};

// Deletes a one-cluster file and puts it back (untimed), so every round deletes the same. With
// `cold`, the file is also renamed and back (untimed): what each cluster belongs to, which the
// reader keeps up to date through its own creations, is then walked again by the delete, as it is
// by the first change after the browser opened an image or after a rename or another delete.
void DeleteOneFile(benchmark::State& state, bool full, bool cold = false) {
  Volume volume(full);
  if (!volume.ok) {
    state.SkipWithError("the image could not be made");
    return;
  }
  uint32_t used = 0;
  for (uint32_t c = 2; c < volume.fs->GetPartition().totalClusters; ++c) used += volume.fs->ReadFATEntry(c) != 0;
  diag::Capture quiet;
  for (auto _ : state) {
    if (!volume.fs->DeleteEntry(volume.bench.firstCluster, "victim.bin")) {
      state.SkipWithError("the delete failed");
      break;
    }
    state.PauseTiming();
    volume.fs->CreateFile(volume.bench.firstCluster, "victim.bin", "v", 1);
    if (cold && !(volume.fs->RenameEntry(volume.bench.firstCluster, "victim.bin", "renamed.bin") &&
                  volume.fs->RenameEntry(volume.bench.firstCluster, "renamed.bin", "victim.bin"))) {
      state.SkipWithError("the rename failed");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["clusters_in_use"] = used;
}

void BM_DeleteOnAFullPartition(benchmark::State& state) { DeleteOneFile(state, true); }
void BM_DeleteOnAnEmptyPartition(benchmark::State& state) { DeleteOneFile(state, false); }
void BM_ColdDeleteOnAFullPartition(benchmark::State& state) { DeleteOneFile(state, true, true); }
BENCHMARK(BM_DeleteOnAFullPartition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdDeleteOnAFullPartition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteOnAnEmptyPartition)->Unit(benchmark::kMillisecond);

}  // namespace
