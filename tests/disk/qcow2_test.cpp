// The qcow2 container: created layout, address translation, allocation, and what it refuses.
// Header offsets and values below are the qcow2 format's own.
#include "disk/qcow2.h"

#include "platform/diag_sink.h"
#include "platform/file.h"
#include "support/disk_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testdisk::ReadBE;
using testdisk::WriteBE;

constexpr uint64_t kGiB = 1ULL << 30;
constexpr uint64_t kCluster = 65536;
constexpr uint64_t kCopied = 1ULL << 63;

std::string MakeImage(const testdisk::ScratchDir& dir, uint64_t size, const char* name = "disk.qcow2") {
  std::string path = dir.Path(name);
  std::string why;
  EXPECT_TRUE(Qcow2Reader::CreateEmpty(path, size, false, &why)) << why;
  return path;
}

// An image whose first `clusters` virtual clusters hold 0x77: header, refcount table 0x10000,
// refcount block 0x20000, L1 table 0x30000, L2 table 0x40000, the data from 0x50000 on.
std::string MakeImageWithData(const testdisk::ScratchDir& dir, uint64_t size, uint64_t clusters) {
  std::string path = MakeImage(dir, size);
  Qcow2Reader image;
  EXPECT_TRUE(image.OpenReadWrite(path));
  std::vector<uint8_t> data(clusters * kCluster, 0x77);
  EXPECT_TRUE(image.WriteVirtual(0, data.data(), data.size()));
  return path;
}

TEST(Qcow2, CreatedImageHasTheFourClusterLayoutAndReadsAsZeros) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, 8 * kGiB);
  EXPECT_EQ(testdisk::FileSize(path), 262144u);
  struct Field { uint64_t offset; int width; uint64_t value; const char* name; };
  const Field fields[] = {
      {0, 4, 0x514649FB, "magic"},         {4, 4, 3, "version"},
      {8, 8, 0, "backing file"},           {20, 4, 16, "cluster_bits"},
      {24, 8, 8 * kGiB, "size"},           {32, 4, 0, "encryption"},
      {36, 4, 16, "l1_size"},              {40, 8, 0x30000, "l1_table_offset"},
      {48, 8, 0x10000, "refcount table"},  {56, 4, 1, "refcount table clusters"},
      {60, 4, 0, "snapshots"},             {72, 8, 0, "incompatible features"},
      {96, 4, 4, "refcount_order"},        {100, 4, 104, "header_length"},
      {0x10000, 8, 0x20000, "refcount table entry 0"},
      {0x20000, 2, 1, "count of cluster 0"}, {0x20006, 2, 1, "count of cluster 3"},
      {0x20008, 2, 0, "count of cluster 4"}, {0x30000, 8, 0, "L1[0]"},
  };
  for (const Field& f : fields) EXPECT_EQ(ReadBE(path, f.offset, f.width), f.value) << f.name;

  Qcow2Reader image;
  ASSERT_TRUE(image.Open(path));
  EXPECT_FALSE(image.IsWritable());
  EXPECT_EQ(image.GetDiskSize(), 8 * kGiB);
  for (uint64_t at : {uint64_t{0}, 3 * kGiB + 12345, 8 * kGiB - 4096}) {
    std::vector<uint8_t> buf(4096, 0xCC);
    ASSERT_EQ(image.ReadVirtual(at, buf.data(), buf.size()), 4096u);
    EXPECT_EQ(buf, std::vector<uint8_t>(4096, 0)) << at;
  }
}

TEST(Qcow2, ReadsAreClippedAtTheDiskEnd) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, 1000000);
  Qcow2Reader image;
  ASSERT_TRUE(image.Open(path));
  std::vector<uint8_t> buf(100, 0xCC);
  EXPECT_EQ(image.ReadVirtual(1000000 - 90, buf.data(), 100), 90u);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 90), std::vector<uint8_t>(90, 0));
  EXPECT_EQ(buf[90], 0xCC) << "nothing past the clipped size is touched";
  EXPECT_EQ(image.ReadVirtual(1000000, buf.data(), 1), 0u);
}

// The disk's last byte may be written; the byte after it may not, and a write reaching it is
// refused whole.
TEST(Qcow2, AWriteMayEndExactlyAtTheDiskEnd) {
  testdisk::ScratchDir dir;
  constexpr uint64_t kSize = 1000000;  // not a whole number of clusters
  std::string path = MakeImage(dir, kSize);
  Qcow2Reader image;
  ASSERT_TRUE(image.OpenReadWrite(path));
  struct Row {
    uint64_t offset;
    uint64_t size;
    bool accepted;
    const char* why;
  };
  const Row rows[] = {
      {kSize - 100, 100, true, "ending exactly at the end"},
      {kSize - 100, 101, false, "ending one byte further"},
      {kSize - 1, 1, true, "the last byte"},
      {kSize - 1, 2, false, "the last byte and one more"},
      {kSize, 1, false, "starting at the end"},
      {0, kSize, true, "the whole disk"},
      {0, kSize + 1, false, "the whole disk and one byte"},
  };
  // The disk's last 100 bytes after each write: the written ones changed, the others kept.
  constexpr uint64_t kTail = kSize - 100;
  uint8_t value = 0;
  for (const Row& r : rows) {
    ++value;
    const std::vector<uint8_t> data(r.size, value);
    std::vector<uint8_t> want(100), got(100);
    ASSERT_EQ(image.ReadVirtual(kTail, want.data(), 100), 100u);
    if (r.accepted)
      for (uint64_t at = std::max(r.offset, kTail); at < r.offset + r.size; ++at) want[at - kTail] = value;
    diag::Capture capture;
    EXPECT_EQ(image.WriteVirtual(r.offset, data.data(), data.size()), r.accepted) << r.why;
    ASSERT_EQ(image.ReadVirtual(kTail, got.data(), 100), 100u);
    EXPECT_EQ(got, want) << r.why;
  }
}

// A data cluster that the tables name but the file does not hold in full (a file cut short)
// reads as zeros past the file's end, whatever the caller's buffer held before.
TEST(Qcow2, ADataClusterPastTheFilesEndReadsAsZeros) {
  struct Row {
    uint64_t cut;    // the file's new length
    uint64_t kept;   // bytes of the two data clusters (at 0x50000 and 0x60000) still in the file
    const char* why;
  };
  const Row rows[] = {
      {0x50000 + 1000, 1000, "the first cluster cut partway"},
      {0x60000 + 10, kCluster + 10, "the second cluster cut partway"},
      {0x50000, 0, "both clusters past the end"},
  };
  for (const Row& r : rows) {
    testdisk::ScratchDir dir;
    std::string path = MakeImage(dir, kGiB);
    {
      Qcow2Reader image;
      ASSERT_TRUE(image.OpenReadWrite(path));
      const std::vector<uint8_t> data(2 * kCluster, 0x77);
      ASSERT_TRUE(image.WriteVirtual(0, data.data(), data.size()));
    }
    ASSERT_EQ(ReadBE(path, 0x40000 + 8, 8), 0x60000 | kCopied);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(r.cut)), 0);
    Qcow2Reader image;
    diag::Capture capture;
    ASSERT_TRUE(image.Open(path)) << r.why;
    std::vector<uint8_t> buf(2 * kCluster, 0xCC);
    EXPECT_EQ(image.ReadVirtual(0, buf.data(), buf.size()), buf.size()) << r.why;
    std::vector<uint8_t> want(2 * kCluster, 0);
    std::fill(want.begin(), want.begin() + static_cast<long>(r.kept), 0x77);
    EXPECT_EQ(buf, want) << r.why;
  }
}

TEST(Qcow2, FirstWriteAppendsAnL2TableAndADataClusterCountedOnce) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, 8 * kGiB);
  const uint64_t v = 5 * kGiB + 70000;  // L1 index 10, L2 index 1, 4464 into the cluster
  {
    Qcow2Reader image;
    ASSERT_TRUE(image.OpenReadWrite(path));
    ASSERT_TRUE(image.IsWritable());
    const uint8_t byte = 0x5A;
    ASSERT_TRUE(image.WriteVirtual(v, &byte, 1));
    uint32_t l1 = 0, l2 = 0, in = 0;
    EXPECT_EQ(image.ResolveVirtual(v, &l1, &l2, &in), 0x50000u);
    EXPECT_EQ(l1, 10u);
    EXPECT_EQ(l2, 1u);
    EXPECT_EQ(in, 4464u);
    // A second write into the same cluster allocates nothing.
    ASSERT_TRUE(image.WriteVirtual(v + 1, &byte, 1));
  }
  EXPECT_EQ(testdisk::FileSize(path), 6 * kCluster);
  EXPECT_EQ(ReadBE(path, 0x30000 + 10 * 8, 8), 0x40000 | kCopied);
  EXPECT_EQ(ReadBE(path, 0x40000 + 1 * 8, 8), 0x50000 | kCopied);
  EXPECT_EQ(ReadBE(path, 0x20000 + 4 * 2, 2), 1u);
  EXPECT_EQ(ReadBE(path, 0x20000 + 5 * 2, 2), 1u);
  EXPECT_EQ(ReadBE(path, 0x20000 + 6 * 2, 2), 0u);

  Qcow2Reader image;
  ASSERT_TRUE(image.Open(path));
  std::vector<uint8_t> cluster(kCluster);
  ASSERT_EQ(image.ReadVirtual(v - 4464, cluster.data(), kCluster), kCluster);
  std::vector<uint8_t> want(kCluster, 0);
  want[4464] = want[4465] = 0x5A;
  EXPECT_EQ(cluster, want);
}

// A disk larger than its L1 table maps cannot be written (qemu refuses to open it: "L1 table is
// too small"); what lies past the table reads as zeros.
TEST(Qcow2, ADiskLargerThanItsL1TableMapsOpensReadOnlyAndReadsZerosPastIt) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, 1 * kGiB);  // l1_size 2
  WriteBE(path, 24, 8, 2 * kGiB);               // the disk claims more than its L1 table maps
  Qcow2Reader image;
  diag::Capture capture;
  ASSERT_TRUE(image.OpenReadWrite(path));
  EXPECT_FALSE(image.IsWritable());
  EXPECT_NE(capture.error().find("L1 table too small for its virtual size"), std::string::npos) << capture.error();
  const uint8_t byte = 1;
  EXPECT_FALSE(image.WriteVirtual(kGiB + 5, &byte, 1));
  EXPECT_FALSE(image.WriteVirtual(5, &byte, 1)) << "not even inside what the table maps";
  uint8_t got = 0xCC;
  EXPECT_EQ(image.ReadVirtual(kGiB + 5, &got, 1), 1u);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(testdisk::FileSize(path), 4 * kCluster) << "nothing was allocated";
}

TEST(Qcow2, HeadersThatCannotBeReadFaithfullyAreRefusedOrOpenReadOnly) {
  enum Result { Refused, ReadOnly, Writable };
  struct Case { uint64_t offset; int width; uint64_t value; Result result; const char* why; };
  const Case cases[] = {
      {0, 4, 0x514649FA, Refused, "magic"},
      {4, 4, 1, Refused, "version 1 has another layout"},
      {20, 4, 8, Refused, "cluster_bits below 9"},
      {20, 4, 22, Refused, "cluster_bits above 21"},
      {36, 4, 0, Refused, "l1_size 0"},
      {36, 4, 4194305, Refused, "l1_size above 4194304 (a table of 32 MiB)"},
      {40, 8, 0x7FFFFFFF000ULL, Refused, "L1 table past the file end"},
      {8, 8, 0x200, Refused, "backing file"},
      {32, 4, 1, Refused, "encryption"},
      {72, 8, 1ULL << 2, Refused, "external data file"},
      {72, 8, 1ULL << 4, Refused, "extended L2 entries"},
      {72, 8, 1ULL << 9, Refused, "unknown incompatible feature"},
      {100, 4, 72, Refused, "version 3 header_length below 104"},
      {72, 8, 1ULL << 0, ReadOnly, "dirty reference counts"},
      {72, 8, 1ULL << 1, ReadOnly, "marked corrupt"},
      {96, 4, 3, ReadOnly, "8-bit reference counts"},
      {60, 4, 1, ReadOnly, "snapshots"},
      {56, 4, 0, ReadOnly, "no refcount table clusters"},
      {80, 8, 1, Writable, "compatible features (lazy refcounts) do not matter"},
  };
  for (const Case& c : cases) {
    testdisk::ScratchDir dir;
    std::string path = MakeImage(dir, 8 * kGiB);
    WriteBE(path, c.offset, c.width, c.value);
    Qcow2Reader image;
    diag::Capture capture;
    bool opened = image.OpenReadWrite(path);
    EXPECT_EQ(opened, c.result != Refused) << c.why;
    EXPECT_EQ(image.IsWritable(), c.result == Writable) << c.why;
    EXPECT_EQ(image.IsOpen(), opened) << c.why;
    if (c.result != Writable) {
      EXPECT_FALSE(image.LastError().empty()) << c.why;
    }
  }

  // Version 2 headers end at byte 72: what follows is not read as feature bits.
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, 8 * kGiB);
  WriteBE(path, 4, 4, 2);
  WriteBE(path, 72, 8, 0xFFFFFFFFFFFFFFFFULL);
  Qcow2Reader image;
  ASSERT_TRUE(image.OpenReadWrite(path));
  EXPECT_TRUE(image.IsWritable());

  // A file too short for a header is refused.
  std::string shortPath = dir.Path("short.qcow2");
  ASSERT_TRUE(platform::WriteFileAtomically(shortPath, "QFI\xfb\0\0\0\3", 8));
  EXPECT_FALSE(image.Open(shortPath));
  EXPECT_FALSE(image.IsOpen());
}

// Headers qemu refuses to open, with the fault qemu names: the image is refused, or opened
// read-only where what it holds can still be read as it is; it is never written. The limits are
// qemu's: a disk needing more than 2^31 - 1 L1 entries is too big, an L1 table holds 32 MiB at
// most, a header may fill its cluster.
TEST(Qcow2, HeadersQemuRefusesAreRefusedOrOpenReadOnlyNamingTheFault) {
  enum Result { Refused, ReadOnly, Writable };
  struct Case { uint64_t offset; int width; uint64_t value; Result result; const char* names; };
  constexpr uint64_t kLargest = ((1ULL << 31) - 1) << 29;  // 2^31 - 1 L1 entries of 512 MiB
  const Case cases[] = {
      {24, 8, 1ULL << 62, Refused, "too big"},
      {24, 8, kLargest + 1, Refused, "too big"},
      {24, 8, kLargest, ReadOnly, "L1 table too small"},  // not too big, but 16 entries map 8 GiB
      {36, 4, 2, ReadOnly, "L1 table too small"},
      {36, 4, 15, ReadOnly, "L1 table too small"},
      {36, 4, 17, Writable, ""},
      {36, 4, (32u << 20) / 8 + 1, Refused, "active L1 table is too large"},  // past qemu's 32 MiB
      {100, 4, 0xFFFFFFF0u, Refused, "header exceeds its cluster"},
      {100, 4, 65537, Refused, "header exceeds its cluster"},
      {100, 4, 65536, Writable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " = " + std::to_string(c.value));
    testdisk::ScratchDir dir;
    std::string path = MakeImageWithData(dir, 8 * kGiB, 1);
    WriteBE(path, c.offset, c.width, c.value);
    const std::vector<uint8_t> before = testdisk::ReadBytes(path, 0, 6 * kCluster);
    Qcow2Reader image;
    diag::Capture capture;
    const bool opened = image.OpenReadWrite(path);
    EXPECT_EQ(opened, c.result != Refused);
    EXPECT_EQ(image.IsWritable(), c.result == Writable) << image.LastError();
    EXPECT_NE(capture.error().find(c.names), std::string::npos) << capture.error();
    EXPECT_NE(image.LastError().find(c.names), std::string::npos) << image.LastError();
    if (c.result == Writable) continue;
    const uint8_t byte = 1;
    EXPECT_FALSE(image.WriteVirtual(5, &byte, 1));
    EXPECT_FALSE(image.WriteVirtual(3 * kGiB, &byte, 1));
    EXPECT_EQ(testdisk::FileSize(path), 6 * kCluster);
    EXPECT_EQ(testdisk::ReadBytes(path, 0, 6 * kCluster), before) << "nothing is written";
    if (c.result == ReadOnly) {
      // What the L1 table maps reads as before, the rest as zeros.
      uint8_t got[2] = {0xCC, 0xCC};
      EXPECT_EQ(image.ReadVirtual(5, &got[0], 1), 1u);
      EXPECT_EQ(image.ReadVirtual(8 * kGiB - 1, &got[1], 1), 1u);
      EXPECT_EQ(got[0], 0x77);
      EXPECT_EQ(got[1], 0);
    }
  }

  // 512-byte clusters map 32 KiB per L1 entry: a disk of 2^48 bytes would need 2^33 of them.
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, 1 * kGiB);
  WriteBE(path, 20, 4, 9);
  WriteBE(path, 24, 8, 1ULL << 48);
  Qcow2Reader image;
  diag::Capture capture;
  EXPECT_FALSE(image.OpenReadWrite(path));
  EXPECT_NE(image.LastError().find("too big"), std::string::npos) << image.LastError();
}

TEST(Qcow2, AutoclearBitsAreClearedByAWriter) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, kGiB);
  WriteBE(path, 88, 8, 1);
  Qcow2Reader image;
  ASSERT_TRUE(image.OpenReadWrite(path));
  EXPECT_TRUE(image.IsWritable());
  EXPECT_EQ(ReadBE(path, 88, 8), 0u);
}

TEST(Qcow2, ClusterFlagsDecideWhatMayBeReadAndWritten) {
  testdisk::ScratchDir dir;
  // Four data clusters at virtual 0, 64K, 128K, 192K (L2 table at 0x40000, data from 0x50000).
  std::string path = MakeImageWithData(dir, kGiB, 4);
  ASSERT_EQ(ReadBE(path, 0x40000, 8), 0x50000 | kCopied);
  WriteBE(path, 0x40000 + 0 * 8, 8, 0x50000 | kCopied | (1ULL << 62));  // compressed
  WriteBE(path, 0x40000 + 1 * 8, 8, 0x60000 | kCopied | 1);             // zero flag, data kept
  WriteBE(path, 0x40000 + 2 * 8, 8, 0x70000);                           // shared: no copied flag
  WriteBE(path, 0x40000 + 3 * 8, 8, 1);                                 // zero flag, no cluster

  Qcow2Reader image;
  ASSERT_TRUE(image.OpenReadWrite(path));
  ASSERT_TRUE(image.IsWritable());
  std::vector<uint8_t> buf(kCluster, 0xCC);
  EXPECT_EQ(image.ReadVirtual(0, buf.data(), 100), 0u) << "a compressed cluster is not read as data";
  EXPECT_EQ(image.ReadVirtual(kCluster - 10, buf.data(), 100), 0u);
  ASSERT_EQ(image.ReadVirtual(kCluster, buf.data(), kCluster), kCluster);
  EXPECT_EQ(buf, std::vector<uint8_t>(kCluster, 0)) << "a zero cluster reads as zeros";
  ASSERT_EQ(image.ReadVirtual(2 * kCluster, buf.data(), kCluster), kCluster);
  EXPECT_EQ(buf, std::vector<uint8_t>(kCluster, 0x77)) << "a shared cluster reads normally";

  const uint8_t byte = 1;
  uint64_t before = testdisk::FileSize(path);
  EXPECT_FALSE(image.WriteVirtual(5, &byte, 1)) << "compressed";
  EXPECT_FALSE(image.WriteVirtual(2 * kCluster + 5, &byte, 1)) << "shared";
  EXPECT_EQ(testdisk::FileSize(path), before);
  EXPECT_EQ(ReadBE(path, 0x70000 + 5, 1), 0x77u);

  // A zero cluster that keeps its own cluster is written there, cleared first; one without a
  // cluster gets a new one as an unallocated cluster does. Either way the entry loses its flag
  // and the rest of the cluster still reads as zeros.
  std::vector<uint8_t> want(kCluster, 0);
  want[5] = 1;
  ASSERT_TRUE(image.WriteVirtual(kCluster + 5, &byte, 1)) << "zero flag, cluster kept";
  EXPECT_EQ(testdisk::FileSize(path), before) << "its own cluster is used again";
  EXPECT_EQ(ReadBE(path, 0x40000 + 1 * 8, 8), 0x60000 | kCopied);
  ASSERT_EQ(image.ReadVirtual(kCluster, buf.data(), kCluster), kCluster);
  EXPECT_EQ(buf, want);
  ASSERT_TRUE(image.WriteVirtual(3 * kCluster + 5, &byte, 1)) << "zero flag, no cluster";
  EXPECT_EQ(testdisk::FileSize(path), before + kCluster);
  EXPECT_EQ(ReadBE(path, 0x40000 + 3 * 8, 8), before | kCopied);
  ASSERT_EQ(image.ReadVirtual(3 * kCluster, buf.data(), kCluster), kCluster);
  EXPECT_EQ(buf, want);
  EXPECT_TRUE(image.WriteVirtual(3 * kCluster + 5, &byte, 1)) << "a plain cluster";

  // An L2 table without the copied flag is shared too: nothing under it is written.
  WriteBE(path, 0x30000, 8, 0x40000);
  ASSERT_TRUE(image.OpenReadWrite(path));
  EXPECT_FALSE(image.WriteVirtual(3 * kCluster + 5, &byte, 1));
  EXPECT_FALSE(image.WriteVirtual(10 * kCluster, &byte, 1)) << "not even an unallocated cluster under it";
}

// A cluster with two uses, named as qemu-img check counts it ("ERROR cluster N refcount=1
// reference=2") and its uses as qemu names them where metadata overlaps: a write for one use
// changes what the other holds, so the image opens read-only, saying which, and nothing is written.
void ExpectTwoUses(const std::string& path, const std::string& cluster, const char* first, const char* second,
                   size_t clusters) {
  const std::vector<uint8_t> before = testdisk::ReadBytes(path, 0, clusters * kCluster);
  Qcow2Reader image;
  diag::Capture capture;
  ASSERT_TRUE(image.OpenReadWrite(path));
  EXPECT_FALSE(image.IsWritable());
  for (const std::string& said : {image.LastError(), capture.error()}) {
    EXPECT_NE(said.find("the cluster at " + cluster), std::string::npos) << said;
    EXPECT_NE(said.find(first), std::string::npos) << said;
    EXPECT_NE(said.find(second), std::string::npos) << said;
    EXPECT_NE(said.find("read-only"), std::string::npos) << said;
  }
  std::vector<uint8_t> data(2 * kCluster, 0xEE);
  EXPECT_FALSE(image.WriteVirtual(0, data.data(), data.size()));
  EXPECT_FALSE(image.WriteVirtual(600ULL << 20, data.data(), 8));
  EXPECT_EQ(testdisk::FileSize(path), clusters * kCluster);
  EXPECT_EQ(testdisk::ReadBytes(path, 0, clusters * kCluster), before) << "nothing is written";
}

// A damaged L2 entry naming one of the image's own tables as its data cluster: a write through
// the entry would overwrite the table, and a write for the table (a new L2 entry, a reference
// count) would change what the entry's virtual cluster reads.
TEST(Qcow2, ADataClusterInTheImagesOwnTablesOpensReadOnly) {
  // Layout after one 64 KiB write at virtual 0: header 0, refcount table 0x10000, refcount
  // block 0x20000, L1 table 0x30000, L2 table 0x40000, data 0x50000. (An entry names the
  // header's cluster only misaligned: offset 0 means unallocated.)
  struct Case { uint64_t dataCluster; const char* cluster; const char* table; };
  const Case cases[] = {
      {0x200, "0x0 (cluster 0 in qemu-img check)", "qcow2_header"},
      {0x10000, "0x10000 (cluster 1 in qemu-img check)", "refcount table"},
      {0x20000, "0x20000 (cluster 2 in qemu-img check)", "refcount block"},
      {0x30000, "0x30000 (cluster 3 in qemu-img check)", "active L1 table"},
      {0x40000, "0x40000 (cluster 4 in qemu-img check)", "active L2 table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    testdisk::ScratchDir dir;
    std::string path = MakeImageWithData(dir, kGiB, 1);
    // Virtual cluster 1 is said to live in that table's cluster; cluster 0 is ordinary data.
    WriteBE(path, 0x40000 + 1 * 8, 8, c.dataCluster | kCopied);
    ExpectTwoUses(path, c.cluster, c.table, "as data cluster", 6);
    Qcow2Reader image;
    ASSERT_TRUE(image.Open(path));
    uint8_t got = 0;
    ASSERT_EQ(image.ReadVirtual(5, &got, 1), 1u);
    EXPECT_EQ(got, 0x77) << "the image is still read";
  }
  // The other way round: an L1 entry naming a data cluster as its L2 table.
  testdisk::ScratchDir dir;
  std::string path = MakeImageWithData(dir, kGiB, 1);
  WriteBE(path, 0x30000 + 1 * 8, 8, 0x50000 | kCopied);
  ExpectTwoUses(path, "0x50000 (cluster 5 in qemu-img check)", "active L2 table", "as data cluster", 6);
}

// Tables that overlap each other (a refcount block or an L2 table inside the L1 table, the
// refcount table over the header ...) make the image open read-only, saying which cluster and
// which two tables.
TEST(Qcow2, OverlappingMetadataOpensReadOnly) {
  struct Case { uint64_t offset; int width; uint64_t value; const char* cluster, *first, *second; };
  const Case cases[] = {
      // refcount block 0 is the L1 table, then block 1 is
      {0x10000, 8, 0x30000, "0x30000 (cluster 3 ", "active L1 table", "refcount block"},
      {0x10000 + 8, 8, 0x30000, "0x30000 (cluster 3 ", "active L1 table", "refcount block"},
      // block 0 is the refcount table itself
      {0x10000, 8, 0x10000, "0x10000 (cluster 1 ", "refcount table", "refcount block"},
      // the refcount table is the L1 table, the header
      {48, 8, 0x30000, "0x30000 (cluster 3 ", "active L1 table", "refcount table"},
      {48, 8, 0x0, "0x0 (cluster 0 ", "qcow2_header", "refcount table"},
      // an L2 table in a refcount block, in the L1 table
      {0x30000 + 1 * 8, 8, 0x20000 | kCopied, "0x20000 (cluster 2 ", "refcount block", "active L2 table"},
      {0x30000 + 1 * 8, 8, 0x30000 | kCopied, "0x30000 (cluster 3 ", "active L1 table", "active L2 table"},
      // the L1 table is the refcount block
      {40, 8, 0x20000, "0x20000 (cluster 2 ", "active L1 table", "refcount block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " = " + std::to_string(c.value));
    testdisk::ScratchDir dir;
    std::string path = MakeImage(dir, kGiB);
    WriteBE(path, c.offset, c.width, c.value);
    ExpectTwoUses(path, c.cluster, c.first, c.second, 4);
  }
  // Two L1 entries naming one L2 table: a write through one would change the other's range.
  testdisk::ScratchDir dir;
  std::string path = MakeImageWithData(dir, kGiB, 1);
  WriteBE(path, 0x30000 + 8, 8, 0x40000 | kCopied);
  ExpectTwoUses(path, "0x40000 (cluster 4 ", "twice as active L2 table", "active L2 table", 6);
}

// A data cluster that two L2 entries name is shared: a write through one entry changes what the
// other reads (a folder of one partition overwritten by a file of another), whatever qemu-img
// check counts before and after. So is one whose reference count says nothing uses it: the
// next allocation by another writer takes it. Either opens read-only, saying which cluster.
TEST(Qcow2, AClusterNamedTwiceOrNotCountedOpensReadOnly) {
  // Two L2 tables: 0x40000 (virtual 0) names 0x50000, 0x60000 (virtual 512 MiB) names 0x70000.
  struct Case { const char* why; uint64_t offset; int width; uint64_t value; const char* names, *cluster; };
  const Case cases[] = {
      {"a second entry of the same table", 0x40000 + 3 * 8, 8, 0x50000 | kCopied, "named twice", "0x50000"},
      {"an entry of another table", 0x60000 + 5 * 8, 8, 0x50000 | kCopied, "named twice", "0x50000"},
      {"an entry without the copied flag", 0x60000 + 5 * 8, 8, 0x50000, "named twice", "0x50000"},
      {"a zero entry that keeps the cluster", 0x40000 + 4 * 8, 8, 0x70000 | kCopied | 1, "named twice", "0x70000"},
      {"its reference count is 0", 0x20000 + 5 * 2, 2, 0, "reference count", "0x50000"},
      {"no refcount block counts it", 0x10000, 8, 0, "reference count", "0x50000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testdisk::ScratchDir dir;
    std::string path = MakeImage(dir, kGiB);
    {
      Qcow2Reader image;
      ASSERT_TRUE(image.OpenReadWrite(path));
      const uint8_t bytes[2] = {0x11, 0x22};
      ASSERT_TRUE(image.WriteVirtual(0, &bytes[0], 1));
      ASSERT_TRUE(image.WriteVirtual(512ULL << 20, &bytes[1], 1));
    }
    ASSERT_EQ(ReadBE(path, 0x40000, 8), 0x50000 | kCopied);
    ASSERT_EQ(ReadBE(path, 0x60000, 8), 0x70000 | kCopied);
    WriteBE(path, c.offset, c.width, c.value);
    const std::vector<uint8_t> before = testdisk::ReadBytes(path, 0, 8 * kCluster);

    Qcow2Reader image;
    diag::Capture capture;
    ASSERT_TRUE(image.OpenReadWrite(path));
    EXPECT_FALSE(image.IsWritable());
    for (const std::string& said : {image.LastError(), capture.error()}) {
      EXPECT_NE(said.find(c.names), std::string::npos) << said;
      EXPECT_NE(said.find(std::string("data cluster at ") + c.cluster), std::string::npos) << said;
      EXPECT_NE(said.find("read-only"), std::string::npos) << said;
    }
    std::vector<uint8_t> data(4 * kCluster, 0xEE);
    EXPECT_FALSE(image.WriteVirtual(0, data.data(), data.size()));
    EXPECT_FALSE(image.WriteVirtual(3 * kCluster, data.data(), 1));
    EXPECT_EQ(testdisk::FileSize(path), 8 * kCluster);
    EXPECT_EQ(testdisk::ReadBytes(path, 0, 8 * kCluster), before) << "nothing is written";
    uint8_t got = 0;
    ASSERT_EQ(image.ReadVirtual(0, &got, 1), 1u);
    EXPECT_EQ(got, 0x11);
  }
}

// A reference count is 16 bits: one at 65535 cannot count another reference, and a cluster that
// would need it is not allocated (the count would wrap to 0 and the cluster look free).
TEST(Qcow2, AReferenceCountAtItsLimitRefusesTheAllocation) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, kGiB);
  WriteBE(path, 0x20000 + 4 * 2, 2, 0xFFFF);  // the next cluster to be allocated, 0x40000
  Qcow2Reader image;
  ASSERT_TRUE(image.OpenReadWrite(path));
  ASSERT_TRUE(image.IsWritable());
  const uint8_t byte = 1;
  diag::Capture capture;
  EXPECT_FALSE(image.WriteVirtual(5, &byte, 1));
  EXPECT_NE(image.LastError().find("limit"), std::string::npos) << image.LastError();
  EXPECT_EQ(ReadBE(path, 0x20000 + 4 * 2, 2), 0xFFFFu) << "the count did not wrap";
  EXPECT_EQ(ReadBE(path, 0x30000, 8), 0u) << "no L2 table was put in place";
  EXPECT_EQ(testdisk::FileSize(path), 4 * kCluster);

  // The same for the count of a data cluster after its L2 table was allocated.
  WriteBE(path, 0x20000 + 4 * 2, 2, 0);
  WriteBE(path, 0x20000 + 5 * 2, 2, 0xFFFF);
  ASSERT_TRUE(image.OpenReadWrite(path));
  EXPECT_FALSE(image.WriteVirtual(5, &byte, 1));
  EXPECT_EQ(ReadBE(path, 0x20000 + 5 * 2, 2), 0xFFFFu);
  EXPECT_EQ(ReadBE(path, 0x40000, 8), 0u) << "no data cluster was entered";
}

// A file cut short (an interrupted copy) still has tables naming clusters past its end. The file
// grows only at its end, so the next cluster allocated there would be one of those: two owners
// for one cluster. Such an image opens read-only, saying why; reads give zeros where the file
// ends.
TEST(Qcow2, AnImageWhoseTablesNameClustersPastItsEndOpensReadOnly) {
  // Two data clusters, at 0x50000 and 0x60000: the file ends at 0x70000.
  struct Case {
    const char* why;
    uint64_t offset;  // a table entry to set (0: none), and its value
    uint64_t value;
    uint64_t fileSize;
  };
  const Case cases[] = {
      {"the last data cluster cut off", 0, 0, 0x60000},
      {"the last two data clusters cut off", 0, 0, 0x50000},
      {"an L2 table past the end", 0x30000 + 1 * 8, 0x100000 | kCopied, 0x70000},
      {"a refcount block past the end", 0x10000 + 1 * 8, 0x200000, 0x70000},
      {"an L2 table starting exactly at the end", 0x30000 + 1 * 8, 0x70000 | kCopied, 0x70000},
      {"a refcount block starting exactly at the end", 0x10000 + 1 * 8, 0x70000, 0x70000},
      {"a zero cluster keeping a cluster past the end", 0x40000 + 5 * 8, 0x300000 | kCopied | 1, 0x70000},
      {"a compressed cluster past the end", 0x40000 + 6 * 8, (1ULL << 62) | 0x400000, 0x70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testdisk::ScratchDir dir;
    std::string path = MakeImageWithData(dir, kGiB, 2);
    ASSERT_EQ(testdisk::FileSize(path), 0x70000u);
    if (c.offset != 0) WriteBE(path, c.offset, 8, c.value);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.fileSize)), 0);
    const std::vector<uint8_t> before = testdisk::ReadBytes(path, 0, c.fileSize);

    Qcow2Reader image;
    diag::Capture capture;
    ASSERT_TRUE(image.OpenReadWrite(path));
    EXPECT_FALSE(image.IsWritable());
    EXPECT_NE(image.LastError().find("past the end of the file"), std::string::npos) << image.LastError();
    EXPECT_NE(capture.error().find("read-only"), std::string::npos) << capture.error();
    const uint8_t byte = 1;
    EXPECT_FALSE(image.WriteVirtual(20 * kCluster, &byte, 1));
    EXPECT_EQ(testdisk::ReadBytes(path, 0, 1 << 20), before) << "nothing is written";
    // What the file still holds reads as before; a cluster cut off reads as zeros.
    std::vector<uint8_t> buf(2 * kCluster, 0xCC);
    ASSERT_EQ(image.ReadVirtual(0, buf.data(), buf.size()), buf.size());
    for (uint64_t at = 0; at < buf.size(); at += kCluster) {
      const bool held = 0x50000 + at < c.fileSize;
      EXPECT_EQ(std::vector<uint8_t>(buf.begin() + at, buf.begin() + at + kCluster),
                std::vector<uint8_t>(kCluster, held ? 0x77 : 0))
          << at;
    }
  }
}

// An L2 table the file ends in (its cluster cut short) holds what the file holds of it, not
// what another table holds at the same place: here no cluster is named twice, and the image
// is written as qemu writes it.
TEST(Qcow2, AnL2TableCutShortByTheFilesEndHoldsOnlyWhatTheFileHolds) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, kGiB);
  {
    // L2 table 0x40000 names 0x50000 (virtual 0) and, in its entry 40, 0x60000.
    Qcow2Reader image;
    ASSERT_TRUE(image.OpenReadWrite(path));
    const uint8_t bytes[2] = {0x11, 0x22};
    ASSERT_TRUE(image.WriteVirtual(0, &bytes[0], 1));
    ASSERT_TRUE(image.WriteVirtual(40 * kCluster, &bytes[1], 1));
  }
  ASSERT_EQ(ReadBE(path, 0x40000 + 40 * 8, 8), 0x60000 | kCopied);
  // A second L2 table at 0x70000, of which the file holds 32 entries (all unallocated).
  WriteBE(path, 0x30000 + 8, 8, 0x70000 | kCopied);
  WriteBE(path, 0x20000 + 7 * 2, 2, 1);
  ASSERT_EQ(::truncate(path.c_str(), 0x70000 + 32 * 8), 0);

  Qcow2Reader image;
  diag::Capture capture;
  ASSERT_TRUE(image.OpenReadWrite(path));
  EXPECT_TRUE(image.IsWritable()) << image.LastError();
  const uint8_t byte = 0x33;
  const uint64_t at = (512ULL << 20) + 5 * kCluster;  // entry 5 of the cut table
  ASSERT_TRUE(image.WriteVirtual(at, &byte, 1)) << image.LastError();
  uint8_t got = 0xCC;
  for (auto [where, want] : {std::pair{uint64_t{0}, 0x11}, std::pair{40 * kCluster, 0x22}, std::pair{at, 0x33}}) {
    ASSERT_EQ(image.ReadVirtual(where, &got, 1), 1u);
    EXPECT_EQ(got, want) << where;
  }
}

// A header may claim a refcount table of any size; one far larger than a disk of its virtual size
// ever needs (here 4 GiB and 1 TiB in a sparse file) is not read: the image opens read-only,
// saying why, as fast as any other. One a little larger than needed is sound.
TEST(Qcow2, ARefcountTableFarLargerThanTheDiskNeedsOpensReadOnly) {
  constexpr uint64_t kTableOffset = 0x1000000;
  struct Case { uint32_t clusters; bool writable; };
  const Case cases[] = {{16u << 20, false}, {65536, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clusters);
    testdisk::ScratchDir dir;
    std::string path = MakeImage(dir, 8 * kGiB);
    // The table moves to 16 MiB (its first entry with it) and claims `clusters` clusters, which
    // the (sparse) file holds.
    WriteBE(path, kTableOffset, 8, 0x20000);
    WriteBE(path, 48, 8, kTableOffset);
    WriteBE(path, 56, 4, c.clusters);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kTableOffset + uint64_t{c.clusters} * kCluster)), 0);

    Qcow2Reader image;
    diag::Capture capture;
    ASSERT_TRUE(image.OpenReadWrite(path));
    EXPECT_EQ(image.IsWritable(), c.writable) << image.LastError();
    if (!c.writable) {
      EXPECT_NE(image.LastError().find("refcount table too large"), std::string::npos) << image.LastError();
      const uint8_t byte = 1;
      EXPECT_FALSE(image.WriteVirtual(5, &byte, 1));
    }
    uint8_t got = 0xCC;
    EXPECT_EQ(image.ReadVirtual(5, &got, 1), 1u);
    EXPECT_EQ(got, 0);
  }
}

TEST(Qcow2, AnImageLockedByAnotherProgramOpensReadOnly) {
  testdisk::ScratchDir dir;
  std::string path = MakeImage(dir, kGiB);
  // What qemu holds while it has the image open: 100 + permission, 200 + unshared permission.
  for (uint64_t byte : {101, 201, 203}) {
    platform::File other;
    ASSERT_TRUE(other.Open(path, platform::OpenMode::Read));
    ASSERT_TRUE(other.TryLockRange(byte, 1, false));
    Qcow2Reader image;
    diag::Capture capture;
    ASSERT_TRUE(image.OpenReadWrite(path)) << byte;
    EXPECT_FALSE(image.IsWritable()) << byte;
    EXPECT_NE(capture.error().find("locked by another program"), std::string::npos);
  }
  // A writer here holds the same bytes: a second writer gets read-only, readers are not held up.
  Qcow2Reader writer, second, reader;
  ASSERT_TRUE(writer.OpenReadWrite(path));
  ASSERT_TRUE(writer.IsWritable());
  platform::File probe;
  ASSERT_TRUE(probe.Open(path, platform::OpenMode::Read));
  EXPECT_TRUE(probe.IsRangeLockedByOther(101, 1, true));
  EXPECT_TRUE(probe.IsRangeLockedByOther(201, 1, true));
  ASSERT_TRUE(second.OpenReadWrite(path));
  EXPECT_FALSE(second.IsWritable());
  EXPECT_TRUE(reader.Open(path));
  writer.Close();
  ASSERT_TRUE(second.OpenReadWrite(path));
  EXPECT_TRUE(second.IsWritable());
}

TEST(Qcow2, OnlyPlainFilesAreOpened) {
  testdisk::ScratchDir dir;
  const std::string pipe = dir.Path("pipe.qcow2");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // In a child process, so that an open waiting for the pipe's writer ends the check (after
  // 20 seconds) instead of the test run.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    diag::Capture quiet;
    bool refused = true;
    for (const char* path : {pipe.c_str(), "/dev/zero"}) {
      Qcow2Reader reader, writer;
      refused = refused && !reader.Open(path) && reader.LastError().find("not a regular file") != std::string::npos;
      refused = refused && !writer.OpenReadWrite(path);
    }
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFSIGNALED(status)) << "opening waited on the pipe (signal " << WTERMSIG(status) << ")";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a pipe or a device was opened as an image";
}

TEST(Qcow2, CreationNeverReplacesAFileUnlessAsked) {
  testdisk::ScratchDir dir;
  std::string path = dir.Path("keep.qcow2");
  ASSERT_TRUE(platform::WriteFileAtomically(path, "precious", 8));
  std::string why;
  EXPECT_FALSE(Qcow2Reader::CreateEmpty(path, kGiB, false, &why));
  EXPECT_NE(why.find("already exists"), std::string::npos);
  EXPECT_EQ(testdisk::FileSize(path), 8u);
  EXPECT_TRUE(Qcow2Reader::CreateEmpty(path, kGiB, true, &why));
  EXPECT_EQ(testdisk::FileSize(path), 262144u);
  EXPECT_FALSE(Qcow2Reader::CreateEmpty(dir.Path("zero.qcow2"), 0, false, &why));
  EXPECT_FALSE(Qcow2Reader::CreateEmpty(dir.Path("huge.qcow2"), (4ULL << 40) + 1, false, &why));
  EXPECT_FALSE(platform::Exists(dir.Path("zero.qcow2")));
}

}  // namespace
