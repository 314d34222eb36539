// The console's FATX file system: one partition inside a qcow2 image, addressed by virtual
// offsets. Lists directories, reads whole files, creates files and directories, deletes and
// renames entries. All structures are little-endian.
//
// A directory is the records of all its clusters. New records go into the first free slot of
// any of them; a directory whose clusters are all full gets another cluster linked behind its
// last one (up to kMaxDirectoryBytes of records), so a folder takes more than one cluster's
// worth of entries. Delete and rename find the record in whichever cluster it stands.
//
// A damaged partition is never made worse by a write: a directory whose chain runs into another
// entry's clusters takes no new record, a record standing in such a cluster is neither renamed
// nor deleted, and a cluster the FAT calls free while an entry of the tree uses it is never handed
// out. Every change settles where all its bytes go before it writes the first of them, so a
// refused change leaves the image as it was.
#pragma once

#include "disk/qcow2.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// An allocator whose elements start uninitialised when a vector grows: bytes that a read is about
// to fill are not zero-filled first.
template <typename T>
struct NoZeroFillAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = NoZeroFillAllocator<U>;
  };
  NoZeroFillAllocator() = default;
  template <typename U>
  NoZeroFillAllocator(const NoZeroFillAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The bytes of a file read from an image.
using FileBytes = std::vector<uint8_t, NoZeroFillAllocator<uint8_t>>;

// The volume header at the partition start (16 of its 4096 bytes are used).
struct FATXVolumeHeader {
  uint32_t magic = 0;
  uint32_t volumeID = 0;
  uint32_t sectorsPerCluster = 0;
  uint16_t fatCopies = 0;
  uint16_t reserved = 0;
};

struct FATXDirEntry {
  char name[43] = {};
  uint8_t attributes = 0;
  uint32_t firstCluster = 0;
  uint32_t fileSize = 0;
  uint16_t modifiedTime = 0;
  uint16_t modifiedDate = 0;
  uint16_t createdTime = 0;
  uint16_t createdDate = 0;

  bool IsDirectory() const { return (attributes & 0x10) != 0; }
  bool IsFile() const { return !IsDirectory(); }
};

struct FATXPartition {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t clusterSize = 0;
  uint32_t totalClusters = 0;  // valid cluster numbers are 1 .. totalClusters - 1
  uint32_t fatEntrySize = 0;   // 2 or 4
  uint64_t fatOffset = 0;
  uint64_t dataOffset = 0;
  uint32_t volumeID = 0;
  bool valid = false;
};

namespace fatx {

constexpr uint32_t kMagic = 0x58544146;  // "FATX" read as a little-endian word
constexpr uint64_t kHeaderSize = 4096;
constexpr uint64_t kFatAlignment = 4096;
constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMaxClusterSize = 1048576;
// Entry counts above this need 32-bit FAT entries.
constexpr uint64_t kMaxFat16Entries = 65519;
// Largest FAT copy kept in memory (a 1 TiB partition with 16 KiB clusters).
constexpr uint64_t kMaxFatBytes = 256ULL << 20;

constexpr size_t kRecordSize = 64;
constexpr size_t kMaxNameLength = 42;
// Printable characters the console's file system does not take in a name (the rest of ASCII
// 32..126 it does).
constexpr char kForbiddenNameChars[] = "\"*+,/:;<=>?\\|";
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrFile = 0x20;
constexpr uint8_t kUnusedMark = 0xFF;
constexpr uint8_t kFreeMark = 0x00;
constexpr uint8_t kDeletedMark = 0xE5;

// Directory record layout.
constexpr size_t kRecNameLength = 0;
constexpr size_t kRecAttributes = 1;
constexpr size_t kRecName = 2;
constexpr size_t kRecFirstCluster = 44;
constexpr size_t kRecFileSize = 48;
constexpr size_t kRecModifiedTime = 52;
constexpr size_t kRecModifiedDate = 54;
constexpr size_t kRecCreatedTime = 56;
constexpr size_t kRecCreatedDate = 58;
constexpr size_t kRecAccessedTime = 60;
constexpr size_t kRecAccessedDate = 62;

constexpr uint32_t kEnd16 = 0xFFFF;
constexpr uint32_t kEnd32 = 0xFFFFFFFF;
constexpr uint32_t kEndThreshold16 = 0xFFF0;
constexpr uint32_t kEndThreshold32 = 0xFFFFFFF0;
constexpr uint32_t kMedia16 = 0xFFF8;
constexpr uint32_t kMedia32 = 0xFFFFFFF8;

constexpr uint32_t kRootCluster = 1;
// A directory is read up to this many bytes of records (far beyond any real one).
constexpr uint64_t kMaxDirectoryBytes = 1 << 20;
// Files keep their size in 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFULL;

// FAT entries of a partition: one per cluster of its size, plus one.
inline uint64_t FatEntryCount(uint64_t size, uint32_t clusterSize) { return size / clusterSize + 1; }
// Bytes of a FAT of that many entries: 2 or 4 bytes each, rounded up to 4096.
inline uint32_t FatEntryWidth(uint64_t entries) { return entries <= kMaxFat16Entries ? 2 : 4; }
inline uint64_t FatSize(uint64_t entries) {
  return (entries * FatEntryWidth(entries) + kFatAlignment - 1) / kFatAlignment * kFatAlignment;
}

// Geometry of a partition of `size` bytes with `clusterSize`-byte clusters; false when the
// partition cannot hold its FAT and a root directory.
bool ComputeGeometry(uint64_t size, uint32_t clusterSize, FATXPartition* out);

// Whether `name` may name a new entry: 1 to 42 characters of ASCII 32..126 outside
// kForbiddenNameChars, and not "." or "..". `why` says what is wrong with it.
bool IsValidName(const std::string& name, std::string* why);

// Local-time packing: time = hour << 11 | minute << 5 | second / 2;
// date = (year - 2000) << 9 | month << 5 | day.
uint16_t PackTime(int hour, int minute, int second);
uint16_t PackDate(int year, int month, int day);

}  // namespace fatx

// Both values for the current local time.
void GetFATXTimestamp(uint16_t* time, uint16_t* date);

class FATXReader {
 public:
  FATXReader() = default;
  ~FATXReader() { Unmount(); }
  FATXReader(const FATXReader&) = delete;
  FATXReader& operator=(const FATXReader&) = delete;

  // The image is not owned and must outlive the mount.
  bool Mount(Qcow2Reader* image, uint64_t offset, uint64_t size);
  void Unmount();
  bool IsMounted() const { return m_mounted; }
  // Changes need a mounted partition on an image open for writing.
  bool IsWritable() const { return m_mounted && m_qcow2 && m_qcow2->IsWritable(); }
  const std::string& LastError() const { return m_lastError; }

  const FATXPartition& GetPartition() const { return m_partition; }
  uint64_t ClusterToOffset(uint32_t cluster) const;
  // Data clusters marked free in the FAT copy.
  uint32_t CountFreeClusters() const;

  // The in-memory FAT copy. Reading past it gives the end mark; writing past it fails.
  uint32_t ReadFATEntry(uint32_t cluster) const;
  bool WriteFATEntry(uint32_t cluster, uint32_t value);
  // Clusters of a chain in order. Each cluster appears once: a chain that comes back to a
  // cluster it passed ends there.
  std::vector<uint32_t> GetClusterChain(uint32_t firstCluster) const;

  std::vector<FATXDirEntry> ReadDirectory(uint32_t cluster) const;
  std::vector<FATXDirEntry> ReadRootDirectory() const { return ReadDirectory(fatx::kRootCluster); }
  // The whole file in memory: as much of it as its cluster chain holds.
  FileBytes ReadFile(uint32_t firstCluster, uint32_t fileSize) const;
  // The same into `out`, reusing its storage; returns the number of bytes read (out's size).
  size_t ReadFile(uint32_t firstCluster, uint32_t fileSize, FileBytes* out) const;
  // The file handed to `sink` piece by piece, each piece one read of adjacent clusters (at most
  // kStreamPiece bytes), through one buffer: the file is never held whole. Returns the bytes
  // handed over; stops early when the chain ends, a read falls short or the sink returns false.
  using StreamSink = std::function<bool(const uint8_t* data, size_t size)>;
  uint64_t StreamFile(uint32_t firstCluster, uint32_t fileSize, const StreamSink& sink) const;
  static constexpr size_t kStreamPiece = 1u << 20;
  // Copies a file to the desktop file `hostPath`, streamed. The destination is replaced only
  // when the whole file arrived: a temporary file beside it is renamed over it, so an existing
  // link at that path is replaced, not followed. `copied` receives the bytes read.
  enum class CopyOutResult { Copied, ShortRead, WriteFailed };
  CopyOutResult CopyFileOut(uint32_t firstCluster, uint32_t fileSize, const std::string& hostPath,
                            uint64_t* copied = nullptr) const;

  bool CreateFile(uint32_t parentCluster, const char* name, const void* data, uint64_t size);
  // CreateFile with the `size` bytes handed over by `source` piece by piece: each call fills
  // `size` bytes at `buffer` (at most kStreamPiece) or returns false, which fails the creation
  // as a failed write does. The file is never held whole.
  using StreamSource = std::function<bool(uint8_t* buffer, size_t size)>;
  bool CreateFileFrom(uint32_t parentCluster, const char* name, uint64_t size, const StreamSource& source);
  bool CreateDirectory(uint32_t parentCluster, const char* name);
  bool DeleteEntry(uint32_t parentCluster, const char* name);
  // The same, told the directories walked from the root to the parent (their first clusters,
  // as LookupPath or a browser's way down gives them). No cluster of theirs, the parent's or
  // the root's is ever freed, whatever a damaged record below claims: a save folder whose
  // record names its grandparent's cluster would otherwise free that directory, and the next
  // write would take it and with it the whole tree below. Such a record is only marked deleted.
  bool DeleteEntry(uint32_t parentCluster, const char* name, const std::vector<uint32_t>& walked);
  bool RenameEntry(uint32_t parentCluster, const char* oldName, const char* newName);

  // Looks a name up in a directory (all its clusters), ignoring letter case.
  bool FindEntry(uint32_t dirCluster, const char* name, FATXDirEntry* entry) const;
  // Resolves a path of names separated by "/" or "\" from the root, ignoring letter case.
  // The root itself ("", "/") comes back as a directory entry with cluster 1 and no name.
  // `parentCluster`, when given, receives the cluster of the directory holding the entry;
  // `walked` the first clusters of the directories passed on the way, the root first and the
  // parent last (none for the root itself).
  bool LookupPath(const std::string& path, FATXDirEntry* entry, uint32_t* parentCluster,
                  std::vector<uint32_t>* walked = nullptr) const;

  // Building blocks of the changing operations. AllocateCluster refuses (0, saying why) a
  // cluster the FAT calls free while an entry of the tree uses it.
  uint32_t AllocateCluster();
  void FreeClusterChain(uint32_t firstCluster);
  bool FlushFAT();
  bool WriteCluster(uint32_t cluster, const void* data, size_t size);
  // A directory's record slots are counted in bytes through its clusters one after another (the
  // first cluster's slots come first, as a directory that never grew has them).
  // The first free slot in any cluster of the directory, or -1.
  int FindFreeDirSlot(uint32_t dirCluster) const;
  bool WriteDirEntry(uint32_t dirCluster, int slotOffset, const FATXDirEntry& entry);
  void DeleteDirectoryContents(uint32_t dirCluster, uint32_t parentCluster);

 private:
  bool Fail(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // The file's clusters (as far as its size needs them) in runs of adjacent clusters: tells
  // `start` how many bytes the chain holds, then calls `read(offset, bytes, done)` with the image
  // offset of each run, its length in file bytes and the file bytes before it, until it returns
  // false. Nothing is called for an empty file or a missing chain.
  void ForEachRun(uint32_t firstCluster, uint32_t fileSize, const std::function<void(uint64_t reachable)>& start,
                  const std::function<bool(uint64_t offset, uint64_t bytes, uint64_t done)>& read) const;
  bool IsEnd(uint32_t value) const;
  uint32_t EndMark() const;
  bool IsDataCluster(uint32_t cluster) const {
    return cluster >= 1 && cluster < m_partition.totalClusters;
  }
  bool CheckWritable(const char* operation, uint32_t parentCluster) const;
  // The FAT copy changed by the operations themselves (WriteFATEntry, for callers, also forgets
  // the tree's usage below, which such a change may contradict).
  bool SetFATEntry(uint32_t cluster, uint32_t value);
  // The first free cluster, given the end mark, or 0: `damaged` tells whether that is because
  // the FAT calls free a cluster an entry uses (then said in LastError, headed by `operation`).
  uint32_t TakeFreeCluster(const char* operation, bool* damaged);

  // Which entry of the tree uses each cluster: the root, then every record reached from it, each
  // with the chain of its first cluster. Entries whose chains cross (a damaged image) are told
  // apart by their first clusters; records with the same first cluster are one entry seen twice.
  struct Usage {
    struct Owner {
      uint32_t first;   // first cluster
      uint32_t parent;  // index of the directory holding the record (the root: itself)
      std::string name;
    };
    std::vector<Owner> owners;        // [0] is the root
    std::vector<uint32_t> owner;      // per cluster: index + 1 of the entry whose chain took it first, or 0
    std::unordered_map<uint32_t, uint32_t> crossedBy;  // a cluster a second chain ran into: that entry's index
  };
  // The usage for the partition as it is: walked again after a change this reader did not follow
  // (a delete, a rename, a write through the image by anyone else, a FAT entry set by a caller).
  const Usage& CurrentUsage();
  void MarkChain(Usage* usage, uint32_t index) const;
  // "'/UDATA/4d530004'" for an entry of the usage.
  std::string OwnerPath(const Usage& usage, uint32_t index) const;
  // The entry (other than the one starting at `first`) that also uses `cluster`, or -1.
  int OtherUser(const Usage& usage, uint32_t cluster, uint32_t first) const;
  // The path of the directory starting at `dirCluster`, or its cluster number when no record
  // of the tree names it.
  std::string DirectoryPath(const Usage& usage, uint32_t dirCluster) const;
  // False, saying why, when a cluster of the directory's chain is used by another entry or is
  // free in the FAT: no new record goes there.
  bool CheckDirectoryChain(const char* operation, uint32_t dirCluster);
  // False, saying why, when the record at `slot` stands in a cluster another entry uses.
  bool CheckRecordCluster(const char* operation, uint32_t dirCluster, int slot);
  // Adds an entry this reader made to the usage (its clusters, and the cluster its directory
  // grew by), so that the next change need not walk the tree again.
  void NoteCreated(uint32_t parentCluster, const char* name, const std::vector<uint32_t>& clusters,
                   uint32_t grownBy);
  // Frees the listed clusters in the FAT copy (used to undo a failed creation).
  void ReleaseClusters(const std::vector<uint32_t>& clusters);
  // The clusters a delete must leave in use: the root's and those of the chains of the given
  // directories (their first clusters), marked by cluster number.
  std::vector<bool> KeptClusters(const std::vector<uint32_t>& directories) const;
  // The clusters some entry of the tree uses, the deleted record left out: the root's chain and
  // the chains of every record reachable from the root but the one at `skipOffset` (a byte
  // offset into the directory) of the directory whose first cluster is `skipDirectory`. A
  // damaged image may have records whose chains cross; a delete frees none of these.
  std::vector<bool> ClustersInUseExcept(uint32_t skipDirectory, int skipOffset) const;
  // FreeClusterChain and DeleteDirectoryContents that stop at, and never free, a kept cluster.
  // Both tell whether they left a cluster of what they were asked to free because it was kept.
  bool FreeChainExcept(uint32_t firstCluster, const std::vector<bool>& keep);
  bool DeleteContentsExcept(uint32_t dirCluster, const std::vector<bool>& keep);
  // Finds the record of `name` in any cluster of the directory; returns its slot (byte offset
  // in the directory) or -1, and the record bytes.
  int FindRecord(uint32_t dirCluster, const char* name, uint8_t* record) const;
  // The clusters of a directory as far as a listing reads them (kMaxDirectoryBytes).
  std::vector<uint32_t> DirectoryClusters(uint32_t dirCluster) const;
  // The image offset of a directory slot; false when the directory has no such slot.
  bool RecordImageOffset(uint32_t dirCluster, int slotOffset, uint64_t* imageOffset) const;
  // A directory whose clusters are all full gets another one, filled as unused and linked
  // behind its last (in the FAT copy; the caller flushes it), up to kMaxDirectoryBytes of
  // records. GrowDirectory returns the new cluster's first slot, or -1 with the reason;
  // UndoGrowth takes the cluster back out of the FAT copy.
  struct DirectoryGrowth {
    uint32_t last = 0;   // the cluster the new one was linked behind
    uint32_t added = 0;  // the new cluster, 0 for none
  };
  bool CanGrowDirectory(uint32_t dirCluster) const;
  // The cluster is taken and linked in the FAT copy only; WriteGrowth then writes it (as unused
  // records) once everything else of the change has its place.
  int GrowDirectory(uint32_t dirCluster, DirectoryGrowth* growth);
  bool WriteGrowth(uint32_t dirCluster, const DirectoryGrowth& growth);
  void UndoGrowth(const DirectoryGrowth& growth);
  // A free slot, from growing the directory when none is left.
  int TakeDirSlot(uint32_t dirCluster, DirectoryGrowth* growth);
  // The creation of a file whose data `write` puts into each run of adjacent clusters
  // (`length` file bytes from file offset `done` at the run's first cluster); a writer that
  // fails says why and the creation is undone.
  using RunWriter = std::function<bool(uint32_t firstCluster, uint64_t length, uint64_t done)>;
  bool CreateFileWith(uint32_t parentCluster, const char* name, uint64_t size, const RunWriter& write);

  Qcow2Reader* m_qcow2 = nullptr;
  FATXPartition m_partition;
  std::vector<uint8_t> m_fatData;
  bool m_mounted = false;
  // The FAT bytes changed since the last flush, and the lowest cluster that may be free
  // (every cluster below it is in use), which keeps allocation first-fit without rescanning.
  size_t m_fatDirtyBegin = 0;
  size_t m_fatDirtyEnd = 0;
  uint32_t m_freeHint = 2;
  mutable std::string m_lastError;
  Usage m_usage;
  bool m_usageValid = false;
  uint64_t m_usageWrites = 0;  // the image's write count the usage was last brought up to
};
