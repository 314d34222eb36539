/*
 * Scans a qcow2 disk image for FATX partitions at the fixed offsets of XBOX_PARTITION_TABLE,
 * mounts each one that carries the FATX magic, and picks the one holding the saved games; Create
 * writes new images with those partitions formatted. Open and OpenReadWrite both go through
 * OpenImpl, which closes the disk, opens the image, scans it, and only then looks for the data
 * partition. Every mounted FATXReader reads through the single m_qcow2 member, so the partitions
 * must be dropped before the image closes.
 */
#include "disk/xbox_hdd.h"

#include "base/debug.h"
#include "platform/file.h"

#include <cstring>

// Rows are in ascending offset order and each one ends exactly where the next begins. Scanning
// walks them in this order, so mounted partition indices follow it, with any rows left out
// skipped.
const XboxPartitionDef XBOX_PARTITION_TABLE[XBOX_PARTITION_COUNT] = {
    {0x80000, 0x2EE00000, 'X'},       // 750 MiB
    {0x2EE80000, 0x2EE00000, 'Y'},    // 750 MiB
    {0x5DC80000, 0x2EE00000, 'Z'},    // 750 MiB
    {0x8CA80000, 0x1F400000, 'C'},    // 500 MiB
    {0xABE80000, 0x1312D6000, 'E'},   // 4882 MiB, ends at byte 8004132864
};

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Offset and size of a table row on a disk of `diskSize` bytes, or false when the row starts
// at or beyond its end. The size is cut to the disk.
bool RowExtent(const XboxPartitionDef& row, uint64_t diskSize, uint64_t* size) {
  // A row that starts at or past the end of the disk is reported as absent rather than empty.
  if (row.offset >= diskSize) return false;
  uint64_t s = row.size == 0 ? diskSize - row.offset : row.size;
  // The size is cut to the disk. For example, on a 4 GiB disk (4294967296 bytes), E: starts at
  // 2883059712, so its 5121073152 bytes are cut to 1411907584.
  if (s > diskSize - row.offset) s = diskSize - row.offset;
  *size = s;
  return true;
}

bool FormatPartition(Qcow2Reader& image, const XboxPartitionDef& row, uint64_t size) {
  // Each cluster is 32 sectors long, and the new root directory takes exactly one cluster.
  const uint32_t clusterSize = xboxhdd::kSectorsPerCluster * fatx::kSectorSize;
  // The header starts as all 0xFF, and only its first 16 bytes are then set.
  std::vector<uint8_t> header(fatx::kHeaderSize, 0xFF);
  StoreLE32(header.data(), fatx::kMagic);
  // The low 32 bits of the offset are XORed with a fixed value. The offsets are all distinct and
  // fit in 32 bits, so every row gets its own volume ID.
  StoreLE32(header.data() + 4, static_cast<uint32_t>(row.offset) ^ xboxhdd::kVolumeIdXor);
  StoreLE32(header.data() + 8, xboxhdd::kSectorsPerCluster);
  StoreLE16(header.data() + 12, xboxhdd::kFatCopies);
  StoreLE16(header.data() + 14, 0);
  if (!image.WriteVirtual(row.offset, header.data(), header.size())) return false;

  // The number of FAT entries, and whether each one takes 2 or 4 bytes, follows from the partition
  // and cluster sizes. The trace prints the width as FAT16 or FAT32.
  uint64_t entries = fatx::FatEntryCount(size, clusterSize);
  uint32_t width = fatx::FatEntryWidth(entries);
  std::vector<uint8_t> fat(static_cast<size_t>(fatx::FatSize(entries)), 0);
  // The first two entries are set to the media mark and then the end-of-chain mark. Every other
  // entry stays zero, which leaves all clusters free.
  if (width == 2) {
    StoreLE16(fat.data(), fatx::kMedia16);
    StoreLE16(fat.data() + 2, fatx::kEnd16);
  } else {
    StoreLE32(fat.data(), fatx::kMedia32);
    StoreLE32(fat.data() + 4, fatx::kEnd32);
  }
  // The layout is the header at the partition offset, then the FAT directly after it, then the
  // root cluster directly after the FAT.
  if (!image.WriteVirtual(row.offset + fatx::kHeaderSize, fat.data(), fat.size())) return false;

  // A root cluster filled with the unused mark holds no entries, so the new partition is empty.
  std::vector<uint8_t> root(clusterSize, fatx::kUnusedMark);
  if (!image.WriteVirtual(row.offset + fatx::kHeaderSize + fat.size(), root.data(), root.size())) return false;
  Trace("[HDD] Formatted %c: at 0x%llX (%llu MB, FAT%d, %u clusters)\n", row.letter,
        static_cast<unsigned long long>(row.offset), static_cast<unsigned long long>(size / kMiB),
        width * 8, static_cast<unsigned>(entries));
  return true;
}

}  // namespace

bool XboxHDD::Open(const std::string& path) { return OpenImpl(path, false); }

bool XboxHDD::OpenReadWrite(const std::string& path) {
  bool ok = OpenImpl(path, true);
  if (ok) Trace("[HDD] Opened read-write: %s\n", IsWritable() ? "yes" : "no (fallback to read-only)");
  return ok;
}

bool XboxHDD::OpenImpl(const std::string& path, bool readWrite) {
  // Any earlier image and its mounts are dropped first, so reopening never mixes partitions from
  // two images.
  Close();
  if (!(readWrite ? m_qcow2.OpenReadWrite(path) : m_qcow2.Open(path))) return false;
  ScanPartitions();
  // The data partition index is only recomputed here. Calling ScanPartitions on its own leaves the
  // index as it was.
  m_dataPartitionIndex = FindDataPartition();
  return true;
}

void XboxHDD::Close() {
  m_partitions.clear();  // unmounts before the image closes
  m_dataPartitionIndex = -1;
  m_qcow2.Close();
}

int XboxHDD::ScanPartitions() {
  m_partitions.clear();
  m_scanProblem.clear();
  // With no open image the scan leaves no partitions and no problem.
  if (!m_qcow2.IsOpen()) return 0;
  uint64_t diskSize = m_qcow2.GetDiskSize();
  Trace("[HDD] Scanning %llu byte virtual disk for FATX partitions\n", static_cast<unsigned long long>(diskSize));
  for (const XboxPartitionDef& row : XBOX_PARTITION_TABLE) {
    uint64_t size = 0;
    // Rows that lie past the end of the disk are skipped without recording a problem.
    if (!RowExtent(row, diskSize, &size)) continue;
    uint8_t magic[4] = {};
    // A short read counts as unreadable and can never match the magic.
    const bool read = m_qcow2.ReadVirtual(row.offset, magic, sizeof(magic)) == sizeof(magic);
    bool isFatx = read && std::memcmp(magic, "FATX", 4) == 0;
    Trace("[HDD]   %c: at 0x%08llX (%llu MB): %s\n", row.letter, static_cast<unsigned long long>(row.offset),
          static_cast<unsigned long long>(size / kMiB), isFatx ? "FATX" : "not FATX");
    // Only the first problem found is kept.
    if (!read && m_scanProblem.empty())
      m_scanProblem = std::string(1, row.letter) + ": cannot be read: " + m_qcow2.LastError();
    if (!isFatx) continue;
    auto partition = std::make_unique<FATXReader>();
    if (partition->Mount(&m_qcow2, row.offset, size)) {
      m_partitions.push_back(std::move(partition));
    } else if (m_scanProblem.empty()) {
      m_scanProblem = std::string(1, row.letter) + ": does not mount: " + partition->LastError();
    }
  }
  // One reason covers them all.
  if (m_qcow2.MetCompressedCluster()) m_scanProblem = qcow2::kCompressedAdvice;
  return static_cast<int>(m_partitions.size());
}

FATXReader* XboxHDD::GetPartition(int index) const {
  if (index < 0 || index >= static_cast<int>(m_partitions.size())) return nullptr;
  return m_partitions[static_cast<size_t>(index)].get();
}

// Reads the root directory of each mounted partition in order. The first one holding a directory
// named TDATA or UDATA, in any letter case, wins.
int XboxHDD::FindDataPartition() const {
  for (size_t i = 0; i < m_partitions.size(); ++i) {
    for (const FATXDirEntry& entry : m_partitions[i]->ReadRootDirectory()) {
      if (entry.IsDirectory() &&
          (platform::EqualsNoCase(entry.name, "TDATA") || platform::EqualsNoCase(entry.name, "UDATA")))
        return static_cast<int>(i);
    }
  }
  return -1;
}

FileBytes XboxHDD::ReadFile(int partitionIndex, uint32_t firstCluster, uint32_t fileSize) const {
  FATXReader* partition = GetPartition(partitionIndex);
  // An out-of-range index gives an empty result instead of a read.
  if (!partition) return {};
  return partition->ReadFile(firstCluster, fileSize);
}

const XboxPartitionDef* XboxHDD::FindPartitionDef(uint64_t offset) {
  for (const XboxPartitionDef& row : XBOX_PARTITION_TABLE)
    if (row.offset == offset) return &row;
  return nullptr;
}

// The index counts mounted partitions, not table rows. Row offsets are distinct, so the
// partition's offset leads back to its row.
const XboxPartitionDef* XboxHDD::GetPartitionDef(int index) const {
  FATXReader* partition = GetPartition(index);
  return partition ? FindPartitionDef(partition->GetPartition().offset) : nullptr;
}

int XboxHDD::FindPartitionByLetter(char letter) const {
  // Only ASCII lowercase letters are raised.
  char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  for (int i = 0; i < GetPartitionCount(); ++i) {
    const XboxPartitionDef* row = GetPartitionDef(i);
    if (row && row->letter == upper) return i;
  }
  return -1;
}

bool XboxHDD::Create(const std::string& path, uint64_t virtualSize, bool replaceExisting, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string why;
  // The error text comes from CreateEmpty. The existence check here only chooses which message is
  // traced.
  if (!Qcow2Reader::CreateEmpty(path, virtualSize, replaceExisting, &why)) {
    if (!replaceExisting && platform::Exists(path))
      Trace("[HDD] Create: '%s' already exists (not replacing it)\n", path.c_str());
    else
      Trace("[HDD] Create: cannot open '%s' for writing\n", path.c_str());
    return fail(why);
  }
  // This rounds up to units of 2^29 bytes and only feeds the trace. An 8 GiB image gives 16.
  const uint64_t l1Size = (virtualSize + (1ULL << 29) - 1) >> 29;
  Trace("[HDD] Created qcow2: %s (%llu MB virtual, %u-byte clusters, L1=%u entries)\n", path.c_str(),
        static_cast<unsigned long long>(virtualSize / kMiB), static_cast<unsigned>(qcow2::kCreateClusterSize),
        static_cast<unsigned>(l1Size));

  Qcow2Reader image;
  // The writability check matters because OpenReadWrite can fall back to read-only, and formatting
  // needs writes.
  if (!image.OpenReadWrite(path) || !image.IsWritable()) {
    Trace("[HDD] Create: failed to reopen for formatting\n");
    image.Close();
    platform::RemoveFile(path);  // a half-made image is of no use to anyone
    return fail("failed to reopen '" + path + "' for formatting");
  }
  for (const XboxPartitionDef& row : XBOX_PARTITION_TABLE) {
    // Unlike scanning, rows are not cut to fit. On a 4 GiB image, E: would end past the disk, so
    // it is skipped and left unformatted.
    uint64_t size = row.size == 0 ? (row.offset < virtualSize ? virtualSize - row.offset : 0) : row.size;
    if (size == 0 || row.offset + size > virtualSize) continue;
    // Any formatting failure removes the file, so a failed Create never leaves a half-formatted
    // image behind.
    if (!FormatPartition(image, row, size)) {
      Trace("[HDD] Create: formatting %c: failed\n", row.letter);
      std::string detail = image.LastError();
      image.Close();
      platform::RemoveFile(path);
      return fail(std::string("formatting ") + row.letter + ": failed: " + detail);
    }
  }
  image.Close();
  return true;
}
