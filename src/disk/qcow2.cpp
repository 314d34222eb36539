// The qcow2 container: header checks, the L1/L2 cluster tables, reference counts, reads, writes
// and new images.
#include "disk/qcow2.h"

#include "base/debug.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

using namespace qcow2;

namespace {

uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint64_t LoadBE64(const uint8_t* p) {
  return (static_cast<uint64_t>(LoadBE32(p)) << 32) | LoadBE32(p + 4);
}

void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void StoreBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, static_cast<uint32_t>(v >> 32));
  StoreBE32(p + 4, static_cast<uint32_t>(v));
}

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// How many tables the open asks the system for ahead of the one it reads.
constexpr size_t kReadAhead = 256;

// How many times creating one refcount block may lead to creating another (the block that
// counts a new block may itself be missing). Each step moves into the next range, so two
// suffice; the bound only guards against a table that lies.
constexpr int kMaxRefcountDepth = 4;

// Writes made by this program, per file (device, inode): readers compare the count with the
// one they saw to learn that their tables may be out of date.
std::map<std::pair<uint64_t, uint64_t>, uint64_t>& WriteCounts() {
  static std::map<std::pair<uint64_t, uint64_t>, uint64_t> s_counts;
  return s_counts;
}

}  // namespace

bool Qcow2Reader::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceFailure("Qcow2", &m_lastError, format, args);
  va_end(args);
  return false;
}

bool Qcow2Reader::Open(const std::string& path) { return OpenImpl(path, false); }

bool Qcow2Reader::OpenReadWrite(const std::string& path) { return OpenImpl(path, true); }

void Qcow2Reader::Close() {
  m_file.Close();  // also drops the lock bytes this file held
  m_l1Table.clear();
  m_writable = false;
  m_metCompressed = false;
  m_header = Qcow2Header{};
  m_clusterSize = m_l2Bits = m_l2Entries = 0;
  m_incompatibleFeatures = m_autoclearFeatures = 0;
  m_refcountOrder = 4;
  m_snapshotCount = m_refcountTableClusters = 0;
  m_refcountTableOffset = 0;
  m_metadata.clear();
  m_path.clear();
  m_device = m_inode = m_seenWrites = 0;
}

void Qcow2Reader::NoteWrite() {
  ++m_writeCount;
  if (m_device == 0 && m_inode == 0) return;
  m_seenWrites = ++WriteCounts()[{m_device, m_inode}];
}

bool Qcow2Reader::ChangedSinceOpen() const {
  if (!IsOpen()) return false;
  auto it = WriteCounts().find({m_device, m_inode});
  if ((it == WriteCounts().end() ? 0 : it->second) != m_seenWrites) return true;
  platform::FileInfo now;
  return !platform::Stat(m_path, &now) || now.device != m_device || now.inode != m_inode;
}

bool Qcow2Reader::OpenImpl(const std::string& path, bool wantWrite) {
  Close();
  m_lastError.clear();
  // Images are plain files. Opening a pipe for reading waits for a writer (the program would
  // hang on a path typed or stored by mistake), and a device gives no image to read.
  platform::FileInfo kind;
  if (platform::Stat(path, &kind) && !kind.isRegular && !kind.isDirectory)
    return Fail("'%s' is not a regular file", path.c_str());
  if (!m_file.Open(path, wantWrite ? platform::OpenMode::ReadWrite : platform::OpenMode::Read)) {
    int err = errno;
    if (wantWrite) {
      Trace("[Qcow2] fopen r+b failed: '%s' (errno %d), trying read-only\n", path.c_str(), err);
      return OpenImpl(path, false);
    }
    Trace("[Qcow2] fopen failed: '%s' (errno %d)\n", path.c_str(), err);
    m_lastError = "cannot open '" + path + "': " + std::strerror(err);
    return false;
  }

  uint8_t header[kHeaderBytes];
  std::memset(header, 0, sizeof(header));
  int64_t got = m_file.ReadAt(0, header, sizeof(header));
  if (got < 0 || !ParseAndLoad(path, header, static_cast<size_t>(got))) {
    std::string why = m_lastError;
    Close();
    m_lastError = why;
    return false;
  }
  platform::FileInfo identity;
  if (platform::Stat(m_file, &identity)) {
    m_path = path;
    m_device = identity.device;
    m_inode = identity.inode;
    auto it = WriteCounts().find({m_device, m_inode});
    m_seenWrites = it == WriteCounts().end() ? 0 : it->second;
  }
  if (!wantWrite) return true;

  std::string refusal = WriteRefusal(path);
  if (refusal.empty()) refusal = MapMetadata();
  if (refusal.empty() && IsLockedByOther()) refusal = "is locked by another program";
  if (refusal.empty() && !TakeWriteLocks()) refusal = "is locked by another program";
  if (!refusal.empty()) {
    // Reopen read-only: closing the read-write handle drops any lock byte it took.
    Trace("[Qcow2] '%s' %s: opening read-only\n", path.c_str(), refusal.c_str());
    platform::File readOnly;
    if (!readOnly.Open(path, platform::OpenMode::Read)) {
      Close();
      m_lastError = "cannot reopen '" + path + "' read-only";
      return false;
    }
    m_file = std::move(readOnly);  // the same file: the identity taken above still holds
    m_metadata.clear();
    m_lastError = "image " + refusal + " (opened read-only)";
    return true;
  }
  m_writable = true;
  // Auto-clear bits mark extensions (such as dirty bitmaps) as consistent with the data; a
  // writer that does not maintain them has to clear them.
  if (m_autoclearFeatures != 0) {
    NoteWrite();
    uint8_t zero[8] = {};
    if (!m_file.WriteAllAt(kOffAutoclearFeatures, zero, sizeof(zero))) m_writable = false;
    m_autoclearFeatures = 0;
  }
  return true;
}

bool Qcow2Reader::ParseAndLoad(const std::string& path, const uint8_t* header, size_t headerBytes) {
  if (headerBytes < kHeaderBytes) return Fail("'%s' is too short for a qcow2 header", path.c_str());
  m_header.magic = LoadBE32(header + kOffMagic);
  if (m_header.magic != kMagic) return Fail("'%s' is not a qcow2 image", path.c_str());
  m_header.version = LoadBE32(header + kOffVersion);
  m_header.cluster_bits = LoadBE32(header + kOffClusterBits);
  m_header.disk_size = LoadBE64(header + kOffSize);
  m_header.l1_size = LoadBE32(header + kOffL1Size);
  m_header.l1_table_offset = LoadBE64(header + kOffL1TableOffset);

  // Version 1 has another header layout altogether.
  if (m_header.version != 2 && m_header.version != 3)
    return Fail("'%s': qcow2 version %u is not supported", path.c_str(), m_header.version);
  if (m_header.cluster_bits < kMinClusterBits || m_header.cluster_bits > kMaxClusterBits)
    return Fail("'%s': cluster_bits %u outside 9..21", path.c_str(), m_header.cluster_bits);
  if (m_header.l1_size < 1 || m_header.l1_size > kMaxL1Size)
    return Fail("'%s': l1_size %u outside 1..%u%s", path.c_str(), m_header.l1_size, kMaxL1Size,
                m_header.l1_size > kMaxL1Size ? " (the active L1 table is too large: 32 MiB at most)" : "");
  // Unallocated clusters of an image with a backing file come from that file; encrypted
  // clusters need the key. Reading either as plain data would give wrong bytes.
  if (LoadBE64(header + kOffBackingFileOffset) != 0)
    return Fail("'%s' has a backing file, which is not supported", path.c_str());
  if (LoadBE32(header + kOffCryptMethod) != 0)
    return Fail("'%s' is encrypted, which is not supported", path.c_str());

  m_refcountTableOffset = LoadBE64(header + kOffRefcountTableOffset);
  m_refcountTableClusters = LoadBE32(header + kOffRefcountTableClusters);
  m_snapshotCount = LoadBE32(header + kOffSnapshotCount);
  uint32_t headerLength = kVersion2HeaderBytes;
  if (m_header.version >= 3) {
    // Version 2 headers end at byte 72; what follows there is header extensions.
    m_incompatibleFeatures = LoadBE64(header + kOffIncompatibleFeatures);
    m_autoclearFeatures = LoadBE64(header + kOffAutoclearFeatures);
    m_refcountOrder = LoadBE32(header + kOffRefcountOrder);
    headerLength = LoadBE32(header + kOffHeaderLength);
    if (headerLength < kHeaderBytes)
      return Fail("'%s': header_length below 104", path.c_str());
    if (m_incompatibleFeatures & kIncompatExternalData)
      return Fail("'%s' keeps its data in an external file, which is not supported", path.c_str());
    if (m_incompatibleFeatures & kIncompatExtendedL2)
      return Fail("'%s' uses extended L2 entries, which are not supported", path.c_str());
    if (m_incompatibleFeatures & ~(kIncompatReadable))
      return Fail("'%s' uses unknown incompatible features 0x%llX", path.c_str(),
                  static_cast<unsigned long long>(m_incompatibleFeatures));
  }

  m_clusterSize = 1u << m_header.cluster_bits;
  m_l2Bits = m_header.cluster_bits - 3;
  m_l2Entries = m_clusterSize / 8;
  // Neither opens in qemu: the header with its extensions fills the first cluster at most, and
  // no L1 table maps a disk that needs 2^31 entries or more.
  if (headerLength > m_clusterSize)
    return Fail("'%s': the qcow2 header exceeds its cluster (header_length %u, clusters of %u bytes)", path.c_str(),
                headerLength, m_clusterSize);
  if (L1EntriesNeeded() > kMaxL1EntriesNeeded)
    return Fail("'%s': image is too big (a virtual size of %llu bytes)", path.c_str(),
                static_cast<unsigned long long>(m_header.disk_size));

  // Up to 32 MiB: read straight into the entries it becomes, and only once the file is known to
  // hold that much there, so a header's word alone allocates nothing.
  const uint64_t l1Bytes = static_cast<uint64_t>(m_header.l1_size) * 8;
  const int64_t fileSize = m_file.Size();
  if (fileSize < 0 || m_header.l1_table_offset > static_cast<uint64_t>(fileSize) ||
      l1Bytes > static_cast<uint64_t>(fileSize) - m_header.l1_table_offset)
    return Fail("'%s': the L1 table cannot be read", path.c_str());
  m_l1Table.resize(m_header.l1_size);
  if (!m_file.ReadExactAt(m_header.l1_table_offset, m_l1Table.data(), static_cast<size_t>(l1Bytes)))
    return Fail("'%s': the L1 table cannot be read", path.c_str());
  for (uint64_t& entry : m_l1Table) entry = LoadBE64(reinterpret_cast<const uint8_t*>(&entry));
  return true;
}

std::string Qcow2Reader::WriteRefusal(const std::string& path) const {
  if (m_incompatibleFeatures & kIncompatDirty)
    return "has unrepaired reference counts (dirty)";
  if (m_incompatibleFeatures & kIncompatCorrupt) return "is marked corrupt";
  if (m_incompatibleFeatures != 0) return "uses incompatible features";
  if (m_refcountOrder != 4) return "uses reference counts other than 16 bits";
  if (m_snapshotCount != 0) return "has snapshots";
  if (m_refcountTableClusters == 0) return "has an empty refcount table";
  // What lies past the table's reach reads as zeros, but a write there has no place to go
  // (qemu does not open such an image: "L1 table is too small").
  if (m_header.l1_size < L1EntriesNeeded()) {
    char text[200];
    std::snprintf(text, sizeof(text), "has an L1 table too small for its virtual size (%u entries; %llu bytes need %llu)",
                  m_header.l1_size, static_cast<unsigned long long>(m_header.disk_size),
                  static_cast<unsigned long long>(L1EntriesNeeded()));
    return text;
  }
  return "";
}

uint64_t Qcow2Reader::L1EntriesNeeded() const {
  const uint32_t shift = m_header.cluster_bits + m_l2Bits;
  return (m_header.disk_size >> shift) + ((m_header.disk_size & ((1ULL << shift) - 1)) != 0 ? 1 : 0);
}

const char* Qcow2Reader::MetaName(Meta kind) {
  switch (kind) {
    case Meta::Header: return "the header";
    case Meta::L1Table: return "the L1 table";
    case Meta::L2Table: return "an L2 table";
    case Meta::RefcountTable: return "the refcount table";
    case Meta::RefcountBlock: return "a refcount block";
  }
  return "metadata";
}

const char* Qcow2Reader::QemuName(Meta kind) {
  switch (kind) {
    case Meta::Header: return "qcow2_header";
    case Meta::L1Table: return "active L1 table";
    case Meta::L2Table: return "active L2 table";
    case Meta::RefcountTable: return "refcount table";
    case Meta::RefcountBlock: return "refcount block";
  }
  return "metadata";
}

bool Qcow2Reader::FindMetadata(uint64_t offset, uint64_t bytes, Meta* kind, uint64_t* at) const {
  if (bytes == 0) return false;
  // The extent starting last at or before the range's end is the only one that can reach it
  // from the left; extents never overlap each other.
  auto it = m_metadata.upper_bound(offset + bytes - 1);
  if (it == m_metadata.begin()) return false;
  --it;
  if (it->second.end <= offset) return false;
  *kind = it->second.kind;
  if (at) *at = std::max(offset, it->first);
  return true;
}

bool Qcow2Reader::AddMetadata(uint64_t offset, uint64_t bytes, Meta kind, Meta* clash, uint64_t* clashAt) {
  // Whole clusters: nothing else may share a cluster with a table.
  const uint64_t mask = static_cast<uint64_t>(m_clusterSize) - 1;
  const uint64_t begin = offset & ~mask;
  const uint64_t last = offset + std::max<uint64_t>(bytes, 1) - 1;
  const uint64_t end = last > UINT64_MAX - mask ? UINT64_MAX : (last | mask) + 1;
  if (FindMetadata(begin, end - begin, clash, clashAt)) return false;
  m_metadata[begin] = MetaExtent{end, kind};
  return true;
}

std::string Qcow2Reader::MapMetadata() {
  m_metadata.clear();
  const int64_t measured = m_file.Size();
  if (measured < 0) return "cannot be measured";
  const uint64_t fileSize = static_cast<uint64_t>(measured);
  const uint64_t clusterSize = m_clusterSize;
  const uint64_t mask = clusterSize - 1;
  Meta clash = Meta::Header;
  uint64_t clashAt = 0;
  // One cluster with two uses: a write for one changes what the other holds. The cluster is
  // named as qemu-img check counts it ("ERROR cluster 35 refcount=1 reference=2"), its uses as
  // qemu names them where it finds metadata overlapping.
  auto twoUses = [&](uint64_t at, const char* first, const char* second) {
    m_metadata.clear();
    const std::string uses = std::strcmp(first, second) == 0 ? std::string("twice as ") + first
                                                                : std::string("both as ") + first + " and as " + second;
    char text[240];
    std::snprintf(text, sizeof(text),
                  "has the cluster at 0x%llX (cluster %llu in qemu-img check) named %s (a write to one would change "
                  "the other)",
                  static_cast<unsigned long long>(at & ~mask), static_cast<unsigned long long>(at / clusterSize),
                  uses.c_str());
    return std::string(text);
  };
  auto overlap = [&](Meta kind) { return twoUses(clashAt, QemuName(clash), QemuName(kind)); };
  // The file only grows at its end, so a cluster that a table names there would be handed out
  // again by the next allocation: two owners for one cluster.
  auto pastEnd = [&](const char* what, uint64_t at) {
    m_metadata.clear();
    char text[200];
    std::snprintf(text, sizeof(text),
                  "names %s at 0x%llX, past the end of the file (%llu bytes: was it cut short?)", what,
                  static_cast<unsigned long long>(at), static_cast<unsigned long long>(fileSize));
    return std::string(text);
  };
  AddMetadata(0, kHeaderBytes, Meta::Header, &clash);
  if (m_header.l1_table_offset & mask) return "has a misaligned L1 table";
  if (!AddMetadata(m_header.l1_table_offset, static_cast<uint64_t>(m_header.l1_size) * 8, Meta::L1Table, &clash,
                   &clashAt))
    return overlap(Meta::L1Table);

  if (m_refcountTableOffset & mask) return "has a misaligned refcount table";
  // The header's word alone is not believed: a table far larger than the disk needs is refused
  // before a byte of it is read.
  const uint64_t tableLimit = RefcountTableLimit(fileSize);
  if (m_refcountTableClusters > tableLimit) {
    char text[200];
    std::snprintf(text, sizeof(text),
                  "has a refcount table too large for its disk (%u clusters; a disk of %llu bytes needs at most %llu)",
                  m_refcountTableClusters, static_cast<unsigned long long>(m_header.disk_size),
                  static_cast<unsigned long long>(tableLimit));
    return text;
  }
  const uint64_t tableBytes = static_cast<uint64_t>(m_refcountTableClusters) * clusterSize;
  if (m_refcountTableOffset > fileSize || tableBytes > fileSize - m_refcountTableOffset)
    return "has a refcount table that runs past the end of the file";
  if (!AddMetadata(m_refcountTableOffset, tableBytes, Meta::RefcountTable, &clash, &clashAt))
    return overlap(Meta::RefcountTable);
  // Tables are read a cluster at a time.
  std::vector<uint8_t> piece(static_cast<size_t>(clusterSize));
  std::vector<uint64_t> blocks;  // the refcount blocks, by index (0: none)
  blocks.reserve(static_cast<size_t>(tableBytes / 8));
  for (uint64_t at = 0; at < tableBytes; at += clusterSize) {
    if (!m_file.ReadExactAt(m_refcountTableOffset + at, piece.data(), piece.size()))
      return "has a refcount table that cannot be read";
    for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
      const uint64_t block = LoadBE64(piece.data() + i) & ~static_cast<uint64_t>(0x1FF);
      blocks.push_back(block);
      if (block == 0) continue;
      if (block & mask) return "has a misaligned refcount block";
      if (block >= fileSize) return pastEnd("a refcount block", block);
      if (!AddMetadata(block, clusterSize, Meta::RefcountBlock, &clash, &clashAt)) return overlap(Meta::RefcountBlock);
    }
  }
  for (uint64_t entry : m_l1Table) {
    const uint64_t l2 = entry & kOffsetMask;
    if (l2 == 0) continue;
    if ((l2 & ~mask) >= fileSize) return pastEnd("an L2 table", l2);
    // A misaligned table is refused where it is used; its cluster is still kept clear.
    if (!AddMetadata(l2, clusterSize, Meta::L2Table, &clash, &clashAt)) return overlap(Meta::L2Table);
  }
  // Every cluster the L2 tables name (the tables lie in the file and never overlap, so this
  // reads at most the file once). A data cluster is one entry's alone: named by two, or lying in
  // one of the image's own tables, a write through one use changes what the other reads, while
  // qemu-img check counts one error before and after. One bit per cluster of the file tells which
  // are used: the tables' clusters first, then each data cluster as its entry comes.
  const uint64_t fileClusters = fileSize / clusterSize + (fileSize % clusterSize != 0 ? 1 : 0);
  if (fileClusters > kMaxCheckedClusters) {
    m_metadata.clear();
    return "is too large to check which clusters its tables name (" + std::to_string(fileClusters) + " clusters)";
  }
  std::vector<uint64_t> named(static_cast<size_t>((fileClusters + 63) / 64), 0);
  auto markTables = [&](bool used) {
    for (const auto& [begin, extent] : m_metadata) {
      const uint64_t end = std::min(fileClusters, (extent.end - 1) / clusterSize + 1);
      for (uint64_t cluster = begin / clusterSize; cluster < end; ++cluster) {
        const uint64_t bit = 1ULL << (cluster % 64);
        named[cluster / 64] = used ? named[cluster / 64] | bit : named[cluster / 64] & ~bit;
      }
    }
  };
  markTables(true);
  auto dataCluster = [&](const char* what, uint64_t at) {
    m_metadata.clear();
    char text[240];
    std::snprintf(text, sizeof(text), "has the data cluster at 0x%llX (cluster %llu in qemu-img check) %s",
                  static_cast<unsigned long long>(at), static_cast<unsigned long long>(at / clusterSize), what);
    return std::string(text);
  };
  // Small clusters make many small tables, read one by one: the ones ahead are asked for early,
  // so that an image whose tables are not in memory yet is read from the disk many at a time.
  size_t asked = 0;
  auto askAhead = [&](const std::vector<uint64_t>& entries, size_t from, uint64_t offsetBits) {
    for (asked = std::max(asked, from); asked < entries.size() && asked < from + kReadAhead; ++asked)
      if ((entries[asked] & offsetBits) != 0) m_file.WillRead(entries[asked] & offsetBits, clusterSize);
  };
  for (size_t n = 0; n < m_l1Table.size(); ++n) {
    const uint64_t l2 = m_l1Table[n] & kOffsetMask;
    if (l2 == 0) continue;
    if (m_l1Table.size() > kReadAhead) askAhead(m_l1Table, n, kOffsetMask);
    std::fill(piece.begin(), piece.end(), 0);  // what the file does not hold reads as zeros
    if (m_file.ReadAt(l2, piece.data(), piece.size()) < 0) return "has an L2 table that cannot be read";
    for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
      const uint64_t l2Entry = LoadBE64(piece.data() + i);
      uint64_t past = 0;
      if (NamesClusterPastEnd(l2Entry, fileSize, &past)) return pastEnd("a data cluster", past);
      const uint64_t own = OwnCluster(l2Entry);
      if (own == 0) continue;
      const uint64_t index = own >> m_header.cluster_bits;
      const uint64_t bit = 1ULL << (index % 64);
      if (named[index / 64] & bit) {
        Meta table = Meta::Header;
        if (FindMetadata(own & ~mask, clusterSize, &table)) return twoUses(own, QemuName(table), "data cluster");
        return dataCluster("named twice by its L2 tables (a write through one entry would change what the other reads)",
                           own & ~mask);
      }
      named[index / 64] |= bit;
    }
  }
  // No table shares a cluster with data: what stays marked is the data alone.
  markTables(false);
  // A named cluster whose reference count says nothing uses it is the next one another writer
  // (qemu) takes for something else. The counts are read a block at a time, only where a named
  // cluster lies.
  const uint64_t perBlock = clusterSize / 2;
  auto nextNamed = [&](uint64_t from, uint64_t end) {
    while (from < end) {
      const uint64_t word = named[from / 64] >> (from % 64);
      if (word != 0) return std::min(end, from + static_cast<uint64_t>(__builtin_ctzll(word)));
      from = (from / 64 + 1) * 64;
    }
    return end;
  };
  asked = 0;
  for (uint64_t first = 0; first < fileClusters; first += perBlock) {
    const uint64_t end = std::min(fileClusters, first + perBlock);
    uint64_t cluster = nextNamed(first, end);
    if (cluster == end) continue;
    const uint64_t block = first / perBlock < blocks.size() ? blocks[first / perBlock] : 0;
    if (blocks.size() > kReadAhead) askAhead(blocks, static_cast<size_t>(first / perBlock), ~uint64_t{0});
    std::fill(piece.begin(), piece.end(), 0);
    if (block != 0 && m_file.ReadAt(block, piece.data(), piece.size()) < 0)
      return "has a refcount block that cannot be read";
    for (; cluster < end; cluster = nextNamed(cluster + 1, end)) {
      if (LoadBE16(piece.data() + (cluster - first) * 2) == 0)
        return dataCluster("with a reference count of 0, lower than its references (another writer would take it)",
                           cluster * clusterSize);
    }
  }
  return "";
}

uint64_t Qcow2Reader::RefcountTableLimit(uint64_t fileSize) const {
  const uint64_t clusterSize = m_clusterSize;
  auto clustersFor = [&](uint64_t bytes) { return bytes / clusterSize + (bytes % clusterSize != 0 ? 1 : 0); };
  // A sound image of this disk: every data cluster, the L2 tables mapping them, the L1 table and
  // the header. A file that grew larger (leaked clusters, snapshots since deleted) counts as it is.
  const uint64_t data = clustersFor(m_header.disk_size);
  const uint64_t counted = data + data / (clusterSize / 8) + 1 + clustersFor(uint64_t{m_header.l1_size} * 8) + 1;
  const uint64_t host = std::max(counted, clustersFor(fileSize));
  // One refcount block per cluster / 2 clusters, rounded up, and one more for the blocks and
  // the table themselves; a table entry of 8 bytes per block.
  const uint64_t blocks = host / (clusterSize / 2) + 2;
  const uint64_t needed = clustersFor(blocks * 8);
  // qemu grows a table by half at a time; twice what is needed leaves room for that.
  const uint64_t qemuLimit = std::max<uint64_t>(kMaxRefcountTableBytes >> m_header.cluster_bits, 1);
  return std::min(2 * needed + 1, qemuLimit);
}

bool Qcow2Reader::NamesClusterPastEnd(uint64_t l2Entry, uint64_t fileSize, uint64_t* named) const {
  const uint64_t mask = static_cast<uint64_t>(m_clusterSize) - 1;
  uint64_t first = 0, last = 0;  // the first and the last byte named
  switch (Classify(l2Entry)) {
    case ClusterKind::Data:
    case ClusterKind::Zero:
      first = l2Entry & kOffsetMask;
      if (first == 0) return false;  // a zero cluster that keeps none
      last = first | mask;
      break;
    case ClusterKind::Compressed: {
      // The bits below 62 - (cluster_bits - 8) give the data's byte offset, the bits above them
      // the 512-byte sectors it spans, less one.
      const uint32_t shift = 62 - (m_header.cluster_bits - 8);
      first = l2Entry & ((1ULL << shift) - 1);
      const uint64_t sectors = ((l2Entry >> shift) & ((1ULL << (m_header.cluster_bits - 8)) - 1)) + 1;
      last = (first & ~static_cast<uint64_t>(511)) + sectors * 512 - 1;
      break;
    }
    default:
      return false;
  }
  if ((last & ~mask) < fileSize) return false;
  *named = (first & ~mask) >= fileSize ? first & ~mask : RoundUp(fileSize, m_clusterSize);
  return true;
}

uint64_t Qcow2Reader::OwnCluster(uint64_t l2Entry) const {
  const ClusterKind kind = Classify(l2Entry);
  return kind == ClusterKind::Data || kind == ClusterKind::Zero ? l2Entry & kOffsetMask : 0;
}

bool Qcow2Reader::CheckWriteTarget(uint64_t fileOffset, uint64_t bytes, const Meta* table, const char* what) {
  Meta kind = Meta::Header;
  const bool onMetadata = FindMetadata(fileOffset, bytes, &kind);
  if (!table) {
    if (!onMetadata) return true;
    return Fail("%s at file offset 0x%llX would overwrite %s of the image; not writing", what,
                static_cast<unsigned long long>(fileOffset), MetaName(kind));
  }
  auto it = m_metadata.upper_bound(fileOffset);
  if (onMetadata && kind == *table && it != m_metadata.begin() && std::prev(it)->second.end >= fileOffset + bytes)
    return true;
  return Fail("%s at file offset 0x%llX lies outside %s the image had; not writing", what,
              static_cast<unsigned long long>(fileOffset), MetaName(*table));
}

bool Qcow2Reader::IsLockedByOther(const platform::File& file) {
  // A holder of write or resize, or one that refuses to share them with us, conflicts.
  for (unsigned perm : {kPermWrite, kPermResize}) {
    if (file.IsRangeLockedByOther(kLockPermBase + perm, 1, true)) return true;
    if (file.IsRangeLockedByOther(kLockSharedBase + perm, 1, true)) return true;
  }
  return false;
}

bool Qcow2Reader::IsHeldForWriting(const std::string& path) {
  platform::File file;
  return file.Open(path, platform::OpenMode::Read) && IsLockedByOther(file);
}

bool Qcow2Reader::TakeWriteLocks() {
  // Hold what we use and refuse to share writing and resizing, as qemu does for a writer, so
  // qemu sees the image as busy while it is open here for writing.
  for (uint64_t byte : {kLockPermBase + kPermConsistentRead, kLockPermBase + kPermWrite,
                        kLockPermBase + kPermResize, kLockSharedBase + kPermWrite,
                        kLockSharedBase + kPermResize}) {
    if (!m_file.TryLockRange(byte, 1, false)) return false;
  }
  return true;
}

Qcow2Reader::ClusterKind Qcow2Reader::Classify(uint64_t l2Entry) const {
  if (l2Entry & kCompressedFlag) return ClusterKind::Compressed;
  if ((l2Entry & kZeroFlag) && m_header.version >= 3) return ClusterKind::Zero;
  if ((l2Entry & kOffsetMask) == 0) return ClusterKind::Unallocated;
  return ClusterKind::Data;
}

Qcow2Reader::ClusterRef Qcow2Reader::LookupCluster(uint64_t virtualOffset) {
  ClusterRef ref;
  uint64_t l1Index = virtualOffset >> (m_header.cluster_bits + m_l2Bits);
  uint64_t l2Index = (virtualOffset >> m_header.cluster_bits) & (m_l2Entries - 1);
  if (l1Index >= m_l1Table.size()) return ref;
  ref.l2Table = m_l1Table[l1Index] & kOffsetMask;
  if (ref.l2Table == 0) return ref;
  uint8_t raw[8];
  if (!m_file.ReadExactAt(ref.l2Table + l2Index * 8, raw, sizeof(raw))) {
    ref.kind = ClusterKind::Unreadable;
    return ref;
  }
  ref.l2Entry = LoadBE64(raw);
  ref.kind = Classify(ref.l2Entry);
  if (ref.kind == ClusterKind::Data) ref.dataOffset = ref.l2Entry & kOffsetMask;
  return ref;
}

uint64_t Qcow2Reader::ResolveVirtual(uint64_t offset, uint32_t* l1Index, uint32_t* l2Index,
                                     uint32_t* offsetInCluster) {
  if (!IsOpen()) return 0;
  if (l1Index) *l1Index = static_cast<uint32_t>(offset >> (m_header.cluster_bits + m_l2Bits));
  if (l2Index) *l2Index = static_cast<uint32_t>((offset >> m_header.cluster_bits) & (m_l2Entries - 1));
  if (offsetInCluster) *offsetInCluster = static_cast<uint32_t>(offset & (m_clusterSize - 1));
  ClusterRef ref = LookupCluster(offset);
  return ref.kind == ClusterKind::Data ? ref.dataOffset : 0;
}

uint64_t Qcow2Reader::ReadVirtual(uint64_t offset, void* buffer, uint64_t size) {
  if (!IsOpen() || offset >= m_header.disk_size) return 0;
  size = std::min(size, m_header.disk_size - offset);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint64_t clusterMask = m_clusterSize - 1;
  const uint32_t l1Shift = m_header.cluster_bits + m_l2Bits;

  // A run of pieces that lie back to back in the file is read with one call.
  uint64_t runFile = 0, runLength = 0;
  uint8_t* runOut = nullptr;
  auto flushRun = [&]() {
    if (runLength == 0) return;
    int64_t got = m_file.ReadAt(runFile, runOut, static_cast<size_t>(runLength));
    if (got < 0) got = 0;
    // A data cluster that the file does not hold in full reads as zeros past its end.
    if (static_cast<uint64_t>(got) < runLength)
      std::memset(runOut + got, 0, static_cast<size_t>(runLength - static_cast<uint64_t>(got)));
    runLength = 0;
  };

  std::vector<uint8_t> l2Raw;
  uint64_t done = 0;
  while (done < size) {
    uint64_t v = offset + done;
    uint64_t l1Index = v >> l1Shift;
    uint64_t l2Index = (v >> m_header.cluster_bits) & (m_l2Entries - 1);
    // Everything from here to the end of this L2 table's range, or of the request.
    uint64_t spanEnd = std::min(size, done + (((l1Index + 1) << l1Shift) - v));
    uint64_t l2Table = l1Index < m_l1Table.size() ? (m_l1Table[l1Index] & kOffsetMask) : 0;
    if (l2Table == 0) {
      flushRun();
      std::memset(out + done, 0, static_cast<size_t>(spanEnd - done));
      done = spanEnd;
      continue;
    }
    uint64_t clusters = ((v & clusterMask) + (spanEnd - done) + clusterMask) >> m_header.cluster_bits;
    l2Raw.assign(static_cast<size_t>(clusters) * 8, 0);
    int64_t got = m_file.ReadAt(l2Table + l2Index * 8, l2Raw.data(), l2Raw.size());
    uint64_t entriesRead = got > 0 ? static_cast<uint64_t>(got) / 8 : 0;
    for (uint64_t i = 0; i < clusters; ++i) {
      uint64_t pos = offset + done;
      uint64_t inCluster = pos & clusterMask;
      uint64_t piece = std::min<uint64_t>(m_clusterSize - inCluster, size - done);
      // An L2 entry the file does not hold cannot be trusted to be zero: treat it as unreadable.
      ClusterKind kind = i < entriesRead ? Classify(LoadBE64(l2Raw.data() + i * 8))
                                         : ClusterKind::Unreadable;
      if (kind == ClusterKind::Compressed || kind == ClusterKind::Unreadable) {
        flushRun();
        if (kind == ClusterKind::Compressed) {
          m_lastError = kCompressedAdvice;
          m_metCompressed = true;
        } else {
          m_lastError = "an L2 table lies past the end of the image file";
        }
        return done;
      }
      if (kind == ClusterKind::Data) {
        uint64_t fileOffset = (LoadBE64(l2Raw.data() + i * 8) & kOffsetMask) + inCluster;
        if (runLength > 0 && runFile + runLength == fileOffset && runOut + runLength == out + done) {
          runLength += piece;
        } else {
          flushRun();
          runFile = fileOffset;
          runOut = out + done;
          runLength = piece;
        }
      } else {
        flushRun();
        std::memset(out + done, 0, static_cast<size_t>(piece));
      }
      done += piece;
    }
  }
  flushRun();
  return size;
}

bool Qcow2Reader::CheckPiece(uint64_t v, ClusterRef* ref) {
  // Kept 64 bits wide: a disk size that claims more than the L1 table covers must not let a
  // large index wrap onto a small one.
  const uint64_t l1Index = v >> (m_header.cluster_bits + m_l2Bits);
  // Only tables and clusters that belong to this image alone may be changed in place.
  if (l1Index < m_l1Table.size()) {
    uint64_t l1Entry = m_l1Table[l1Index];
    uint64_t l2Table = l1Entry & kOffsetMask;
    if (l2Table != 0 && (!(l1Entry & kCopiedFlag) || (l2Table & (m_clusterSize - 1))))
      return Fail("the L2 table of 0x%llX is shared or misplaced; not writing", static_cast<unsigned long long>(v));
  }
  *ref = LookupCluster(v);
  switch (ref->kind) {
    case ClusterKind::Data:
      if (!(ref->l2Entry & kCopiedFlag) || (ref->dataOffset & (m_clusterSize - 1)))
        return Fail("the cluster at 0x%llX is shared or misplaced; not writing", static_cast<unsigned long long>(v));
      // A damaged L2 entry may name the image's own tables: writing there would destroy them.
      return CheckWriteTarget(ref->dataOffset, m_clusterSize, nullptr, "the data cluster");
    case ClusterKind::Compressed:
      return Fail("the cluster at 0x%llX is compressed; not writing", static_cast<unsigned long long>(v));
    case ClusterKind::Zero: {
      // An entry whose flag says "reads as zeros" is written like an unallocated cluster; one
      // that keeps a cluster of its own (preallocated) has that cluster cleared and reused.
      const uint64_t kept = ref->l2Entry & kOffsetMask;
      if (kept == 0) {
        if (ref->l2Entry & ~(kZeroFlag | kCopiedFlag))
          return Fail("the L2 entry of 0x%llX carries unknown flags; not writing", static_cast<unsigned long long>(v));
        return true;
      }
      if (!(ref->l2Entry & kCopiedFlag) || (kept & (m_clusterSize - 1)))
        return Fail("the zero cluster at 0x%llX is shared or misplaced; not writing",
                    static_cast<unsigned long long>(v));
      return CheckWriteTarget(kept, m_clusterSize, nullptr, "the zero cluster");
    }
    case ClusterKind::Unreadable:
      return Fail("the L2 table of 0x%llX cannot be read", static_cast<unsigned long long>(v));
    case ClusterKind::Unallocated:
      if (ref->l2Entry != 0)
        return Fail("the L2 entry of 0x%llX carries unknown flags; not writing", static_cast<unsigned long long>(v));
      return true;
  }
  return true;
}

bool Qcow2Reader::WriteVirtual(uint64_t offset, const void* data, uint64_t size) {
  if (!IsOpen() || !m_writable) return Fail("the image is not open for writing");
  if (offset >= m_header.disk_size || size > m_header.disk_size - offset)
    return Fail("write of %llu bytes at 0x%llX reaches past the disk end (%llu bytes)",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(m_header.disk_size));
  m_lastError.clear();
  // Every piece is checked before the first is written: a write refused halfway would leave
  // half a FAT or half a directory record behind. What the check found stays valid while the
  // pieces are written, since each allocation touches only its own piece.
  std::vector<ClusterRef> refs;
  for (uint64_t done = 0; done < size;) {
    const uint64_t v = offset + done;
    refs.emplace_back();
    if (!CheckPiece(v, &refs.back())) return false;
    done += std::min<uint64_t>(m_clusterSize - (v & (m_clusterSize - 1)), size - done);
  }
  NoteWrite();
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  for (const ClusterRef& ref : refs) {
    uint64_t v = offset + done;
    uint64_t l1Index = v >> (m_header.cluster_bits + m_l2Bits);
    uint64_t l2Index = (v >> m_header.cluster_bits) & (m_l2Entries - 1);
    uint64_t inCluster = v & (m_clusterSize - 1);
    uint64_t piece = std::min<uint64_t>(m_clusterSize - inCluster, size - done);

    uint64_t cluster = ref.kind == ClusterKind::Data ? ref.dataOffset : 0;
    const uint64_t keptZero = ref.kind == ClusterKind::Zero ? ref.l2Entry & kOffsetMask : 0;
    if (keptZero != 0) {
      // Its bytes are whatever was there before: cleared first, so the rest of the cluster still
      // reads as zeros; the data, then the entry without its flag (until then it reads as zeros).
      const std::vector<uint8_t> zeros(m_clusterSize, 0);
      const Meta l2Kind = Meta::L2Table;
      if (!m_file.WriteAllAt(keptZero, zeros.data(), zeros.size()) ||
          !m_file.WriteAllAt(keptZero + inCluster, in + done, static_cast<size_t>(piece)))
        return Fail("writing the zero cluster at file offset 0x%llX failed", static_cast<unsigned long long>(keptZero));
      if (!CheckWriteTarget(ref.l2Table + l2Index * 8, 8, &l2Kind, "an L2 entry")) return false;
      uint8_t entry[8];
      StoreBE64(entry, keptZero | kCopiedFlag);
      if (!m_file.WriteAllAt(ref.l2Table + l2Index * 8, entry, sizeof(entry))) return Fail("writing an L2 entry failed");
      done += piece;
      continue;
    }
    if (cluster == 0) {
      uint64_t l2Table = l1Index < m_l1Table.size() ? EnsureL2Table(static_cast<uint32_t>(l1Index)) : 0;
      if (l2Table == 0) {
        Trace("[Qcow2] Failed to allocate L2 table\n");
        m_lastError = m_lastError.empty() ? "Failed to allocate L2 table" : "Failed to allocate L2 table: " + m_lastError;
        return false;
      }
      cluster = AllocCluster();
      if (cluster == 0) {
        Trace("[Qcow2] Failed to allocate data cluster\n");
        m_lastError =
            m_lastError.empty() ? "Failed to allocate data cluster" : "Failed to allocate data cluster: " + m_lastError;
        return false;
      }
      const Meta l2Kind = Meta::L2Table;
      if (!CheckWriteTarget(l2Table + l2Index * 8, 8, &l2Kind, "an L2 entry")) return false;
      uint8_t entry[8];
      StoreBE64(entry, cluster | kCopiedFlag);
      if (!m_file.WriteAllAt(l2Table + l2Index * 8, entry, sizeof(entry)))
        return Fail("writing an L2 entry failed");
    }
    if (!m_file.WriteAllAt(cluster + inCluster, in + done, static_cast<size_t>(piece)))
      return Fail("writing %llu bytes at file offset 0x%llX failed",
                  static_cast<unsigned long long>(piece),
                  static_cast<unsigned long long>(cluster + inCluster));
    done += piece;
  }
  return true;
}

uint64_t Qcow2Reader::AllocCluster() {
  if (!IsOpen() || !m_writable) return 0;
  NoteWrite();
  int64_t end = m_file.Size();
  if (end < 0) return 0;
  uint64_t cluster = RoundUp(static_cast<uint64_t>(end), m_clusterSize);
  // A damaged table may name a cluster past the end of the file; the file must not grow into it.
  Meta kind = Meta::Header;
  if (FindMetadata(cluster, m_clusterSize, &kind)) {
    Fail("the cluster at 0x%llX past the end of the file is claimed by %s; not allocating",
         static_cast<unsigned long long>(cluster), MetaName(kind));
    return 0;
  }
  // Growing the file gives a cluster of zeros without writing them.
  if (!m_file.Truncate(cluster + m_clusterSize)) return 0;
  if (!UpdateRefcount(cluster)) {
    // Give the cluster back unless a refcount block was placed behind it meanwhile.
    if (m_file.Size() == static_cast<int64_t>(cluster + m_clusterSize))
      m_file.Truncate(static_cast<uint64_t>(end));
    return 0;
  }
  return cluster;
}

uint64_t Qcow2Reader::EnsureL2Table(uint32_t l1Index) {
  if (!IsOpen() || l1Index >= m_l1Table.size()) return 0;
  uint64_t existing = m_l1Table[l1Index] & kOffsetMask;
  if (existing != 0) return existing;
  if (!m_writable) return 0;
  NoteWrite();
  const Meta l1Kind = Meta::L1Table;
  const uint64_t entryOffset = m_header.l1_table_offset + static_cast<uint64_t>(l1Index) * 8;
  if (!CheckWriteTarget(entryOffset, 8, &l1Kind, "an L1 entry")) return 0;
  uint64_t table = AllocCluster();
  if (table == 0) return 0;
  Meta clash = Meta::Header;
  if (!AddMetadata(table, m_clusterSize, Meta::L2Table, &clash)) return 0;  // checked when allocated
  uint8_t entry[8];
  StoreBE64(entry, table | kCopiedFlag);
  if (!m_file.WriteAllAt(entryOffset, entry, sizeof(entry))) return 0;
  m_l1Table[l1Index] = table | kCopiedFlag;
  Trace("[Qcow2] Allocated L2 table for L1[%u] at physical 0x%llX\n", l1Index,
        static_cast<unsigned long long>(table));
  return table;
}

bool Qcow2Reader::UpdateRefcount(uint64_t clusterOffset) {
  return UpdateRefcountDepth(clusterOffset, 0);
}

bool Qcow2Reader::UpdateRefcountDepth(uint64_t clusterOffset, int depth) {
  if (!IsOpen() || !m_writable || depth > kMaxRefcountDepth) return false;
  NoteWrite();
  // The table's place is read again each time: it is the one header field that changes
  // when another writer grows the table.
  uint8_t fields[12];
  if (!m_file.ReadExactAt(kOffRefcountTableOffset, fields, sizeof(fields)))
    return Fail("the refcount table position cannot be read");
  uint64_t tableOffset = LoadBE64(fields);
  uint64_t tableClusters = LoadBE32(fields + 8);
  // The tables were checked against each other when the image opened; a table that moved
  // since has not been.
  if (tableOffset != m_refcountTableOffset || tableClusters != m_refcountTableClusters)
    return Fail("the refcount table moved since the image was opened; not writing");
  const Meta tableKind = Meta::RefcountTable, blockKind = Meta::RefcountBlock;

  const uint64_t countsPerBlock = m_clusterSize / 2;
  uint64_t clusterIndex = clusterOffset >> m_header.cluster_bits;
  uint64_t blockIndex = clusterIndex / countsPerBlock;
  uint64_t entryIndex = clusterIndex % countsPerBlock;
  // The table is never enlarged here; a cluster it cannot count is not allocated.
  if (blockIndex >= tableClusters * (m_clusterSize / 8))
    return Fail("the refcount table (%llu clusters) cannot count the cluster at 0x%llX",
                static_cast<unsigned long long>(tableClusters),
                static_cast<unsigned long long>(clusterOffset));

  uint8_t raw[8];
  if (!m_file.ReadExactAt(tableOffset + blockIndex * 8, raw, sizeof(raw)))
    return Fail("the refcount table cannot be read");
  uint64_t block = LoadBE64(raw) & ~static_cast<uint64_t>(0x1FF);
  if (block == 0) {
    int64_t end = m_file.Size();
    if (end < 0) return Fail("the image size cannot be read");
    block = RoundUp(static_cast<uint64_t>(end), m_clusterSize);
    if (!CheckWriteTarget(tableOffset + blockIndex * 8, 8, &tableKind, "a refcount table entry")) return false;
    Meta clash = Meta::Header;
    if (!AddMetadata(block, m_clusterSize, Meta::RefcountBlock, &clash))
      return Fail("the cluster at 0x%llX past the end of the file is claimed by %s; not allocating",
                  static_cast<unsigned long long>(block), MetaName(clash));
    if (!m_file.Truncate(block + m_clusterSize)) return Fail("growing the image failed");
    StoreBE64(raw, block);
    if (!m_file.WriteAllAt(tableOffset + blockIndex * 8, raw, sizeof(raw)))
      return Fail("writing the refcount table failed");
    uint64_t ownIndex = block >> m_header.cluster_bits;
    if (ownIndex / countsPerBlock == blockIndex) {
      uint8_t one[2];
      StoreBE16(one, 1);
      if (!m_file.WriteAllAt(block + (ownIndex % countsPerBlock) * 2, one, sizeof(one)))
        return Fail("writing a reference count failed");
    } else if (!UpdateRefcountDepth(block, depth + 1)) {
      // The new block lies in the next block's range: count it there.
      return false;
    }
  } else if (block & (m_clusterSize - 1)) {
    return Fail("a refcount block is misplaced");
  }

  if (!CheckWriteTarget(block + entryIndex * 2, 2, &blockKind, "a reference count")) return false;
  uint8_t count[2];
  if (!m_file.ReadExactAt(block + entryIndex * 2, count, sizeof(count)))
    return Fail("a reference count cannot be read");
  // A count that wrapped to 0 would let the next writer take the cluster while it is in use.
  if (LoadBE16(count) >= kMaxRefcount)
    return Fail("the reference count of the cluster at 0x%llX is at its limit (%u); not allocating",
                static_cast<unsigned long long>(clusterOffset), kMaxRefcount);
  StoreBE16(count, static_cast<uint16_t>(LoadBE16(count) + 1));
  if (!m_file.WriteAllAt(block + entryIndex * 2, count, sizeof(count)))
    return Fail("writing a reference count failed");
  return true;
}

bool Qcow2Reader::CreateEmpty(const std::string& path, uint64_t size, bool replaceExisting,
                              std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (size == 0 || size > kCreateMaxDiskSize)
    return fail("the disk size must be between 1 byte and 4 TiB");

  const uint64_t l1Size = (size + (1ULL << 29) - 1) >> 29;
  std::vector<uint8_t> image(4 * kCreateClusterSize, 0);
  uint8_t* h = image.data();
  StoreBE32(h + kOffMagic, kMagic);
  StoreBE32(h + kOffVersion, 3);
  StoreBE32(h + kOffClusterBits, kCreateClusterBits);
  StoreBE64(h + kOffSize, size);
  StoreBE32(h + kOffL1Size, static_cast<uint32_t>(l1Size));
  StoreBE64(h + kOffL1TableOffset, kCreateL1TableOffset);
  StoreBE64(h + kOffRefcountTableOffset, kCreateRefcountTableOffset);
  StoreBE32(h + kOffRefcountTableClusters, 1);
  StoreBE32(h + kOffRefcountOrder, 4);
  StoreBE32(h + kOffHeaderLength, kHeaderBytes);
  StoreBE64(h + kCreateRefcountTableOffset, kCreateRefcountBlockOffset);
  for (int cluster = 0; cluster < 4; ++cluster) StoreBE16(h + kCreateRefcountBlockOffset + cluster * 2, 1);

  if (replaceExisting) {
    // Replace whole: a reader of the old file keeps seeing the old image.
    if (!platform::WriteFileAtomically(path, image.data(), image.size()))
      return fail("cannot write '" + path + "'");
    return true;
  }
  platform::File file;
  if (!file.Open(path, platform::OpenMode::CreateNew)) {
    int err = errno;
    if (err == EEXIST) return fail("'" + path + "' already exists");
    return fail("cannot create '" + path + "': " + std::strerror(err));
  }
  bool ok = file.WriteAll(image.data(), image.size());
  ok = file.Close() && ok;
  if (!ok) {
    platform::RemoveFile(path);
    return fail("writing '" + path + "' failed");
  }
  return true;
}
