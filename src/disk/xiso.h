// Reading an Xbox disc image (XDVDFS) without mounting it: the title ID and name of the game's
// "default.xbe" in the image's root directory, and the 128 x 128 title image stored in the
// executable's "$$XTIMAGE" section, which can be saved as PNG or JPEG.
//
// Disc images come from anywhere: every offset and size read from one is checked against the
// image's size in 64-bit arithmetic before it is used, and nothing larger than a fixed cap is
// allocated for it. An image that does not hold up gives a result that is not valid; the
// caller reports it as not a valid disc image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct XisoTitleInfo {
  uint32_t titleId;
  char titleName[128];           // ASCII, trailing blanks removed
  uint8_t* titleImageRGBA;       // 8-bit RGBA or null; freed with XisoFreeTitleInfo
  int titleImageWidth;           // 128 with an image, else 0
  int titleImageHeight;
  bool valid;                    // the executable and its certificate were read
};

// Reads the image at a host path.
XisoTitleInfo XisoGetTitleInfo(const char* isoPath);
// Writes the title image: PNG when the path ends in ".png" or ".PNG", else JPEG (quality 90).
// The file is written whole or not at all.
bool XisoSaveTitleImage(const XisoTitleInfo* info, const char* outputPath);
// Frees the pixels and sets the pointer to null.
void XisoFreeTitleInfo(XisoTitleInfo* info);

// ---- The pieces, for the fuzz target and the tests ----

// Positioned reads from an image of `size` bytes: true only when all `count` bytes were read.
struct XisoSource {
  uint64_t size = 0;
  std::function<bool(uint64_t offset, void* buffer, size_t count)> read;
};
XisoTitleInfo XisoGetTitleInfoFromSource(const XisoSource& source);
XisoTitleInfo XisoGetTitleInfoFromMemory(const uint8_t* data, size_t size);

constexpr uint64_t kXisoSectorSize = 2048;
constexpr uint64_t kXisoVolumeDescriptorOffset = 0x10000;
constexpr uint64_t kXisoExecutableReadLimit = 0x40000;  // bytes of default.xbe looked at
constexpr uint64_t kXisoDirectoryLimit = 4u << 20;      // a larger root directory is refused
constexpr int kXisoTitleImageSide = 128;
constexpr size_t kXisoTitleImageBytes = 8192;           // 128 x 128 DXT1
constexpr size_t kXbeCertificateBytes = 464;

// Finds "default.xbe" (any letter case) among the root directory entries, read in storage
// order (runs of zeros between entries skipped, and the 0xFF filling the rest of a sector).
// False when it is not there or the directory cannot be read.
bool FindDefaultXbe(const XisoSource& source, uint64_t offset, uint64_t size, uint64_t* fileOffset,
                    uint32_t* fileSize);
// One 8-byte DXT1 block into 4 x 4 RGBA pixels `stride` bytes apart.
void DecodeDXT1Block(const uint8_t* block, uint8_t* out, size_t stride);
// width x height RGBA pixels (malloc, zeroed) from DXT1 blocks in row-major block order; the
// data must hold (width / 4) x (height / 4) blocks. Partial blocks at the right and bottom stay
// zero. Null when the pixels cannot be allocated.
uint8_t* DecodeDXT1(const uint8_t* data, int width, int height);
