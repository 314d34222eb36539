/*
 * Helpers for disk tests: a scratch folder with a random name that is removed with its contents,
 * byte and big-endian integer access at file offsets, and little-endian loads. The FATX helpers
 * build a 64-byte directory record and format a partition inside a qcow2 image at virtual offsets.
 * FatxLayoutFor derives the table width, table size and data offset from the partition and cluster
 * sizes. FormatFatx writes that layout, and ReadFatEntryFromImage reads entries back with the same
 * layout, so the two always agree on where each entry lies.
 */
#include "support/disk_fixture.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace testdisk {

ScratchDir::ScratchDir() {
  std::random_device rd;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // Two random numbers in the name keep concurrent runs from sharing a folder.
  std::string name = "qor-disk-" + std::to_string(rd()) + "-" + std::to_string(rd());
  m_dir = (base / name).string();
  // A failure is recorded but m_dir stays set, so the destructor still tries to remove it.
  if (!platform::MakeDirectories(m_dir)) ADD_FAILURE() << "cannot make " << m_dir;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  platform::File f;
  EXPECT_TRUE(f.Open(path, platform::OpenMode::Read)) << path;
  int64_t got = f.ReadAt(offset, bytes.data(), size);
  // Cut to what was read: 8 bytes asked for 4 bytes before the end give 4, and a failed read gives
  // an empty vector.
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

void WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  platform::File f;
  // A failed ASSERT returns from this function only; the test goes on.
  ASSERT_TRUE(f.Open(path, platform::OpenMode::ReadWrite)) << path;
  ASSERT_TRUE(f.WriteAllAt(offset, bytes.data(), bytes.size()));
}

uint64_t ReadBE(const std::string& path, uint64_t offset, int width) {
  std::vector<uint8_t> b = ReadBytes(path, offset, static_cast<size_t>(width));
  uint64_t v = 0;
  // Big-endian: bytes 12 34 give 0x1234; a short read builds the value from fewer bytes.
  for (uint8_t byte : b) v = (v << 8) | byte;
  return v;
}

void WriteBE(const std::string& path, uint64_t offset, int width, uint64_t value) {
  std::vector<uint8_t> b(static_cast<size_t>(width));
  // Most significant byte first: width 2 and 0x1234 write 12 34.
  for (int i = 0; i < width; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  WriteBytes(path, offset, b);
}

uint64_t FileSize(const std::string& path) {
  platform::FileInfo info;
  // A missing file counts as size 0, the same as an empty one.
  return platform::Stat(path, &info) ? info.size : 0;
}

uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

namespace {

void PutLE(std::vector<uint8_t>& b, size_t at, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> FatxRecord(const std::string& name, uint8_t attributes, uint32_t firstCluster,
                                uint32_t fileSize, int lengthByte) {
  // length(1) attributes(1) name(42, 0xFF padded) cluster(4) size(4) three time/date pairs
  std::vector<uint8_t> rec(64, 0xFF);
  // A negative lengthByte takes the name's length; any other value is written as given, even if it
  // differs from the name.
  rec[0] = static_cast<uint8_t>(lengthByte >= 0 ? lengthByte : static_cast<int>(name.size()));
  rec[1] = attributes;
  // Names longer than 42 bytes are cut; unused name bytes stay 0xFF.
  std::memcpy(rec.data() + 2, name.data(), std::min<size_t>(name.size(), 42));
  PutLE(rec, 44, 4, firstCluster);
  PutLE(rec, 48, 4, fileSize);
  for (size_t at = 52; at < 64; at += 4) {
    // All three time/date pairs get the same fixed values.
    PutLE(rec, at, 2, 0x6000);
    PutLE(rec, at + 2, 2, 0x5A21);
  }
  return rec;
}

FatxLayout FatxLayoutFor(uint64_t partitionSize, uint32_t clusterSize) {
  FatxLayout l;
  // One entry per cluster plus one: 64 MiB with 16 KiB clusters gives 4096 + 1 = 4097 entries.
  l.entries = partitionSize / clusterSize + 1;
  // Entries are 16-bit up to 65519 entries, 32-bit above that.
  l.width = l.entries <= 65519 ? 2 : 4;
  // Rounded up to whole 4096-byte blocks: 4097 entries * 2 = 8194 bytes become 12288.
  l.fatSize = (l.entries * l.width + 4095) / 4096 * 4096;
  // The data area follows the 4096-byte header and the table: 4096 + 12288 = 16384.
  l.dataOffset = 4096 + l.fatSize;
  // Continuing the example: (67108864 - 12288 - 4096) / 16384 = 4095, plus 1 gives 4096.
  l.totalClusters = static_cast<uint32_t>((partitionSize - l.fatSize - 4096) / clusterSize + 1);
  return l;
}

bool FormatFatx(Qcow2Reader& image, uint64_t offset, uint64_t size, uint32_t sectorsPerCluster, uint32_t volumeId) {
  // Sectors are 512 bytes: 32 sectors per cluster give 16 KiB clusters.
  const uint32_t clusterSize = sectorsPerCluster * 512;
  FatxLayout l = FatxLayoutFor(size, clusterSize);
  std::vector<uint8_t> header(4096, 0xFF);
  std::memcpy(header.data(), "FATX", 4);
  PutLE(header, 4, 4, volumeId);
  PutLE(header, 8, 4, sectorsPerCluster);
  PutLE(header, 12, 2, 1);
  PutLE(header, 14, 2, 0);
  std::vector<uint8_t> fat(static_cast<size_t>(l.fatSize), 0);
  // The first two entries get fixed values at the table's width; every other entry is 0.
  PutLE(fat, 0, static_cast<int>(l.width), l.width == 2 ? 0xFFF8 : 0xFFFFFFF8);
  PutLE(fat, l.width, static_cast<int>(l.width), l.width == 2 ? 0xFFFF : 0xFFFFFFFF);
  // Only the first cluster of the data area is written; the rest of the partition keeps whatever
  // the image already holds.
  std::vector<uint8_t> root(clusterSize, 0xFF);
  // The && chain stops at the first failed write and returns false.
  return image.WriteVirtual(offset, header.data(), header.size()) &&
         image.WriteVirtual(offset + 4096, fat.data(), fat.size()) &&
         image.WriteVirtual(offset + l.dataOffset, root.data(), root.size());
}

uint32_t ReadFatEntryFromImage(Qcow2Reader& image, uint64_t partitionOffset, const FatxLayout& layout,
                               uint32_t cluster) {
  uint8_t raw[4] = {};
  // An entry lies at 4096 + cluster * width: cluster 3 with 2-byte entries is at offset 4102 into
  // the partition.
  image.ReadVirtual(partitionOffset + 4096 + static_cast<uint64_t>(cluster) * layout.width, raw, layout.width);
  return layout.width == 2 ? LoadLE16(raw) : LoadLE32(raw);
}

}  // namespace testdisk
