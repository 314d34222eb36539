// One console hard disk kept in a qcow2 image: the FATX partitions at the fixed offsets of the
// console's partition table, which of them holds the saved games, and new formatted images.
#pragma once

#include "disk/fatx.h"
#include "disk/qcow2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct XboxPartitionDef {
  uint64_t offset;  // byte offset on the virtual disk
  uint64_t size;    // bytes; 0 means the rest of the disk
  char letter;      // the drive letter the console gives it
};

constexpr int XBOX_PARTITION_COUNT = 5;
extern const XboxPartitionDef XBOX_PARTITION_TABLE[XBOX_PARTITION_COUNT];

// Disk size of the images the browser creates.
constexpr uint64_t kXboxHDDCreateSize = 0x200000000ULL;  // 8 GiB

namespace xboxhdd {
// Formatting values of new partitions.
constexpr uint32_t kVolumeIdXor = 0xDEADBEEF;
constexpr uint32_t kSectorsPerCluster = 32;  // 16 KiB clusters
constexpr uint16_t kFatCopies = 1;
}  // namespace xboxhdd

class XboxHDD {
 public:
  XboxHDD() = default;
  ~XboxHDD() { Close(); }
  XboxHDD(const XboxHDD&) = delete;
  XboxHDD& operator=(const XboxHDD&) = delete;

  bool Open(const std::string& path);
  // May fall back to read-only (see Qcow2Reader::OpenReadWrite); IsWritable tells.
  bool OpenReadWrite(const std::string& path);
  void Close();

  bool IsOpen() const { return m_qcow2.IsOpen(); }
  bool IsWritable() const { return m_qcow2.IsWritable(); }
  uint64_t GetQcow2DiskSize() const { return m_qcow2.GetDiskSize(); }
  int GetPartitionCount() const { return static_cast<int>(m_partitions.size()); }
  FATXReader* GetPartition(int index) const;
  // Index of the partition holding the saved games, -1 when none.
  int GetDataPartitionIndex() const { return m_dataPartitionIndex; }
  int FindDataPartition() const;
  FileBytes ReadFile(int partitionIndex, uint32_t firstCluster, uint32_t fileSize) const;
  // The table row of a mounted partition (by its offset), or null.
  const XboxPartitionDef* GetPartitionDef(int index) const;
  // The mounted partition with this drive letter (either case), or -1.
  int FindPartitionByLetter(char letter) const;
  const Qcow2Reader& Image() const { return m_qcow2; }
  // Why the last open failed, or why the image is read-only.
  const std::string& LastError() const { return m_qcow2.LastError(); }
  // Whether another reader of this program wrote to the image, or the file was replaced,
  // since this disk opened it: the partitions' tables are then out of date and the disk is
  // to be opened again.
  bool ChangedSinceOpen() const { return m_qcow2.ChangedSinceOpen(); }

  int ScanPartitions();
  // Why the last scan left a partition of the table out although the disk holds its place
  // (its start cannot be read, or it did not mount), empty when none was. For an image with
  // compressed clusters it says so and how to convert it.
  const std::string& ScanProblem() const { return m_scanProblem; }

  // Writes a new image of `virtualSize` bytes with every table partition that fits
  // formatted and empty. An existing file is left alone unless `replaceExisting` is set.
  static bool Create(const std::string& path, uint64_t virtualSize, bool replaceExisting = false,
                     std::string* error = nullptr);

  // The table row whose offset is `offset`, or null.
  static const XboxPartitionDef* FindPartitionDef(uint64_t offset);

 private:
  bool OpenImpl(const std::string& path, bool readWrite);

  Qcow2Reader m_qcow2;
  std::vector<std::unique_ptr<FATXReader>> m_partitions;
  int m_dataPartitionIndex = -1;
  std::string m_scanProblem;
};
