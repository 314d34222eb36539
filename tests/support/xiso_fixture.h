// Small Xbox disc images (XDVDFS) for tests, written from the file system's and the
// executable's byte tables: a volume descriptor, a root directory, and a "default.xbe" with a
// certificate (title ID, name) and a "$$XTIMAGE" section holding a 128 x 128 DXT1 title image
// in an XPR0 container. The layout records where each part went, so a test can make the image
// lie about one field at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct XisoRecipe {
  uint32_t titleId = 0x4D530004;
  std::vector<uint16_t> titleName;  // UTF-16 units written into the 40 of the certificate
  std::string xbeName = "default.xbe";
  std::vector<std::string> filesBefore;  // other root entries stored before the executable
  // Mastered the way real discs are: no entry crosses a sector, and the rest of each directory
  // sector is filled with 0xFF. Otherwise entries follow each other and zeros fill the rest.
  bool padSectorsWithFF = false;
  bool withImage = true;
  uint32_t imageSectionFlags = 0x8;
  std::vector<uint8_t> dxt1;  // 8192 bytes; empty: a pattern of both block modes
  uint32_t xprHeaderSize = 0x40;
  uint32_t certificateOffset = 0x178;  // the header's size-of-the-image-header field
  uint32_t xbePadding = 0;              // bytes added to the executable's end
};

struct XisoLayout {
  uint64_t rootDirectory = 0;  // byte offsets in the image
  uint32_t rootSize = 0;
  uint64_t xbe = 0;
  uint32_t xbeSize = 0;
  uint64_t certificate = 0;
  uint64_t sectionHeaders = 0;  // of the executable's first section header
  uint64_t imageSection = 0;    // of the XPR0 container
  uint32_t imageSectionSize = 0;
  uint64_t xbeEntry = 0;        // the root directory entry of the executable
};

// UTF-16 units of an ASCII text.
std::vector<uint16_t> Utf16(const std::string& ascii);
// The default title image: 256 DXT1 blocks from a fixed pseudo-random sequence, every fourth
// in three-colour mode (c0 <= c1).
std::vector<uint8_t> PatternDxt1();

std::vector<uint8_t> BuildXiso(const XisoRecipe& recipe, XisoLayout* layout = nullptr);
// The XPR0 container of the title image as the executable stores it (header and pixels).
std::vector<uint8_t> BuildTitleImageXpr(const std::vector<uint8_t>& dxt1, uint32_t headerSize);
// A DDS file holding the same DXT1 blocks (128 x 128), for image tools that read DDS.
std::vector<uint8_t> BuildDxt1Dds(const std::vector<uint8_t>& dxt1, int width, int height);

void PutU16(std::vector<uint8_t>* bytes, uint64_t offset, uint16_t value);
void PutU32(std::vector<uint8_t>* bytes, uint64_t offset, uint32_t value);

}  // namespace support
