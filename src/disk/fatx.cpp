// The FATX file system inside a qcow2 image: directories, cluster chains, reading, creating,
// deleting and renaming entries.
#include "disk/fatx.h"

#include "base/debug.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace fatx;

namespace {

// FATX stores its integers little-endian, so byte 0 is the least significant: bytes 0x34 0x12 load
// as 0x1234. The shifts give the same result on any host byte order.
uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Only printable ASCII from 32 through 126 counts as a name byte. Decoding records and validating
// new names both use this same test.
bool IsNameByte(uint8_t c) { return c >= 32 && c <= 126; }

// A record that names a live entry: length 1 to 42 and printable name bytes.
bool DecodeRecord(const uint8_t* rec, FATXDirEntry* entry) {
  // The name-length byte also holds the slot state. A free, unused or deleted mark, or any length
  // above the maximum, means the slot holds no live entry.
  uint8_t length = rec[kRecNameLength];
  if (length == kFreeMark || length == kUnusedMark || length == kDeletedMark || length > kMaxNameLength)
    return false;
  for (uint8_t i = 0; i < length; ++i)
    if (!IsNameByte(rec[kRecName + i])) return false;
  *entry = FATXDirEntry{};
  std::memcpy(entry->name, rec + kRecName, length);
  entry->name[length] = '\0';
  entry->attributes = rec[kRecAttributes];
  entry->firstCluster = LoadLE32(rec + kRecFirstCluster);
  entry->fileSize = LoadLE32(rec + kRecFileSize);
  entry->modifiedTime = LoadLE16(rec + kRecModifiedTime);
  entry->modifiedDate = LoadLE16(rec + kRecModifiedDate);
  entry->createdTime = LoadLE16(rec + kRecCreatedTime);
  entry->createdDate = LoadLE16(rec + kRecCreatedDate);
  return true;
}

// The record of `name` (1 to 42 bytes) compared ignoring letter case.
bool RecordHasName(const uint8_t* rec, const char* name) {
  // Unlike DecodeRecord, this does not check that the name bytes are printable. A record with
  // damaged characters can still be found by its spelling, so it can be deleted or renamed.
  uint8_t length = rec[kRecNameLength];
  if (length < 1 || length > kMaxNameLength) return false;
  std::string recordName(reinterpret_cast<const char*>(rec + kRecName), length);
  return platform::EqualsNoCase(recordName, name);
}

}  // namespace

namespace fatx {

// Derives the FAT width, the cluster count and the FAT and data offsets from the partition size
// and cluster size. It returns false, leaving `out` untouched, when the FAT would be too big or
// nothing would fit after it.
bool ComputeGeometry(uint64_t size, uint32_t clusterSize, FATXPartition* out) {
  if (clusterSize == 0) return false;
  uint64_t entries = FatEntryCount(size, clusterSize);
  uint32_t width = FatEntryWidth(entries);
  // Dividing the limit by the width, rather than multiplying the entry count by it, keeps this
  // test from overflowing on a huge entry count.
  if (entries > kMaxFatBytes / width) return false;
  uint64_t fatSize = FatSize(entries);
  // Room for the header, the FAT and at least the root directory's cluster.
  if (size < kHeaderSize + fatSize + clusterSize) return false;
  out->size = size;
  out->clusterSize = clusterSize;
  out->fatEntrySize = width;
  // Clusters are numbered from 1, and cluster 1 sits at dataOffset (see ClusterToOffset). If the
  // data area holds 1000 whole clusters, totalClusters is 1001 and the valid numbers are 1 to
  // 1000.
  out->totalClusters = static_cast<uint32_t>((size - fatSize - kHeaderSize) / clusterSize + 1);
  // This uses out->offset as the caller set it before the call. Mount sets geometry.offset before
  // calling.
  out->fatOffset = out->offset + kHeaderSize;
  out->dataOffset = out->offset + kHeaderSize + fatSize;
  return true;
}

// Reports the first rule broken, in the order tested, through `why` when it is given. A slash or
// backslash is reported as a path separator before the forbidden-character test can see it.
bool IsValidName(const std::string& name, std::string* why) {
  auto no = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (name.empty()) return no("the name is empty");
  if (name.size() > kMaxNameLength) return no("the name is longer than 42 characters");
  if (name == "." || name == "..") return no("the names \".\" and \"..\" are reserved");
  for (char c : name) {
    if (c == '/' || c == '\\') return no("the name contains a path separator");
    if (!IsNameByte(static_cast<uint8_t>(c))) return no("the name contains a character outside ASCII 32..126");
    if (std::strchr(kForbiddenNameChars, c))
      return no("the name contains a character the console does not allow (\" * + , / : ; < = > ? \\ |)");
  }
  return true;
}

// Hour goes in bits 11-15, minute in bits 5-10, and seconds halved in bits 0-4, so odd seconds
// round down. For example, 13:45:31 packs to (13<<11)|(45<<5)|15 = 28079.
uint16_t PackTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Month goes in bits 5-8 and day in bits 0-4, with no range check on either. The year is clamped
// so that the offset from 2000 fits the seven top bits.
uint16_t PackDate(int year, int month, int day) {
  // Seven bits of years from 2000.
  year = std::min(std::max(year, 2000), 2127);
  return static_cast<uint16_t>(((year - 2000) << 9) | (month << 5) | day);
}

}  // namespace fatx

// Stamps the current local time in FATX form. Either pointer may be null, and then only the other
// field is filled.
void GetFATXTimestamp(uint16_t* time, uint16_t* date) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, which is why the date below adds 1900 and 1.
  localtime_r(&now, &local);
  if (time) *time = PackTime(local.tm_hour, local.tm_min, local.tm_sec);
  if (date) *date = PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Formats the message into m_lastError by way of TraceFailure and always returns false, so callers
// can write `return Fail(...)`.
bool FATXReader::Fail(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  TraceFailure("FATX", &m_lastError, format, args);
  va_end(args);
  return false;
}

// Reads the volume header, derives the geometry, and loads the whole FAT into memory. Every later
// read and change works on that FAT copy until FlushFAT writes the changed bytes back.
bool FATXReader::Mount(Qcow2Reader* image, uint64_t offset, uint64_t size) {
  // Any earlier volume is dropped first, so a failed mount leaves the reader unmounted instead of
  // still on the old partition.
  Unmount();
  m_lastError.clear();
  if (!image || !image->IsOpen()) return Fail("Mount: no image is open");
  uint64_t diskSize = image->GetDiskSize();
  // Written as a subtraction so that offset plus size cannot wrap past the 64-bit range.
  if (offset >= diskSize || size > diskSize - offset)
    return Fail("Mount: partition at 0x%llX (%llu bytes) runs past the disk end",
                static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size));

  uint8_t raw[16];
  if (image->ReadVirtual(offset, raw, sizeof(raw)) != sizeof(raw) || LoadLE32(raw) != kMagic)
    return Fail("Mount: no FATX volume at 0x%llX", static_cast<unsigned long long>(offset));
  FATXVolumeHeader header;
  header.magic = LoadLE32(raw);
  header.volumeID = LoadLE32(raw + 4);
  header.sectorsPerCluster = LoadLE32(raw + 8);
  header.fatCopies = LoadLE16(raw + 12);
  header.reserved = LoadLE16(raw + 14);
  // Computed in 64 bits, so a damaged sector count cannot wrap to a small size before the limit
  // test.
  uint64_t clusterSize = static_cast<uint64_t>(header.sectorsPerCluster) * kSectorSize;
  if (clusterSize == 0 || clusterSize > kMaxClusterSize)
    return Fail("Mount: cluster size %llu is not supported", static_cast<unsigned long long>(clusterSize));

  FATXPartition geometry;
  geometry.offset = offset;
  if (!ComputeGeometry(size, static_cast<uint32_t>(clusterSize), &geometry))
    return Fail("Mount: a partition of %llu bytes cannot hold its FAT and root directory",
                static_cast<unsigned long long>(size));
  geometry.volumeID = header.volumeID;
  geometry.valid = true;
  // The FAT spans from fatOffset up to dataOffset, so its byte size is the gap between them.
  uint64_t fatSize = geometry.dataOffset - geometry.fatOffset;
  Trace("[FATX] Mounted: offset=0x%llX clusters=%u fatSize=%u dataOffset=0x%llX\n",
        static_cast<unsigned long long>(offset), geometry.totalClusters,
        static_cast<unsigned>(fatSize), static_cast<unsigned long long>(geometry.dataOffset));

  std::vector<uint8_t> fat(static_cast<size_t>(fatSize));
  if (image->ReadVirtual(geometry.fatOffset, fat.data(), fat.size()) != fat.size())
    return Fail("Mount: the FAT cannot be read");

  // Reader state is set only here, after every check and read has passed. A failure above leaves
  // the state Unmount set.
  m_qcow2 = image;
  m_partition = geometry;
  m_fatData = std::move(fat);
  m_fatDirtyBegin = m_fatDirtyEnd = 0;
  // The free-cluster search starts at 2, which is also the lowest value SetFATEntry ever sets the
  // hint to.
  m_freeHint = 2;
  m_usage = Usage{};
  m_usageValid = false;

  // This scan only feeds the warning trace below. It changes no state and does not affect whether
  // the mount succeeds.
  uint32_t chain = 0, ends = 0;
  bool anyFree = false;
  for (uint32_t cluster = 2; cluster < m_partition.totalClusters; ++cluster) {
    uint32_t value = ReadFATEntry(cluster);
    if (value == 0)
      anyFree = true;
    else if (value < 65520)
      ++chain;
    else
      ++ends;
  }
  if (!anyFree && chain > 0) Trace("[FATX] WARNING: partition appears full (%u chain, %u EOF)\n", chain, ends);
  m_mounted = true;
  return true;
}

// Resets every field to the unmounted state and releases the FAT copy's memory. The image itself
// is not closed here.
void FATXReader::Unmount() {
  m_qcow2 = nullptr;
  m_partition = FATXPartition{};
  m_fatData.clear();
  m_fatData.shrink_to_fit();
  m_mounted = false;
  m_fatDirtyBegin = m_fatDirtyEnd = 0;
  m_freeHint = 2;
  m_usage = Usage{};
  m_usageValid = false;
}

// Cluster 1 is the first cluster of the data area. With a 16384-byte cluster, cluster 3 lies at
// dataOffset + 2 * 16384 = dataOffset + 32768.
uint64_t FATXReader::ClusterToOffset(uint32_t cluster) const {
  return m_partition.dataOffset + static_cast<uint64_t>(cluster - 1) * m_partition.clusterSize;
}

// The end-of-chain value written depends on the FAT width: 2-byte entries use kEnd16, wider ones
// kEnd32.
uint32_t FATXReader::EndMark() const { return m_partition.fatEntrySize == 2 ? kEnd16 : kEnd32; }

// Any value at or above the width's threshold ends a chain, not only the exact mark that EndMark
// writes.
bool FATXReader::IsEnd(uint32_t value) const {
  return m_partition.fatEntrySize == 2 ? value >= kEndThreshold16 : value >= kEndThreshold32;
}

// Scans the whole FAT copy on every call, so its cost grows with the cluster count. It returns 0
// when nothing is mounted.
uint32_t FATXReader::CountFreeClusters() const {
  if (!m_mounted) return 0;
  uint32_t free = 0;
  for (uint32_t cluster = 1; cluster < m_partition.totalClusters; ++cluster) free += ReadFATEntry(cluster) == 0;
  return free;
}

// An entry beyond the FAT copy, or any read before a width is known, reads as an end mark. That
// stops every chain walk instead of reading out of bounds.
uint32_t FATXReader::ReadFATEntry(uint32_t cluster) const {
  uint64_t width = m_partition.fatEntrySize;
  uint64_t at = static_cast<uint64_t>(cluster) * width;
  if (width == 0 || at + width > m_fatData.size()) return EndMark();
  return width == 2 ? LoadLE16(m_fatData.data() + at) : LoadLE32(m_fatData.data() + at);
}

// Public entry point for a FAT change. Unlike SetFATEntry, it also marks the cached usage map
// stale, so the next CurrentUsage call walks the tree again.
bool FATXReader::WriteFATEntry(uint32_t cluster, uint32_t value) {
  m_usageValid = false;
  return SetFATEntry(cluster, value);
}

// Changes only the in-memory FAT and widens the dirty byte range that FlushFAT will write. It
// returns false for a cluster with no entry in the copy.
bool FATXReader::SetFATEntry(uint32_t cluster, uint32_t value) {
  uint64_t width = m_partition.fatEntrySize;
  uint64_t at = static_cast<uint64_t>(cluster) * width;
  if (width == 0 || at + width > m_fatData.size()) return false;
  if (width == 2)
    StoreLE16(m_fatData.data() + at, static_cast<uint16_t>(value));
  else
    StoreLE32(m_fatData.data() + at, value);
  // The dirty range grows to cover every changed entry. With 4-byte entries, changing clusters 3
  // and 10 gives bytes 12 to 44, including the unchanged bytes between them.
  size_t begin = static_cast<size_t>(at), end = static_cast<size_t>(at + width);
  if (m_fatDirtyBegin == m_fatDirtyEnd) {
    m_fatDirtyBegin = begin;
    m_fatDirtyEnd = end;
  } else {
    m_fatDirtyBegin = std::min(m_fatDirtyBegin, begin);
    m_fatDirtyEnd = std::max(m_fatDirtyEnd, end);
  }
  // Freeing a cluster below the search hint moves the hint back, so TakeFreeCluster finds that
  // cluster again. The hint never drops below 2.
  if (value == 0 && cluster < m_freeHint) m_freeHint = std::max<uint32_t>(cluster, 2);
  return true;
}

// Follows FAT links from firstCluster until an end mark, a zero, a number past the data area, or a
// cluster already visited. A looping chain therefore yields each cluster once and stops.
std::vector<uint32_t> FATXReader::GetClusterChain(uint32_t firstCluster) const {
  std::vector<uint32_t> chain;
  if (!m_partition.valid) return chain;
  std::vector<bool> seen(m_partition.totalClusters, false);
  uint32_t cluster = firstCluster;
  while (cluster != 0 && cluster < m_partition.totalClusters && !seen[cluster]) {
    seen[cluster] = true;
    chain.push_back(cluster);
    uint32_t next = ReadFATEntry(cluster);
    if (IsEnd(next)) break;
    cluster = next;
  }
  return chain;
}

// Lists the live entries of a directory, in record order. A record whose first cluster is 0 or
// past the data area is skipped, and a short image read ends the listing with what was gathered so
// far.
std::vector<FATXDirEntry> FATXReader::ReadDirectory(uint32_t cluster) const {
  std::vector<FATXDirEntry> entries;
  if (!m_mounted || cluster == 0) return entries;
  const std::vector<uint32_t> chain = DirectoryClusters(cluster);
  std::vector<uint8_t> buffer(m_partition.clusterSize);
  for (uint32_t c : chain) {
    if (m_qcow2->ReadVirtual(ClusterToOffset(c), buffer.data(), buffer.size()) != buffer.size()) break;
    for (size_t at = 0; at + kRecordSize <= buffer.size(); at += kRecordSize) {
      FATXDirEntry entry;
      if (!DecodeRecord(buffer.data() + at, &entry)) continue;
      // Such records cannot be followed, so callers never see a first cluster they would need to
      // range-check.
      if (entry.firstCluster == 0 || entry.firstCluster >= m_partition.totalClusters) continue;
      entries.push_back(entry);
    }
  }
  return entries;
}

// Splits a file's bytes into runs of adjacent clusters. It calls `start` once with the number of
// reachable bytes, then calls `read(imageOffset, bytes, fileOffset)` for each run until one
// returns false.
void FATXReader::ForEachRun(uint32_t firstCluster, uint32_t fileSize, const std::function<void(uint64_t)>& start,
                            const std::function<bool(uint64_t, uint64_t, uint64_t)>& read) const {
  if (!m_mounted || firstCluster == 0 || fileSize == 0) return;
  const uint64_t clusterSize = m_partition.clusterSize;
  // The chain decides how much can be read: a record may claim more than its clusters hold.
  std::vector<uint32_t> chain = GetClusterChain(firstCluster);
  // Rounds up. With 16384-byte clusters, a 40000-byte file needs 3 clusters. A longer chain is cut
  // to 3, and a chain of only 2 makes 32768 bytes reachable.
  uint64_t needed = (static_cast<uint64_t>(fileSize) + clusterSize - 1) / clusterSize;
  if (chain.size() > needed) chain.resize(static_cast<size_t>(needed));
  const uint64_t reachable = std::min<uint64_t>(fileSize, chain.size() * clusterSize);
  start(reachable);
  // Clusters that follow each other on the disk are read with one image read.
  uint64_t done = 0;
  for (size_t i = 0; i < chain.size() && done < reachable;) {
    size_t run = 1;
    while (i + run < chain.size() && chain[i + run] == chain[i] + run) ++run;
    const uint64_t bytes = std::min<uint64_t>(reachable - done, run * clusterSize);
    // A failed run stops the walk. Later runs are not attempted, so the bytes delivered stay a
    // prefix of the file.
    if (!read(ClusterToOffset(chain[i]), bytes, done)) break;
    done += bytes;
    i += run;
  }
}

// Convenience form that returns the bytes as read. The result is shorter than fileSize when the
// chain or an image read falls short.
FileBytes FATXReader::ReadFile(uint32_t firstCluster, uint32_t fileSize) const {
  FileBytes bytes;
  ReadFile(firstCluster, fileSize, &bytes);
  return bytes;
}

size_t FATXReader::ReadFile(uint32_t firstCluster, uint32_t fileSize, FileBytes* out) const {
  // Sized once for what the chain holds, without zero-filling; cut back to what was read.
  uint64_t done = 0;
  ForEachRun(
      firstCluster, fileSize, [&](uint64_t reachable) { out->resize(static_cast<size_t>(reachable)); },
      [&](uint64_t offset, uint64_t bytes, uint64_t at) {
        const uint64_t got = m_qcow2->ReadVirtual(offset, out->data() + at, bytes);
        // Counts up to the end of the last successful read, so a short read keeps its partial
        // bytes and the resize below drops the rest.
        done = at + got;
        return got == bytes;
      });
  out->resize(static_cast<size_t>(done));
  return out->size();
}

// Hands the file to the sink in pieces of at most kStreamPiece bytes. It returns the number of
// bytes the sink accepted, and stops at the first short read or sink refusal.
uint64_t FATXReader::StreamFile(uint32_t firstCluster, uint32_t fileSize, const StreamSink& sink) const {
  std::unique_ptr<uint8_t[]> buffer;  // not zero-filled: every byte handed over was read
  uint64_t delivered = 0;
  ForEachRun(firstCluster, fileSize, [](uint64_t) {}, [&](uint64_t offset, uint64_t bytes, uint64_t) {
    if (!buffer) buffer.reset(new uint8_t[kStreamPiece]);
    for (uint64_t at = 0; at < bytes;) {
      const uint64_t piece = std::min<uint64_t>(bytes - at, kStreamPiece);
      const uint64_t got = m_qcow2->ReadVirtual(offset + at, buffer.get(), piece);
      // A refused piece is not counted in `delivered`, and it ends the whole stream.
      if (got > 0 && !sink(buffer.get(), static_cast<size_t>(got))) return false;
      delivered += got;
      // A short read still hands its partial bytes to the sink and counts them, then ends the
      // stream.
      if (got < piece) return false;
      at += piece;
    }
    return true;
  });
  return delivered;
}

// Streams the file into a platform::ReplacementFile at hostPath. It commits only when every write
// succeeded and the full fileSize arrived, and `copied` receives the byte count either way.
FATXReader::CopyOutResult FATXReader::CopyFileOut(uint32_t firstCluster, uint32_t fileSize,
                                                  const std::string& hostPath, uint64_t* copied) const {
  platform::ReplacementFile out;
  if (!out.Open(hostPath)) return CopyOutResult::WriteFailed;
  bool written = true;
  const uint64_t got = StreamFile(firstCluster, fileSize, [&](const uint8_t* data, size_t size) {
    return written = out.WriteAll(data, size);
  });
  if (copied) *copied = got;
  if (!written) return CopyOutResult::WriteFailed;
  // A write failure is checked first, so a short copy that also failed to write reports
  // WriteFailed.
  if (got != fileSize) return CopyOutResult::ShortRead;
  return out.Commit() ? CopyOutResult::Copied : CopyOutResult::WriteFailed;
}

// Matches names without regard to letter case and returns the first match in record order. Passing
// a null `entry` makes it a plain existence test.
bool FATXReader::FindEntry(uint32_t dirCluster, const char* name, FATXDirEntry* entry) const {
  for (const FATXDirEntry& e : ReadDirectory(dirCluster)) {
    if (platform::EqualsNoCase(e.name, name)) {
      if (entry) *entry = e;
      return true;
    }
  }
  return false;
}

// Walks the path one component at a time from the root. It fills the final entry, the cluster of
// the directory that holds it, and, when `walked` is given, every directory searched on the way
// down.
bool FATXReader::LookupPath(const std::string& path, FATXDirEntry* entry, uint32_t* parentCluster,
                            std::vector<uint32_t>* walked) const {
  if (!m_mounted) return Fail("LookupPath: no partition is mounted");
  if (walked) walked->clear();
  FATXDirEntry current;
  current.attributes = kAttrDirectory;
  current.firstCluster = kRootCluster;
  uint32_t parent = 0;
  size_t pos = 0;
  // The test uses <= so the text after the last separator is handled. For "a/b", pos moves to 2,
  // then to 4, which ends the loop.
  while (pos <= path.size()) {
    size_t next = path.find_first_of("/\\", pos);
    if (next == std::string::npos) next = path.size();
    std::string name = path.substr(pos, next - pos);
    pos = next + 1;
    // Leading, trailing and doubled separators give empty components and are skipped. An empty
    // path returns the root itself with a parent of 0.
    if (name.empty()) continue;
    if (!current.IsDirectory()) return Fail("'%s' is not a directory", current.name);
    FATXDirEntry found;
    if (!FindEntry(current.firstCluster, name.c_str(), &found))
      return Fail("'%s' not found", name.c_str());
    // The directory that was just searched becomes the parent of what was found. Each step also
    // records it in `walked`, which DeleteEntry later uses to protect the ancestors.
    parent = current.firstCluster;
    if (walked) walked->push_back(parent);
    current = found;
  }
  if (entry) *entry = current;
  if (parentCluster) *parentCluster = parent;
  return true;
}

// Shared check before every change: a volume is mounted, the image accepts writes, and the target
// directory cluster lies in the data area.
bool FATXReader::CheckWritable(const char* operation, uint32_t parentCluster) const {
  if (!m_mounted) return Fail("%s: no partition is mounted", operation);
  if (!m_qcow2->IsWritable()) return Fail("%s: the image is open read-only", operation);
  if (!IsDataCluster(parentCluster))
    return Fail("%s: directory cluster %u is outside the partition", operation, parentCluster);
  return true;
}

// Public form of TakeFreeCluster. It reports 0 both for a full disk and for a damaged image,
// without telling the two apart.
uint32_t FATXReader::AllocateCluster() {
  bool damaged = false;
  return TakeFreeCluster("AllocateCluster", &damaged);
}

// Returns the lowest cluster at or after the hint that is free in the FAT and unused by any
// record's chain. It marks that cluster as a chain end in the FAT copy only. A return of 0 means
// none was found, with `damaged` set when a free-looking cluster was in use.
uint32_t FATXReader::TakeFreeCluster(const char* operation, bool* damaged) {
  *damaged = false;
  if (!m_mounted) return 0;
  // Cluster numbers stop at the data area's end; FAT entries beyond it have no cluster
  // behind them, and using one would write into whatever follows the partition.
  for (uint32_t cluster = std::max<uint32_t>(m_freeHint, 2); cluster < m_partition.totalClusters; ++cluster) {
    if (ReadFATEntry(cluster) != 0) continue;
    // The FAT alone is not trusted: a cluster it calls free may still hold a folder's records
    // or a file's bytes, which the next writer would overwrite.
    const Usage& usage = CurrentUsage();
    if (usage.owner[cluster] != 0) {
      *damaged = true;
      // The hint stays on the damaged cluster, so every later attempt fails the same way instead
      // of skipping past the damage.
      m_freeHint = cluster;
      Fail("%s: cluster %u is marked free in the FAT but is used by %s (a damaged image); nothing was written",
           operation, cluster, OwnerPath(usage, usage.owner[cluster] - 1).c_str());
      return 0;
    }
    // The end mark claims the cluster in the FAT copy at once, so the next call cannot hand it out
    // again. Nothing reaches the image before FlushFAT.
    SetFATEntry(cluster, EndMark());
    m_freeHint = cluster + 1;
    return cluster;
  }
  // Moving the hint to the end makes later calls fail fast until a cluster is freed. The traces
  // that follow only dump FAT state for diagnosis.
  m_freeHint = m_partition.totalClusters;
  uint32_t width = m_partition.fatEntrySize;
  std::string line;
  char part[96];
  std::snprintf(part, sizeof(part), "[FATX] AllocateCluster: no free clusters in %u entries! FAT[0..7]:",
                static_cast<unsigned>(m_fatData.size() / width));
  line = part;
  for (uint32_t i = 0; i < 8; ++i) {
    std::snprintf(part, sizeof(part), " 0x%X", ReadFATEntry(i));
    line += part;
  }
  line += "\n[FATX] FAT[258..265]:";
  for (uint32_t i = 258; i < 266; ++i) {
    std::snprintf(part, sizeof(part), " 0x%X", ReadFATEntry(i));
    line += part;
  }
  Trace("%s\n", line.c_str());
  Trace("[FATX] FAT data size: %zu bytes, fatEntrySize: %u\n", m_fatData.size(), width);
  if (m_fatData.size() >= 260u * width + 16) {
    line = "[FATX] Raw bytes at entry 260: ";
    for (size_t i = 0; i < 16; ++i) {
      std::snprintf(part, sizeof(part), "%02X ", m_fatData[260u * width + i]);
      line += part;
    }
    Trace("%s\n", line.c_str());
  }
  m_lastError = "no free clusters";
  return 0;
}

// Frees a chain in the FAT copy while keeping the root directory's cluster. It does not write the
// FAT to the image.
void FATXReader::FreeClusterChain(uint32_t firstCluster) {
  if (!m_mounted) return;
  // The root directory's cluster stays in use whatever a damaged record claims.
  FreeChainExcept(firstCluster, KeptClusters({}));
}

// Builds the protection map used when freeing. The root's cluster is always kept, plus every
// cluster in the chain of each listed directory that lies in the data area.
std::vector<bool> FATXReader::KeptClusters(const std::vector<uint32_t>& directories) const {
  std::vector<bool> keep(m_partition.totalClusters, false);
  if (keep.size() > kRootCluster) keep[kRootCluster] = true;
  for (uint32_t dir : directories) {
    if (!IsDataCluster(dir)) continue;
    for (uint32_t c : GetClusterChain(dir))
      if (c < keep.size()) keep[c] = true;
  }
  return keep;
}

// Zeroes the chain's FAT entries in order. It returns true when it stopped at a kept cluster,
// meaning part of the chain was left in place.
bool FATXReader::FreeChainExcept(uint32_t firstCluster, const std::vector<bool>& keep) {
  std::vector<bool> seen(m_partition.totalClusters, false);
  uint32_t cluster = firstCluster;
  while (cluster != 0 && cluster < m_partition.totalClusters && !seen[cluster]) {
    // A chain that runs into a kept cluster goes on as the chain of whatever keeps it: every
    // cluster after it is kept too.
    if (keep[cluster]) return true;
    seen[cluster] = true;
    uint32_t next = ReadFATEntry(cluster);
    // The link is read before the entry is zeroed; afterwards it would read as 0 and the walk
    // would stop.
    SetFATEntry(cluster, 0);
    if (IsEnd(next)) break;
    cluster = next;
  }
  return false;
}

// Walks every directory from the root and marks each cluster that any record's chain reaches. The
// record at byte skipOffset of skipDirectory is left out, so the entry being deleted does not
// protect its own clusters.
std::vector<bool> FATXReader::ClustersInUseExcept(uint32_t skipDirectory, int skipOffset) const {
  const uint32_t total = m_partition.totalClusters;
  std::vector<bool> used(total, false);
  // A chain is followed until it ends or meets a cluster already marked: whatever follows a
  // marked cluster was marked with it, by this chain (a loop) or an earlier one (a crossing).
  auto mark = [&](uint32_t cluster) {
    while (cluster != 0 && cluster < total && !used[cluster]) {
      used[cluster] = true;
      const uint32_t next = ReadFATEntry(cluster);
      if (IsEnd(next)) break;
      cluster = next;
    }
  };
  // Each directory is read once, whichever records name it.
  std::vector<bool> listed(total, false);
  std::vector<uint32_t> pending{kRootCluster};
  if (kRootCluster < total) listed[kRootCluster] = true;
  mark(kRootCluster);
  std::vector<uint8_t> buffer(m_partition.clusterSize);
  // Directories are read only up to kMaxDirectoryBytes, but always at least one cluster, even when
  // a cluster is bigger than that limit.
  const uint64_t limit = std::max<uint64_t>(kMaxDirectoryBytes / m_partition.clusterSize, 1);
  while (!pending.empty()) {
    const uint32_t dir = pending.back();
    pending.pop_back();
    std::vector<uint32_t> chain = GetClusterChain(dir);
    if (chain.size() > limit) chain.resize(static_cast<size_t>(limit));
    uint64_t dirOffset = 0;  // byte offset of the cluster in the directory
    for (uint32_t c : chain) {
      if (m_qcow2->ReadVirtual(ClusterToOffset(c), buffer.data(), buffer.size()) != buffer.size()) break;
      for (size_t at = 0; at + kRecordSize <= buffer.size(); at += kRecordSize) {
        // Only the one record is skipped. Other records in the same directory still mark their
        // chains.
        if (dir == skipDirectory && dirOffset + at == static_cast<uint64_t>(skipOffset)) continue;
        FATXDirEntry entry;
        if (!DecodeRecord(buffer.data() + at, &entry)) continue;
        const uint32_t first = entry.firstCluster;
        if (first == 0 || first >= total) continue;
        mark(first);
        if (entry.IsDirectory() && !listed[first]) {
          listed[first] = true;
          pending.push_back(first);
        }
      }
      dirOffset += buffer.size();
    }
  }
  return used;
}

// Maps each cluster to the record whose chain owns it. The result is cached until the image's
// write count changes. The tree walk reads every directory once, even when several records name
// it.
const FATXReader::Usage& FATXReader::CurrentUsage() {
  if (m_usageValid && m_usageWrites == m_qcow2->WriteCount()) return m_usage;
  const uint32_t total = m_partition.totalClusters;
  Usage usage;
  usage.owner.assign(total, 0);
  // Index 0 stands for the root and carries an empty name. OwnerPath turns that index into "'/'".
  usage.owners.push_back(Usage::Owner{kRootCluster, 0, std::string()});
  MarkChain(&usage, 0);
  // Each directory is read once, whichever records name it.
  std::vector<bool> listed(total, false);
  if (kRootCluster < total) listed[kRootCluster] = true;
  // The stack holds indices into `owners`, not cluster numbers, so each directory's path can later
  // be rebuilt through the parent links.
  std::vector<uint32_t> pending{0};
  std::vector<uint8_t> buffer(m_partition.clusterSize);
  while (!pending.empty()) {
    const uint32_t dir = pending.back();
    pending.pop_back();
    for (uint32_t c : DirectoryClusters(usage.owners[dir].first)) {
      if (m_qcow2->ReadVirtual(ClusterToOffset(c), buffer.data(), buffer.size()) != buffer.size()) break;
      for (size_t at = 0; at + kRecordSize <= buffer.size(); at += kRecordSize) {
        FATXDirEntry entry;
        if (!DecodeRecord(buffer.data() + at, &entry)) continue;
        const uint32_t first = entry.firstCluster;
        if (first == 0 || first >= total) continue;
        // Every live record gets its own owner index, even one whose first cluster another record
        // already took. MarkChain then decides whether that counts as a crossing.
        const uint32_t index = static_cast<uint32_t>(usage.owners.size());
        usage.owners.push_back(Usage::Owner{first, dir, entry.name});
        MarkChain(&usage, index);
        if (entry.IsDirectory() && !listed[first]) {
          listed[first] = true;
          pending.push_back(index);
        }
      }
    }
  }
  m_usage = std::move(usage);
  m_usageValid = true;
  m_usageWrites = m_qcow2->WriteCount();
  return m_usage;
}

// Claims the clusters of owner `index`'s chain for it in `owner`. Meeting a cluster held by a
// chain with a different first cluster records a crossing there in crossedBy.
void FATXReader::MarkChain(Usage* usage, uint32_t index) const {
  const uint32_t first = usage->owners[index].first;
  // Followed until it ends or meets a cluster already taken: what follows that cluster was
  // taken with it, by this chain (a loop, or a record naming the same first cluster) or another
  // (a crossing, noted).
  for (uint32_t cluster = first; cluster != 0 && cluster < m_partition.totalClusters;) {
    const uint32_t taken = usage->owner[cluster];
    if (taken != 0) {
      if (usage->owners[taken - 1].first != first) usage->crossedBy.emplace(cluster, index);
      return;
    }
    // Owners are stored one higher than their index, so 0 in `owner` always means "no record uses
    // this cluster".
    usage->owner[cluster] = index + 1;
    const uint32_t next = ReadFATEntry(cluster);
    if (IsEnd(next)) return;
    cluster = next;
  }
}

// Builds a quoted path by walking parent links up to the root. With owners root, {5, 0, "A"} and
// {9, 1, "B"}, index 2 gives "'/A/B'".
std::string FATXReader::OwnerPath(const Usage& usage, uint32_t index) const {
  if (index == 0) return "'/'";
  std::vector<const std::string*> names;
  // Parents come before their children in the list, so the walk up ends at the root; the bound
  // is for safety only.
  for (uint32_t at = index; at != 0 && at < usage.owners.size() && names.size() < usage.owners.size();
       at = usage.owners[at].parent)
    names.push_back(&usage.owners[at].name);
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + **it;
  return "'" + path + "'";
}

// Returns the index of an owner of `cluster` whose chain starts somewhere other than `first`,
// checking first the claiming owner and then any crossing. It returns -1 when only `first`'s own
// chain uses the cluster.
int FATXReader::OtherUser(const Usage& usage, uint32_t cluster, uint32_t first) const {
  if (cluster >= usage.owner.size()) return -1;
  const uint32_t taken = usage.owner[cluster];
  if (taken != 0 && usage.owners[taken - 1].first != first) return static_cast<int>(taken - 1);
  auto crossed = usage.crossedBy.find(cluster);
  if (crossed != usage.crossedBy.end() && usage.owners[crossed->second].first != first)
    return static_cast<int>(crossed->second);
  return -1;
}

// Gives the directory's path when the owner of its cluster is the record that starts there.
// Otherwise it falls back to naming the cluster number.
std::string FATXReader::DirectoryPath(const Usage& usage, uint32_t dirCluster) const {
  const uint32_t taken = dirCluster < usage.owner.size() ? usage.owner[dirCluster] : 0;
  if (taken != 0 && usage.owners[taken - 1].first == dirCluster) return OwnerPath(usage, taken - 1);
  return "at cluster " + std::to_string(dirCluster);
}

// Before a record is added, every cluster of the directory must be in use in the FAT and not
// shared with another entry. Otherwise writing a record could clobber, or be clobbered by, that
// other data.
bool FATXReader::CheckDirectoryChain(const char* operation, uint32_t dirCluster) {
  const Usage& usage = CurrentUsage();
  for (uint32_t cluster : DirectoryClusters(dirCluster)) {
    if (ReadFATEntry(cluster) == 0)
      return Fail("%s: cluster %u of the directory %s is marked free in the FAT (a damaged image); nothing was written",
                  operation, cluster, DirectoryPath(usage, dirCluster).c_str());
    const int other = OtherUser(usage, cluster, dirCluster);
    if (other >= 0)
      return Fail("%s: the directory %s runs into cluster %u, which %s uses (a damaged image); nothing was written",
                  operation, DirectoryPath(usage, dirCluster).c_str(), cluster,
                  OwnerPath(usage, static_cast<uint32_t>(other)).c_str());
  }
  return true;
}

// Only the cluster that holds the record is checked. With 16384-byte clusters, slot 16448 is index
// 1, so the second cluster of the directory is checked.
bool FATXReader::CheckRecordCluster(const char* operation, uint32_t dirCluster, int slot) {
  const uint64_t index = static_cast<uint64_t>(slot) / m_partition.clusterSize;
  uint32_t cluster = dirCluster;
  if (index > 0) {
    const std::vector<uint32_t> chain = DirectoryClusters(dirCluster);
    if (index >= chain.size()) return Fail("%s: the record lies outside the directory", operation);
    cluster = chain[static_cast<size_t>(index)];
  }
  const Usage& usage = CurrentUsage();
  const int other = OtherUser(usage, cluster, dirCluster);
  if (other >= 0)
    return Fail("%s: the record stands in cluster %u of the directory %s, which %s uses (a damaged image); "
                "nothing was written",
                operation, cluster, DirectoryPath(usage, dirCluster).c_str(),
                OwnerPath(usage, static_cast<uint32_t>(other)).c_str());
  return true;
}

// Adds a newly created entry to the cached usage map instead of rebuilding it. The entry's
// clusters get a new owner index, and a cluster the parent grew by goes to the parent's owner.
void FATXReader::NoteCreated(uint32_t parentCluster, const char* name, const std::vector<uint32_t>& clusters,
                             uint32_t grownBy) {
  // Only a usage that was current when the change began can be brought up to date; a parent
  // that no record of the tree names is not walked either, so nothing below it is added.
  if (!m_usageValid || clusters.empty()) return;
  const uint32_t taken = parentCluster < m_usage.owner.size() ? m_usage.owner[parentCluster] : 0;
  if (taken == 0 || m_usage.owners[taken - 1].first != parentCluster) {
    // Syncing the write count keeps the cache valid after this change's own writes, because
    // nothing it maps was affected by them.
    m_usageWrites = m_qcow2->WriteCount();
    return;
  }
  if (grownBy != 0 && grownBy < m_usage.owner.size()) m_usage.owner[grownBy] = taken;
  const uint32_t index = static_cast<uint32_t>(m_usage.owners.size());
  m_usage.owners.push_back(Usage::Owner{clusters.front(), taken - 1, name});
  for (uint32_t cluster : clusters)
    if (cluster < m_usage.owner.size()) m_usage.owner[cluster] = index + 1;
  m_usageWrites = m_qcow2->WriteCount();
}

// Zeroes the FAT entries in the copy only. Used to give back clusters taken for a change that was
// then refused.
void FATXReader::ReleaseClusters(const std::vector<uint32_t>& clusters) {
  for (uint32_t cluster : clusters) SetFATEntry(cluster, 0);
}

// Writes only the dirty byte range of the FAT copy, in one image write. On failure the range stays
// dirty, so a later call writes it again.
bool FATXReader::FlushFAT() {
  if (!m_mounted) return false;
  if (m_fatDirtyBegin == m_fatDirtyEnd) return true;
  if (!m_qcow2->WriteVirtual(m_partition.fatOffset + m_fatDirtyBegin, m_fatData.data() + m_fatDirtyBegin,
                             m_fatDirtyEnd - m_fatDirtyBegin))
    return Fail("writing the FAT failed: %s", m_qcow2->LastError().c_str());
  m_fatDirtyBegin = m_fatDirtyEnd = 0;
  return true;
}

// Writes at most one cluster's worth of data; any bytes past the cluster size are ignored. It
// refuses clusters outside the data area.
bool FATXReader::WriteCluster(uint32_t cluster, const void* data, size_t size) {
  if (!m_mounted || !IsDataCluster(cluster)) return false;
  return m_qcow2->WriteVirtual(ClusterToOffset(cluster), data, std::min<uint64_t>(size, m_partition.clusterSize));
}

// A directory's chain, cut to kMaxDirectoryBytes (at least one cluster). Every directory reader
// and writer here uses this same limit, so they agree on which records exist.
std::vector<uint32_t> FATXReader::DirectoryClusters(uint32_t dirCluster) const {
  std::vector<uint32_t> chain = GetClusterChain(dirCluster);
  const uint64_t limit = std::max<uint64_t>(kMaxDirectoryBytes / m_partition.clusterSize, 1);
  if (chain.size() > limit) chain.resize(static_cast<size_t>(limit));
  return chain;
}

// Turns a record's byte offset within a directory into an image offset. The offset must be a
// non-negative multiple of kRecordSize. With 16384-byte clusters, offset 16448 lies 64 bytes into
// the chain's second cluster.
bool FATXReader::RecordImageOffset(uint32_t dirCluster, int slotOffset, uint64_t* imageOffset) const {
  if (!m_mounted || !IsDataCluster(dirCluster) || slotOffset < 0 || slotOffset % kRecordSize != 0) return false;
  const uint64_t index = static_cast<uint64_t>(slotOffset) / m_partition.clusterSize;
  const uint64_t within = static_cast<uint64_t>(slotOffset) % m_partition.clusterSize;
  // The first cluster needs no chain: records written there never depend on the FAT.
  if (index == 0) {
    *imageOffset = ClusterToOffset(dirCluster) + within;
    return true;
  }
  const std::vector<uint32_t> chain = DirectoryClusters(dirCluster);
  if (index >= chain.size()) return false;
  *imageOffset = ClusterToOffset(chain[static_cast<size_t>(index)]) + within;
  return true;
}

// Returns the byte offset of the first slot whose first byte is a free, unused or deleted mark. It
// returns -1 when the directory is full or a read fails.
int FATXReader::FindFreeDirSlot(uint32_t dirCluster) const {
  if (!m_mounted || !IsDataCluster(dirCluster)) return -1;
  std::vector<uint8_t> buffer(m_partition.clusterSize);
  const std::vector<uint32_t> chain = DirectoryClusters(dirCluster);
  for (size_t i = 0; i < chain.size(); ++i) {
    if (m_qcow2->ReadVirtual(ClusterToOffset(chain[i]), buffer.data(), buffer.size()) != buffer.size()) return -1;
    for (size_t at = 0; at + kRecordSize <= buffer.size(); at += kRecordSize) {
      uint8_t mark = buffer[at];
      if (mark == kUnusedMark || mark == kFreeMark || mark == kDeletedMark)
        return static_cast<int>(i * m_partition.clusterSize + at);
    }
  }
  return -1;
}

// True when one more cluster keeps the directory within kMaxDirectoryBytes. A directory of a
// single cluster larger than that limit cannot grow.
bool FATXReader::CanGrowDirectory(uint32_t dirCluster) const {
  const uint64_t clusters = DirectoryClusters(dirCluster).size();
  return (clusters + 1) * m_partition.clusterSize <= std::max<uint64_t>(kMaxDirectoryBytes, m_partition.clusterSize);
}

// Links one more cluster to the end of the directory in the FAT copy and returns the offset of its
// first record. It records what was linked in `growth` so it can be written or undone later.
int FATXReader::GrowDirectory(uint32_t dirCluster, DirectoryGrowth* growth) {
  *growth = DirectoryGrowth{};
  const std::vector<uint32_t> chain = DirectoryClusters(dirCluster);
  if (chain.empty() || !CanGrowDirectory(dirCluster)) {
    Fail("the directory %s is full (it holds %llu bytes of records, the most a directory may)",
         DirectoryPath(CurrentUsage(), dirCluster).c_str(), static_cast<unsigned long long>(kMaxDirectoryBytes));
    return -1;
  }
  // Only the directory's own chain end is extended: a chain cut short by the read limit (or a
  // damaged one that runs on) ends elsewhere.
  const uint32_t last = chain.back();
  if (!IsEnd(ReadFATEntry(last))) {
    Fail("the cluster chain of the directory %s does not end (a damaged image)",
         DirectoryPath(CurrentUsage(), dirCluster).c_str());
    return -1;
  }
  bool damaged = false;
  const uint32_t cluster = TakeFreeCluster("GrowDirectory", &damaged);
  if (cluster == 0) {
    if (!damaged) Fail("no free cluster to grow the directory %s", DirectoryPath(CurrentUsage(), dirCluster).c_str());
    return -1;
  }
  // The new cluster already carries an end mark from TakeFreeCluster, so pointing the old last
  // cluster at it completes the chain.
  SetFATEntry(last, cluster);
  growth->last = last;
  growth->added = cluster;
  // The new slot starts right after the old clusters. Two clusters of 16384 bytes give offset
  // 32768.
  return static_cast<int>(chain.size() * m_partition.clusterSize);
}

// Fills the added cluster with the unused mark, so every slot in it reads as empty rather than as
// leftover data. Nothing is written when no growth happened.
bool FATXReader::WriteGrowth(uint32_t dirCluster, const DirectoryGrowth& growth) {
  if (growth.added == 0) return true;
  std::vector<uint8_t> empty(m_partition.clusterSize, kUnusedMark);
  if (!WriteCluster(growth.added, empty.data(), empty.size()))
    return Fail("writing the new cluster of the directory at cluster %u failed", dirCluster);
  Trace("[FATX] Directory at cluster %u grew by cluster %u\n", dirCluster, growth.added);
  return true;
}

// Restores the old chain end and frees the added cluster, both in the FAT copy only.
void FATXReader::UndoGrowth(const DirectoryGrowth& growth) {
  if (growth.added == 0) return;
  SetFATEntry(growth.last, EndMark());
  ReleaseClusters({growth.added});
}

// Prefers an empty slot already in the directory, and grows the directory only when there is none.
int FATXReader::TakeDirSlot(uint32_t dirCluster, DirectoryGrowth* growth) {
  *growth = DirectoryGrowth{};
  const int slot = FindFreeDirSlot(dirCluster);
  return slot >= 0 ? slot : GrowDirectory(dirCluster, growth);
}

// Builds a complete record and writes it with one image write. The access time and date are copied
// from the creation fields.
bool FATXReader::WriteDirEntry(uint32_t dirCluster, int slotOffset, const FATXDirEntry& entry) {
  uint64_t at = 0;
  if (!RecordImageOffset(dirCluster, slotOffset, &at)) return false;
  uint8_t rec[kRecordSize];
  // strnlen caps the length at the maximum, so an unterminated name still yields a valid length
  // byte.
  size_t length = strnlen(entry.name, kMaxNameLength);
  rec[kRecNameLength] = static_cast<uint8_t>(length);
  rec[kRecAttributes] = entry.attributes;
  // Name bytes past the length are padded with 0xFF rather than left as whatever was in the
  // buffer.
  std::memset(rec + kRecName, 0xFF, kMaxNameLength);
  std::memcpy(rec + kRecName, entry.name, length);
  StoreLE32(rec + kRecFirstCluster, entry.firstCluster);
  StoreLE32(rec + kRecFileSize, entry.fileSize);
  StoreLE16(rec + kRecModifiedTime, entry.modifiedTime);
  StoreLE16(rec + kRecModifiedDate, entry.modifiedDate);
  StoreLE16(rec + kRecCreatedTime, entry.createdTime);
  StoreLE16(rec + kRecCreatedDate, entry.createdDate);
  StoreLE16(rec + kRecAccessedTime, entry.createdTime);
  StoreLE16(rec + kRecAccessedDate, entry.createdDate);
  return m_qcow2->WriteVirtual(at, rec, sizeof(rec));
}

bool FATXReader::CreateFile(uint32_t parentCluster, const char* name, const void* data, uint64_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  RunWriter write;  // none: no data for a file that needs some
  // A null `data` with a nonzero size leaves the writer empty. CreateFileWith then refuses with
  // "no data". Size 0 needs no bytes, so null is accepted for it.
  if (bytes || size == 0) {
    write = [&](uint32_t firstCluster, uint64_t length, uint64_t done) {
      if (m_qcow2->WriteVirtual(ClusterToOffset(firstCluster), bytes + done, length)) return true;
      return Fail("CreateFile: WriteCluster failed at cluster %u", firstCluster);
    };
  }
  return CreateFileWith(parentCluster, name, size, write);
}

// Pulls the file's bytes from `source` in kStreamPiece pieces and writes each one after the
// previous. `source` must fill every piece it is asked for, or the creation fails and is undone.
bool FATXReader::CreateFileFrom(uint32_t parentCluster, const char* name, uint64_t size, const StreamSource& source) {
  std::unique_ptr<uint8_t[]> buffer;  // one piece, made when the first run is written
  return CreateFileWith(parentCluster, name, size, [&](uint32_t firstCluster, uint64_t length, uint64_t) {
    if (!buffer) buffer.reset(new uint8_t[kStreamPiece]);
    const uint64_t offset = ClusterToOffset(firstCluster);
    for (uint64_t at = 0; at < length;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(length - at, kStreamPiece));
      if (!source(buffer.get(), piece)) return Fail("CreateFile: the data of '%s' could not be read", name);
      if (!m_qcow2->WriteVirtual(offset + at, buffer.get(), piece))
        return Fail("CreateFile: WriteCluster failed at cluster %u", firstCluster);
      at += piece;
    }
    return true;
  });
}

// Creates a file record in parentCluster, with `write` called once per run of adjacent clusters as
// (first cluster, bytes, file offset). Name, size, duplicates and the parent's chain are checked
// before any cluster is taken.
bool FATXReader::CreateFileWith(uint32_t parentCluster, const char* name, uint64_t size, const RunWriter& write) {
  if (!CheckWritable("CreateFile", parentCluster)) return false;
  std::string why;
  if (!name || !IsValidName(name, &why)) return Fail("CreateFile: invalid name '%s': %s", name ? name : "", why.c_str());
  if (size > kMaxFileSize) return Fail("CreateFile: '%s' is 4 GiB or larger", name);
  if (!write) return Fail("CreateFile: no data for '%s'", name);
  // FindEntry ignores letter case, so "A.TXT" counts as already existing when "a.txt" does.
  if (FindEntry(parentCluster, name, nullptr)) return Fail("CreateFile: '%s' already exists, skipping", name);
  if (!CheckDirectoryChain("CreateFile", parentCluster)) return false;

  const uint64_t clusterSize = m_partition.clusterSize;
  // An empty file still gets one cluster. With 16384-byte clusters, 40000 bytes need 3.
  uint32_t needed = static_cast<uint32_t>(std::max<uint64_t>((size + clusterSize - 1) / clusterSize, 1));
  Trace("[FATX] CreateFile: '%s' (%u bytes, %u clusters needed)\n", name, static_cast<unsigned>(size), needed);

  // Every cluster of the file and the record's place (growing the directory when it must) are
  // settled in the FAT copy before a byte is written: a refusal leaves the image as it was,
  // without data written for nothing that would make the image file larger for good.
  std::vector<uint32_t> clusters;
  clusters.reserve(needed);
  for (uint32_t i = 0; i < needed; ++i) {
    bool damaged = false;
    uint32_t cluster = TakeFreeCluster("CreateFile", &damaged);
    if (cluster == 0) {
      ReleaseClusters(clusters);
      if (damaged) return false;
      return Fail("CreateFile: disk full after %zu clusters", clusters.size());
    }
    clusters.push_back(cluster);
  }
  // Links each cluster to the next. The last one keeps the end mark it got when taken.
  for (size_t i = 0; i + 1 < clusters.size(); ++i) SetFATEntry(clusters[i], clusters[i + 1]);
  // A full directory gets another cluster, linked behind its last one.
  DirectoryGrowth growth;
  const int slot = TakeDirSlot(parentCluster, &growth);
  if (slot < 0) {
    ReleaseClusters(clusters);
    return Fail("CreateFile: cannot create '%s': %s", name, m_lastError.c_str());
  }
  auto undo = [&]() {
    UndoGrowth(growth);
    ReleaseClusters(clusters);
  };

  // Runs of adjacent clusters are written with one image write each.
  uint64_t written = 0;
  // A zero-byte file never calls `write`, so its one cluster is left as it was.
  for (size_t i = 0; i < clusters.size() && written < size;) {
    size_t run = 1;
    while (i + run < clusters.size() && clusters[i + run] == clusters[i] + run) ++run;
    const uint64_t length = std::min<uint64_t>(size - written, run * clusterSize);
    if (!write(clusters[i], length, written)) {
      undo();
      return false;
    }
    written += length;
    i += run;
  }
  if (!WriteGrowth(parentCluster, growth)) {
    undo();
    return false;
  }
  // The FAT goes first: should the record then fail, the clusters are only lost, never
  // claimed by a record while free.
  if (!FlushFAT()) {
    undo();
    // undo changed the same FAT entries, so the dirty range covers them. This second flush tries
    // to put the image's FAT back as it was.
    FlushFAT();
    return false;
  }
  FATXDirEntry entry;
  // snprintf cuts the name to the record buffer and always terminates it.
  std::snprintf(entry.name, sizeof(entry.name), "%s", name);
  entry.attributes = kAttrFile;
  entry.firstCluster = clusters.front();
  entry.fileSize = static_cast<uint32_t>(size);
  GetFATXTimestamp(&entry.modifiedTime, &entry.modifiedDate);
  entry.createdTime = entry.modifiedTime;
  entry.createdDate = entry.modifiedDate;
  if (!WriteDirEntry(parentCluster, slot, entry)) {
    undo();
    FlushFAT();
    return Fail("CreateFile: writing the record of '%s' failed", name);
  }
  // Run only after everything succeeded, so the cached usage map never lists an entry that does
  // not exist on the image.
  NoteCreated(parentCluster, name, clusters, growth.added);
  return true;
}

// Creates an empty directory: one cluster filled with the unused mark, then its record in the
// parent. The steps and undo order are the same as CreateFileWith.
bool FATXReader::CreateDirectory(uint32_t parentCluster, const char* name) {
  if (!CheckWritable("CreateDirectory", parentCluster)) return false;
  std::string why;
  if (!name || !IsValidName(name, &why))
    return Fail("CreateDirectory: invalid name '%s': %s", name ? name : "", why.c_str());
  if (FindEntry(parentCluster, name, nullptr)) return Fail("CreateDirectory: '%s' already exists, skipping", name);
  if (!CheckDirectoryChain("CreateDirectory", parentCluster)) return false;

  // As for a file: the new cluster and the record's place first, then the writes.
  bool damaged = false;
  const uint32_t cluster = TakeFreeCluster("CreateDirectory", &damaged);
  if (cluster == 0) {
    if (damaged) return false;
    return Fail("CreateDirectory: no free cluster for '%s'", name);
  }
  DirectoryGrowth growth;
  const int slot = TakeDirSlot(parentCluster, &growth);
  if (slot < 0) {
    ReleaseClusters({cluster});
    return Fail("CreateDirectory: cannot create '%s': %s", name, m_lastError.c_str());
  }
  auto undo = [&]() {
    UndoGrowth(growth);
    ReleaseClusters({cluster});
  };
  // Every slot of the new cluster gets the unused mark, so the directory lists as empty and
  // FindFreeDirSlot can use its first slot.
  std::vector<uint8_t> empty(m_partition.clusterSize, kUnusedMark);
  if (!WriteCluster(cluster, empty.data(), empty.size())) {
    undo();
    return Fail("CreateDirectory: writing the cluster of '%s' failed", name);
  }
  if (!WriteGrowth(parentCluster, growth)) {
    undo();
    return false;
  }
  if (!FlushFAT()) {
    undo();
    FlushFAT();
    return false;
  }
  FATXDirEntry entry;
  std::snprintf(entry.name, sizeof(entry.name), "%s", name);
  entry.attributes = kAttrDirectory;
  entry.firstCluster = cluster;
  GetFATXTimestamp(&entry.modifiedTime, &entry.modifiedDate);
  entry.createdTime = entry.modifiedTime;
  entry.createdDate = entry.modifiedDate;
  if (!WriteDirEntry(parentCluster, slot, entry)) {
    undo();
    FlushFAT();
    return Fail("CreateDirectory: writing the record of '%s' failed", name);
  }
  NoteCreated(parentCluster, name, {cluster}, growth.added);
  return true;
}

// Returns the byte offset of the matching record and copies its raw bytes into `record`, or
// returns -1. The whole directory is read into one buffer first.
int FATXReader::FindRecord(uint32_t dirCluster, const char* name, uint8_t* record) const {
  // Every cluster of the directory, as listing reads them: an entry that is listed can be
  // changed, wherever its record stands.
  const std::vector<uint32_t> chain = DirectoryClusters(dirCluster);
  std::vector<uint8_t> buffer(chain.size() * m_partition.clusterSize);
  for (size_t i = 0; i < chain.size(); ++i) {
    uint8_t* into = buffer.data() + i * m_partition.clusterSize;
    if (m_qcow2->ReadVirtual(ClusterToOffset(chain[i]), into, m_partition.clusterSize) != m_partition.clusterSize) {
      // A failed read cuts the buffer to the clusters read before it, so only those clusters are
      // searched.
      buffer.resize(i * m_partition.clusterSize);
      break;
    }
  }
  // A damaged directory may hold names equal but for letter case: the record spelled exactly
  // as asked wins, so deleting one of them never takes the other (and what lies below it).
  int found = -1;
  const size_t length = std::strlen(name);
  for (size_t at = 0; at + kRecordSize <= buffer.size(); at += kRecordSize) {
    const uint8_t* rec = buffer.data() + at;
    if (!RecordHasName(rec, name)) continue;
    const bool exact = rec[kRecNameLength] == length && std::memcmp(rec + kRecName, name, length) == 0;
    // A match that differs in case is kept only until an exact spelling turns up, which ends the
    // search.
    if (found < 0 || exact) found = static_cast<int>(at);
    if (exact) break;
  }
  if (found >= 0) std::memcpy(record, buffer.data() + found, kRecordSize);
  return found;
}

// Frees everything below dirCluster in the FAT copy, while keeping the root and the chain of
// parentCluster. The directory's own chain is not freed here.
void FATXReader::DeleteDirectoryContents(uint32_t dirCluster, uint32_t parentCluster) {
  if (!m_mounted) return;
  // The clusters of the directory that holds the deleted one stay, whatever a record claims.
  DeleteContentsExcept(dirCluster, KeptClusters({parentCluster}));
}

// Frees the chains of every entry below dirCluster, skipping clusters marked in `keep`. It returns
// true when any chain was left wholly or partly in place because of `keep`.
bool FATXReader::DeleteContentsExcept(uint32_t dirCluster, const std::vector<bool>& keep) {
  if (!IsDataCluster(dirCluster)) return false;
  bool keptAny = false;
  // Walk the tree first and free afterwards: a directory's chain must still be intact in
  // the FAT copy when it is listed. Each directory is entered once, and the kept ones never,
  // so a damaged tree whose records point back at an ancestor cannot keep the walk going.
  std::vector<bool> entered = keep;
  // The directory being emptied is marked as entered, so a record inside it that points back at it
  // is not listed again.
  entered[dirCluster] = true;
  std::vector<uint32_t> pending{dirCluster};
  std::vector<uint32_t> chainsToFree;
  while (!pending.empty()) {
    uint32_t dir = pending.back();
    pending.pop_back();
    for (const FATXDirEntry& entry : ReadDirectory(dir)) {
      uint32_t first = entry.firstCluster;
      // ReadDirectory has already dropped first clusters past the data area, so indexing `keep`
      // here stays in range.
      if (keep[first]) {
        keptAny = true;
        continue;
      }
      if (entry.IsDirectory() && !entered[first]) {
        entered[first] = true;
        pending.push_back(first);
      }
      chainsToFree.push_back(first);
    }
  }
  // The order of the operands makes every chain get freed, even after an earlier one has already
  // set keptAny.
  for (uint32_t first : chainsToFree) keptAny = FreeChainExcept(first, keep) || keptAny;
  return keptAny;
}

// Deletes without any protected ancestors beyond the parent directory and the root.
bool FATXReader::DeleteEntry(uint32_t parentCluster, const char* name) { return DeleteEntry(parentCluster, name, {}); }

// Deletes `name` from the parent directory: frees the clusters no other entry uses, then marks the
// record deleted and flushes the FAT. `walked` lists the ancestors whose chains must survive, as
// LookupPath fills it.
bool FATXReader::DeleteEntry(uint32_t parentCluster, const char* name, const std::vector<uint32_t>& walked) {
  if (!CheckWritable("DeleteEntry", parentCluster)) return false;
  if (!name) return Fail("DeleteEntry: no name");
  uint8_t rec[kRecordSize];
  int slot = FindRecord(parentCluster, name, rec);
  uint64_t recordAt = 0;
  if (slot < 0 || !RecordImageOffset(parentCluster, slot, &recordAt)) return Fail("DeleteEntry: '%s' not found", name);
  if (!CheckRecordCluster("DeleteEntry", parentCluster, slot)) return false;

  // Keep the FAT as it was in case the record cannot be marked.
  std::vector<uint8_t> savedFat = m_fatData;
  // The dirty range and the hint are saved with the FAT bytes, so a restore puts all three back
  // together.
  size_t savedBegin = m_fatDirtyBegin, savedEnd = m_fatDirtyEnd;
  uint32_t savedHint = m_freeHint;
  // Read from the raw record, because FindRecord may match a record that DecodeRecord would
  // reject.
  uint32_t first = LoadLE32(rec + kRecFirstCluster);
  // A damaged record may claim a cluster of the directory it stands in or of one above it:
  // freeing that would hand the directory's records (and everything below) to the next file
  // written.
  std::vector<uint32_t> directories = walked;
  directories.push_back(parentCluster);
  std::vector<bool> keep = KeptClusters(directories);
  if (first != 0 && first < m_partition.totalClusters) {
    // A damaged image may have records whose chains cross another's (two records naming one
    // cluster, a chain running on into another file's): only what no other entry uses goes.
    const std::vector<bool> inUse = ClustersInUseExcept(parentCluster, slot);
    // Every cluster another live record reaches joins the protection map. Only clusters that this
    // entry alone uses get freed.
    for (size_t c = 0; c < keep.size(); ++c)
      if (inUse[c]) keep[c] = true;
    // A directory's contents are freed before its own chain, while that chain is still intact and
    // can be listed. A kept first cluster skips both steps.
    bool kept = keep[first];
    if (!kept && (rec[kRecAttributes] & kAttrDirectory)) kept = DeleteContentsExcept(first, keep);
    if (!keep[first]) kept = FreeChainExcept(first, keep) || kept;
    if (kept)
      Trace("[FATX] DeleteEntry: '%s' shares clusters with other entries (a damaged image); those stay in use\n",
            name);
  }
  const uint8_t deleted = kDeletedMark;
  // Only the first byte of the record changes, the same byte FindFreeDirSlot tests, so the slot
  // becomes reusable and the other fields remain as they were.
  if (!m_qcow2->WriteVirtual(recordAt, &deleted, 1)) {
    m_fatData = std::move(savedFat);
    m_fatDirtyBegin = savedBegin;
    m_fatDirtyEnd = savedEnd;
    m_freeHint = savedHint;
    return Fail("DeleteEntry: marking '%s' deleted failed", name);
  }
  // The FAT is written after the record is marked. If the write fails, the freed clusters stay
  // marked as used on the image, and are never left free while a record still names them.
  return FlushFAT();
}

// Changes only the name bytes of the record. Times, size and clusters are kept, and the whole
// record is written back in one image write.
bool FATXReader::RenameEntry(uint32_t parentCluster, const char* oldName, const char* newName) {
  if (!CheckWritable("RenameEntry", parentCluster)) return false;
  std::string why;
  if (!newName || !IsValidName(newName, &why))
    return Fail("RenameEntry: invalid name '%s': %s", newName ? newName : "", why.c_str());
  if (!oldName) return Fail("RenameEntry: no name");
  uint8_t rec[kRecordSize];
  int slot = FindRecord(parentCluster, oldName, rec);
  uint64_t recordAt = 0;
  if (slot < 0 || !RecordImageOffset(parentCluster, slot, &recordAt))
    return Fail("RenameEntry: '%s' not found", oldName);
  // The record's cluster must not be shared with another entry, or rewriting it could change that
  // entry's data.
  if (!CheckRecordCluster("RenameEntry", parentCluster, slot)) return false;
  // Two entries of one name would make every later lookup ambiguous; a change of letter
  // case alone stays allowed.
  if (!platform::EqualsNoCase(oldName, newName) && FindEntry(parentCluster, newName, nullptr))
    return Fail("RenameEntry: '%s' already exists", newName);
  // The name was validated above, so its length fits the length byte and the name field.
  size_t length = std::strlen(newName);
  rec[kRecNameLength] = static_cast<uint8_t>(length);
  std::memset(rec + kRecName, 0xFF, kMaxNameLength);
  std::memcpy(rec + kRecName, newName, length);
  if (!m_qcow2->WriteVirtual(recordAt, rec, sizeof(rec))) return Fail("RenameEntry: writing the record failed");
  return true;
}
