// Fixture builders for disk-image tests: scratch folders, raw byte pokes into image files and
// FATX structures built from the on-disk byte layout (independently of the program's FATX
// code, so its output can be checked against them).
#pragma once

#include "disk/qcow2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testdisk {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

 private:
  std::string m_dir;
};

// Host-file byte access for patching images (big-endian for qcow2 fields).
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size);
void WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
uint64_t ReadBE(const std::string& path, uint64_t offset, int width);
void WriteBE(const std::string& path, uint64_t offset, int width, uint64_t value);
uint64_t FileSize(const std::string& path);

uint32_t LoadLE32(const uint8_t* p);
uint16_t LoadLE16(const uint8_t* p);

// A 64-byte FATX directory record. `lengthByte` overrides the name-length byte (for deleted
// or damaged records).
std::vector<uint8_t> FatxRecord(const std::string& name, uint8_t attributes, uint32_t firstCluster,
                                uint32_t fileSize, int lengthByte = -1);

// FATX geometry by the format's formulas.
struct FatxLayout {
  uint64_t entries;
  uint32_t width;  // bytes per FAT entry
  uint64_t fatSize;
  uint64_t dataOffset;  // from the partition start
  uint32_t totalClusters;
};
FatxLayout FatxLayoutFor(uint64_t partitionSize, uint32_t clusterSize);

// Writes an empty FATX volume (header, FAT with the media and root entries, empty root) into
// the virtual disk of an image open for writing.
bool FormatFatx(Qcow2Reader& image, uint64_t offset, uint64_t size, uint32_t sectorsPerCluster,
                uint32_t volumeId = 0x11223344);

// One FAT entry as it is stored in the image.
uint32_t ReadFatEntryFromImage(Qcow2Reader& image, uint64_t partitionOffset, const FatxLayout& layout,
                               uint32_t cluster);

}  // namespace testdisk
