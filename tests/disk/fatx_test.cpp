// The FATX file system on partitions laid out by the test's own builder (from the byte
// layout), inside a qcow2 image.
#include "disk/fatx.h"

#include "disk/qcow2.h"
#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/disk_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> AsVector(const FileBytes& bytes) { return {bytes.begin(), bytes.end()}; }

using testdisk::FatxLayout;
using testdisk::FatxLayoutFor;
using testdisk::FatxRecord;

constexpr uint64_t kMiB = 1ULL << 20;
constexpr uint64_t kPartOffset = 0x80000;
constexpr uint32_t kCluster = 16384;

// An image with one freshly formatted partition, mounted.
class FatxVolume {
 public:
  explicit FatxVolume(uint64_t size, uint32_t sectorsPerCluster = 32, uint64_t diskSize = 16ULL << 30)
      : layout(FatxLayoutFor(size, sectorsPerCluster * 512)), m_size(size) {
    path = dir.Path("disk.qcow2");
    std::string why;
    EXPECT_TRUE(Qcow2Reader::CreateEmpty(path, diskSize, false, &why)) << why;
    EXPECT_TRUE(image.OpenReadWrite(path));
    EXPECT_TRUE(testdisk::FormatFatx(image, kPartOffset, size, sectorsPerCluster));
    diag::Capture quiet;
    EXPECT_TRUE(fs.Mount(&image, kPartOffset, size));
  }
  bool Remount() {
    diag::Capture quiet;
    return fs.Mount(&image, kPartOffset, m_size);
  }
  uint32_t DiskFat(uint32_t cluster) { return testdisk::ReadFatEntryFromImage(image, kPartOffset, layout, cluster); }
  // Every byte of the image file.
  std::vector<uint8_t> ImageFile() const { return testdisk::ReadBytes(path, 0, testdisk::FileSize(path)); }
  std::vector<uint8_t> Cluster(uint32_t n) {
    std::vector<uint8_t> b(fs.GetPartition().clusterSize);
    image.ReadVirtual(kPartOffset + layout.dataOffset + uint64_t{n - 1} * b.size(), b.data(), b.size());
    return b;
  }
  void PutRecord(uint32_t dirCluster, size_t slot, const std::vector<uint8_t>& rec) {
    ASSERT_TRUE(image.WriteVirtual(kPartOffset + layout.dataOffset + uint64_t{dirCluster - 1} * fs.GetPartition().clusterSize +
                                       slot * 64, rec.data(), rec.size()));
  }
  // Free data clusters in the FAT on the image (not the reader's copy).
  uint32_t FreeOnDisk() {
    uint32_t free = 0;
    for (uint32_t c = 2; c < layout.totalClusters; ++c) free += DiskFat(c) == 0;
    return free;
  }
  // Links the root's chain over clusters 1 to `clusters` and fills each with used records.
  void FillRoot(uint32_t clusters) {
    const std::vector<uint8_t> used = FatxRecord("u", 0x20, 0, 0);
    std::vector<uint8_t> records;
    for (size_t slot = 0; slot < kCluster / 64; ++slot) records.insert(records.end(), used.begin(), used.end());
    for (uint32_t c = 1; c <= clusters; ++c) {
      if (c > 1) {
        ASSERT_TRUE(fs.WriteFATEntry(c - 1, c));
        ASSERT_TRUE(fs.WriteFATEntry(c, 0xFFFF));
      }
      ASSERT_TRUE(fs.WriteCluster(c, records.data(), records.size()));
    }
    ASSERT_TRUE(fs.FlushFAT());
  }
  std::vector<std::string> Names(uint32_t dir = 1) {
    std::vector<std::string> names;
    for (const FATXDirEntry& e : fs.ReadDirectory(dir)) names.push_back(e.name);
    return names;
  }

  testdisk::ScratchDir dir;
  std::string path;
  Qcow2Reader image;
  FATXReader fs;
  FatxLayout layout;

 private:
  uint64_t m_size;
};

TEST(Fatx, GeometryFollowsThePartitionSize) {
  struct Row { uint64_t size; uint32_t entries; uint32_t width; uint32_t fatSize; uint32_t total; };
  const Row rows[] = {
      {750 * kMiB, 48001, 2, 98304, 47994},
      {5120024576ULL, 312502, 4, 1253376, 312425},
      {500 * kMiB, 32001, 2, 65536, 31996},
      {65518ULL * kCluster, 65519, 2, 131072, 65510},  // the largest 16-bit FAT
      {65519ULL * kCluster, 65520, 4, 262144, 65503},  // one more entry needs 32 bits
  };
  for (const Row& r : rows) {
    FATXPartition p;
    p.offset = 1000;
    ASSERT_TRUE(fatx::ComputeGeometry(r.size, kCluster, &p)) << r.size;
    EXPECT_EQ(fatx::FatEntryCount(r.size, kCluster), r.entries);
    EXPECT_EQ(p.fatEntrySize, r.width) << r.size;
    EXPECT_EQ(p.dataOffset - p.fatOffset, r.fatSize) << r.size;
    EXPECT_EQ(p.fatOffset, 1000u + 4096);
    EXPECT_EQ(p.totalClusters, r.total) << r.size;
  }
  FatxVolume vol(750 * kMiB);
  const FATXPartition& p = vol.fs.GetPartition();
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.volumeID, 0x11223344u);
  EXPECT_EQ(p.dataOffset, kPartOffset + 4096 + 98304);
  EXPECT_EQ(vol.fs.ClusterToOffset(3), p.dataOffset + 2 * kCluster);
}

TEST(Fatx, MountRefusesVolumesItCannotHold) {
  FatxVolume vol(4 * kMiB);
  struct Case { uint64_t headerOffset; uint32_t value; uint64_t size; const char* why; };
  const Case cases[] = {
      {0, 0x58544147, 4 * kMiB, "magic"},
      {8, 0, 4 * kMiB, "no sectors per cluster"},
      {8, 4096, 4 * kMiB, "2 MiB clusters"},
      {8, 0x80000001, 4 * kMiB, "cluster size overflowing 32 bits"},
      {8, 32, 4096 + 4096 + kCluster - 1, "no room for the root cluster"},
      {8, 32, 4096, "no room for the FAT"},
      {8, 32, 16ULL << 30, "running past the disk end"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(vol.Remount());
    uint8_t raw[4] = {static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value >> 8),
                      static_cast<uint8_t>(c.value >> 16), static_cast<uint8_t>(c.value >> 24)};
    ASSERT_TRUE(vol.image.WriteVirtual(kPartOffset + c.headerOffset, raw, 4));
    diag::Capture capture;
    EXPECT_FALSE(vol.fs.Mount(&vol.image, kPartOffset, c.size)) << c.why;
    EXPECT_FALSE(vol.fs.IsMounted()) << c.why;
    EXPECT_TRUE(vol.fs.ReadRootDirectory().empty());
    // Restore a good header for the next row.
    const uint8_t good[12] = {'F', 'A', 'T', 'X', 0x44, 0x33, 0x22, 0x11, 32, 0, 0, 0};
    ASSERT_TRUE(vol.image.WriteVirtual(kPartOffset, good, sizeof(good)));
  }
}

TEST(Fatx, FilesAndFoldersRoundTripWithTheirRecords) {
  FatxVolume vol(64 * kMiB);
  std::vector<uint8_t> data(3 * kCluster + 100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateFile(1, "empty.bin", nullptr, 0));
  ASSERT_TRUE(vol.fs.CreateDirectory(1, "UDATA"));
  ASSERT_TRUE(vol.fs.CreateFile(1, "data.bin", data.data(), data.size()));
  EXPECT_NE(capture.error().find("[FATX] CreateFile: 'data.bin' (49252 bytes, 4 clusters needed)\n"),
            std::string::npos);

  // Clusters are taken first-fit from 2: empty.bin 2, UDATA 3, data.bin 4..7.
  EXPECT_EQ(vol.DiskFat(2), 0xFFFFu) << "an empty file still holds one cluster";
  EXPECT_EQ(vol.DiskFat(3), 0xFFFFu);
  EXPECT_EQ(vol.DiskFat(4), 5u);
  EXPECT_EQ(vol.DiskFat(6), 7u);
  EXPECT_EQ(vol.DiskFat(7), 0xFFFFu);
  EXPECT_EQ(vol.DiskFat(8), 0u);
  EXPECT_EQ(vol.Cluster(3), std::vector<uint8_t>(kCluster, 0xFF)) << "a new folder is all 0xFF";

  std::vector<uint8_t> root = vol.Cluster(1);
  std::vector<uint8_t> rec(root.begin() + 128, root.begin() + 192);
  EXPECT_EQ(rec[0], 8);
  EXPECT_EQ(rec[1], 0x20);
  EXPECT_EQ(std::string(rec.begin() + 2, rec.begin() + 10), "data.bin");
  EXPECT_TRUE(std::all_of(rec.begin() + 10, rec.begin() + 44, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(testdisk::LoadLE32(&rec[44]), 4u);
  EXPECT_EQ(testdisk::LoadLE32(&rec[48]), data.size());
  EXPECT_EQ(testdisk::LoadLE32(&rec[52]), testdisk::LoadLE32(&rec[56])) << "modified = created";
  EXPECT_EQ(testdisk::LoadLE32(&rec[56]), testdisk::LoadLE32(&rec[60]));
  EXPECT_EQ(root[64 + 1], 0x10) << "folders carry attribute 0x10";
  EXPECT_EQ(root[192], 0xFF) << "the rest of the folder stays unused";

  // A fresh mount sees all of it.
  ASSERT_TRUE(vol.Remount());
  std::vector<FATXDirEntry> entries = vol.fs.ReadRootDirectory();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0].name, "empty.bin");
  EXPECT_EQ(entries[0].fileSize, 0u);
  EXPECT_TRUE(vol.fs.ReadFile(entries[0].firstCluster, 0).empty());
  EXPECT_TRUE(entries[1].IsDirectory());
  EXPECT_EQ(AsVector(vol.fs.ReadFile(entries[2].firstCluster, entries[2].fileSize)), data);
  EXPECT_EQ(vol.fs.GetClusterChain(entries[2].firstCluster), (std::vector<uint32_t>{4, 5, 6, 7}));
  // A buffer used again holds exactly the latest file: nothing of a longer earlier read stays.
  FileBytes reused(5 * kCluster, 0xEE);
  EXPECT_EQ(vol.fs.ReadFile(entries[2].firstCluster, entries[2].fileSize, &reused), data.size());
  EXPECT_EQ(AsVector(reused), data);
  EXPECT_EQ(vol.fs.ReadFile(entries[2].firstCluster, 5, &reused), 5u);
  EXPECT_EQ(AsVector(reused), std::vector<uint8_t>(data.begin(), data.begin() + 5));
  EXPECT_EQ(vol.fs.ReadFile(entries[0].firstCluster, 0, &reused), 0u);
  EXPECT_TRUE(reused.empty());

  FATXDirEntry found;
  uint32_t parent = 0;
  ASSERT_TRUE(vol.fs.CreateFile(3, "Save.dat", data.data(), 10));
  ASSERT_TRUE(vol.fs.LookupPath("\\udata/SAVE.DAT", &found, &parent));
  EXPECT_EQ(parent, 3u);
  EXPECT_EQ(found.fileSize, 10u);
  ASSERT_TRUE(vol.fs.LookupPath("/", &found, &parent));
  EXPECT_EQ(found.firstCluster, 1u);
  EXPECT_FALSE(vol.fs.LookupPath("/data.bin/x", &found, nullptr));
}

TEST(Fatx, NamesAreCheckedAtCreateAndRename) {
  FatxVolume vol(16 * kMiB);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateFile(1, "Taken.txt", "x", 1));
  ASSERT_TRUE(vol.fs.CreateFile(1, "other", "y", 1));
  const std::string bad[] = {
      std::string(43, 'n'), "", ".", "..", "a/b", "a\\b", "tab\tname", "del\x7f", "caf\xc3\xa9",
      // Printable, but outside the console's character set.
      "a:b", "what?", "star*", "q\"uote", "a<b", "a>b", "pipe|", "plus+", "com,ma", "semi;", "eq=",
  };
  for (const std::string& name : bad) {
    EXPECT_FALSE(vol.fs.CreateFile(1, name.c_str(), "z", 1)) << name;
    EXPECT_FALSE(vol.fs.CreateDirectory(1, name.c_str())) << name;
    EXPECT_FALSE(vol.fs.RenameEntry(1, "other", name.c_str())) << name;
  }
  // Letter case does not make a name new.
  EXPECT_FALSE(vol.fs.CreateFile(1, "TAKEN.TXT", "z", 1));
  EXPECT_NE(capture.error().find("[FATX] CreateFile: 'TAKEN.TXT' already exists, skipping\n"), std::string::npos);
  EXPECT_FALSE(vol.fs.CreateDirectory(1, "taken.txt"));
  EXPECT_FALSE(vol.fs.RenameEntry(1, "other", "taken.TXT")) << "onto another entry's name";
  EXPECT_TRUE(vol.fs.RenameEntry(1, "taken.txt", "TAKEN.txt")) << "changing only the letter case";
  EXPECT_TRUE(vol.fs.RenameEntry(1, "OTHER", std::string(42, 'L').c_str()));
  EXPECT_TRUE(vol.fs.CreateFile(1, "Ok !#$%&'()-.@[]^_`{}~ 9", "z", 1)) << "every other printable character";
  EXPECT_TRUE(vol.fs.DeleteEntry(1, "Ok !#$%&'()-.@[]^_`{}~ 9"));
  EXPECT_FALSE(vol.fs.RenameEntry(1, "missing", "new"));
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"TAKEN.txt", std::string(42, 'L')}));
  EXPECT_EQ(vol.FreeOnDisk(), vol.layout.totalClusters - 2 - 2) << "refusals allocate nothing";
}

TEST(Fatx, FilesOfFourGiBOrMoreAreRefused) {
  FatxVolume vol(16 * kMiB);
  const uint8_t byte = 0;
  diag::Capture capture;
  EXPECT_FALSE(vol.fs.CreateFile(1, "huge.bin", &byte, 1ULL << 32));
  EXPECT_NE(vol.fs.LastError().find("4 GiB"), std::string::npos);
  EXPECT_TRUE(vol.fs.ReadRootDirectory().empty());
}

// With 16 KiB clusters a folder's cluster holds 256 records: the 257th entry takes a free slot
// in a later cluster the folder already has, else a new cluster linked behind its last one.
// Entries in any cluster are deleted and renamed in place.
TEST(Fatx, AFullFolderGrowsByAClusterAndItsEntriesChangeInAnyCluster) {
  FatxVolume vol(64 * kMiB);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateDirectory(1, "many"));  // cluster 2
  for (int i = 0; i < 300; ++i) {
    std::string name = "f" + std::to_string(i);
    ASSERT_TRUE(vol.fs.CreateFile(2, name.c_str(), name.data(), name.size())) << i << vol.fs.LastError();
  }
  // Clusters 3..258 hold f0..f255; f256's data took 259, then the folder grew by cluster 260.
  EXPECT_EQ(vol.DiskFat(2), 260u) << "the folder's second cluster is linked behind its first";
  EXPECT_EQ(vol.DiskFat(260), 0xFFFFu);
  const std::vector<uint8_t> second = vol.Cluster(260);
  EXPECT_EQ(second[44 * 64], 0xFF) << "the new cluster's unused slots are marked unused";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.data()) + 2, 4), "f256");
  ASSERT_EQ(vol.Names(2).size(), 300u);

  // The 290th entry stands in the second cluster: deleted and renamed there.
  ASSERT_TRUE(vol.fs.DeleteEntry(2, "f289"));
  EXPECT_EQ(vol.Cluster(260)[33 * 64], 0xE5);
  ASSERT_TRUE(vol.fs.RenameEntry(2, "F290", "renamed.bin"));
  ASSERT_TRUE(vol.Remount());
  FATXDirEntry entry;
  EXPECT_FALSE(vol.fs.FindEntry(2, "f289", &entry));
  ASSERT_TRUE(vol.fs.FindEntry(2, "renamed.bin", &entry));
  EXPECT_EQ(AsVector(vol.fs.ReadFile(entry.firstCluster, entry.fileSize)), (std::vector<uint8_t>{'f', '2', '9', '0'}));
  EXPECT_EQ(vol.Names(2).size(), 299u);
  // The slot freed in the second cluster is taken before the folder grows again.
  ASSERT_TRUE(vol.fs.CreateFile(2, "again", "x", 1));
  EXPECT_EQ(vol.Cluster(260)[33 * 64], 5);
  EXPECT_EQ(vol.DiskFat(260), 0xFFFFu);
}

// A folder that cannot grow (no free cluster, its records reach the listing's limit, or its chain
// loops back instead of ending) refuses the entry before anything is written: the image file is
// as it was, byte for byte.
TEST(Fatx, AFolderThatCannotGrowRefusesTheEntryBeforeWritingAnything) {
  struct Row {
    uint64_t size;
    uint32_t rootClusters;  // clusters of the root's chain, all full of records
    bool loops;             // the chain's last cluster leads back to its first
    const char* reason;
  };
  const std::vector<Row> rows = {
      {4 * kCluster + 2 * 4096, 1, false, "no free cluster"},
      {64 * kMiB, static_cast<uint32_t>(fatx::kMaxDirectoryBytes / kCluster), false, "is full"},
      {64 * kMiB, 1, true, "does not end"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    FatxVolume vol(r.size);
    ASSERT_NO_FATAL_FAILURE(vol.FillRoot(r.rootClusters));
    if (r.loops) {
      ASSERT_TRUE(vol.fs.WriteFATEntry(r.rootClusters, 1));
      ASSERT_TRUE(vol.fs.FlushFAT());
    }
    diag::Capture capture;
    if (r.rootClusters == 1 && !r.loops) {
      // One cluster left: the file's data takes it, none is left for the folder.
      while (vol.FreeOnDisk() > 1) {
        ASSERT_NE(vol.fs.AllocateCluster(), 0u);
        ASSERT_TRUE(vol.fs.FlushFAT());
      }
    }
    const uint32_t freeBefore = vol.FreeOnDisk();
    const uint32_t lastEntry = vol.DiskFat(r.rootClusters);
    const std::vector<uint8_t> before = vol.ImageFile();
    std::vector<uint8_t> data(3 * kCluster / 2, 0x5C);
    EXPECT_FALSE(vol.fs.CreateFile(1, "new", data.data(), r.rootClusters == 1 && !r.loops ? 1 : data.size()));
    EXPECT_NE(vol.fs.LastError().find(r.reason), std::string::npos) << vol.fs.LastError();
    EXPECT_FALSE(vol.fs.CreateFileFrom(1, "streamed", data.size(), [&](uint8_t* buffer, size_t n) {
      std::fill(buffer, buffer + n, 0x5D);
      return true;
    }));
    EXPECT_FALSE(vol.fs.CreateDirectory(1, "dir"));
    EXPECT_EQ(vol.FreeOnDisk(), freeBefore);
    EXPECT_TRUE(vol.ImageFile() == before) << "the image file changed";
    ASSERT_TRUE(vol.Remount());
    EXPECT_EQ(vol.FreeOnDisk(), freeBefore);
    EXPECT_EQ(vol.DiskFat(r.rootClusters), lastEntry) << "the folder's chain still ends where it did";
  }
}

// Damaged folders: a folder's chain that runs on into a file's cluster, a folder's or a file's
// cluster that the FAT calls free. A record written there would land in the file, and a cluster
// handed out there would take the folder (its 20 saves) or the file's tail. Such writes are
// refused with a line naming the damage, and the image file stays as it was, byte for byte.
TEST(Fatx, WritesIntoClustersAnotherEntryUsesAreRefused) {
  struct Case {
    const char* why;
    std::function<void(FatxVolume&)> damage;
    std::vector<std::function<bool(FATXReader&)>> refused;
    std::vector<const char*> named;  // what every refusal names
  };
  const std::vector<uint8_t> used = FatxRecord("u", 0x20, 0, 0);
  // saves (cluster 2) holds s0..s19 (3..22); F.bin (23) holds a record "ghost" and unused slots;
  // two.bin takes 24 and 25.
  auto fillSaves = [&](FatxVolume& vol) {
    for (size_t slot = 20; slot < kCluster / 64; ++slot) vol.PutRecord(2, slot, used);
  };
  const Case cases[] = {
      {"the folder's chain runs on into F.bin",
       [&](FatxVolume& vol) {
         fillSaves(vol);
         ASSERT_TRUE(vol.fs.WriteFATEntry(2, 23));
       },
       {[](FATXReader& fs) { return fs.CreateFile(2, "new.bin", "n", 1); },
        [](FATXReader& fs) { return fs.CreateDirectory(2, "newdir"); },
        [](FATXReader& fs) { return fs.RenameEntry(2, "ghost", "g2"); },
        [](FATXReader& fs) { return fs.DeleteEntry(2, "ghost"); }},
       {"'/saves'", "'/F.bin'"}},
      {"the folder's cluster is free in the FAT",
       [](FatxVolume& vol) { ASSERT_TRUE(vol.fs.WriteFATEntry(2, 0)); },
       {[](FATXReader& fs) { return fs.CreateFile(1, "new.bin", "n", 1); },
        [](FATXReader& fs) { return fs.CreateDirectory(1, "newdir"); },
        [](FATXReader& fs) { return fs.CreateFile(2, "new.bin", "n", 1); }},
       {"'/saves'", "cluster 2"}},
      // The allocator takes the lower, truly free cluster: only the folder's own check stands
      // between the new record and a cluster the next write may take.
      {"a folder's cluster is free in the FAT while a lower one is truly free",
       [](FatxVolume& vol) {
         ASSERT_TRUE(vol.fs.CreateDirectory(1, "late"));  // cluster 26
         ASSERT_TRUE(vol.fs.DeleteEntry(1, "two.bin"));   // 24 and 25 free
         ASSERT_TRUE(vol.fs.WriteFATEntry(26, 0));
       },
       {[](FATXReader& fs) { return fs.CreateFile(26, "new.bin", "n", 1); },
        [](FATXReader& fs) { return fs.CreateDirectory(26, "newdir"); }},
       {"'/late'", "cluster 26"}},
      {"a file's second cluster is free in the FAT",
       [](FatxVolume& vol) { ASSERT_TRUE(vol.fs.WriteFATEntry(25, 0)); },
       {[](FATXReader& fs) { return fs.CreateFile(1, "new.bin", "n", 1); },
        [](FATXReader& fs) { return fs.CreateDirectory(2, "newdir"); }},
       {"'/two.bin'", "cluster 25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FatxVolume vol(64 * kMiB);
    diag::Capture capture;
    ASSERT_TRUE(vol.fs.CreateDirectory(1, "saves"));
    for (int i = 0; i < 20; ++i) {
      const std::string name = "s" + std::to_string(i);
      ASSERT_TRUE(vol.fs.CreateFile(2, name.c_str(), name.data(), name.size()));
    }
    std::vector<uint8_t> ghost(kCluster, 0xFF);
    const std::vector<uint8_t> rec = FatxRecord("ghost", 0x20, 0, 1);
    std::copy(rec.begin(), rec.end(), ghost.begin());
    ASSERT_TRUE(vol.fs.CreateFile(1, "F.bin", ghost.data(), ghost.size()));
    std::vector<uint8_t> two(2 * kCluster, 0x22);
    ASSERT_TRUE(vol.fs.CreateFile(1, "two.bin", two.data(), two.size()));
    ASSERT_EQ(vol.DiskFat(24), 25u);
    c.damage(vol);
    ASSERT_TRUE(vol.fs.FlushFAT());
    ASSERT_TRUE(vol.Remount());

    const std::vector<uint8_t> before = vol.ImageFile();
    for (size_t i = 0; i < c.refused.size(); ++i) {
      capture.Clear();
      EXPECT_FALSE(c.refused[i](vol.fs)) << "write " << i;
      for (const char* name : c.named) {
        EXPECT_NE(vol.fs.LastError().find(name), std::string::npos) << "write " << i << ": " << vol.fs.LastError();
        EXPECT_NE(capture.error().find(name), std::string::npos) << "write " << i << ": " << capture.error();
      }
    }
    EXPECT_TRUE(vol.ImageFile() == before) << "the image file changed";
    ASSERT_TRUE(vol.Remount());
    EXPECT_EQ(vol.Names(2).size(), 20u);
    FATXDirEntry f;
    ASSERT_TRUE(vol.fs.FindEntry(1, "F.bin", &f));
    EXPECT_EQ(AsVector(vol.fs.ReadFile(f.firstCluster, f.fileSize)), ghost);
  }
}

// The limit itself is the folder's to take: one cluster short of it, the folder grows into its
// last allowed cluster, and the entry put there is listed.
TEST(Fatx, AFolderGrowsIntoTheLastClusterItsRecordsMayTake) {
  FatxVolume vol(64 * kMiB);
  const uint32_t allowed = static_cast<uint32_t>(fatx::kMaxDirectoryBytes / kCluster);
  ASSERT_NO_FATAL_FAILURE(vol.FillRoot(allowed - 1));
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateFile(1, "last", "x", 1)) << vol.fs.LastError();
  const uint32_t grown = vol.DiskFat(allowed - 1);
  EXPECT_GT(grown, allowed) << "the chain's end is linked to a new cluster";
  EXPECT_EQ(vol.DiskFat(grown), 0xFFFFu);
  ASSERT_TRUE(vol.Remount());
  FATXDirEntry entry;
  ASSERT_TRUE(vol.fs.FindEntry(1, "last", &entry));
  EXPECT_EQ(AsVector(vol.fs.ReadFile(entry.firstCluster, entry.fileSize)), std::vector<uint8_t>{'x'});
}

TEST(Fatx, ListingSkipsDeletedAndDamagedRecords) {
  FatxVolume vol(16 * kMiB);
  const uint32_t total = vol.layout.totalClusters;
  vol.PutRecord(1, 0, FatxRecord("good", 0x20, 2, 5));
  vol.PutRecord(1, 1, FatxRecord("gone", 0x20, 3, 5, 0xE5));
  vol.PutRecord(1, 2, FatxRecord("bad\x01name", 0x20, 4, 5));
  vol.PutRecord(1, 3, FatxRecord("nocluster", 0x20, 0, 5));
  vol.PutRecord(1, 4, FatxRecord("outside", 0x20, total, 5));
  vol.PutRecord(1, 5, FatxRecord("toolong", 0x20, 5, 5, 43));
  vol.PutRecord(1, 6, FatxRecord("free", 0x20, 6, 5, 0x00));
  vol.PutRecord(1, 7, FatxRecord("last", 0x10, total - 1, 0));
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"good", "last"}));
  EXPECT_TRUE(vol.fs.ReadDirectory(0).empty());
}

TEST(Fatx, DeletingAFolderFreesEverythingBelowIt) {
  FatxVolume vol(64 * kMiB);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateDirectory(1, "A"));  // 2
  ASSERT_TRUE(vol.fs.CreateDirectory(2, "B"));  // 3
  std::vector<uint8_t> data(2 * kCluster + 1, 0x42);
  ASSERT_TRUE(vol.fs.CreateFile(2, "a.bin", data.data(), data.size()));  // 4..6
  ASSERT_TRUE(vol.fs.CreateFile(3, "b.bin", data.data(), 10));          // 7
  ASSERT_TRUE(vol.fs.CreateFile(1, "keep.bin", data.data(), 10));       // 8
  std::vector<uint8_t> insideA = vol.Cluster(2);
  uint32_t freeBefore = vol.FreeOnDisk();

  ASSERT_TRUE(vol.fs.DeleteEntry(1, "a"));
  EXPECT_EQ(vol.FreeOnDisk(), freeBefore + 6);
  for (uint32_t c = 2; c <= 7; ++c) EXPECT_EQ(vol.DiskFat(c), 0u) << c;
  EXPECT_EQ(vol.DiskFat(8), 0xFFFFu);
  EXPECT_EQ(vol.Cluster(1)[0], 0xE5) << "the record is marked deleted";
  EXPECT_EQ(vol.Cluster(2), insideA) << "records inside the deleted folder stay as they were";
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"keep.bin"}));
  EXPECT_FALSE(vol.fs.DeleteEntry(1, "A")) << "already gone";
  // The freed clusters are taken again, lowest first.
  ASSERT_TRUE(vol.fs.CreateFile(1, "again", data.data(), 10));
  EXPECT_EQ(vol.DiskFat(2), 0xFFFFu);
}

TEST(Fatx, DamagedFoldersCannotMakeDeleteLoopOrFreeTheRoot) {
  FatxVolume vol(16 * kMiB);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateDirectory(1, "A"));  // 2
  ASSERT_TRUE(vol.fs.CreateDirectory(2, "B"));  // 3
  ASSERT_TRUE(vol.fs.CreateFile(1, "keep.bin", "k", 1));  // 4
  // B holds records pointing back at itself, at A, at the root and at a file outside.
  vol.PutRecord(3, 0, FatxRecord("self", 0x10, 3, 0));
  vol.PutRecord(3, 1, FatxRecord("up", 0x10, 2, 0));
  vol.PutRecord(3, 2, FatxRecord("root", 0x10, 1, 0));
  vol.PutRecord(3, 3, FatxRecord("rootfile", 0x20, 1, 10));
  ASSERT_TRUE(vol.fs.DeleteEntry(1, "A"));
  EXPECT_EQ(vol.DiskFat(1), 0xFFFFu) << "the root keeps its cluster";
  EXPECT_EQ(vol.DiskFat(2), 0u);
  EXPECT_EQ(vol.DiskFat(3), 0u);
  EXPECT_EQ(vol.DiskFat(4), 0xFFFFu);
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"keep.bin"}));
  // A record in the root that claims the root's cluster.
  vol.PutRecord(1, 5, FatxRecord("alias", 0x10, 1, 0));
  ASSERT_TRUE(vol.fs.DeleteEntry(1, "alias"));
  EXPECT_EQ(vol.DiskFat(1), 0xFFFFu);
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"keep.bin"}));
  // Records that claim the cluster of the folder they stand in (a file and a folder) go
  // without taking the folder: its other records stay, and its cluster is not given out again.
  ASSERT_TRUE(vol.fs.CreateDirectory(1, "C"));           // 2
  ASSERT_TRUE(vol.fs.CreateFile(2, "k.bin", "k", 1));    // 3
  vol.PutRecord(2, 1, FatxRecord("self", 0x20, 2, 10));
  vol.PutRecord(2, 2, FatxRecord("selfdir", 0x10, 2, 0));
  ASSERT_TRUE(vol.fs.DeleteEntry(2, "self"));
  ASSERT_TRUE(vol.fs.DeleteEntry(2, "selfdir"));
  EXPECT_EQ(vol.DiskFat(2), 0xFFFFu);
  EXPECT_EQ(vol.DiskFat(3), 0xFFFFu);
  ASSERT_TRUE(vol.fs.CreateFile(1, "new.bin", "n", 1));
  EXPECT_EQ(vol.Names(2), (std::vector<std::string>{"k.bin"}));
}

// Records that claim a cluster of a directory further up the way than the one they stand in:
// freeing it would let the next write take that directory, and everything below it would go.
TEST(Fatx, DeletingNeverFreesADirectoryOnTheWayDown) {
  FatxVolume vol(16 * kMiB);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateDirectory(1, "UDATA"));          // 2
  ASSERT_TRUE(vol.fs.CreateDirectory(2, "4d530004"));       // 3
  ASSERT_TRUE(vol.fs.CreateFile(2, "keep.bin", "k", 1));    // 4
  ASSERT_TRUE(vol.fs.CreateDirectory(3, "nested"));         // 5
  ASSERT_TRUE(vol.fs.CreateFile(3, "tail.bin", "t", 1));    // 6
  ASSERT_TRUE(vol.fs.CreateDirectory(3, "save"));           // 7
  ASSERT_TRUE(vol.fs.CreateFile(7, "data.bin", "d", 1));    // 8
  // "save1" names its grandparent UDATA; "nested" (a real folder) holds a record naming UDATA
  // too; the chain of "tail.bin" runs on into UDATA's cluster.
  vol.PutRecord(3, 3, FatxRecord("save1", 0x10, 2, 0));
  vol.PutRecord(5, 0, FatxRecord("up", 0x10, 2, 0));
  ASSERT_TRUE(vol.fs.WriteFATEntry(6, 2));
  ASSERT_TRUE(vol.fs.FlushFAT());

  struct Case {
    const char* path;
    std::vector<uint32_t> freed;  // the clusters the delete gives back
  } cases[] = {
      {"/udata/4D530004/save1", {}},
      {"/UDATA/4d530004/nested", {5}},
      {"/UDATA/4d530004/tail.bin", {6}},
      {"/UDATA/4d530004/save", {7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FATXDirEntry entry;
    uint32_t parent = 0;
    std::vector<uint32_t> walked;
    ASSERT_TRUE(vol.fs.LookupPath(c.path, &entry, &parent, &walked));
    EXPECT_EQ(walked, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(parent, 3u);
    const uint32_t freeBefore = vol.FreeOnDisk();
    ASSERT_TRUE(vol.fs.DeleteEntry(parent, entry.name, walked));
    EXPECT_EQ(vol.FreeOnDisk(), freeBefore + c.freed.size());
    for (uint32_t cluster : c.freed) EXPECT_EQ(vol.DiskFat(cluster), 0u) << cluster;
    for (uint32_t cluster : {1u, 2u, 3u, 4u}) EXPECT_EQ(vol.DiskFat(cluster), 0xFFFFu) << cluster;
  }
  // The next writes take the freed clusters, never UDATA's: its tree is whole.
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) ASSERT_TRUE(vol.fs.CreateFile(1, name, "n", 1));
  EXPECT_EQ(vol.Names(2), (std::vector<std::string>{"4d530004", "keep.bin"}));
  EXPECT_TRUE(vol.Names(3).empty());
  FATXDirEntry keep;
  ASSERT_TRUE(vol.fs.LookupPath("/UDATA/keep.bin", &keep, nullptr));
  EXPECT_EQ(AsVector(vol.fs.ReadFile(keep.firstCluster, keep.fileSize)), (std::vector<uint8_t>{'k'}));
  // The root itself walks no directory.
  std::vector<uint32_t> walked{9};
  ASSERT_TRUE(vol.fs.LookupPath("/", &keep, nullptr, &walked));
  EXPECT_TRUE(walked.empty());
}

// Records whose chains cross another file's: deleting one (or a folder holding one) gives back
// only the clusters no other entry uses, so the file sharing them keeps its bytes when the
// next import takes the free clusters.
TEST(Fatx, DeletingACrossLinkedRecordKeepsTheClustersAnotherFileUses) {
  enum class Where { Root, Folder };
  struct Case {
    const char* why;
    Where where;
    int twinStart;  // 0 and 1: keep.txt's first and second cluster; -1: a cluster of its own that links into keep.txt
    size_t freed;   // clusters given back
  } cases[] = {
      {"twin names keep.txt's first cluster", Where::Root, 0, 0},
      {"twin names keep.txt's second cluster", Where::Root, 1, 0},
      {"twin's own cluster runs on into keep.txt", Where::Root, -1, 1},
      {"a folder holds a record naming keep.txt's first cluster", Where::Folder, 0, 1},
      {"a folder holds a record running on into keep.txt", Where::Folder, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FatxVolume vol(16 * kMiB);
    diag::Capture capture;
    std::vector<uint8_t> keep(3 * kCluster);
    for (size_t i = 0; i < keep.size(); ++i) keep[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(vol.fs.CreateFile(1, "keep.txt", keep.data(), keep.size()));  // 2, 3, 4
    uint32_t parent = 1;
    if (c.where == Where::Folder) {
      ASSERT_TRUE(vol.fs.CreateDirectory(1, "F"));  // 5
      parent = 5;
    }
    uint32_t first = 2 + static_cast<uint32_t>(std::max(c.twinStart, 0));
    if (c.twinStart < 0) {
      first = 6;  // its own cluster, linked on into keep.txt's second
      ASSERT_TRUE(vol.fs.WriteFATEntry(6, 3));
      ASSERT_TRUE(vol.fs.FlushFAT());
    }
    vol.PutRecord(parent, parent == 1 ? 1 : 0, FatxRecord("twin", 0x20, first, 2 * kCluster));

    const uint32_t freeBefore = vol.FreeOnDisk();
    ASSERT_TRUE(vol.fs.DeleteEntry(1, c.where == Where::Root ? "twin" : "F"));
    EXPECT_EQ(vol.FreeOnDisk(), freeBefore + c.freed);
    for (uint32_t cluster : {2u, 3u}) EXPECT_EQ(vol.DiskFat(cluster), cluster + 1) << cluster;
    EXPECT_EQ(vol.DiskFat(4), 0xFFFFu);
    // An import takes every free cluster it can; keep.txt must not lose a byte to it.
    std::vector<uint8_t> filler(8 * kCluster, 0xEE);
    ASSERT_TRUE(vol.fs.CreateFile(1, "import.bin", filler.data(), filler.size()));
    ASSERT_TRUE(vol.Remount());
    FATXDirEntry entry;
    ASSERT_TRUE(vol.fs.FindEntry(1, "keep.txt", &entry));
    EXPECT_EQ(AsVector(vol.fs.ReadFile(entry.firstCluster, entry.fileSize)), keep);
  }
}

TEST(Fatx, OfNamesEqualButForCaseInADamagedFolderTheOneSpelledAsAskedIsDeleted) {
  FatxVolume vol(16 * kMiB);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateDirectory(1, "SAVE"));           // 2, slot 0
  ASSERT_TRUE(vol.fs.CreateFile(2, "inside.bin", "i", 1));  // 3
  // Another program wrote a file "save" beside the folder.
  vol.PutRecord(1, 1, FatxRecord("save", 0x20, 4, 1));
  ASSERT_TRUE(vol.fs.WriteFATEntry(4, 0xFFFF));

  ASSERT_TRUE(vol.fs.DeleteEntry(1, "save"));
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"SAVE"})) << "the folder spelled otherwise stays";
  EXPECT_EQ(vol.Names(2), (std::vector<std::string>{"inside.bin"}));
  EXPECT_EQ(vol.DiskFat(2), 0xFFFFu);
  EXPECT_EQ(vol.DiskFat(3), 0xFFFFu);
  EXPECT_EQ(vol.DiskFat(4), 0u);
  // With one record of that name, any spelling still finds it.
  ASSERT_TRUE(vol.fs.RenameEntry(1, "save", "Saves"));
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"Saves"}));
}

TEST(Fatx, StreamingHandsOverEachRunOfAdjacentClustersInOrder) {
  FatxVolume vol(64ULL << 20);
  // Clusters 10 11 | 20 21 22 | 30: three runs; the file ends 100 bytes into cluster 30.
  const uint32_t chain[] = {10, 11, 20, 21, 22, 30};
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(vol.fs.WriteFATEntry(chain[i], i + 1 < 6 ? chain[i + 1] : 0xFFFF));
    std::vector<uint8_t> cluster(kCluster, static_cast<uint8_t>(0x40 + i));
    cluster[7] = static_cast<uint8_t>(i);
    ASSERT_TRUE(vol.fs.WriteCluster(chain[i], cluster.data(), cluster.size()));
    expected.insert(expected.end(), cluster.begin(), cluster.begin() + (i < 5 ? kCluster : 100));
  }
  const uint32_t size = 5 * kCluster + 100;
  std::vector<uint8_t> streamed;
  std::vector<size_t> pieces;
  EXPECT_EQ(vol.fs.StreamFile(10, size, [&](const uint8_t* data, size_t n) {
    streamed.insert(streamed.end(), data, data + n);
    pieces.push_back(n);
    return true;
  }), size);
  EXPECT_EQ(streamed, expected);
  EXPECT_EQ(pieces, (std::vector<size_t>{2 * kCluster, 3 * kCluster, 100}));
  EXPECT_EQ(AsVector(vol.fs.ReadFile(10, size)), expected);

  // A sink that refuses stops the stream; a record claiming more than its chain gets the chain.
  int calls = 0;
  EXPECT_EQ(vol.fs.StreamFile(10, size, [&](const uint8_t*, size_t) { return ++calls < 2; }), 2 * kCluster);
  EXPECT_EQ(calls, 2);
  streamed.clear();
  EXPECT_EQ(vol.fs.StreamFile(10, size + 10 * kCluster, [&](const uint8_t* data, size_t n) {
    streamed.insert(streamed.end(), data, data + n);
    return true;
  }), 6 * kCluster);
  EXPECT_EQ(streamed.size(), 6u * kCluster);
  EXPECT_EQ(vol.fs.StreamFile(0, size, [](const uint8_t*, size_t) { return true; }), 0u);
}

TEST(Fatx, CreatingFromASourceTakesItPieceByPieceAndUndoesAFailedRead) {
  FatxVolume vol(64ULL << 20);
  const size_t piece = FATXReader::kStreamPiece;
  std::vector<uint8_t> data(2 * piece + 3 * kCluster + 5);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 131) ^ (i >> 11));
  diag::Capture capture;

  // A fragmented free list (cluster 3 taken) makes the file two runs: 2, then 4 onwards.
  ASSERT_TRUE(vol.fs.CreateFile(1, "a", "1", 1));
  ASSERT_TRUE(vol.fs.CreateFile(1, "b", "2", 1));
  ASSERT_TRUE(vol.fs.DeleteEntry(1, "a"));
  size_t at = 0;
  std::vector<size_t> asked;
  ASSERT_TRUE(vol.fs.CreateFileFrom(1, "big.bin", data.size(), [&](uint8_t* buffer, size_t n) {
    asked.push_back(n);
    std::copy(data.begin() + at, data.begin() + at + n, buffer);
    at += n;
    return true;
  }));
  EXPECT_EQ(at, data.size()) << "exactly the file's bytes are asked for";
  EXPECT_EQ(asked, (std::vector<size_t>{kCluster, piece, piece, 2 * kCluster + 5}));
  FATXDirEntry big;
  ASSERT_TRUE(vol.fs.FindEntry(1, "big.bin", &big));
  EXPECT_EQ(big.firstCluster, 2u);
  EXPECT_EQ(big.fileSize, data.size());
  EXPECT_EQ(AsVector(vol.fs.ReadFile(big.firstCluster, big.fileSize)), data);

  // A source that runs dry (a desktop file cut short while it is copied) fails the creation:
  // no record, and its clusters are free on the image and in the reader's FAT copy.
  const uint32_t freeBefore = vol.FreeOnDisk();
  int calls = 0;
  EXPECT_FALSE(vol.fs.CreateFileFrom(1, "cut.bin", data.size(), [&](uint8_t*, size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_NE(vol.fs.LastError().find("'cut.bin' could not be read"), std::string::npos) << vol.fs.LastError();
  EXPECT_FALSE(vol.fs.FindEntry(1, "cut.bin", nullptr));
  EXPECT_EQ(vol.FreeOnDisk(), freeBefore);
  ASSERT_TRUE(vol.fs.FlushFAT());
  EXPECT_EQ(vol.FreeOnDisk(), freeBefore) << "the reader's copy holds them free too";
  // An empty file asks for nothing.
  EXPECT_TRUE(vol.fs.CreateFileFrom(1, "empty", 0, [](uint8_t*, size_t) { return false; }));
  ASSERT_TRUE(vol.Remount());
  EXPECT_EQ(vol.Names(), (std::vector<std::string>{"big.bin", "b", "empty"}));
}

TEST(Fatx, ChainsEndWhereTheyLoopAndMayBeLongerThanAHundredThousand) {
  FatxVolume vol(5120024576ULL);  // 312425 clusters
  ASSERT_TRUE(vol.fs.WriteFATEntry(10, 11));
  ASSERT_TRUE(vol.fs.WriteFATEntry(11, 12));
  ASSERT_TRUE(vol.fs.WriteFATEntry(12, 10));
  EXPECT_EQ(vol.fs.GetClusterChain(10), (std::vector<uint32_t>{10, 11, 12}));
  EXPECT_EQ(vol.fs.ReadFile(10, 0xFFFFFFFF).size(), 3 * kCluster) << "a looping file ends at the loop";
  ASSERT_TRUE(vol.fs.WriteFATEntry(12, 0));
  EXPECT_EQ(vol.fs.GetClusterChain(10).size(), 3u) << "a free entry ends the chain";

  const uint32_t length = 150000;
  for (uint32_t c = 100; c < 100 + length - 1; ++c) ASSERT_TRUE(vol.fs.WriteFATEntry(c, c + 1));
  ASSERT_TRUE(vol.fs.WriteFATEntry(100 + length - 1, 0xFFFFFFFF));
  std::vector<uint32_t> chain = vol.fs.GetClusterChain(100);
  ASSERT_EQ(chain.size(), length);
  EXPECT_EQ(chain.back(), 100 + length - 1);
  const uint32_t pastFat = 1253376 / 4;  // the FAT's size in entries
  EXPECT_EQ(vol.fs.ReadFATEntry(pastFat - 1), 0u);
  EXPECT_EQ(vol.fs.ReadFATEntry(pastFat), 0xFFFFFFFFu) << "entries past the FAT read as the end mark";
  EXPECT_FALSE(vol.fs.WriteFATEntry(pastFat, 5));
}

TEST(Fatx, AFullPartitionNeverSpillsIntoWhatFollowsIt) {
  // 10 clusters of space: 11 FAT entries, but only clusters 1..9 lie inside the partition.
  const uint64_t size = 10 * kCluster;
  FatxVolume vol(size);
  ASSERT_EQ(vol.layout.entries, 11u);
  ASSERT_EQ(vol.layout.totalClusters, 10u);
  std::vector<uint8_t> marker(kCluster, 0xA5);
  ASSERT_TRUE(vol.image.WriteVirtual(kPartOffset + size, marker.data(), marker.size()));

  diag::Capture capture;
  std::vector<uint8_t> data(3 * kCluster, 0x11);
  ASSERT_TRUE(vol.fs.CreateFile(1, "a", data.data(), data.size()));  // 2..4
  ASSERT_TRUE(vol.fs.CreateFile(1, "b", data.data(), data.size()));  // 5..7
  EXPECT_FALSE(vol.fs.CreateFile(1, "c", data.data(), data.size())) << "two clusters left";
  EXPECT_NE(capture.error().find("[FATX] CreateFile: disk full after 2 clusters\n"), std::string::npos);
  EXPECT_NE(capture.error().find("[FATX] AllocateCluster: no free clusters"), std::string::npos);
  EXPECT_EQ(vol.DiskFat(8), 0u) << "the clusters of the failed file are free again";
  EXPECT_EQ(vol.DiskFat(10), 0u) << "the FAT entry past the data area is never used";
  ASSERT_TRUE(vol.fs.CreateFile(1, "d", data.data(), 2 * kCluster));
  EXPECT_EQ(vol.fs.AllocateCluster(), 0u);
  std::vector<uint8_t> after(kCluster);
  vol.image.ReadVirtual(kPartOffset + size, after.data(), after.size());
  EXPECT_EQ(after, marker);
}

TEST(Fatx, ChangesNeedAnImageOpenForWriting) {
  FatxVolume vol(16 * kMiB);
  diag::Capture capture;
  ASSERT_TRUE(vol.fs.CreateFile(1, "x", "1", 1));
  Qcow2Reader readOnly;
  ASSERT_TRUE(readOnly.Open(vol.path));
  FATXReader fs;
  ASSERT_TRUE(fs.Mount(&readOnly, kPartOffset, 16 * kMiB));
  EXPECT_FALSE(fs.IsWritable());
  EXPECT_FALSE(fs.CreateFile(1, "y", "1", 1));
  EXPECT_FALSE(fs.CreateDirectory(1, "d"));
  EXPECT_FALSE(fs.RenameEntry(1, "x", "z"));
  EXPECT_FALSE(fs.DeleteEntry(1, "x"));
  EXPECT_EQ(fs.ReadRootDirectory().size(), 1u);
  EXPECT_FALSE(vol.fs.CreateFile(vol.layout.totalClusters, "y", "1", 1)) << "a parent outside the partition";
  EXPECT_FALSE(vol.fs.CreateFile(0, "y", "1", 1));
}

TEST(Fatx, TimestampsPackLocalTimeIntoTwoWords) {
  EXPECT_EQ(fatx::PackTime(13, 45, 59), (13 << 11) | (45 << 5) | 29);
  EXPECT_EQ(fatx::PackDate(2024, 2, 29), (24 << 9) | (2 << 5) | 29);
  EXPECT_EQ(fatx::PackDate(1999, 12, 31), (0 << 9) | (12 << 5) | 31) << "years before 2000 cannot be stored";
}

}  // namespace
