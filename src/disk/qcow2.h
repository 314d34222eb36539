// Byte-addressed access to the virtual disk inside a qcow2 image file, and creation of empty
// images. Covers what console hard-disk images use: plain clusters behind a two-level L1/L2
// table, 16-bit reference counts, no backing file. Images that use more than that are opened
// read-only or refused, so a read never returns wrong data and a write never damages what this
// code does not understand.
#pragma once

#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The header fields the reader works with, in host order.
struct Qcow2Header {
  uint32_t magic = 0;
  uint32_t version = 0;
  uint32_t cluster_bits = 0;
  uint64_t disk_size = 0;
  uint32_t l1_size = 0;
  uint64_t l1_table_offset = 0;
};

// The on-disk header, big-endian, at file offset 0: field offsets and the values an image
// created here carries.
namespace qcow2 {

constexpr uint32_t kMagic = 0x514649FB;  // "QFI" and 0xFB
constexpr size_t kHeaderBytes = 104;     // read at open, written at creation
constexpr size_t kVersion2HeaderBytes = 72;

constexpr size_t kOffMagic = 0;
constexpr size_t kOffVersion = 4;
constexpr size_t kOffBackingFileOffset = 8;
constexpr size_t kOffBackingFileSize = 16;
constexpr size_t kOffClusterBits = 20;
constexpr size_t kOffSize = 24;
constexpr size_t kOffCryptMethod = 32;
constexpr size_t kOffL1Size = 36;
constexpr size_t kOffL1TableOffset = 40;
constexpr size_t kOffRefcountTableOffset = 48;
constexpr size_t kOffRefcountTableClusters = 56;
constexpr size_t kOffSnapshotCount = 60;
constexpr size_t kOffSnapshotsOffset = 64;
constexpr size_t kOffIncompatibleFeatures = 72;
constexpr size_t kOffCompatibleFeatures = 80;
constexpr size_t kOffAutoclearFeatures = 88;
constexpr size_t kOffRefcountOrder = 96;
constexpr size_t kOffHeaderLength = 100;

// Table entries: bits 9..55 hold the file offset.
constexpr uint64_t kOffsetMask = 0x00FFFFFFFFFFFE00ULL;
constexpr uint64_t kCopiedFlag = 1ULL << 63;      // referenced exactly once
constexpr uint64_t kCompressedFlag = 1ULL << 62;  // L2 entries only
constexpr uint64_t kZeroFlag = 1ULL;              // L2 entries only (version 3): reads as zeros

// Incompatible feature bits (version 3).
constexpr uint64_t kIncompatDirty = 1ULL << 0;
constexpr uint64_t kIncompatCorrupt = 1ULL << 1;
constexpr uint64_t kIncompatExternalData = 1ULL << 2;
constexpr uint64_t kIncompatCompression = 1ULL << 3;
constexpr uint64_t kIncompatExtendedL2 = 1ULL << 4;
// Bits whose only effect this reader can ignore when reading (not when writing).
constexpr uint64_t kIncompatReadable = kIncompatDirty | kIncompatCorrupt | kIncompatCompression;

// Reference counts are 16 bits wide: a count at this value cannot count another reference.
constexpr uint32_t kMaxRefcount = 0xFFFF;

// What is said of an image whose clusters are compressed, which this code does not read.
constexpr const char kCompressedAdvice[] =
    "compressed clusters are not supported; convert with `qemu-img convert -O qcow2` without -c";

// The largest refcount table qemu opens ("Reference count table too large"); with 64 KiB
// clusters its 128 clusters count a file of 2 PiB.
constexpr uint64_t kMaxRefcountTableBytes = 8ULL << 20;

// qemu holds at most this many L1 entries: a disk that needs more is "too big".
constexpr uint64_t kMaxL1EntriesNeeded = 0x7FFFFFFF;
// The largest image file whose clusters are checked at a read-write open (one bit each, so at
// most 32 MiB): with 64 KiB clusters a file of 16 TiB. A larger one opens read-only.
constexpr uint64_t kMaxCheckedClusters = 1ULL << 28;

constexpr uint32_t kMinClusterBits = 9;
constexpr uint32_t kMaxClusterBits = 21;
// The largest L1 table qemu opens ("Active L1 table too large"): 32 MiB of 8-byte entries. Small
// clusters need large tables: 512-byte clusters map 32 KiB per entry, 262,144 entries for 8 GiB.
constexpr uint32_t kMaxL1Size = (32u << 20) / 8;

// Layout of a newly created image: four 64 KiB clusters (header, refcount table, refcount
// block, L1 table). The L1 table fills one cluster at most, so created disks stop at 4 TiB.
constexpr uint32_t kCreateClusterBits = 16;
constexpr uint64_t kCreateClusterSize = 1ULL << kCreateClusterBits;
constexpr uint64_t kCreateRefcountTableOffset = 0x10000;
constexpr uint64_t kCreateRefcountBlockOffset = 0x20000;
constexpr uint64_t kCreateL1TableOffset = 0x30000;
constexpr uint64_t kCreateMaxDiskSize = 4ULL << 40;

// qemu's advisory lock bytes: 100 + permission bit for a permission held, 200 + bit for a
// permission that the holder does not share with others.
constexpr uint64_t kLockPermBase = 100;
constexpr uint64_t kLockSharedBase = 200;
constexpr unsigned kPermConsistentRead = 0;
constexpr unsigned kPermWrite = 1;
constexpr unsigned kPermResize = 3;

}  // namespace qcow2

class Qcow2Reader {
 public:
  Qcow2Reader() = default;
  ~Qcow2Reader() { Close(); }
  Qcow2Reader(const Qcow2Reader&) = delete;
  Qcow2Reader& operator=(const Qcow2Reader&) = delete;

  // Read-only open. Closes whatever was open before.
  bool Open(const std::string& path);
  // Read-write open. Falls back to a read-only open (and still returns true) when the file
  // cannot be opened for writing, when another program holds it locked, when the image uses
  // features this code cannot write, or when it is damaged so that a write could make it worse
  // (tables that overlap each other or a data cluster, name clusters past the end of the file, a
  // data cluster named twice or not counted, an L1 table too small for the disk, or a refcount
  // table far larger than the disk needs); IsWritable tells which, LastError why.
  bool OpenReadWrite(const std::string& path);
  void Close();

  bool IsOpen() const { return m_file.IsOpen(); }
  bool IsWritable() const { return m_writable; }
  uint64_t GetDiskSize() const { return m_header.disk_size; }
  uint32_t GetClusterSize() const { return m_clusterSize; }
  const Qcow2Header& GetHeader() const { return m_header; }
  // Why the last operation failed, or why the image was opened read-only.
  const std::string& LastError() const { return m_lastError; }
  // A read since the image was opened came to a compressed cluster (and stopped short there).
  bool MetCompressedCluster() const { return m_metCompressed; }

  // How many writes this reader made since it was made (never reset): a caller that keeps what
  // it read compares it to learn whether the image changed since.
  uint64_t WriteCount() const { return m_writeCount; }
  // Whether the image changed under this reader since it opened it: another reader of this
  // program wrote to the same file, or the path now names another file (the image was
  // replaced). A reader keeps the tables it read at open, so it reopens to see such changes;
  // its own writes do not count.
  bool ChangedSinceOpen() const;
  // Whether another open file (another program, or another reader here) holds the image at
  // `path` for writing, by qemu's lock bytes. False when the file cannot be opened.
  static bool IsHeldForWriting(const std::string& path);

  // Copies virtual bytes into `buffer` and returns how many were delivered: the request
  // clipped to the disk end, or fewer when a cluster cannot be read faithfully (a compressed
  // cluster). Unallocated regions read as zeros.
  uint64_t ReadVirtual(uint64_t offset, void* buffer, uint64_t size);
  // Writes virtual bytes, allocating L2 tables and data clusters as needed. A range reaching
  // past the disk end is refused as a whole.
  bool WriteVirtual(uint64_t offset, const void* data, uint64_t size);
  // File offset of the data cluster holding `offset`, or 0 when none is allocated (also for
  // clusters that read as zeros or are compressed). Stores the indices through non-null
  // pointers.
  uint64_t ResolveVirtual(uint64_t offset, uint32_t* l1Index, uint32_t* l2Index,
                          uint32_t* offsetInCluster);

  // Allocation steps (0 or false on failure). Clusters are appended at the end of the file
  // and never reused.
  uint64_t AllocCluster();
  uint64_t EnsureL2Table(uint32_t l1Index);
  bool UpdateRefcount(uint64_t clusterOffset);

  // Writes an empty image of `size` virtual bytes (1 byte to 4 TiB). Never overwrites an
  // existing file unless `replaceExisting` is set; then the old file is replaced whole.
  static bool CreateEmpty(const std::string& path, uint64_t size, bool replaceExisting,
                          std::string* error);

 private:
  bool OpenImpl(const std::string& path, bool wantWrite);
  bool ParseAndLoad(const std::string& path, const uint8_t* header, size_t headerBytes);
  std::string WriteRefusal(const std::string& path) const;
  bool TakeWriteLocks();
  bool IsLockedByOther() const { return IsLockedByOther(m_file); }
  static bool IsLockedByOther(const platform::File& file);
  // Counts a write to this file for ChangedSinceOpen of the other readers.
  void NoteWrite();
  bool UpdateRefcountDepth(uint64_t clusterOffset, int depth);
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The image's own metadata, in whole clusters, so that no write lands on it: writes of data
  // go only where no metadata lies, and writes of table entries only into a table of their
  // kind. Built when the image opens for writing; tables and blocks allocated later join it.
  enum class Meta : uint8_t { Header, L1Table, L2Table, RefcountTable, RefcountBlock };
  static const char* MetaName(Meta kind);
  struct MetaExtent {
    uint64_t end;
    Meta kind;
  };
  // What qemu calls each kind where it finds one overlapping another ("active L2 table", ...).
  static const char* QemuName(Meta kind);
  // Adds a range; false (and what it overlaps in `clash`, the first byte of a cluster both hold
  // in `clashAt`) when it overlaps metadata already known, which is then left as it was.
  bool AddMetadata(uint64_t offset, uint64_t bytes, Meta kind, Meta* clash, uint64_t* clashAt = nullptr);
  // The metadata overlapping a range, if any, and a byte of the range it holds.
  bool FindMetadata(uint64_t offset, uint64_t bytes, Meta* kind, uint64_t* at = nullptr) const;
  // Reads the tables and maps them; the reason the image may not be written, or "".
  std::string MapMetadata();
  // L1 entries a disk of the header's size needs.
  uint64_t L1EntriesNeeded() const;
  // The most refcount table clusters an image of this disk's size (or of this file's size,
  // should it have grown past that) can need; a header that claims more is not believed.
  uint64_t RefcountTableLimit(uint64_t fileSize) const;
  // Whether an L2 entry names a cluster that starts at or past `fileSize`; `named` receives it.
  bool NamesClusterPastEnd(uint64_t l2Entry, uint64_t fileSize, uint64_t* named) const;
  // The file offset of the cluster an L2 entry keeps for its own (plain data, or a zero cluster
  // that kept its cluster); 0 for none.
  uint64_t OwnCluster(uint64_t l2Entry) const;
  // Checks a write of `bytes` at `fileOffset`: data (`table` null) must miss all metadata, a
  // table entry must lie in a known table of kind `*table`.
  bool CheckWriteTarget(uint64_t fileOffset, uint64_t bytes, const Meta* table, const char* what);

  // How one virtual cluster is stored.
  enum class ClusterKind { Unallocated, Zero, Data, Compressed, Unreadable };
  struct ClusterRef {
    ClusterKind kind = ClusterKind::Unallocated;
    uint64_t l2Entry = 0;    // raw entry
    uint64_t l2Table = 0;    // file offset of its L2 table, 0 when none
    uint64_t dataOffset = 0; // file offset of the data cluster for kind Data
  };
  ClusterRef LookupCluster(uint64_t virtualOffset);
  ClusterKind Classify(uint64_t l2Entry) const;
  // Every reason the piece of a write at `virtualOffset` cannot be written, found before
  // anything is written; `ref` receives how its cluster is stored.
  bool CheckPiece(uint64_t virtualOffset, ClusterRef* ref);

  platform::File m_file;
  Qcow2Header m_header;
  std::vector<uint64_t> m_l1Table;
  uint32_t m_clusterSize = 0;
  uint32_t m_l2Bits = 0;
  uint32_t m_l2Entries = 0;
  bool m_writable = false;
  bool m_metCompressed = false;
  uint64_t m_writeCount = 0;

  // Further header fields that decide what may be written.
  uint64_t m_incompatibleFeatures = 0;
  uint64_t m_autoclearFeatures = 0;
  uint32_t m_refcountOrder = 4;
  uint32_t m_snapshotCount = 0;
  uint32_t m_refcountTableClusters = 0;
  uint64_t m_refcountTableOffset = 0;
  std::map<uint64_t, MetaExtent> m_metadata;  // by first byte
  std::string m_lastError;

  // Which file is open (device and inode), the path it was opened by, and the file's write
  // count in this program when this reader last read or wrote it.
  std::string m_path;
  uint64_t m_device = 0;
  uint64_t m_inode = 0;
  uint64_t m_seenWrites = 0;
};
