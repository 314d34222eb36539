// The saved-game catalogue's read-only view of a hard-disk image: the data partition of an
// XboxHDD from the disk-image layer.
#include "disk/xbox_hdd.h"
#include "host/saved_games.h"

namespace {

// Adapts XboxHDD to the CSavedDataImage interface. Open state is delegated, and every read
// resolves the data partition anew, so a disk without one makes each read report failure or return
// nothing.
class CXboxHDDSavedData : public CSavedDataImage {
 public:
  bool Open(const std::string& path) override { return m_hdd.Open(path); }
  void Close() override { m_hdd.Close(); }
  bool IsOpen() const override { return m_hdd.IsOpen(); }
  bool ChangedSinceOpen() const override { return m_hdd.ChangedSinceOpen(); }

  // Clears the output first, so a failed call leaves it empty instead of holding an earlier
  // listing.
  bool ReadDataRoot(std::vector<SavedDataEntry>* entries) override {
    entries->clear();
    const FATXReader* part = DataPartition();
    if (!part) return false;
    Convert(part->ReadRootDirectory(), entries);
    return true;
  }

  bool ReadDirectory(const SavedDataEntry& directory, std::vector<SavedDataEntry>* entries) override {
    entries->clear();
    const FATXReader* part = DataPartition();
    // A file entry is refused: only a directory's first cluster starts a listing.
    if (!part || !directory.isDirectory) return false;
    Convert(part->ReadDirectory(directory.firstCluster), entries);
    return true;
  }

  void ReadFile(const SavedDataEntry& file, std::vector<uint8_t>* bytes) override {
    bytes->clear();
    const FATXReader* part = DataPartition();
    // A directory or a zero-size file yields no bytes, and the partition is not read.
    if (!part || file.isDirectory || file.size == 0) return;
    const FileBytes data = part->ReadFile(file.firstCluster, file.size);
    bytes->assign(data.begin(), data.end());
  }

  bool DataSpace(uint64_t* total, uint64_t* free) const override {
    const FATXReader* part = DataPartition();
    if (!part) return false;
    const FATXPartition& p = part->GetPartition();
    *total = static_cast<uint64_t>(p.totalClusters > 0 ? p.totalClusters - 1 : 0) * p.clusterSize;
    *free = static_cast<uint64_t>(part->CountFreeClusters()) * p.clusterSize;
    return true;
  }

 private:
  // The partition holding UDATA or TDATA; on a disk that has neither yet (a new one), E:, where
  // the console keeps its saved games.
  const FATXReader* DataPartition() const {
    const int index = m_hdd.GetDataPartitionIndex();
    // A negative index means no UDATA or TDATA partition was found, so the partition mounted as E:
    // is used instead.
    return m_hdd.GetPartition(index >= 0 ? index : m_hdd.FindPartitionByLetter('E'));
  }

  static void Convert(const std::vector<FATXDirEntry>& from, std::vector<SavedDataEntry>* to) {
    to->reserve(from.size());
    for (const FATXDirEntry& e : from) {
      SavedDataEntry entry;
      entry.name = e.name;
      entry.isDirectory = e.IsDirectory();
      entry.firstCluster = e.firstCluster;
      // Directories report size 0, which ReadFile also treats as nothing to read.
      entry.size = e.IsDirectory() ? 0 : e.fileSize;
      to->push_back(std::move(entry));
    }
  }

  XboxHDD m_hdd;
};

}  // namespace

CSavedDataImage* NewXboxHDDSavedData() { return new CXboxHDDSavedData; }
