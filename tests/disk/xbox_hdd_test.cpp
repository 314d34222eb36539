// Console hard-disk images: the partition table, new formatted images and the saved-data
// partition. Expected layouts are the console's table and the FATX formulas.
#include "disk/xbox_hdd.h"

#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/disk_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One GiB in bytes (1073741824), used to build the 3 GiB and 8 GiB disk sizes below.
constexpr uint64_t kGiB = 1ULL << 30;

// One row per partition in the console's order; width is the FAT entry size in bytes (2 selects
// FAT16's 0xFFF8/0xFFFF markers, 4 FAT32's), and fatEntries is size / 16384 + 1, e.g. 786432000 /
// 16384 = 48000, plus 1 gives 48001; for E, 5120024576 / 16384 truncates to 312501, giving 312502.
struct Expected {
  char letter;
  uint64_t offset;
  uint64_t size;
  uint32_t fatEntries;
  uint32_t width;
};
// The console's partitions with their FAT entry counts (size / 16384 + 1).
const Expected kTable[] = {
    {'X', 0x80000, 786432000, 48001, 2},      {'Y', 0x2EE80000, 786432000, 48001, 2},
    {'Z', 0x5DC80000, 786432000, 48001, 2},   {'C', 0x8CA80000, 524288000, 32001, 2},
    {'E', 0xABE80000, 5120024576ULL, 312502, 4},
};

// The capture keeps Create's log lines out of the test output; EXPECT rather than ASSERT means the
// path is returned even when creation failed, so the caller's Open is what stops the test.
std::string CreateImage(const testdisk::ScratchDir& dir, uint64_t size, const char* name = "hdd.qcow2") {
  std::string path = dir.Path(name);
  diag::Capture quiet;
  EXPECT_TRUE(XboxHDD::Create(path, size));
  return path;
}

TEST(XboxHdd, TheTableIsTheConsolesPartitionLayout) {
  ASSERT_EQ(XBOX_PARTITION_COUNT, 5);
  for (int i = 0; i < XBOX_PARTITION_COUNT; ++i) {
    EXPECT_EQ(XBOX_PARTITION_TABLE[i].letter, kTable[i].letter);
    EXPECT_EQ(XBOX_PARTITION_TABLE[i].offset, kTable[i].offset);
    EXPECT_EQ(XBOX_PARTITION_TABLE[i].size, kTable[i].size);
  }
  // E ends at 0xABE80000 (2884108288) + 5120024576 = 8004132864 bytes, below the 8 GiB image
  // created next.
  EXPECT_EQ(XBOX_PARTITION_TABLE[4].offset + XBOX_PARTITION_TABLE[4].size, 8004132864ULL);
}

TEST(XboxHdd, CreatingAnEightGiBImageFormatsEveryPartitionEmpty) {
  testdisk::ScratchDir dir;
  std::string path = dir.Path("hdd.qcow2");
  {
    diag::Capture capture;
    ASSERT_TRUE(XboxHDD::Create(path, kXboxHDDCreateSize));
    const std::string& log = capture.error();
    EXPECT_NE(log.find("[HDD] Created qcow2: " + path + " (8192 MB virtual, 65536-byte clusters, L1=16 entries)\n"),
              std::string::npos);
    // 5120024576 bytes is 4882.8 MiB, reported truncated as 4882 MB; C's 524288000 bytes is
    // exactly 500 MB.
    EXPECT_NE(log.find("[HDD] Formatted E: at 0xABE80000 (4882 MB, FAT32, 312502 clusters)\n"), std::string::npos);
    EXPECT_NE(log.find("[HDD] Formatted C: at 0x8CA80000 (500 MB, FAT16, 32001 clusters)\n"), std::string::npos);
  }
  // The virtual disk is 8 GiB, but the file stays under 8 MiB (8u << 20 = 8388608 bytes) because
  // only the clusters holding the written headers, FATs and roots are allocated.
  EXPECT_LT(testdisk::FileSize(path), 8u << 20) << "only the formatted structures are allocated";

  XboxHDD hdd;
  diag::Capture quiet;
  ASSERT_TRUE(hdd.Open(path));
  // Open gives a read-only disk; writing needs OpenReadWrite.
  EXPECT_FALSE(hdd.IsWritable());
  EXPECT_EQ(hdd.GetQcow2DiskSize(), 8 * kGiB);
  ASSERT_EQ(hdd.GetPartitionCount(), 5);
  EXPECT_EQ(hdd.GetDataPartitionIndex(), -1) << "new roots are empty";
  Qcow2Reader image;
  ASSERT_TRUE(image.Open(path));
  for (int i = 0; i < 5; ++i) {
    const Expected& want = kTable[i];
    const FATXPartition& p = hdd.GetPartition(i)->GetPartition();
    EXPECT_EQ(hdd.GetPartitionDef(i)->letter, want.letter);
    EXPECT_EQ(p.offset, want.offset);
    EXPECT_EQ(p.size, want.size);
    EXPECT_EQ(p.clusterSize, 16384u);
    EXPECT_EQ(p.fatEntrySize, want.width);
    // The volume ID is the low 32 bits of the partition offset XORed with 0xDEADBEEF, e.g. X:
    // 0x00080000 ^ 0xDEADBEEF = 0xDEA5BEEF.
    EXPECT_EQ(p.volumeID, static_cast<uint32_t>(want.offset) ^ 0xDEADBEEFu);
    EXPECT_TRUE(hdd.GetPartition(i)->ReadRootDirectory().empty());

    // The bytes on the disk, read without the FATX code.
    testdisk::FatxLayout layout = testdisk::FatxLayoutFor(want.size, 16384);
    EXPECT_EQ(layout.entries, want.fatEntries);
    std::vector<uint8_t> header(4096);
    ASSERT_EQ(image.ReadVirtual(want.offset, header.data(), header.size()), header.size());
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "FATX");
    EXPECT_EQ(testdisk::LoadLE32(&header[8]), 32u);
    EXPECT_EQ(testdisk::LoadLE16(&header[12]), 1u);
    EXPECT_EQ(testdisk::LoadLE16(&header[14]), 0u);
    // After the 16 header bytes the rest of the 4096-byte header is all 0xFF (4080 bytes).
    EXPECT_EQ(std::vector<uint8_t>(header.begin() + 16, header.end()), std::vector<uint8_t>(4080, 0xFF));
    // Entry 0 holds the media marker, entry 1 ends a one-cluster chain, and entry 2 is free, so a
    // new partition has nothing allocated past its root.
    uint32_t media = want.width == 2 ? 0xFFF8 : 0xFFFFFFF8, end = want.width == 2 ? 0xFFFF : 0xFFFFFFFF;
    EXPECT_EQ(testdisk::ReadFatEntryFromImage(image, want.offset, layout, 0), media);
    EXPECT_EQ(testdisk::ReadFatEntryFromImage(image, want.offset, layout, 1), end);
    EXPECT_EQ(testdisk::ReadFatEntryFromImage(image, want.offset, layout, 2), 0u);
    std::vector<uint8_t> root(16384);
    ASSERT_EQ(image.ReadVirtual(want.offset + layout.dataOffset, root.data(), root.size()), root.size());
    // An empty directory cluster is all 0xFF, with no entries in it.
    EXPECT_EQ(root, std::vector<uint8_t>(16384, 0xFF));
  }
  // Filled with 0xCC first so a read that leaves bytes untouched cannot pass as zeros.
  std::vector<uint8_t> lead(0x80000, 0xCC);
  ASSERT_EQ(image.ReadVirtual(0, lead.data(), lead.size()), lead.size());
  EXPECT_EQ(lead, std::vector<uint8_t>(0x80000, 0)) << "the first 512 KiB belong to no partition";
}

// A 3 GiB disk is 3221225472 bytes; E starts at 2884108288, leaving 337117184 bytes (321.5 MB,
// logged as 321 MB), which is left unformatted, so only X, Y, Z and C mount.
TEST(XboxHdd, AThreeGiBDiskHoldsFourPartitions) {
  testdisk::ScratchDir dir;
  std::string path = CreateImage(dir, 3 * kGiB);
  XboxHDD hdd;
  diag::Capture capture;
  ASSERT_TRUE(hdd.Open(path));
  ASSERT_EQ(hdd.GetPartitionCount(), 4);
  EXPECT_EQ(hdd.GetPartitionDef(3)->letter, 'C');
  // Letter lookup ignores case: 'c' finds C at index 3, and the unmounted E gives -1.
  EXPECT_EQ(hdd.FindPartitionByLetter('e'), -1);
  EXPECT_EQ(hdd.FindPartitionByLetter('c'), 3);
  EXPECT_EQ(hdd.GetDataPartitionIndex(), -1);
  EXPECT_NE(capture.error().find("[HDD]   E: at 0xABE80000 (321 MB): not FATX\n"), std::string::npos)
      << "E starts on the disk but was cut short and left unformatted";
}

TEST(XboxHdd, TheDataPartitionIsTheFirstHoldingSavedData) {
  testdisk::ScratchDir dir;
  std::string path = CreateImage(dir, kXboxHDDCreateSize);
  diag::Capture quiet;
  {
    // Each writer lives in its own scope so it is closed before the next read-only Open of the
    // same file.
    XboxHDD hdd;
    ASSERT_TRUE(hdd.OpenReadWrite(path));
    ASSERT_TRUE(hdd.IsWritable());
    ASSERT_TRUE(hdd.GetPartition(4)->CreateFile(1, "UDATA", "not a folder", 12));
    ASSERT_TRUE(hdd.GetPartition(3)->CreateDirectory(1, "Other"));
  }
  XboxHDD hdd;
  ASSERT_TRUE(hdd.Open(path));
  // Only a directory named UDATA marks a data partition; a regular file of that name and a
  // directory with another name do not.
  EXPECT_EQ(hdd.GetDataPartitionIndex(), -1) << "a file named UDATA does not count";
  hdd.Close();
  {
    XboxHDD rw;
    ASSERT_TRUE(rw.OpenReadWrite(path));
    ASSERT_TRUE(rw.GetPartition(4)->CreateDirectory(1, "tdata"));
  }
  ASSERT_TRUE(hdd.Open(path));
  // The name match ignores case: "tdata" on E counts.
  EXPECT_EQ(hdd.GetDataPartitionIndex(), 4);
  hdd.Close();
  {
    XboxHDD rw;
    ASSERT_TRUE(rw.OpenReadWrite(path));
    ASSERT_TRUE(rw.GetPartition(3)->CreateDirectory(1, "UData"));
  }
  ASSERT_TRUE(hdd.Open(path));
  // With both C and E holding the folder, the first in list order wins.
  EXPECT_EQ(hdd.GetDataPartitionIndex(), 3) << "C comes before E";
  hdd.Close();

  // Without X the list shifts: indices are positions in the mounted list, not table rows.
  {
    Qcow2Reader image;
    ASSERT_TRUE(image.OpenReadWrite(path));
    const uint8_t notFatx[4] = {'N', 'O', 'P', 'E'};
    // Overwriting X's "FATX" magic at 0x80000 through the raw qcow2 layer stops X from mounting:
    // the list becomes Y, Z, C, E at 0 to 3, so C's folder is now at index 2.
    ASSERT_TRUE(image.WriteVirtual(0x80000, notFatx, 4));
  }
  ASSERT_TRUE(hdd.Open(path));
  EXPECT_EQ(hdd.GetPartitionCount(), 4);
  EXPECT_EQ(hdd.GetDataPartitionIndex(), 2);
  FATXDirEntry file;
  ASSERT_TRUE(hdd.GetPartition(3)->FindEntry(1, "UDATA", &file)) << "E is now at index 3";
  // The file written at the start of the test is read back through E's new index, 3.
  FileBytes bytes = hdd.ReadFile(3, file.firstCluster, file.fileSize);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "not a folder");
}

TEST(XboxHdd, IndicesOutsideTheListGiveNothing) {
  testdisk::ScratchDir dir;
  std::string path = CreateImage(dir, kXboxHDDCreateSize);
  diag::Capture quiet;
  XboxHDD hdd;
  ASSERT_TRUE(hdd.OpenReadWrite(path));
  ASSERT_TRUE(hdd.GetPartition(0)->CreateFile(1, "a.bin", "abc", 3));
  // The new file's data lands in cluster 2, the first free cluster after the root (entry 2 was 0),
  // so it can be read by cluster number directly.
  const FileBytes abc = hdd.ReadFile(0, 2, 3);
  EXPECT_EQ(std::string(abc.begin(), abc.end()), "abc");
  // Below zero, one past the last of the five, and far past all give no partition, no bytes and no
  // definition.
  for (int index : {-1, 5, 1000}) {
    EXPECT_EQ(hdd.GetPartition(index), nullptr) << index;
    EXPECT_TRUE(hdd.ReadFile(index, 2, 3).empty()) << index;
    EXPECT_EQ(hdd.GetPartitionDef(index), nullptr);
  }
  // Close empties the partition list and resets the data index to -1.
  hdd.Close();
  EXPECT_FALSE(hdd.IsOpen());
  EXPECT_EQ(hdd.GetPartitionCount(), 0);
  EXPECT_EQ(hdd.GetDataPartitionIndex(), -1);
  EXPECT_FALSE(hdd.Open(dir.Path("missing.qcow2")));
}

TEST(XboxHdd, CreateNeverOverwritesAnExistingFileUnlessAsked) {
  testdisk::ScratchDir dir;
  std::string path = dir.Path("hdd.qcow2");
  ASSERT_TRUE(platform::WriteFileAtomically(path, "my saves", 8));
  {
    diag::Capture capture;
    std::string why;
    // Without the overwrite flag an existing file is refused; the reason is logged and also
    // written to the optional string.
    EXPECT_FALSE(XboxHDD::Create(path, kXboxHDDCreateSize, false, &why));
    EXPECT_NE(capture.error().find("[HDD] Create: '" + path + "' already exists (not replacing it)\n"),
              std::string::npos);
    EXPECT_NE(why.find("already exists"), std::string::npos);
  }
  // The refused Create left the 8-byte file as it was.
  EXPECT_EQ(testdisk::FileSize(path), 8u);
  diag::Capture quiet;
  // With the overwrite flag set to true, the existing file is replaced by a full five-partition
  // image.
  EXPECT_TRUE(XboxHDD::Create(path, kXboxHDDCreateSize, true));
  XboxHDD hdd;
  ASSERT_TRUE(hdd.Open(path));
  EXPECT_EQ(hdd.GetPartitionCount(), 5);
  // A missing parent folder makes the file unopenable; the message reaches the quiet capture,
  // which collects all output since it was made.
  EXPECT_FALSE(XboxHDD::Create(dir.Path("nowhere/hdd.qcow2"), kXboxHDDCreateSize));
  EXPECT_NE(quiet.error().find("[HDD] Create: cannot open '" + dir.Path("nowhere/hdd.qcow2") + "' for writing\n"),
            std::string::npos);
}

}  // namespace
